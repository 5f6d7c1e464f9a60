#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "EmbeddedPreview.h"
#include "lib/TestJPEG.h"
#include "lib/TestTiff.h"
#include "rtl/Classes.h"

using namespace Exifant::Core;
using Tessel::Exif::BigEndian;
using Tessel::Exif::SmallEndian;
using Tessel::Exif::TEndianness;
using TestTiff::Writer;

namespace {

constexpr uint16_t tLong = 4, tUndefined = 7;

// The start of a JPEG of lossless sensor data, which no common decoder shows.
const std::string LosslessJPEG = Bin({0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 8, 0, 1, 0, 1, 1, 1, 0x11, 0}) + std::string(64, '\0');

struct TRawFile {
    std::string Bytes;
    // Where the pictures a viewer may show went: IFD0's strip, the SubIFD's, the maker note's.
    TEmbeddedJPEG Strip, SubIFD, MakerNote;
};

// A raw file as cameras build them: IFD0 with a small preview in one strip, a SubIFD with the
// lossless sensor data and one with a larger preview, and an Exif IFD whose Nikon maker note
// holds the largest preview in a directory of its own structure.
TRawFile NikonRaw(TEndianness Order)
{
    const std::string Small = JPEGPicture(16, 8), Medium = JPEGPicture(64, 32), Large = JPEGPicture(160, 80);
    Writer W(Order);
    const size_t IFD0 = W.Pos();
    W.Directory({{0x0111, tLong, 1, 0}, {0x0117, tLong, 1, uint32_t(Small.size())}, {0x014A, tLong, 2, 0},
                 {0x8769, tLong, 1, 0}});
    const uint32_t Strip = W.Put(Small);
    const uint32_t SubArray = W.Pos();
    W.U32(0);
    W.U32(0);
    const uint32_t Sensor = W.Put(LosslessJPEG);
    const uint32_t SubA = W.Pos();
    W.Directory({{0x0103, 3, 1, TestTiff::ShortField(Order, 7)}, {0x0111, tLong, 1, Sensor},
                 {0x0117, tLong, 1, uint32_t(LosslessJPEG.size())}});
    const uint32_t Preview = W.Put(Medium);
    const uint32_t SubB = W.Pos();
    W.Directory({{0x0201, tLong, 1, Preview}, {0x0202, tLong, 1, uint32_t(Medium.size())}});
    // The maker note: "Nikon\0", version 2.10, then a TIFF structure whose offsets count from its
    // own header.
    Writer Note(Order);
    const size_t NoteIFD = Note.Pos();
    Note.Directory({{0x0011, tLong, 1, 0}});
    const uint32_t PreviewIFD = Note.Pos();
    Note.Directory({{0x0201, tLong, 1, 0}, {0x0202, tLong, 1, uint32_t(Large.size())}});
    const uint32_t LargeAt = Note.Put(Large);
    Note.At32(Writer::ValuePos(NoteIFD, 0), PreviewIFD);
    Note.At32(Writer::ValuePos(PreviewIFD, 0), LargeAt);
    const std::string NoteBytes = Bin({'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0}) + Note.Str();
    const uint32_t NoteAt = W.Put(NoteBytes);
    const uint32_t Exif = W.Pos();
    W.Directory({{0x927C, tUndefined, uint32_t(NoteBytes.size()), NoteAt}});
    W.At32(Writer::ValuePos(IFD0, 0), Strip);
    W.At32(Writer::ValuePos(IFD0, 2), SubArray);
    W.At32(Writer::ValuePos(IFD0, 3), Exif);
    W.At32(SubArray, SubA);
    W.At32(SubArray + 4, SubB);
    return {W.Str(), {Strip, int64_t(Small.size())}, {Preview, int64_t(Medium.size())},
            {NoteAt + 10 + LargeAt, int64_t(Large.size())}};
}

std::vector<TEmbeddedJPEG> Found(const std::string& Bytes)
{
    rtl::TMemoryStream S;
    SetBytes(S, Bytes);
    return EmbeddedJPEGs(S);
}

std::optional<TEmbeddedJPEG> Largest(const std::string& Bytes)
{
    rtl::TMemoryStream S;
    SetBytes(S, Bytes);
    return LargestEmbeddedJPEG(S);
}

}  // namespace

TEST(EmbeddedPreview, FindsThePreviewsOfEveryPlaceAndNotTheSensorData)
{
    for (TEndianness Order : {SmallEndian, BigEndian}) {
        const TRawFile Raw = NikonRaw(Order);
        const auto All = Found(Raw.Bytes);
        EXPECT_EQ(All.size(), 3u);
        for (const TEmbeddedJPEG& Expected : {Raw.Strip, Raw.SubIFD, Raw.MakerNote})
            EXPECT_NE(std::ranges::find(All, Expected), All.end()) << Expected.Offset;
        EXPECT_EQ(Largest(Raw.Bytes), Raw.MakerNote);
    }
}

TEST(EmbeddedPreview, PanasonicsJpgFromRawIsTheEntrysBytes)
{
    const std::string Jpeg = JPEGPicture(32, 16);
    Writer W(SmallEndian, false);
    W.Raw({'I', 'I', 'U', 0, 8, 0, 0, 0});
    W.Directory({{0x002E, tUndefined, uint32_t(Jpeg.size()), 26}});
    const uint32_t At = W.Put(Jpeg);
    ASSERT_EQ(At, 26u);
    EXPECT_EQ(Largest(W.Str()), (TEmbeddedJPEG{26, int64_t(Jpeg.size())}));
}

TEST(EmbeddedPreview, FujifilmsHeaderPointsAtTheJPEG)
{
    const std::string Jpeg = JPEGPicture(32, 16);
    std::string Raf = "FUJIFILMCCD-RAW 0201FF383501" + std::string(92 - 28, '\0');
    const uint32_t At = 100, Size = uint32_t(Jpeg.size());
    for (int I = 0; I < 4; ++I) {
        Raf[84 + I] = char(At >> (24 - 8 * I));
        Raf[88 + I] = char(Size >> (24 - 8 * I));
    }
    Raf.resize(At, '\0');
    Raf += Jpeg;
    EXPECT_EQ(Largest(Raf), (TEmbeddedJPEG{At, Size}));
    // A length beyond the file is no preview.
    EXPECT_FALSE(Largest(Raf.substr(0, Raf.size() - 1)));
}

TEST(EmbeddedPreview, HostileStructuresGiveWhatLiesWhollyInTheFileAndEnd)
{
    const TRawFile Raw = NikonRaw(SmallEndian);
    // Cut anywhere: no crash, and whatever is found lies within the bytes that are there.
    for (size_t Size = 0; Size < Raw.Bytes.size(); Size += 7) {
        const std::string Cut = Raw.Bytes.substr(0, Size);
        for (const TEmbeddedJPEG& J : Found(Cut)) EXPECT_LE(J.Offset + J.Length, int64_t(Size));
    }
    // Offsets and lengths at their limits, and a SubIFD that points at IFD0 again.
    struct TCase {
        const char* Name;
        uint32_t Offset, Length;
    };
    for (const TCase& C : {TCase{"offset beyond the file", 0xFFFFFFF0u, 100}, TCase{"length wraps", 8, 0xFFFFFFFFu},
                           TCase{"empty", 8, 0}}) {
        Writer W(SmallEndian);
        W.Directory({{0x0201, tLong, 1, C.Offset}, {0x0202, tLong, 1, C.Length}, {0x014A, tLong, 1, 8}});
        EXPECT_TRUE(Found(W.Str()).empty()) << C.Name;
    }
    EXPECT_TRUE(Found("not a raw file at all").empty());
    EXPECT_TRUE(Found(JPEGPicture(8, 8)).empty());
}

TEST(EmbeddedPreview, LargestBytesOfAFileAreAJPEGTheCodecReads)
{
    const TRawFile Raw = NikonRaw(BigEndian);
    const auto Path = std::filesystem::temp_directory_path() / "embedded-preview-test.nef";
    {
        rtl::TFileStream F(Path.string(), rtl::fmCreate);
        F.WriteBuffer(Raw.Bytes.data(), int64_t(Raw.Bytes.size()));
    }
    const std::vector<uint8_t> Bytes = LargestEmbeddedJPEGBytes(Path.string());
    std::filesystem::remove(Path);
    ASSERT_EQ(int64_t(Bytes.size()), Raw.MakerNote.Length);
    rtl::TMemoryStream S;
    S.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    S.SetPosition(0);
    rtl::TJPEGImage Picture;
    Picture.LoadFromStream(S);
    EXPECT_EQ(Picture.Width(), 160);
    EXPECT_TRUE(LargestEmbeddedJPEGBytes("/nonexistent/file.nef").empty());
}
