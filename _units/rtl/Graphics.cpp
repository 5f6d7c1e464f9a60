#include "rtl/Graphics.h"

#include <algorithm>
#include <cmath>

#include "rtl/SysUtils.h"

namespace rtl {

namespace {

// The source pixels one destination pixel is made of, with their weights (summing to 1).
struct TContribution {
    int First = 0;
    std::vector<float> Weights;
};

// Maps the destination positions From..To-1 of a line DestLen long onto a source line of
// SourceLen pixels. The source pixel nearest to a centre is always closer than the support, so
// every position gets at least one tap, and the taps move forward with the position.
std::vector<TContribution> Contributions(int SourceLen, int DestLen, int From, int To)
{
    const double Scale = static_cast<double>(SourceLen) / DestLen;
    const double Support = std::max(1.0, Scale);
    std::vector<TContribution> Result(static_cast<size_t>(To - From));
    for (int I = From; I < To; ++I) {
        const double Center = (I + 0.5) * Scale - 0.5;
        const int First = std::max(0, static_cast<int>(std::floor(Center - Support)) + 1);
        const int Last = std::min(SourceLen - 1, static_cast<int>(std::ceil(Center + Support)) - 1);
        TContribution& C = Result[static_cast<size_t>(I - From)];
        C.First = First;
        double Sum = 0;
        for (int S = First; S <= Last; ++S) {
            const double W = 1.0 - std::abs(S - Center) / Support;
            C.Weights.push_back(static_cast<float>(W));
            Sum += W;
        }
        for (float& W : C.Weights) W = static_cast<float>(W / Sum);
    }
    return Result;
}

}  // namespace

TBitmap::TBitmap(int Width, int Height, TRGB Fill_) : FWidth(std::max(Width, 0)), FHeight(std::max(Height, 0))
{
    const uint64_t Bytes = static_cast<uint64_t>(FWidth) * static_cast<uint64_t>(FHeight) * 3;
    if (Bytes > SIZE_MAX / 2) throw EOutOfMemory("Zu wenig Arbeitsspeicher");
    FPixels.resize(static_cast<size_t>(Bytes));
    Fill(Fill_);
}

TRGB TBitmap::Pixel(int X, int Y) const
{
    if (X < 0 || X >= FWidth || Y < 0 || Y >= FHeight) throw ERangeError();
    const uint8_t* P = ScanLine(Y) + static_cast<size_t>(X) * 3;
    return {P[0], P[1], P[2]};
}

void TBitmap::SetPixel(int X, int Y, TRGB Color)
{
    if (X < 0 || X >= FWidth || Y < 0 || Y >= FHeight) throw ERangeError();
    uint8_t* P = ScanLine(Y) + static_cast<size_t>(X) * 3;
    P[0] = Color.R;
    P[1] = Color.G;
    P[2] = Color.B;
}

void TBitmap::Fill(TRGB Color)
{
    if (FPixels.empty()) return;
    if (Color.R == Color.G && Color.G == Color.B) {
        std::fill(FPixels.begin(), FPixels.end(), Color.R);
        return;
    }
    for (size_t I = 0; I < FPixels.size(); I += 3) {
        FPixels[I] = Color.R;
        FPixels[I + 1] = Color.G;
        FPixels[I + 2] = Color.B;
    }
}

void TBitmap::StretchDraw(const TRect& Dest, const TBitmap& Source)
{
    if (Dest.IsEmpty() || Source.Empty()) return;
    // The visible part of Dest, in destination coordinates.
    const int X0 = std::max(Dest.Left, 0), X1 = std::min(Dest.Right, FWidth);
    const int Y0 = std::max(Dest.Top, 0), Y1 = std::min(Dest.Bottom, FHeight);
    if (X0 >= X1 || Y0 >= Y1) return;

    const auto Columns = Contributions(Source.FWidth, Dest.Width(), X0 - Dest.Left, X1 - Dest.Left);
    const auto Rows = Contributions(Source.FHeight, Dest.Height(), Y0 - Dest.Top, Y1 - Dest.Top);

    // Horizontal pass over the source rows the visible rows need, kept in floats so that the
    // result is rounded once.
    const int VisibleWidth = X1 - X0;
    const TContribution& FirstRow = Rows.front();
    const TContribution& LastRow = Rows.back();
    const int SrcRow0 = FirstRow.First;
    const int SrcRow1 = LastRow.First + static_cast<int>(LastRow.Weights.size());
    std::vector<float> Temp(static_cast<size_t>(SrcRow1 - SrcRow0) * static_cast<size_t>(VisibleWidth) * 3);
    for (int SY = SrcRow0; SY < SrcRow1; ++SY) {
        const uint8_t* Src = Source.ScanLine(SY);
        float* Out = Temp.data() + static_cast<size_t>(SY - SrcRow0) * static_cast<size_t>(VisibleWidth) * 3;
        for (int X = X0; X < X1; ++X, Out += 3) {
            const TContribution& C = Columns[static_cast<size_t>(X - X0)];
            const uint8_t* P = Src + static_cast<size_t>(C.First) * 3;
            float R = 0, G = 0, B = 0;
            for (float W : C.Weights) {
                R += W * P[0];
                G += W * P[1];
                B += W * P[2];
                P += 3;
            }
            Out[0] = R;
            Out[1] = G;
            Out[2] = B;
        }
    }

    // Vertical pass into this bitmap.
    const size_t TempStride = static_cast<size_t>(VisibleWidth) * 3;
    std::vector<float> Acc(TempStride);
    for (int Y = Y0; Y < Y1; ++Y) {
        const TContribution& C = Rows[static_cast<size_t>(Y - Y0)];
        std::fill(Acc.begin(), Acc.end(), 0.0f);
        const float* In = Temp.data() + static_cast<size_t>(C.First - SrcRow0) * TempStride;
        for (float W : C.Weights) {
            for (size_t I = 0; I < TempStride; ++I) Acc[I] += W * In[I];
            In += TempStride;
        }
        uint8_t* Out = ScanLine(Y) + static_cast<size_t>(X0) * 3;
        for (size_t I = 0; I < TempStride; ++I)
            Out[I] = static_cast<uint8_t>(std::clamp(std::lround(Acc[I]), 0L, 255L));
    }
}

}  // namespace rtl
