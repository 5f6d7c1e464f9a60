/*
 * Tests pixel access, clipping and scaling on a bitmap of packed RGB rows. Checkerboard builds a
 * source in which every pixel differs from its four neighbours, so any mistake in resampling shows
 * up. StretchDraw takes its destination as left, top, right and bottom, with right and bottom
 * exclusive, and is checked for exact copies, averaging when shrinking, interpolation when
 * enlarging, and clipping.
 */
#include <gtest/gtest.h>

#include "rtl/Graphics.h"
#include "rtl/SysUtils.h"

using namespace rtl;

namespace {

TBitmap Checkerboard(int Width, int Height)
{
    TBitmap B(Width, Height);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) B.SetPixel(X, Y, (X + Y) % 2 ? clWhite : clBlack);
    return B;
}

}  // namespace

TEST(Bitmap, PixelsAreRGBRowsAndOutOfRangeAccessRaises)
{
    // The third argument fills every pixel with that colour.
    TBitmap B(3, 2, {1, 2, 3});
    EXPECT_EQ(B.Pixel(2, 1), (TRGB{1, 2, 3}));
    B.SetPixel(1, 1, {10, 20, 30});
    // Each pixel takes three bytes of a row, R first, so pixel 1 of row 1 covers bytes 3 to 5.
    EXPECT_EQ(B.ScanLine(1)[3], 10);
    EXPECT_EQ(B.ScanLine(1)[5], 30);
    for (auto [X, Y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}}) {
        EXPECT_THROW(B.Pixel(X, Y), ERangeError);
        EXPECT_THROW(B.SetPixel(X, Y, clWhite), ERangeError);
    }
    // A bitmap with zero or negative width counts as empty.
    EXPECT_TRUE(TBitmap(0, 5).Empty());
    EXPECT_TRUE(TBitmap(-4, 5).Empty());
}

TEST(StretchDraw, SameSizeCopiesExactlyAndLeavesTheRestAlone)
{
    const TBitmap Source = Checkerboard(4, 3);
    TBitmap Target(8, 8, {9, 9, 9});
    // A 4 × 3 destination from (2,1) to (6,4) matches the source, so each pixel is copied
    // unchanged.
    Target.StretchDraw({2, 1, 6, 4}, Source);
    for (int Y = 0; Y < 8; ++Y)
        for (int X = 0; X < 8; ++X) {
            const bool Inside = X >= 2 && X < 6 && Y >= 1 && Y < 4;
            EXPECT_EQ(Target.Pixel(X, Y), (Inside ? Source.Pixel(X - 2, Y - 1) : TRGB{9, 9, 9})) << X << "," << Y;
        }
}

TEST(StretchDraw, ShrinkingAveragesEverySourcePixel)
{
    // A fine checkerboard shrunk to a quarter is an even grey, not a pattern of picked pixels.
    TBitmap Target(10, 10);
    // Each target pixel covers 4 × 4 source pixels, 8 black and 8 white, which average to about
    // 127.5; the tolerance of 4 allows for rounding.
    Target.StretchDraw({0, 0, 10, 10}, Checkerboard(40, 40));
    for (int Y = 0; Y < 10; ++Y)
        for (int X = 0; X < 10; ++X) EXPECT_NEAR(Target.Pixel(X, Y).G, 128, 4) << X << "," << Y;
}

TEST(StretchDraw, EnlargingInterpolatesBetweenPixels)
{
    TBitmap Source(2, 1);
    Source.SetPixel(0, 0, clBlack);
    Source.SetPixel(1, 0, clWhite);
    TBitmap Target(8, 1);
    // Scaling 2 pixels to 8 keeps the two ends exact and fills the space between them with values
    // that never decrease.
    Target.StretchDraw({0, 0, 8, 1}, Source);
    EXPECT_EQ(Target.Pixel(0, 0), clBlack);
    EXPECT_EQ(Target.Pixel(7, 0), clWhite);
    for (int X = 1; X < 8; ++X) EXPECT_GE(Target.Pixel(X, 0).R, Target.Pixel(X - 1, 0).R) << "a ramp, no steps back";
    EXPECT_GT(Target.Pixel(3, 0).R, 0);
    EXPECT_LT(Target.Pixel(4, 0).R, 255);

    // A single pixel stretched over a whole bitmap must reach its far corner, at (4,3).
    TBitmap Single(1, 1, {40, 50, 60});
    TBitmap Filled(5, 4);
    Filled.StretchDraw({0, 0, 5, 4}, Single);
    EXPECT_EQ(Filled.Pixel(4, 3), (TRGB{40, 50, 60}));
}

TEST(StretchDraw, ADestinationReachingOutsideIsCutOffConsistently)
{
    const TBitmap Source = Checkerboard(30, 20);
    TBitmap Whole(60, 40);
    Whole.StretchDraw({0, 0, 60, 40}, Source);
    // The same drawing shifted so that it hangs over every edge of a smaller target.
    TBitmap Part(20, 10, {7, 7, 7});
    // The rectangle is 60 × 40, the size of Whole, moved by (-25,-17), so every visible pixel must
    // match Whole shifted by that offset.
    Part.StretchDraw({-25, -17, 35, 23}, Source);
    for (int Y = 0; Y < 10; ++Y)
        for (int X = 0; X < 20; ++X) EXPECT_EQ(Part.Pixel(X, Y), Whole.Pixel(X + 25, Y + 17)) << X << "," << Y;

    TBitmap Untouched(4, 4, {7, 7, 7});
    // A destination outside the bitmap, one with zero width, and an empty source must each leave
    // the pixels as they were.
    Untouched.StretchDraw({10, 10, 20, 20}, Source);
    Untouched.StretchDraw({0, 0, 0, 4}, Source);
    Untouched.StretchDraw({0, 0, 4, 4}, TBitmap());
    EXPECT_EQ(Untouched.Pixel(0, 0), (TRGB{7, 7, 7}));
}
