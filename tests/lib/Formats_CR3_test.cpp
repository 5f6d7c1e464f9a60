/*
 * Tests the CR3 reader on files built in memory by the ISO box helpers. It checks that the CR3
 * header test tells the file apart from HEIF and leaves the stream position alone. It checks that
 * the camera's separate metadata boxes come back as one Exif block, which the library's own
 * TExifData loads and, when exiftool is installed, exiftool reads as well. Finally, truncated or
 * overwritten input may raise only the unsupported-format exception.
 */
#include <gtest/gtest.h>

#include "Tessel.Exif.Formats.CR3.h"
#include "Tessel.Exif.Formats.HEIF.h"
#include "Tessel.Exif.h"
#include "lib/TestISOBMFF.h"
#include "lib/TestBytes.h"
#include "lib/TestExiftool.h"

using namespace Tessel::Exif;
using namespace TestISOBMFF;

namespace {

TMetadataBlocks ReadCR3(const std::string& File)
{
    TUserMemoryStream S(File.data(), static_cast<int64_t>(File.size()));
    return NewCR3Format()->Read(S);
}

TEST(CR3Format, IsToldApartFromHEIF)
{
    const std::string File = CR3File(CanonBoxes());
    TUserMemoryStream S(File.data(), static_cast<int64_t>(File.size()));
    S.SetPosition(5);
    EXPECT_TRUE(HasCR3Header(S));
    EXPECT_FALSE(HasHEIFHeader(S));
    EXPECT_EQ(S.Position(), 5);
    EXPECT_FALSE(NewCR3Format()->CanWrite());
}

TEST(CR3Format, JoinsTheCameraBlocksIntoOneExifBlock)
{
    const TMetadataBlocks B = ReadCR3(CR3File(CanonBoxes()));
    EXPECT_TRUE(B.Warnings.empty());
    EXPECT_EQ(B.XMP, CR3Packet);
    ASSERT_TRUE(B.Exif);
    TMemoryStream S;
    S.WriteBuffer(B.Exif->data(), static_cast<int64_t>(B.Exif->size()));
    S.SetPosition(0);
    TExifData Data;
    ASSERT_TRUE(Data.LoadFromGraphic(S));
    EXPECT_EQ(Data.CameraMake(), "Canon");
    EXPECT_EQ(Data.CameraModel(), "Canon EOS R5");
    EXPECT_EQ(Data.ExposureTime().Denominator, 250u);
    EXPECT_EQ(Data.Sections(esGPS).GetStringValue(ttGPSLatitudeRef), "N");
    EXPECT_EQ(Data.Sections(esGPS).GetFractionValue(ttGPSLatitude, 1).Numerator, 30u);
    EXPECT_EQ(Data.MakerNoteType()->ClassName(), "TCanonMakerNote");
    EXPECT_EQ(Data.MakerNote().GetTagAsString(6), "Canon EOS R5 test");

    // The exiftool half is optional; without the tool the test ends after the library's own
    // checks.
    if (!ExiftoolInstalled()) return;
    TTempDir Dir;
    // The joined block is saved with a .tif name so exiftool parses it as a standalone TIFF
    // structure.
    Dir.Write("joined.tif", std::string(B.Exif->begin(), B.Exif->end()));
    const auto Json = ExiftoolJson("-a -G1 -n", Dir.Path());
    ASSERT_EQ(Json.size(), 1u);
    const TJsonObject& Tags = Json.begin()->second;
    EXPECT_EQ(TextOf(Tags.at("IFD0:Model")), "Canon EOS R5");
    EXPECT_EQ(TextOf(Tags.at("ExifIFD:ISO")), "100");
    EXPECT_EQ(NumberOf(Tags.at("GPS:GPSLatitude")), 48.5);
    // With -n exiftool prints the model ID as a plain decimal number, so the expected text is the
    // decimal form of the constant.
    EXPECT_EQ(TextOf(Tags.at("Canon:CanonModelID")), std::to_string(0x80000421u));
    // A TIFF structure without a picture misses the picture's tags; nothing else may be amiss.
    for (const auto& [File, Warnings] : ExiftoolWarnings(Dir.Path()))
        for (const std::string& W : Warnings) EXPECT_TRUE(StartsStr("Missing required", W)) << W;
}

TEST(CR3Format, DamagedBlocksEndSoftly)
{
    const std::string Good = CR3File(CanonBoxes());
    for (size_t At = 0; At < Good.size(); ++At) {
        std::vector<std::string> Damaged = {Good.substr(0, At)};
        // For each position: the prefix cut there, plus three copies with that single byte
        // overwritten by 0x00, 0xFF and 0x80.
        for (const char Value : {'\x00', '\xFF', '\x80'}) Damaged.push_back(Good), Damaged.back()[At] = Value;
        for (const std::string& File : Damaged) {
            try {
                ReadCR3(File);
            } catch (const EUnsupportedGraphicFormat&) {
            }
        }
    }
    // CMT1 holds only a little-endian TIFF header whose first-IFD offset is 0xFFFFFFFF, and CMT2
    // holds no TIFF at all. Reading must still return normally, reporting the damage as warnings.
    const TMetadataBlocks B = ReadCR3(CR3File(Box("CMT1", std::string("II*\0\xFF\xFF\xFF\xFF", 8)) + Box("CMT2", "junk")));
    EXPECT_FALSE(B.Warnings.empty());
}

}  // namespace
