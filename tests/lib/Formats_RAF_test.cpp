/*
 * Tests reading RAF raw files: the header fields, then the EXIF and XMP of the embedded JPEG
 * preview. Files come from the TestContainers builders, and header fields at fixed offsets are
 * overwritten to make faulty cases. Each faulty case must give its warnings and no blocks. The
 * format is read-only, so every write must throw.
 */
#include <gtest/gtest.h>

#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.Formats.RAF.h"
#include "lib/TestContainers.h"
#include "lib/TestJPEG.h"

using namespace TestContainers;

TEST(RAFFormat, ReadsTheHeaderFields)
{
    const std::string File = RAFFile(JPEGFile(ExifSegment(ArtistTiff())));
    rtl::TMemoryStream S;
    SetBytes(S, File);
    ASSERT_TRUE(HasRAFHeader(S));
    EXPECT_EQ(S.Position(), 0);
    const auto Header = ReadRAFHeader(S);
    ASSERT_TRUE(Header);
    EXPECT_EQ(Header->FormatVersion, "0201");
    EXPECT_EQ(Header->CameraID, "FF129502");
    EXPECT_EQ(Header->CameraModel, "X-T99");
    EXPECT_EQ(Header->DirectoryVersion, "0100");
    EXPECT_EQ(Header->JPEG.Offset, RAFPreviewStart);
    EXPECT_EQ(Header->RawData.Offset + Header->RawData.Length, File.size());
    // The first 0x60 bytes are enough for the signature check but too few for the full header
    // read.
    SetBytes(S, File.substr(0, 0x60));
    EXPECT_TRUE(HasRAFHeader(S));
    EXPECT_FALSE(ReadRAFHeader(S));
    // The bare maker name without the rest of the signature is not taken for RAF.
    SetBytes(S, "FUJIFILM");
    EXPECT_FALSE(HasRAFHeader(S));
}

TEST(RAFFormat, ReadsTheMetadataOfThePreview)
{
    const std::string Tiff = ArtistTiff(), Packet = TitlePacket("Fuji");
    const std::string Preview = JPEGWith(ExifSegment(Tiff) + XMPApp1(Packet));
    struct TCase {
        const char* Name;
        std::string File;
        std::optional<std::string> Exif, XMP;
        size_t Warnings;
    };
    // The preview's length field reaches far beyond the file: its segments are still read.
    std::string LongPreview = RAFFile(Preview);
    // Offset 0x58 holds the preview's length, next to its offset at 0x54, as the NoPreview case
    // below also shows by zeroing both at once.
    LongPreview.replace(0x58, 4, U32BE(0x7FFFFFFF));
    // An APP1 segment whose length reaches past the preview into the settings directory.
    std::string Overlong = JPEGFile(ExifSegment(Tiff));
    // Byte 4 is the high byte of the first segment's length, after the two SOI bytes and the
    // marker, so that length becomes at least 0x7F00.
    Overlong[4] = 0x7F;
    std::string NoPreview = RAFFile("");
    // Zeroes both the preview offset and the preview length, 8 bytes from 0x54.
    NoPreview.replace(0x54, 8, U32BE(0) + U32BE(0));
    std::string PreviewOffsetPastEnd = RAFFile(Preview);
    PreviewOffsetPastEnd.replace(0x54, 4, U32BE(0xFFFFFFF0));
    const TCase Cases[] = {
        {"EXIF and XMP", RAFFile(Preview), Tiff, Packet, 0},
        {"EXIF without TIFF", RAFFile(JPEGFile(JPEGSegment(0xE1, Bin({'E', 'x', 'i', 'f', 0, 0}) + "junk"))), {}, {}, 1},
        {"preview length past the end", LongPreview, Tiff, Packet, 1},
        {"segment past the preview", RAFFile(Overlong), {}, {}, 1},
        {"preview no JPEG", RAFFile("not a JPEG"), {}, {}, 1},
        {"no preview", NoPreview, {}, {}, 1},
        {"preview offset past the end", PreviewOffsetPastEnd, {}, {}, 1},
    };
    auto Format = NewRAFFormat();
    EXPECT_FALSE(Format->CanWrite());
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        ExpectBlocks(ReadBlocks(*Format, Case.File), Case.Exif, Case.XMP, Case.Warnings);
        EXPECT_THROW(WriteBlocks(*Format, Case.File, {}), ETesselExifException);
    }
    // A signature followed by no header fields is rejected outright rather than read with
    // warnings.
    EXPECT_THROW(ReadBlocks(*Format, "FUJIFILMCCD-RAW 0201"), EUnsupportedGraphicFormat);
}
