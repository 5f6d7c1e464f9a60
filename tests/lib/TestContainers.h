// The container formats' readers and writers on bytes in memory, the metadata blocks the tests
// put into them, and the peer tools that check the files written.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Tessel.Exif.Formats.h"
#include "lib/TestBoxes.h"
#include "lib/TestBytes.h"
#include "lib/TestCli.h"

namespace TestContainers {

using namespace Tessel::Exif;
using namespace TestBoxes;

inline TMetadataBlocks ReadBlocks(IGraphicFormat& Format, std::string_view Bytes)
{
    rtl::TUserMemoryStream In(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    return Format.Read(In);
}

inline std::string WriteBlocks(IGraphicFormat& Format, std::string_view Bytes, const TMetadataChanges& Changes)
{
    rtl::TUserMemoryStream In(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    rtl::TMemoryStream Out;
    Format.Write(In, Out, Changes);
    return BytesOf(Out);
}

inline TBytes ToBytes(std::string_view S) { return TBytes(S.begin(), S.end()); }

// What a reader found: the EXIF and XMP expected, and so many warnings.
inline void ExpectBlocks(const TMetadataBlocks& Blocks, const std::optional<std::string>& Exif, const std::optional<std::string>& XMP,
                         size_t Warnings)
{
    EXPECT_EQ(Blocks.Exif, Exif ? std::optional(ToBytes(*Exif)) : std::nullopt);
    EXPECT_EQ(Blocks.XMP, XMP);
    EXPECT_EQ(Blocks.Warnings.size(), Warnings);
}

inline TMetadataChanges AddExifAndXMP(const std::string& Tiff, const std::string& Packet)
{
    TMetadataChanges Changes;
    Changes.Exif = TBlockChange<TBytes>::Replaced(ToBytes(Tiff));
    Changes.XMP = TBlockChange<std::string>::Replaced(Packet);
    return Changes;
}

inline std::string Fixture(const std::string& Name) { return FileBytes(fs::path(TESSEL_FIXTURES_DIR) / Name); }

inline bool ToolInstalled(const std::string& Name) { return std::system(("command -v " + Name + " >/dev/null 2>&1").c_str()) == 0; }

// The pixels a decoder makes of File: Command gets the input and output names in place of %1 and
// %2 and writes a portable pixmap (its kind told by Extension); empty when it fails.
inline std::string DecodedPixels(const std::string& Command, const fs::path& File, const std::string& Extension)
{
    const fs::path Output = File.string() + Extension;
    std::string Line = Command;
    for (const auto& [Mark, Name] : {std::pair{"%1", File}, std::pair{"%2", Output}})
        for (size_t At; (At = Line.find(Mark)) != std::string::npos;) Line.replace(At, 2, ShellQuote(Name.string()));
    int ExitCode = 0;
    CommandOutput("(" + Line + ") >/dev/null 2>&1", &ExitCode);
    if (ExitCode != 0 || !fs::exists(Output)) return {};
    std::string Pixels = FileBytes(Output);
    fs::remove(Output);
    return Pixels;
}

// What exiftool reads of the artist and the title, and its warnings, for one file.
struct TExiftoolView {
    std::string Artist, Title;
    std::multiset<std::string> Warnings;
};

inline TExiftoolView ExiftoolView(const fs::path& File)
{
    TExiftoolView View;
    const std::string Output = CommandOutput("exiftool -s -s -IFD0:Artist -XMP-dc:Title " + ShellQuote(File.string()) + " 2>/dev/null");
    for (const std::string& Line : SetStringsText(Output)) {
        if (StartsStr("Artist: ", Line)) View.Artist = Line.substr(8);
        if (StartsStr("Title: ", Line)) View.Title = Line.substr(7);
    }
    const std::string Warnings = CommandOutput("exiftool -validate -warning -a -s3 " + ShellQuote(File.string()) + " 2>/dev/null");
    for (const std::string& Line : SetStringsText(Warnings)) View.Warnings.insert(Line);
    return View;
}

// Every warning exiftool gives for the new file it gave for the old one as well.
inline void ExpectNoNewWarning(const TExiftoolView& Old, const TExiftoolView& New)
{
    for (const std::string& Warning : New.Warnings) EXPECT_TRUE(Old.Warnings.contains(Warning)) << "new warning: " << Warning;
}

}  // namespace TestContainers
