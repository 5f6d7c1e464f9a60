/*
 * Places a picture in a square and draws it there. FitRect computes the target rectangle.
 * FitIntoSquare fills a white square and stretches a reduced decode of the JPEG into that
 * rectangle.
 */
#include "PictureFit.h"

#include <cmath>

namespace Exifant::Core {

namespace {

// Nearest integer, halves to the even neighbour (the default rounding mode).
int Nearest(double X) { return static_cast<int>(std::nearbyint(X)); }

}  // namespace

rtl::TRect FitRect(int Width, int Height, int Side)
{
    if (Width <= 0 || Height <= 0) return {};
    const double Ratio = static_cast<double>(Width) / Height;
    // A portrait picture fills the height. For example, 300x400 into 100 gives a ratio of 0.75, so
    // Drawn is 75 and Offset is nearbyint(12.5), which is 12. The rectangle is 12,0,87,100.
    if (Ratio < 1) {
        const int Drawn = Nearest(Side * Ratio);
        const int Offset = Nearest((Side - Drawn) / 2.0);
        return {Offset, 0, Offset + Drawn, Side};
    }
    // A landscape or square picture fills the width instead; a square picture gives Offset 0.
    const int Drawn = Nearest(Side / Ratio);
    const int Offset = Nearest((Side - Drawn) / 2.0);
    return {0, Offset, Side, Offset + Drawn};
}

rtl::TBitmap FitIntoSquare(const rtl::TJPEGImage& Picture, int Side)
{
    if (Picture.Width() <= 0 || Picture.Height() <= 0 || Side <= 0) return {};
    const rtl::TRect Rect = FitRect(Picture.Width(), Picture.Height(), Side);
    rtl::TBitmap Square(Side, Side, rtl::clWhite);
    if (!Rect.IsEmpty())
        Square.StretchDraw(Rect, Picture.Decode(Picture.ScaleToCover(Rect.Width(), Rect.Height())));
    return Square;
}

}  // namespace Exifant::Core
