// How the main window shows a picture: fitted into a white square with its aspect ratio kept and
// centred along the shorter side.
#pragma once

#include "rtl/Graphics.h"
#include "rtl/JPEGImage.h"

namespace Exifant::Core {

// Where a Width x Height picture goes in a Side x Side square: the longer side fills the square,
// the shorter one is scaled by the ratio and centred; both taken to the nearest integer with halves
// to the even neighbour. Empty when the picture has no pixels.
rtl::TRect FitRect(int Width, int Height, int Side);

// The Side x Side square with the picture drawn into FitRect. The picture is decoded at the
// strongest DCT reduction that still covers the drawn size and then resampled smoothly, which
// looks like a full decode at a fraction of its cost. Empty when the picture or the square has no
// pixels.
rtl::TBitmap FitIntoSquare(const rtl::TJPEGImage& Picture, int Side);

}  // namespace Exifant::Core
