/*
 * Tests for TJPEGImageEx and DoRemoveMetaDataFromJPEG. Loading a JPEG reads its EXIF, XMP and IPTC
 * metadata. Saving writes the held segments unchanged until one of those kinds is edited. Assign
 * from a bitmap keeps the old APP1..APP15 segments only with jaPreserveMetadata, and
 * CreateThumbnail stores a thumbnail in the EXIF data. Removing metadata kinds or marker segments
 * must give the same bytes on a stream as on a loaded picture. The helpers build segments through
 * the library's own writers (TExifData, CreateAdobeBlock), so the expected bytes are exactly what
 * the code under test would itself produce.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tessel.Exif.h"
#include "lib/TestBytes.h"
#include "lib/TestJPEG.h"
#include "lib/TestPersist.h"
#include "lib/TestXMP.h"

using namespace Tessel::Exif;

namespace {

// Builds one resource of the given type by letting CreateAdobeBlock serialise Data, so the bytes
// match the library's own writer byte for byte.
std::string Resource(int Type, std::string_view Data)
{
    TBytesPersist Source{std::string(Data)};
    TMemoryStream S;
    CreateAdobeBlock(static_cast<uint16_t>(Type), &Source)->SaveToStream(S);
    return BytesOf(S);
}

std::string App13(std::string_view Resources)
{
    // The zero byte must be appended with Bin: adding a string literal copies only the characters
    // before its terminator, so without Bin the signature would run straight into the resources.
    return JPEGSegment(jmApp13, std::string("Photoshop 3.0") + Bin({0}) + std::string(Resources));
}

// A single IPTC data set whose text is Bonn; after loading, the tests read it back through
// IPTCData().City().
const std::string CityBonn = Bin({0x1C, 2, 90, 0, 4}) + "Bonn";
// A resource of a type other than 0x0404, which the removal tests expect to survive when the IPTC
// data are removed.
const std::string OtherResource = Resource(0x03ED, "resolution");

std::string ExifWith(std::string_view Description)
{
    TExifData Data;
    Data.SetImageDescription(Description);
    TMemoryStream S;
    Data.SaveToStream(S);
    return ExifSegment(BytesOf(S));
}

std::string XMPWith(std::string_view Title)
{
    return JPEGSegment(jmApp1, XMPHeaderText() + PacketText(DescriptionText("<dc:title>" + std::string(Title) + "</dc:title>")));
}

void Load(TJPEGImage& Picture, const std::string& Bytes)
{
    TMemoryStream S;
    SetBytes(S, Bytes);
    Picture.LoadFromStream(S);
}

std::string SavedBytes(TJPEGImage& Picture)
{
    TMemoryStream S;
    Picture.SaveToStream(S);
    return BytesOf(S);
}

// Lists the marker number of every segment in the header, in file order, so tests can check the
// order segments were written in.
std::vector<int> Markers(const std::string& JPEG)
{
    TMemoryStream S;
    SetBytes(S, JPEG);
    std::vector<int> Result;
    for (const auto& Segment : Enumerate(JPEGHeader(S))) Result.push_back(Segment->GetMarkerNum());
    return Result;
}

}  // namespace

// The data held is written as it is until the EXIF data, the XMP packet or the IPTC data change;
// then what changed is written into it.
TEST(JPEGImageExSave, WritesTheHeldDataUntilTheMetadataChange)
{
    // One EXIF segment with description alt, followed by an APP13 segment whose IPTC resource
    // holds the city Bonn.
    const std::string JPEG = JPEGWith(ExifWith("alt") + App13(Resource(0x0404, CityBonn)));
    struct Case {
        const char* Name;
        void (*Change)(TJPEGImageEx& Picture);
        std::string Description, City;
    };
    // Each Change edits through the accessors. Description and City are the values a reload of the
    // saved bytes must show.
    const Case Cases[] = {
        {"nothing", [](TJPEGImageEx&) {}, "alt", "Bonn"},
        {"the EXIF data", [](TJPEGImageEx& P) { P.ExifData().SetImageDescription("neu"); }, "neu", "Bonn"},
        {"the IPTC data alone", [](TJPEGImageEx& P) { P.IPTCData().SetCity("Köln"); }, "alt", "Köln"},
        {"both", [](TJPEGImageEx& P) {
             P.ExifData().SetImageDescription("neu");
             P.IPTCData().SetCity("Köln");
         }, "neu", "Köln"},
    };
    for (const auto& C : Cases) {
        TJPEGImageEx Picture;
        Load(Picture, JPEG);
        ASSERT_EQ(Picture.ExifData().ImageDescription(), "alt");
        ASSERT_EQ(Picture.IPTCData().City(), "Bonn");
        C.Change(Picture);
        const std::string Saved = SavedBytes(Picture);
        // Only when nothing was edited must the whole file come back byte for byte.
        if (C.Description == "alt" && C.City == "Bonn") {
            EXPECT_EQ(Saved, JPEG) << C.Name;
        }
        TJPEGImageEx Reloaded;
        Load(Reloaded, Saved);
        EXPECT_EQ(Reloaded.ExifData().ImageDescription(), C.Description) << C.Name;
        EXPECT_EQ(Reloaded.IPTCData().City(), C.City) << C.Name;
        // What did not change keeps its bytes.
        if (C.Description == "alt") {
            // In the IPTC-only case the EXIF segment was not rewritten, so its original bytes
            // still appear somewhere in the output.
            EXPECT_NE(Saved.find(ExifWith("alt")), std::string::npos) << C.Name;
        }
        // In every case the last 100 bytes, the picture data after the metadata segments, must be
        // untouched.
        EXPECT_EQ(Saved.substr(Saved.size() - 100), JPEG.substr(JPEG.size() - 100)) << C.Name << ": the picture data";
    }
}

TEST(JPEGImageExSave, LoadingReadsTheMetadataAndAnEmptyPictureHasNone)
{
    TJPEGImageEx Picture;
    Load(Picture, JPEGWith(ExifWith("alt") + XMPWith("Titel")));
    EXPECT_EQ(Picture.ExifData().ImageDescription(), "alt");
    EXPECT_EQ(Picture.XMPPacket().Schemas(xsDublinCore).PropertyCount(), 1);
    std::vector<int> Found;
    // Both the EXIF segment and the XMP packet use APP1, so asking for jmApp1 yields both, in file
    // order.
    for (const auto& Segment : Enumerate(Picture.Segments({jmApp1}))) Found.push_back(Segment->GetMarkerNum());
    EXPECT_EQ(Found, (std::vector<int>{jmApp1, jmApp1}));
    // Loading an empty stream drops everything held before: the picture, the EXIF data and the XMP
    // packet are empty, and saving writes no bytes.
    Load(Picture, "");
    EXPECT_TRUE(Picture.Empty());
    EXPECT_TRUE(Picture.ExifData().Empty());
    EXPECT_TRUE(Picture.XMPPacket().GetEmpty());
    EXPECT_EQ(SavedBytes(Picture), "");
}

// With jaPreserveMetadata the old picture's segments APP1..APP15 follow the new encoding's APP0
// in their order, pending changes included; the Adobe segment described the old encoding and
// stays behind.
TEST(JPEGImageExAssign, ABitmapKeepsTheMetadataOnlyWhenAsked)
{
    const std::string ICC = JPEGSegment(0xE2, "ICC_PROFILE" + Bin({0, 1, 1}) + "profile");
    const std::string Adobe = JPEGSegment(0xEE, "Adobe" + Bin({0, 100, 0, 0, 0, 0, 1}));
    // ICC goes into APP2 (0xE2). The Adobe segment is marker 0xEE.
    const std::string JPEG = JPEGWith(ExifWith("alt") + ICC + App13(Resource(0x0404, CityBonn)) + Adobe);
    const TBitmap Bitmap(32, 16, clWhite);

    TJPEGImageEx Picture;
    Load(Picture, JPEG);
    Picture.ExifData().SetImageDescription("neu");
    Picture.Assign(Bitmap, {TJPEGImageEx::jaPreserveMetadata});
    EXPECT_EQ(Picture.Width(), 32);
    const std::string Kept = SavedBytes(Picture);
    const std::vector<int> Found = Markers(Kept);
    // At least the four checked markers plus whatever the new encoding writes after them.
    ASSERT_GE(Found.size(), 5u);
    // The new encoding's APP0 comes first, followed by the old EXIF, ICC and APP13 segments in
    // their original order.
    EXPECT_EQ(std::vector<int>(Found.begin(), Found.begin() + 4), (std::vector<int>{jmJFIF, jmApp1, 0xE2, jmApp13}));
    EXPECT_EQ(std::count(Found.begin(), Found.end(), 0xEE), 0) << "no Adobe segment";
    EXPECT_NE(Kept.find(ICC), std::string::npos);
    EXPECT_EQ(Picture.ExifData().ImageDescription(), "neu");
    EXPECT_EQ(Picture.IPTCData().City(), "Bonn");

    // Without jaPreserveMetadata the old metadata are dropped: only the encoder's first segment
    // precedes its quantization table.
    Picture.Assign(Bitmap);
    EXPECT_TRUE(Picture.ExifData().Empty());
    EXPECT_TRUE(Picture.IPTCData().Empty());
    EXPECT_EQ(Markers(SavedBytes(Picture))[1], jmQuantizationTable);
}

TEST(JPEGImageExAssign, AnotherPictureBringsItsMetadata)
{
    TJPEGImageEx Source, Picture;
    Load(Source, JPEGWith(ExifWith("alt")));
    Load(Picture, JPEGWith(""));
    // Assigning another TJPEGImageEx carries its metadata over, so both pictures save to identical
    // bytes.
    Picture.Assign(Source);
    EXPECT_EQ(Picture.ExifData().ImageDescription(), "alt");
    EXPECT_EQ(SavedBytes(Picture), SavedBytes(Source));
}

TEST(JPEGImageExThumbnail, IsMadeFromThePicture)
{
    TJPEGImageEx Picture;
    Load(Picture, JPEGPicture(200, 100));
    Picture.CreateThumbnail();
    ASSERT_TRUE(Picture.ExifData().HasThumbnail());
    // Here a 200x100 picture gives a 160x80 thumbnail, keeping the 2:1 ratio.
    EXPECT_EQ(Picture.ExifData().Thumbnail().Width(), 160);
    EXPECT_EQ(Picture.ExifData().Thumbnail().Height(), 80);
    TJPEGImageEx Reloaded;
    // The reload shows that the thumbnail is written into the saved EXIF data and not only held in
    // memory.
    Load(Reloaded, SavedBytes(Picture));
    EXPECT_TRUE(Reloaded.ExifData().HasThumbnail());
}

// ---------------------------------------------------------------------------------------------
// Removing metadata

TEST(RemoveMetadata, LeavesOutTheKindsAskedFor)
{
    const std::string Exif = ExifWith("alt"), XMP = XMPWith("Titel");
    // One APP13 segment holding the IPTC resource followed by OtherResource.
    const std::string IPTCAndOther = App13(Resource(0x0404, CityBonn) + OtherResource);
    struct Case {
        const char* Name;
        TJPEGMetadataKinds Kinds;
        std::string In;
        // What was actually found and removed, which can be less than Kinds, as in the none-there
        // case.
        TJPEGMetadataKinds Removed;
        std::string Out;
    };
    // Out is the exact expected stream. When resources split over two segments lose their IPTC
    // block, the rest comes back as a single APP13 segment. When no resource is left, the APP13
    // segment disappears entirely.
    const Case Cases[] = {
        {"EXIF and XMP", {mkExif, mkXMP}, JPEGWith(Exif + XMP + IPTCAndOther), {mkExif, mkXMP}, JPEGWith(IPTCAndOther)},
        {"nothing asked", {}, JPEGWith(Exif + XMP), {}, JPEGWith(Exif + XMP)},
        {"IPTC: the other resources stay", {mkIPTC}, JPEGWith(Exif + IPTCAndOther), {mkIPTC}, JPEGWith(Exif + App13(OtherResource))},
        {"IPTC alone: the segment goes", {mkIPTC}, JPEGWith(App13(Resource(0x0404, CityBonn)) + XMP), {mkIPTC}, JPEGWith(XMP)},
        {"none there", AllJPEGMetaDataKinds, JPEGWith(App13(OtherResource)), {}, JPEGWith(App13(OtherResource))},
        {"all", AllJPEGMetaDataKinds, JPEGWith(XMP + Exif + IPTCAndOther), AllJPEGMetaDataKinds, JPEGWith(App13(OtherResource))},
        // Photoshop splits big resources over segments, anywhere; here the IPTC block is in the second.
        {"IPTC in the second piece of a split segment", {mkIPTC}, JPEGWith(App13(OtherResource.substr(0, 7)) + App13(OtherResource.substr(7) + Resource(0x0404, CityBonn))),
         {mkIPTC}, JPEGWith(App13(OtherResource))},
        {"an IPTC resource without data sets goes too", {mkIPTC}, JPEGWith(App13(Resource(0x0404, "") + OtherResource)), {mkIPTC},
         JPEGWith(App13(OtherResource))},
        // A camera's heap of settings in APP0 is camera data, like a maker note; JFIF stays.
        {"EXIF: a camera's APP0 data goes too", {mkExif}, JPEGWith(JPEGSegment(jmJFIF, Bin({'I', 'I', 0x1A, 0, 0, 0}) + "HEAPJPGM rest") + Exif),
         {mkExif}, JPEGWith("")},
        {"IPTC alone leaves a camera's APP0 data", {mkIPTC}, JPEGWith(JPEGSegment(jmJFIF, Bin({'I', 'I', 0x1A, 0, 0, 0}) + "HEAPJPGM rest")),
         {}, JPEGWith(JPEGSegment(jmJFIF, Bin({'I', 'I', 0x1A, 0, 0, 0}) + "HEAPJPGM rest"))},
        {"the IPTC digest goes with the data", {mkIPTC}, JPEGWith(App13(Resource(0x0404, CityBonn) + OtherResource + Resource(0x0425, std::string(16, 'd')))),
         {mkIPTC}, JPEGWith(App13(OtherResource))},
    };
    // Each case runs through both the stream function and the picture method, and both must give
    // the same result and bytes.
    for (const auto& C : Cases) {
        TMemoryStream In, Out;
        SetBytes(In, C.In);
        EXPECT_EQ(DoRemoveMetaDataFromJPEG(In, Out, C.Kinds), C.Removed) << C.Name;
        EXPECT_EQ(BytesOf(Out), C.Out) << C.Name;

        TJPEGImageEx Picture;
        Load(Picture, C.In);
        EXPECT_EQ(Picture.RemoveMetadata(C.Kinds), C.Removed) << C.Name;
        EXPECT_EQ(SavedBytes(Picture), C.Out) << C.Name;
        // After removal the picture reads its metadata again, so the EXIF data are empty exactly
        // when the output no longer contains the EXIF segment.
        EXPECT_EQ(Picture.ExifData().Empty(), C.Out.find(Exif) == std::string::npos) << C.Name << ": the metadata are read again";
    }
}

TEST(RemoveMetadata, SegmentsOfMarkers)
{
    const std::string Comment = JPEGSegment(jmComment, "comment");
    TJPEGImageEx Picture;
    Load(Picture, JPEGWith(Comment + ExifWith("alt")));
    // Only markers that were actually present are reported; there is no 0xE5 segment, so it is not
    // in the result.
    EXPECT_EQ(Picture.RemoveSegments({jmComment, 0xE5}), TJPEGMarkers{jmComment});
    EXPECT_EQ(SavedBytes(Picture), JPEGWith(ExifWith("alt")));
    // Removing other segments leaves the EXIF data readable.
    EXPECT_EQ(Picture.ExifData().ImageDescription(), "alt");
}
