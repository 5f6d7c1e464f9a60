// Platform layer: RGB bitmaps with stretch drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtl {

// Right and bottom are exclusive.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    constexpr bool operator==(const TRect&) const = default;
};

struct TSize {
    int cx = 0;
    int cy = 0;
    constexpr bool operator==(const TSize&) const = default;
};

struct TRGB {
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;
    constexpr bool operator==(const TRGB&) const = default;
};

constexpr TRGB clWhite{255, 255, 255};
constexpr TRGB clBlack{0, 0, 0};

// 8-bit RGB pixels, three bytes per pixel, rows top to bottom without padding.
class TBitmap {
public:
    TBitmap() = default;
    // EOutOfMemory when the pixels cannot be held; negative sizes count as 0.
    TBitmap(int Width, int Height, TRGB Fill = clBlack);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth == 0 || FHeight == 0; }

    uint8_t* ScanLine(int Row) { return FPixels.data() + RowOffset(Row); }
    const uint8_t* ScanLine(int Row) const { return FPixels.data() + RowOffset(Row); }
    TRGB Pixel(int X, int Y) const;
    void SetPixel(int X, int Y, TRGB Color);
    void Fill(TRGB Color);

    // Draws Source resampled into Dest; the parts of Dest outside this bitmap are cut off.
    // Resampling is smooth both ways: a tent filter widened by the reduction factor averages
    // every source pixel when shrinking and interpolates linearly when enlarging.
    void StretchDraw(const TRect& Dest, const TBitmap& Source);

private:
    std::size_t RowOffset(int Row) const { return static_cast<std::size_t>(Row) * static_cast<std::size_t>(FWidth) * 3; }

    int FWidth = 0;
    int FHeight = 0;
    std::vector<uint8_t> FPixels;
};

}  // namespace rtl
