#pragma once

#include <cstdint>

#include "platform/bitmap.h"

// The splash's picture over what the screen showed: where the mask is white the picture's
// pixel, where it is black the background combined (OR) with the picture's pixel. The result
// has the picture's size, in 32 bits per pixel (B, G, R, unused). A mask pixel counts as white
// only when it is pure white; background and mask pixels outside their bitmaps count as black.
Bitmap CombineSplashPicture(const Bitmap& picture, const Bitmap& background, const Bitmap& mask);

// Top of the caption: the window's height less the font height and 5.
inline int32_t SplashCaptionTop(int32_t windowHeight, int32_t fontHeight) {
    return windowHeight - (fontHeight < 0 ? -fontHeight : fontHeight) - 5;
}

// Left or top that centres an extent on the screen (rounding toward zero).
inline int32_t CentredOrigin(int32_t screenExtent, int32_t extent) {
    return (screenExtent - extent) / 2;
}
