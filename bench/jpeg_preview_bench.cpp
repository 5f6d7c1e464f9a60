// The picture shown in the main window: decoding at a reduced DCT scale before resampling, against
// decoding the whole picture and resampling that. The picture is a camera-size 6000 x 4000 JPEG
// made here, with gradients, edges and noise so that it compresses like a photograph.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "PictureFit.h"

namespace {

constexpr int PictureWidth = 6000;
constexpr int PictureHeight = 4000;
// The picture area of a 1251 x 731 window.
constexpr int Side = 731;

const rtl::TJPEGImage& CameraPicture()
{
    static const rtl::TJPEGImage* Picture = [] {
        rtl::TBitmap B(PictureWidth, PictureHeight);
        uint32_t Seed = 12345;
        for (int Y = 0; Y < PictureHeight; ++Y) {
            uint8_t* P = B.ScanLine(Y);
            for (int X = 0; X < PictureWidth; ++X, P += 3) {
                Seed = Seed * 1664525u + 1013904223u;
                const int Noise = static_cast<int>(Seed >> 28) - 8;
                const int Edge = ((X / 300 + Y / 200) % 2) * 60;
                P[0] = static_cast<uint8_t>(X * 180 / PictureWidth + Edge / 2 + Noise + 8);
                P[1] = static_cast<uint8_t>(Y * 180 / PictureHeight + Noise + 8);
                P[2] = static_cast<uint8_t>(Edge + 80 + Noise);
            }
        }
        auto* J = new rtl::TJPEGImage;
        J->Assign(B);
        return J;
    }();
    return *Picture;
}

void BM_ScaledDecodePreview(benchmark::State& State)
{
    const rtl::TJPEGImage& Picture = CameraPicture();
    for (auto _ : State) benchmark::DoNotOptimize(Exifant::Core::FitIntoSquare(Picture, Side));
}
BENCHMARK(BM_ScaledDecodePreview)->Unit(benchmark::kMillisecond);

void BM_FullDecodePreview(benchmark::State& State)
{
    const rtl::TJPEGImage& Picture = CameraPicture();
    const rtl::TRect Rect = Exifant::Core::FitRect(Picture.Width(), Picture.Height(), Side);
    for (auto _ : State) {
        rtl::TBitmap Square(Side, Side, rtl::clWhite);
        Square.StretchDraw(Rect, Picture.Decode(rtl::jsFullSize));
        benchmark::DoNotOptimize(Square);
    }
}
BENCHMARK(BM_FullDecodePreview)->Unit(benchmark::kMillisecond);

}  // namespace
