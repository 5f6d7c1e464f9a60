// Raw files that are TIFF inside with a layout of their maker's: what a save must carry along.
#include <gtest/gtest.h>

#include "Tessel.Exif.TiffUtils.h"
#include "Tessel.Exif.h"
#include "lib/TestCli.h"
#include "lib/TestPersist.h"
#include "lib/TestRawFiles.h"

using namespace Tessel::Exif;
using namespace TestRawFiles;

namespace {

// Loads the file's bytes and sets the description, which moves everything behind IFD0.
void LoadAndDescribe(TExifData& Data, const std::string& Bytes)
{
    TMemoryStream In;
    In.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    In.SetPosition(0);
    ASSERT_TRUE(Data.LoadFromGraphic(In));
    Data.SetImageDescription("A somewhat longer description that moves the data behind it");
}

std::string SavedWithDescription(const std::string& Bytes)
{
    TBytesPersist File(Bytes);
    TExifData Data;
    LoadAndDescribe(Data, Bytes);
    Data.SaveToGraphic(File);
    return File.Bytes;
}

// The save is refused and the file left as it was.
void ExpectRefused(const std::string& Old)
{
    TBytesPersist File(Old);
    TExifData Data;
    LoadAndDescribe(Data, Old);
    EXPECT_THROW(Data.SaveToGraphic(File), EInvalidTiffData);
    EXPECT_EQ(File.Bytes, Old);
}

struct TSaved {
    std::string Bytes;
    TMemoryStream Stream;
    ITiffParserPtr Parser;
    std::vector<IFoundTiffDirectoryPtr> Chain;

    explicit TSaved(std::string ABytes) : Bytes(std::move(ABytes))
    {
        Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
        Stream.SetPosition(0);
        Parser = ParseTiff(Stream);
        for (auto It = Parser->GetEnumerator(); It.MoveNext();) Chain.push_back(It.GetCurrent());
    }

    // The single offset of tag ID in Directory; 0 when it has none.
    uint32_t Offset(const IFoundTiffDirectoryPtr& Directory, uint16_t ID) const
    {
        for (const TTiffTagInfo& Info : Directory->GetTagInfo())
            if (Info.ID == ID) return LoadOffsetArray(*Parser, Info).at(0);
        return 0;
    }
    std::string At(uint32_t Offset, size_t Size) const { return Bytes.substr(Offset, Size); }
};

}  // namespace

TEST(RawTiffWriting, PanasonicFilesKeepTheirHeaderAndTheirOffsetsLeadToTheMovedData)
{
    const std::string Old = RW2File();
    const TSaved New(SavedWithDescription(Old));
    EXPECT_EQ(New.Bytes.substr(0, 4), std::string("IIU\0", 4));
    EXPECT_EQ(New.Bytes.substr(8, 16), PanasonicSignature) << "the maker's header bytes stay";
    ASSERT_FALSE(New.Chain.empty());
    const auto& IFD0 = New.Chain.front();
    const uint32_t Raw = New.Offset(IFD0, 0x118);
    EXPECT_NE(Raw, Old.find(Sensor)) << "the data moved, or the test shows nothing";
    EXPECT_EQ(New.At(Raw, Sensor.size()), Sensor) << "RawDataOffset leads to the sensor data";
    EXPECT_EQ(New.Offset(IFD0, 0x111), Raw) << "StripOffsets too";
    EXPECT_EQ(New.Offset(IFD0, 0x117), 0u) << "the byte count stays as the camera wrote it";
    // The camera directory moved as one piece: its value still 18 bytes behind its start.
    const uint32_t Camera = New.Offset(IFD0, 0x120);
    EXPECT_EQ(New.At(Camera + 18, CameraValue.size()), CameraValue);
    // Also under the IFD type, where it would otherwise be taken for a directory whose offsets
    // count from the header.
    std::string AsIFD = Old;
    PutWord(reinterpret_cast<uint8_t*>(AsIFD.data()) + 24 + 2 + 12 * 7 + 2, 13, SmallEndian);
    const TSaved NewAsIFD(SavedWithDescription(AsIFD));
    ASSERT_FALSE(NewAsIFD.Chain.empty());
    EXPECT_EQ(NewAsIFD.At(NewAsIFD.Offset(NewAsIFD.Chain.front(), 0x120) + 18, CameraValue.size()), CameraValue);
    // The maker note keeps its place, where its offsets lead.
    EXPECT_EQ(New.Bytes.find(PanasonicMakerNote), Old.find(PanasonicMakerNote));

    TExifData Reread;
    TMemoryStream Stream;
    Stream.WriteBuffer(New.Bytes.data(), static_cast<int64_t>(New.Bytes.size()));
    Stream.SetPosition(0);
    ASSERT_TRUE(Reread.LoadFromGraphic(Stream));
    EXPECT_EQ(Reread.CameraMake(), "Maker");
    EXPECT_EQ(DateTimeToExifString(Reread.DateTimeOriginal()), "2024:05:06 07:08:09");
}

