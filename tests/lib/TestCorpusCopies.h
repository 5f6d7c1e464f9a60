// Copies of corpus files to rewrite with exifant-cli, and what saving may change in them by design.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/TestCli.h"
#include "rtl/SysUtils.h"

namespace TestCli {

// Two copies of the corpus files Accept takes, in "in" (to compare with) and "out" (to change).
struct TCorpusCopies {
    TTempDir Dir;
    fs::path InDir = Dir.Path() / "in", OutDir = Dir.Path() / "out";
    std::vector<std::string> Names;

    explicit TCorpusCopies(const std::function<bool(TStream& File)>& Accept, const std::vector<std::string>& Files = CorpusFiles())
    {
        fs::create_directories(InDir);
        fs::create_directories(OutDir);
        for (const auto& File : Files) {
            if (TFileStream Stream(File, fmOpenRead); !Accept(Stream)) continue;
            const std::string Name = fs::path(File).filename().string();
            fs::copy_file(File, InDir / Name);
            fs::copy_file(File, OutDir / Name);
            Names.push_back(Name);
        }
    }
    // Command, Options, then the files to change.
    std::vector<std::string> Arguments(const std::string& Command, const std::vector<std::string>& Options) const
    {
        std::vector<std::string> Args = {Command};
        Args.insert(Args.end(), Options.begin(), Options.end());
        for (const auto& Name : Names) Args.push_back((OutDir / Name).string());
        return Args;
    }
};

// What saving EXIF data changes by design, as exiftool names it (-a -G1): the padding tags
// (removed; offsets, the thumbnail's among them, follow the layout), OffsetSchema (0 once the
// maker note is back where its offsets point), the image size (the frame's) with what exiftool
// derives from it, the toolkit named in a packet written anew, and the tags of an EXIF block made
// anew, and the flags of a WebP file's extended header that say whether it has EXIF and XMP data.
// Warnings are compared through -validate.
inline bool ChangedBySaving(const TJsonObject& Before, const TJsonObject& After, const std::string& Key)
{
    // The size of a HEIF file's media data grows where a larger block is appended to it.
    static const std::set<std::string> Always = {"XMP-x:XMPToolkit", "ExifTool:Warning", "ExifIFD:OffsetSchema",
                                                 "QuickTime:MediaDataSize"};
    static const std::set<std::string> RequiredInNewBlock = {"File:ExifByteOrder", "IFD0:XResolution", "IFD0:YResolution",
                                                             "IFD0:ResolutionUnit", "IFD0:YCbCrPositioning"};
    const auto FrameSize = [&](const std::string& Dimension) {
        return After.contains("ExifIFD:ExifImage" + Dimension) && After.contains("File:Image" + Dimension) &&
               After.at("ExifIFD:ExifImage" + Dimension) == After.at("File:Image" + Dimension);
    };
    const bool SizeCorrected = (FrameSize("Width") && FrameSize("Height")) &&
                               (!Before.contains("ExifIFD:ExifImageWidth") || !Before.contains("ExifIFD:ExifImageHeight") ||
                                Before.at("ExifIFD:ExifImageWidth") != After.at("ExifIFD:ExifImageWidth") ||
                                Before.at("ExifIFD:ExifImageHeight") != After.at("ExifIFD:ExifImageHeight"));
    const auto OnlyMetadataFlags = [&] {
        constexpr int64_t ExifAndXMP = 0x08 | 0x04;
        const auto Flags = [&](const TJsonObject& Tags) {
            const auto Found = Tags.find(Key);
            const int64_t* Value = Found == Tags.end() ? nullptr : std::get_if<int64_t>(&Found->second.Value);
            return Value ? *Value : int64_t{0};
        };
        return ((Flags(Before) ^ Flags(After)) & ~ExifAndXMP) == 0;
    };
    // A simple WebP file that gets metadata gets the extended layout, which exiftool names.
    const auto ExtendedWebP = [&] {
        const auto Text = [&](const TJsonObject& Tags) {
            const auto Found = Tags.find(Key);
            const std::string* Value = Found == Tags.end() ? nullptr : std::get_if<std::string>(&Found->second.Value);
            return Value ? *Value : std::string();
        };
        return Text(Before) == "WEBP" && Text(After) == "Extended WEBP";
    };
    return Always.contains(Key) || EndsStr(":Padding", Key) || (Key == "RIFF:WebP_Flags" && OnlyMetadataFlags()) ||
           (Key == "File:FileType" && ExtendedWebP()) ||
           (!Before.contains("File:ExifByteOrder") && RequiredInNewBlock.contains(Key)) ||
           (SizeCorrected && (EndsStr(":ExifImageWidth", Key) || EndsStr(":ExifImageHeight", Key) || StartsStr("Composite:", Key)));
}

// Values that maker notes keep outside their own bytes depend on the layout around them; in
// these files exiftool finds the maker note broken already. By name, with the reason.
inline std::map<std::string, std::string> CorpusFilesWithBrokenMakerNotes()
{
    return {
        {"jpg_Konica_Minolta_DiMAGE_Z3.jpg",
         "an earlier writer moved the maker note without saying so (exiftool: \"fix by -76?\"), so its offsets lead "
         "outside it"},
        {"webp_Nikon_D1X.webp",
         "the maker note's NikonScanIFD pointer leads outside it (exiftool: \"Bad NikonScanIFD SubDirectory start\"), "
         "and an entry of the GPS directory has no valid type"},
        {"jpg_tests_32-lens_data.jpeg",
         "the maker note's preview directory lies outside it (exiftool: \"Bad PreviewIFD directory\"), and exiftool "
         "reads the white space inside the packet's empty structures as their values"},
    };
}

}  // namespace TestCli
