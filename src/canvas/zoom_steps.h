#pragma once

#include <cstdint>
#include <string>

// The scales the user steps through, as exact fractions: 1/16 ... 1 ... 16.
inline constexpr struct {
    int num, den;
} kZoomSteps[] = {{1, 16}, {1, 12}, {1, 8}, {1, 6}, {1, 4}, {1, 3}, {1, 2}, {2, 3},
                  {1, 1},  {2, 1},  {3, 1}, {4, 1}, {6, 1}, {8, 1}, {12, 1}, {16, 1}};

// The largest side the view may have: the largest widget side the window system takes.
inline constexpr int64_t kMaxViewSide = 16777215;

// A side of the view for a picture side at a scale: whole view pixels, at least one. In 64 bits,
// so that no picture side and scale can overflow it.
int64_t ViewExtent(int32_t pictureSide, long double scale);
// Whether the view of a picture of that size fits at the scale.
bool ViewFits(int32_t pictureWidth, int32_t pictureHeight, long double scale);

// The next step above (below) the scale; the scale itself at the end of the list. A scale between
// two steps, as "fit" gives, goes to the nearer step in that direction.
long double ZoomInStep(long double scale);
long double ZoomOutStep(long double scale);

// The largest scale, at most 1, at which a picture of that size shows whole in the client area.
// A client area too small for any picture leaves the scale as it is.
long double FitScale(int32_t pictureWidth, int32_t pictureHeight, int32_t clientWidth,
                     int32_t clientHeight, long double current);

// The scale as the status bar shows it: "25%", "100%", "800%".
std::string ZoomPercentText(long double scale);
