#include "formats/jpeg_preview.h"

#include <algorithm>
#include <cstdint>

namespace {

// Fitted into the box, a picture is scaled by min(box / side) over both sides: it is not
// enlarged while one side at least reaches the box.
bool ReachesBox(int64_t width, int64_t height, int boxWidth, int boxHeight) {
    return width >= boxWidth || height >= boxHeight;
}

}  // namespace

int JpegPreviewDenominator(int width, int height, int boxWidth, int boxHeight) {
    for (int d : {8, 4, 2})
        if (ReachesBox(width / d, height / d, boxWidth, boxHeight)) return d;
    return 1;
}

bool ThumbnailServesPreview(int thumbWidth, int thumbHeight, int width, int height, int boxWidth,
                            int boxHeight) {
    if (thumbWidth <= 0 || thumbHeight <= 0 || width <= 0 || height <= 0) return false;
    // thumbWidth / thumbHeight == width / height, give or take a pixel of either side.
    const int64_t skew = int64_t{thumbWidth} * height - int64_t{thumbHeight} * width;
    const bool sameShape = std::max(skew, -skew) <= std::max(width, height);
    return sameShape && ReachesBox(thumbWidth, thumbHeight, boxWidth, boxHeight);
}
