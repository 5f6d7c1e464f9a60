/*
 * Checks how a picture is fitted into a white square. FitRect gives the centred target rectangle
 * for a picture's pixel size, and FitIntoSquare decodes a JPEG and draws it into that rectangle.
 * The tests probe its pixels and compare it with a full decode stretched into the same place. A
 * last test checks the padding of the main caption.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "MainCaption.h"
#include "PictureFit.h"

using namespace rtl;
using namespace Exifant::Core;

namespace {

std::unique_ptr<TJPEGImage> Picture(int Width, int Height, TRGB Color)
{
    // Builds a JPEG from a bitmap of one flat colour, so every pixel inside the fitted rectangle
    // should show roughly that colour.
    auto J = std::make_unique<TJPEGImage>();
    J->Assign(TBitmap(Width, Height, Color));
    return J;
}

// Compares each channel within a tolerance, 6 by default. Pixels inside the drawn picture are
// checked with it, while the white bands are compared exactly.
bool Near(TRGB A, TRGB B, int Tolerance = 6)
{
    return std::abs(A.R - B.R) <= Tolerance && std::abs(A.G - B.G) <= Tolerance && std::abs(A.B - B.B) <= Tolerance;
}

}  // namespace

// The longer side fills Side. The shorter one becomes d = Side * short / long, rounded half to
// even, and its offset is (Side - d) / 2, also half to even. For example, 4000x3000 in 655 gives
// 491.25, so d is 491 and the offset is 164 / 2 = 82.
TEST(FitRect, FillsTheLongerSideAndCentresTheShorterOneWithHalvesToEven)
{
    const struct {
        int Width, Height, Side;
        TRect Expected;
    } Cases[] = {
        {4000, 3000, 655, {0, 82, 655, 573}},  // d = 491 (491.25), rows 82 to 572
        {3000, 4000, 655, {82, 0, 573, 655}},  // the same turned: columns 82 to 572
        {100, 100, 50, {0, 0, 50, 50}},        // a square fills the whole area
        {655, 650, 655, {0, 2, 655, 652}},     // S - d = 5: offset 2
        {655, 648, 655, {0, 4, 655, 652}},     // S - d = 7: offset 4
        {650, 655, 655, {2, 0, 652, 655}},
        {648, 655, 655, {4, 0, 652, 655}},
        {1, 4, 10, {4, 0, 6, 10}},             // d from 2.5 is 2
        {3, 4, 10, {1, 0, 9, 10}},             // d from 7.5 is 8
        {4, 1, 10, {0, 4, 10, 6}},
        {10000, 1, 655, {0, 328, 655, 328}},   // too thin to draw a single row
    };
    for (const auto& C : Cases)
        EXPECT_EQ(FitRect(C.Width, C.Height, C.Side), C.Expected) << C.Width << "x" << C.Height << " in " << C.Side;
    // A zero or negative width or height gives an empty rectangle.
    for (auto [W, H] : {std::pair{0, 10}, {10, 0}, {-1, 10}, {10, -1}}) EXPECT_EQ(FitRect(W, H, 655), TRect{});
}

TEST(FitIntoSquare, DrawsThePictureIntoItsRectOnWhite)
{
    const TRGB Dark{20, 40, 60};
    // Landscape: white bands above and below; portrait: left and right.
    const TBitmap Landscape = FitIntoSquare(*Picture(4000, 3000, Dark), 655);
    ASSERT_EQ(Landscape.Width(), 655);
    ASSERT_EQ(Landscape.Height(), 655);
    // Columns 0, 327 and 654 sample both edges and the middle. Rows 81/82 and 572/573 straddle the
    // borders FitRect computes for 4000x3000.
    for (int X : {0, 327, 654}) {
        EXPECT_EQ(Landscape.Pixel(X, 0), clWhite);
        EXPECT_EQ(Landscape.Pixel(X, 81), clWhite);
        EXPECT_TRUE(Near(Landscape.Pixel(X, 82), Dark));
        EXPECT_TRUE(Near(Landscape.Pixel(X, 572), Dark));
        EXPECT_EQ(Landscape.Pixel(X, 573), clWhite);
    }
    const TBitmap Portrait = FitIntoSquare(*Picture(3000, 4000, Dark), 655);
    for (int Y : {0, 327, 654}) {
        EXPECT_EQ(Portrait.Pixel(81, Y), clWhite);
        EXPECT_TRUE(Near(Portrait.Pixel(82, Y), Dark));
        EXPECT_TRUE(Near(Portrait.Pixel(572, Y), Dark));
        EXPECT_EQ(Portrait.Pixel(573, Y), clWhite);
    }
}

TEST(FitIntoSquare, NothingToDrawGivesNoSquareButATooThinPictureAWhiteOne)
{
    EXPECT_TRUE(FitIntoSquare(TJPEGImage(), 655).Empty());
    EXPECT_TRUE(FitIntoSquare(*Picture(40, 30, clBlack), 0).Empty());
    // 2000x1 in 100 gives a height of 0.05, which rounds to no row, yet the square is still made
    // and stays white.
    const TBitmap Thin = FitIntoSquare(*Picture(2000, 1, clBlack), 100);
    ASSERT_EQ(Thin.Width(), 100);
    EXPECT_EQ(Thin.Pixel(50, 50), clWhite);
}

TEST(FitIntoSquare, TheScaledDecodeLooksLikeAFullDecode)
{
    // R and G rise across X and Y while B alternates in 50-pixel checks, so both smooth areas and
    // sharp edges are compared.
    TBitmap Source(1600, 1200);
    for (int Y = 0; Y < 1200; ++Y)
        for (int X = 0; X < 1600; ++X)
            Source.SetPixel(X, Y, {static_cast<uint8_t>(X * 255 / 1599), static_cast<uint8_t>(Y * 255 / 1199),
                                   static_cast<uint8_t>((X / 50 + Y / 50) % 2 ? 200 : 40)});
    TJPEGImage J;
    J.Assign(Source);
    const int Side = 300;
    const TRect Rect = FitRect(1600, 1200, Side);
    // 1600x1200 in 300 gives a 300x225 rectangle, and a quarter-scale decode is expected to be
    // chosen for it.
    ASSERT_EQ(J.ScaleToCover(Rect.Width(), Rect.Height()), jsQuarter);

    const TBitmap Fast = FitIntoSquare(J, Side);
    TBitmap Full(Side, Side, clWhite);
    Full.StretchDraw(Rect, J.Decode());
    int64_t Sum = 0;
    int Max = 0;
    for (int Y = 0; Y < Side; ++Y)
        for (int X = 0; X < Side * 3; ++X) {
            const int D = std::abs(Fast.ScanLine(Y)[X] - Full.ScanLine(Y)[X]);
            Sum += D;
            Max = std::max(Max, D);
        }
    EXPECT_LT(static_cast<double>(Sum) / (Side * Side * 3), 1.5);
    EXPECT_LT(Max, 40) << "only the edges of the checks may differ noticeably";
}

// The caption is the seven-character name plus 143 spaces, 150 characters in all, followed
// directly by the instruction.
TEST(MainCaption, PadsTheNameTo150CharactersBeforeTheDropInstruction)
{
    const std::string Caption = MainCaption();
    EXPECT_EQ(Caption.substr(0, 150), "Exifant" + std::string(143, ' '));
    EXPECT_EQ(Caption.substr(150), "Ziehen Sie die Bilddateien mit \"Drag and Drop\" auf das Formular!");
}
