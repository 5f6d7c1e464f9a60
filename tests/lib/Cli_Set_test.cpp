#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Tessel.Exif.h"
#include "lib/TestCli.h"
#include "lib/TestExiftool.h"

using namespace Tessel::Exif;

namespace {

mode_t PermissionBits(const fs::path& File)
{
    struct stat St;
    return ::stat(File.c_str(), &St) == 0 ? St.st_mode & 07777 : 0;
}

}  // namespace

TEST(CliSetCorpus, ExiftoolReadsTheNewValuesAndEverythingElseAsBefore)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    TTempDir Dir;
    const fs::path InDir = Dir.Path() / "in", OutDir = Dir.Path() / "out";
    fs::create_directories(InDir);
    fs::create_directories(OutDir);
    std::vector<std::string> Names;
    for (const auto& File : Files) {
        if (!HasJPEGHeader(File)) continue;
        const std::string Name = fs::path(File).filename().string();
        fs::copy_file(File, InDir / Name);
        fs::copy_file(File, OutDir / Name);
        // Bits a new file would not get, so that keeping them is seen.
        fs::permissions(OutDir / Name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        Names.push_back(Name);
    }
    std::vector<std::string> Args = {"set", "--description", "Rückblick – 2024", "--orientation", "6"};
    for (const auto& Name : Names) Args.push_back((OutDir / Name).string());
    const TRun Run = RunCli(Args);

    // The files that could not be saved are named and left as they were; they are compared as
    // they are, along with the others.
    size_t Saved = 0;
    for (const auto& Name : Names) {
        EXPECT_EQ(PermissionBits(OutDir / Name), 0604) << Name;
        if (Run.Errors.find((OutDir / Name).string() + ":") != std::string::npos)
            EXPECT_EQ(FileBytes(OutDir / Name), FileBytes(InDir / Name)) << Name;
        else
            ++Saved;
    }
    EXPECT_EQ(FolderContent(OutDir), FolderContent(InDir)) << "no file left behind";
    EXPECT_EQ(Run.ExitCode, Saved == Names.size() ? 0 : 1);

    const auto After = ExiftoolJson("-a -G1 -n", OutDir);
    for (const auto& Name : Names) {
        if (Run.Errors.find((OutDir / Name).string() + ":") != std::string::npos) continue;
        const TJsonObject& Tags = After.at(Name);
        EXPECT_EQ(Tags.at("IFD0:ImageDescription"), TJson{std::string("Rückblick – 2024")}) << Name;
        EXPECT_EQ(Tags.at("IFD0:Orientation"), TJson{int64_t{6}}) << Name;
    }
    // The values set and their XMP mirrors may differ, and so may what saving changes by design:
    // the thumbnail directory (its offset and size follow the layout), the padding tags (removed),
    // OffsetSchema (0 once the maker note is back where its offsets point), the image size (the
    // frame's) with what exiftool derives from it, the toolkit named in a packet written anew, and
    // the tags of an EXIF block made anew. Warnings are compared through -validate.
    const auto MayDiffer = [](const TJsonObject& Before, const TJsonObject& After, const std::string& Key) {
        static const std::set<std::string> Set = {"IFD0:ImageDescription", "IFD0:Orientation", "XMP-dc:Description",
                                                  "XMP-tiff:Orientation", "XMP-x:XMPToolkit", "ExifTool:Warning",
                                                  "ExifIFD:OffsetSchema"};
        static const std::set<std::string> RequiredInNewBlock = {"File:ExifByteOrder", "IFD0:XResolution", "IFD0:YResolution",
                                                                 "IFD0:ResolutionUnit", "IFD0:YCbCrPositioning"};
        const auto FrameSize = [&](const std::string& Dimension) {
            return After.contains("ExifIFD:ExifImage" + Dimension) &&
                   After.at("ExifIFD:ExifImage" + Dimension) == After.at("File:Image" + Dimension);
        };
        const bool SizeCorrected = (FrameSize("Width") && FrameSize("Height")) &&
                                   (!Before.contains("ExifIFD:ExifImageWidth") || !Before.contains("ExifIFD:ExifImageHeight") ||
                                    Before.at("ExifIFD:ExifImageWidth") != After.at("ExifIFD:ExifImageWidth") ||
                                    Before.at("ExifIFD:ExifImageHeight") != After.at("ExifIFD:ExifImageHeight"));
        return Set.contains(Key) || StartsStr("IFD1:", Key) || EndsStr(":Padding", Key) ||
               (!Before.contains("File:ExifByteOrder") && RequiredInNewBlock.contains(Key)) ||
               (SizeCorrected && (EndsStr(":ExifImageWidth", Key) || EndsStr(":ExifImageHeight", Key) || StartsStr("Composite:", Key)));
    };
    // Values that maker notes keep outside their own bytes depend on the layout around them; in
    // these files exiftool finds the maker note broken already.
    const std::map<std::string, std::string> KnownExceptions = {
        {"jpg_Konica_Minolta_DiMAGE_Z3.jpg",
         "an earlier writer moved the maker note without saying so (exiftool: \"fix by -76?\"), so its offsets lead "
         "outside it"},
        {"jpg_tests_32-lens_data.jpeg",
         "the maker note's preview directory lies outside it (exiftool: \"Bad PreviewIFD directory\"), and exiftool "
         "reads the white space inside the packet's empty structures as their values"},
    };
    std::set<std::string> Known;
    for (const auto& [Name, Reason] : KnownExceptions) Known.insert(Name);
    const TComparison Compared = ExpectExiftoolReadsTheSame(InDir, OutDir, Names.size(), "-a -G1", MayDiffer, Known);
    std::cout << "[ corpus   ] " << Saved << " of " << Names.size() << " JPEG files set; "
              << Names.size() - Compared.KnownDiffering.size() << " read exactly as before otherwise ("
              << Compared.TagsCompared << " other tag values compared, " << Compared.OddOffsets
              << " new odd-offset warnings)\n";
    for (const auto& Name : Compared.KnownDiffering) std::cout << "[ corpus   ] " << Name << ": " << KnownExceptions.at(Name) << "\n";
    std::cout << Run.Errors;
}