// An offset that points nowhere is left as it is; the save goes through, and the strip (whose
// byte count is 0) still leads to the sensor data.
TEST(RawTiffWriting, APanasonicOffsetPastTheEndIsKept)
{
    const std::string Old = RW2File(0x7fffff00);
    const TSaved New(SavedWithDescription(Old));
    ASSERT_FALSE(New.Chain.empty());
    EXPECT_EQ(New.Offset(New.Chain.front(), 0x118), 0x7fffff00u);
    EXPECT_EQ(New.At(New.Offset(New.Chain.front(), 0x111), Sensor.size()), Sensor);
}

TEST(RawTiffWriting, CanonFilesKeepTheirHeaderWithTheOffsetOfTheMovedRawDirectory)
{
    const std::string Old = CR2File();
    const TSaved New(SavedWithDescription(Old));
    EXPECT_EQ(New.Bytes.substr(8, 4), std::string("CR\x02\0", 4));
    ASSERT_EQ(New.Chain.size(), 3u);
    const uint32_t RawDirectory = GetLongWord(reinterpret_cast<const uint8_t*>(New.Bytes.data()) + 12, SmallEndian);
    EXPECT_EQ(RawDirectory, New.Chain[2]->GetOffset());
    EXPECT_NE(RawDirectory, GetLongWord(reinterpret_cast<const uint8_t*>(Old.data()) + 12, SmallEndian))
        << "the directory moved, or the test shows nothing";
    EXPECT_GE(New.Chain[0]->GetOffset(), 16) << "nothing lies over the header";
    EXPECT_EQ(New.At(New.Offset(New.Chain[2], 273), Sensor.size()), Sensor);
    EXPECT_EQ(New.At(New.Offset(New.Chain[0], 273), Preview.size()), Preview);
    EXPECT_EQ(New.Bytes.find(Pattern('m', 16)), Old.find(Pattern('m', 16))) << "the maker note keeps its place";

    if (!ExiftoolInstalled()) return;
    TTempDir Dir;
    const fs::path File = Dir.Write("a.cr2", New.Bytes);
    EXPECT_EQ(CommandOutput("exiftool -s3 -n -FileType -IFD0:ImageDescription -ExifIFD:DateTimeOriginal " + ShellQuote(File.string())),
              "CR2\nA somewhat longer description that moves the data behind it\n2024:05:06 07:08:09\n");
}

// A header offset that leads to no directory of the chain cannot be carried along: the save is
// refused rather than leave it pointing at other bytes.
TEST(RawTiffWriting, ACanonHeaderOffsetToNoDirectoryRefusesTheSave)
{
    std::string Old = CR2File();
    PutLongWord(reinterpret_cast<uint8_t*>(Old.data()) + 12, static_cast<uint32_t>(Old.find(Sensor)), SmallEndian);
    ExpectRefused(Old);
}

// An entry that does not read may be one of the maker's offsets to the sensor data: a raw file with
// one is left as it is, where a TIFF file's such entries are passed over.
TEST(RawTiffWriting, ARawFileWithAnUnreadableEntryIsNotRewritten)
{
    for (std::string Old : {RW2File(), CR2File()}) {
        const size_t IFD0 = GetLongWord(reinterpret_cast<const uint8_t*>(Old.data()) + 4, SmallEndian);
        // The type of IFD0's second entry becomes one TIFF does not have.
        Old[IFD0 + 2 + 12 + 2] = 99;
        ExpectRefused(Old);
    }
}

TEST(RawTiffWriting, ExiftoolReadsAPanasonicFileBackAfterASet)
{
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    TTempDir Dir;
    const fs::path File = Dir.Write("a.rw2", SavedWithDescription(RW2File()));
    // exiftool knows no ImageDescription in Panasonic's IFD0 and names the TIFF tag by its number.
    EXPECT_EQ(CommandOutput("exiftool -s3 -n -u -IFD0:Make -IFD0:PanasonicRaw_0x010e -ExifIFD:DateTimeOriginal -PanasonicRaw:RawDataOffset " +
                            ShellQuote(File.string())),
              "Maker\nA somewhat longer description that moves the data behind it\n2024:05:06 07:08:09\n");
}
