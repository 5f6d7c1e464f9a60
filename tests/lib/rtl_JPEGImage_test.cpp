/*
 * Exercises TJPEGImage through in-memory streams: helpers build a gradient bitmap, encode it with
 * Assign and SaveToStream, reload bytes through a TUserMemoryStream view and compare decoded
 * pixels within a tolerance. The tests show that loaded bytes are written back verbatim, even
 * through Assign from another image. They show that unreadable data raises EJPEG without changing
 * the held picture or firing OnChange, and that sizes come from the header before any decode. They
 * also cover scaled decodes and ScaleToCover, quality, CMYK input and file round trips.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

#include "rtl/JPEGImage.h"

using namespace rtl;

namespace {

// A picture with a horizontal and a vertical gradient, so that scaled decodes can be compared.
TBitmap Gradient(int Width, int Height)
{
    TBitmap B(Width, Height);
    // Red runs 0..255 across, green 0..255 down, and blue stays 128; max(1, ...) keeps a
    // one-pixel-wide or one-pixel-high bitmap from dividing by zero. For Width 64, X = 32 gives 32
    // * 255 / 63 = 129.
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            B.SetPixel(X, Y, {static_cast<uint8_t>(X * 255 / std::max(1, Width - 1)),
                              static_cast<uint8_t>(Y * 255 / std::max(1, Height - 1)), 128});
    return B;
}

// Quality is set before Assign so that it applies to the encoding of this bitmap; the result is
// the whole stream buffer copied out.
std::vector<uint8_t> Encoded(const TBitmap& Bitmap, int Quality = 90)
{
    TJPEGImage J;
    J.SetCompressionQuality(Quality);
    J.Assign(Bitmap);
    TMemoryStream S;
    J.SaveToStream(S);
    return {S.Memory(), S.Memory() + S.Size()};
}

// Returns whatever SaveToStream writes, which for an empty picture is no bytes at all.
std::vector<uint8_t> Saved(TJPEGImage& J)
{
    TMemoryStream S;
    J.SaveToStream(S);
    return {S.Memory(), S.Memory() + S.Size()};
}

// The view reads straight from Bytes, so Bytes must stay alive until LoadFromStream returns.
void Load(TJPEGImage& J, const std::vector<uint8_t>& Bytes)
{
    TUserMemoryStream S(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    J.LoadFromStream(S);
}

// Largest of the three per-channel absolute differences, used as the tolerance for lossy round
// trips.
int MaxDifference(TRGB A, TRGB B)
{
    return std::max({std::abs(A.R - B.R), std::abs(A.G - B.G), std::abs(A.B - B.B)});
}

}  // namespace

TEST(JPEGImage, EncodesABitmapWithAJFIFSegmentAndDecodesItBack)
{
    const TBitmap Source = Gradient(64, 48);
    const std::vector<uint8_t> Bytes = Encoded(Source);
    ASSERT_GT(Bytes.size(), 20u);
    // SOI, then APP0 with "JFIF" 00.
    EXPECT_EQ(Bytes[0], 0xFF);
    EXPECT_EQ(Bytes[1], 0xD8);
    EXPECT_EQ(Bytes[2], 0xFF);
    EXPECT_EQ(Bytes[3], 0xE0);
    // Bytes 4 and 5 hold the APP0 length, so the identifier starts at offset 6; the comparison
    // includes its zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Bytes[6]), 5), std::string("JFIF\0", 5));

    TJPEGImage J;
    Load(J, Bytes);
    EXPECT_FALSE(J.Empty());
    EXPECT_EQ(J.Width(), 64);
    EXPECT_EQ(J.Height(), 48);
    const TBitmap Decoded = J.Decode();
    ASSERT_EQ(Decoded.Width(), 64);
    ASSERT_EQ(Decoded.Height(), 48);
    // The corners and the centre cover both ends of each gradient; 12 allows for loss at quality
    // 90.
    for (auto [X, Y] : {std::pair{0, 0}, {63, 0}, {0, 47}, {63, 47}, {32, 24}})
        EXPECT_LE(MaxDifference(Decoded.Pixel(X, Y), Source.Pixel(X, Y)), 12) << X << "," << Y;
}

TEST(JPEGImage, WritesBackExactlyTheBytesItLoaded)
{
    // Bytes our encoder would never write: an extra APP1 segment and data after the end marker.
    std::vector<uint8_t> Bytes = Encoded(Gradient(16, 16));
    // The length field 8 counts its own two bytes plus the six payload bytes.
    const std::vector<uint8_t> App1 = {0xFF, 0xE1, 0x00, 0x08, 'T', 'e', 's', 't', 0x00, 0x01};
    // Offset 2 puts the segment right after SOI, ahead of the encoder's APP0.
    Bytes.insert(Bytes.begin() + 2, App1.begin(), App1.end());
    Bytes.insert(Bytes.end(), {'t', 'a', 'i', 'l'});

    TJPEGImage J;
    Load(J, Bytes);
    // The foreign segment and the tail come back unchanged, so the raw loaded bytes are kept
    // rather than re-encoded.
    EXPECT_EQ(Saved(J), Bytes);

    TJPEGImage Copy;
    // Assign from another TJPEGImage carries over the raw bytes and the header size.
    Copy.Assign(J);
    EXPECT_EQ(Saved(Copy), Bytes);
    EXPECT_EQ(Copy.Width(), 16);
}

TEST(JPEGImage, LoadsFromTheStreamPositionToItsEnd)
{
    const std::vector<uint8_t> Bytes = Encoded(Gradient(8, 8));
    TMemoryStream S;
    S.WriteBuffer("prefix", 6);
    S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    // Position 6 skips the prefix; the load takes the rest, leaving the position at the end.
    S.SetPosition(6);
    TJPEGImage J;
    J.LoadFromStream(S);
    EXPECT_EQ(Saved(J), Bytes);
    EXPECT_EQ(S.Position(), S.Size());
}

TEST(JPEGImage, NoBytesGiveAnEmptyPicture)
{
    TJPEGImage J;
    Load(J, Encoded(Gradient(8, 8)));
    // Empty input replaces the loaded picture instead of raising, unlike the unreadable data
    // below.
    Load(J, {});
    EXPECT_TRUE(J.Empty());
    EXPECT_EQ(J.Width(), 0);
    EXPECT_EQ(J.Height(), 0);
    EXPECT_TRUE(J.Decode().Empty());
    EXPECT_TRUE(Saved(J).empty());

    J.Assign(TBitmap());
    EXPECT_TRUE(J.Empty());
}

TEST(JPEGImage, UnreadableDataRaisesAndKeepsThePicture)
{
    const std::vector<uint8_t> Good = Encoded(Gradient(10, 20));
    // A valid start cut inside the headers after 30 bytes.
    std::vector<uint8_t> HeaderCut(Good.begin(), Good.begin() + 30);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> Cases = {
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"PNG signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
        {"start of image only", {0xFF, 0xD8}},
        {"header cut off", HeaderCut},
    };
    for (const auto& [Name, Bytes] : Cases) {
        TJPEGImage J;
        Load(J, Good);
        int Changes = 0;
        J.SetOnChange([&](TJPEGImage&) { ++Changes; });
        // Each case starts from Good, so the checks below show that the failed load kept the width
        // and bytes and fired no change.
        EXPECT_THROW(Load(J, Bytes), EJPEG) << Name;
        EXPECT_EQ(Changes, 0) << Name;
        EXPECT_EQ(J.Width(), 10) << Name;
        EXPECT_EQ(Saved(J), Good) << Name;
    }
}

TEST(JPEGImage, AnotherKindOfFileIsRefusedByItsFirstBytes)
{
    // A large file that is no JPEG is not read as a whole to find out.
    std::vector<uint8_t> Video(1 << 20, 0x42);
    TUserMemoryStream S(Video.data(), static_cast<int64_t>(Video.size()));
    S.SetPosition(10);
    TJPEGImage J;
    EXPECT_THROW(J.LoadFromStream(S), EJPEG);
    // The refused load leaves the stream at the position where it began.
    EXPECT_EQ(S.Position(), 10);
}

TEST(JPEGImage, ACutOffScanStillDecodesAtFullSize)
{
    const std::vector<uint8_t> Whole = Encoded(Gradient(64, 64));
    // Three quarters of the bytes cut into the scan data; the top rows still decode, so pixel
    // (0,0) shows red 0, green 0 and blue 128.
    const std::vector<uint8_t> Cut(Whole.begin(), Whole.begin() + static_cast<std::ptrdiff_t>(Whole.size() * 3 / 4));
    TJPEGImage J;
    Load(J, Cut);
    const TBitmap B = J.Decode();
    EXPECT_EQ(B.Width(), 64);
    EXPECT_EQ(B.Height(), 64);
    EXPECT_LE(MaxDifference(B.Pixel(0, 0), TRGB{0, 0, 128}), 12) << "the top survives";
}

TEST(JPEGImage, AHeaderClaimingAHugePictureIsRefusedBeforeDecoding)
{
    std::vector<uint8_t> Bytes = Encoded(Gradient(8, 8));
    // Find the frame header (FF C0, length, precision, height, width) and claim 65000 x 65000.
    size_t Sof = 2;
    while (Sof + 9 < Bytes.size() && !(Bytes[Sof] == 0xFF && Bytes[Sof + 1] == 0xC0)) ++Sof;
    // Fails if no baseline frame header with room for its fields was found.
    ASSERT_LT(Sof + 9, Bytes.size());
    // From the marker: 2 marker bytes, 2 length bytes and 1 precision byte put the height at
    // offset 5 and the width at 7. The value 65000 splits into 253 and 232 (253 * 256 + 232).
    for (size_t I : {Sof + 5, Sof + 7}) {
        Bytes[I] = 65000 >> 8;
        Bytes[I + 1] = 65000 & 0xFF;
    }
    TJPEGImage J;
    Load(J, Bytes);
    // Loading takes the size from the header alone; only decoding is refused, even at an eighth,
    // which would be 8125 x 8125.
    EXPECT_EQ(J.Width(), 65000);
    EXPECT_THROW(J.Decode(jsEighth), EJPEG);
}

TEST(JPEGImage, ScaledDecodesRoundUpAndLookLikeTheFullOne)
{
    TJPEGImage J;
    J.Assign(Gradient(101, 51));
    // Scaled sizes round up: 101 / 2 = 50.5 gives 51, 101 / 4 = 25.25 gives 26, and 51 / 8 = 6.375
    // gives 7.
    const struct {
        TJPEGScale Scale;
        int Width, Height;
    } Cases[] = {{jsFullSize, 101, 51}, {jsHalf, 51, 26}, {jsQuarter, 26, 13}, {jsEighth, 13, 7}};
    for (const auto& C : Cases) {
        EXPECT_EQ(J.ScaledWidth(C.Scale), C.Width);
        EXPECT_EQ(J.ScaledHeight(C.Scale), C.Height);
        const TBitmap B = J.Decode(C.Scale);
        EXPECT_EQ(B.Width(), C.Width);
        EXPECT_EQ(B.Height(), C.Height);
        // The middle pixel shows the middle of the gradient at every scale.
        EXPECT_LE(MaxDifference(B.Pixel(C.Width / 2, C.Height / 2), TRGB{127, 127, 128}), 16);
    }
}

TEST(JPEGImage, ScaleToCoverPicksTheStrongestReductionStillLargeEnough)
{
    TJPEGImage J;
    J.Assign(Gradient(800, 600));
    // At 800 x 600 the reductions give 100 x 75, 200 x 150 and 400 x 300. The expected scale is
    // the strongest whose sides both reach the request, so 101 x 75 needs a quarter. Full size is
    // the answer for 401 x 1 and also for 2000 x 2000, where even full size falls short.
    const struct {
        int MinWidth, MinHeight;
        TJPEGScale Expected;
    } Cases[] = {
        {100, 75, jsEighth}, {101, 75, jsQuarter}, {100, 76, jsQuarter}, {200, 150, jsQuarter},
        {201, 150, jsHalf},  {400, 300, jsHalf},   {401, 1, jsFullSize},  {2000, 2000, jsFullSize},
        {0, 0, jsEighth},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(J.ScaleToCover(C.MinWidth, C.MinHeight), C.Expected) << C.MinWidth << "x" << C.MinHeight;
}

TEST(JPEGImage, CMYKPicturesDecodeToRGB)
{
    // Inverted CMYK as image editors write it: 255 is no ink.
    const int W = 16, H = 8;
    std::vector<unsigned char> Cmyk;
    for (int I = 0; I < W * H; ++I) Cmyk.insert(Cmyk.end(), {255, 128, 255, 255});
    tjhandle Handle = tjInitCompress();
    unsigned char* Buffer = nullptr;
    unsigned long Size = 0;
    // TurboJPEG is called directly to get a four-component file to load.
    ASSERT_EQ(tjCompress2(Handle, Cmyk.data(), W, 0, H, TJPF_CMYK, &Buffer, &Size, TJSAMP_444, 95, 0), 0);
    const std::vector<uint8_t> Bytes(Buffer, Buffer + Size);
    tjFree(Buffer);
    tjDestroy(Handle);

    TJPEGImage J;
    Load(J, Bytes);
    // With 255 as no ink, C = Y = K = 255 and M = 128 give full red and blue and half green; 6
    // allows for loss at quality 95.
    EXPECT_LE(MaxDifference(J.Decode().Pixel(5, 5), TRGB{255, 128, 255}), 6);
}

TEST(JPEGImage, OnChangeFollowsEveryChangeOfTheData)
{
    TJPEGImage J;
    std::vector<const TJPEGImage*> Senders;
    J.SetOnChange([&](TJPEGImage& Sender) { Senders.push_back(&Sender); });
    Load(J, Encoded(Gradient(8, 8)));
    J.Assign(Gradient(4, 4));
    TJPEGImage Other;
    Other.Assign(Gradient(2, 2));
    J.Assign(Other);
    J.SetCompressionQuality(50);
    J.Decode();
    // Three changes: the load and the two Assign calls. SetCompressionQuality and Decode fire
    // nothing, and J itself is passed as the sender each time.
    EXPECT_EQ(Senders, (std::vector<const TJPEGImage*>{&J, &J, &J}));
}

TEST(JPEGImage, CompressionQualityRulesTheNextEncoding)
{
    TBitmap Noise(64, 64);
    // A fixed seed keeps the noise, and so the size comparison, the same on each run; noise shows
    // the effect of quality clearly.
    srand(7);
    for (int Y = 0; Y < 64; ++Y)
        for (int X = 0; X < 64; ++X)
            Noise.SetPixel(X, Y, {static_cast<uint8_t>(rand()), static_cast<uint8_t>(rand()), static_cast<uint8_t>(rand())});
    EXPECT_LT(Encoded(Noise, 20).size(), Encoded(Noise, 95).size());

    TJPEGImage J;
    EXPECT_EQ(J.CompressionQuality(), 90);
    // 0 and 101 raise ERangeError and leave the value at its default of 90.
    EXPECT_THROW(J.SetCompressionQuality(0), ERangeError);
    EXPECT_THROW(J.SetCompressionQuality(101), ERangeError);
    EXPECT_EQ(J.CompressionQuality(), 90);
}

TEST(JPEGImage, FilesRoundTripAndAMissingFileRaises)
{
    // The process id in the folder name keeps parallel runs apart.
    const auto Dir = std::filesystem::temp_directory_path() / ("rtl_jpegimage_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    const std::string Path = (Dir / "a.jpg").string();

    TJPEGImage J;
    J.Assign(Gradient(30, 20));
    J.SaveToFile(Path);
    TJPEGImage Back;
    Back.LoadFromFile(Path);
    EXPECT_EQ(Saved(Back), Saved(J));
    EXPECT_EQ(Back.Height(), 20);

    EXPECT_THROW(Back.LoadFromFile((Dir / "missing.jpg").string()), EFOpenError);
    // A folder raises some Exception, not necessarily EFOpenError. Neither failed load changes the
    // picture.
    EXPECT_THROW(Back.LoadFromFile(Dir.string()), Exception) << "a folder is no picture";
    EXPECT_EQ(Back.Height(), 20);
    std::filesystem::remove_all(Dir);
}
