#include "canvas/zoom_steps.h"

#include <algorithm>
#include <cmath>

namespace {

long double StepValue(int i) {
    return static_cast<long double>(kZoomSteps[i].num) / kZoomSteps[i].den;
}

constexpr int kStepCount = static_cast<int>(std::size(kZoomSteps));

// Steps are compared with a little slack, so that a scale computed as 2/3 counts as the step.
constexpr long double kSlack = 1e-9L;

}  // namespace

int64_t ViewExtent(int32_t pictureSide, long double scale) {
    return std::max<int64_t>(1, static_cast<int64_t>(pictureSide * scale));
}

bool ViewFits(int32_t pictureWidth, int32_t pictureHeight, long double scale) {
    // A long double holds every product of a side and a step exactly enough; checked before the
    // conversion, so that a huge scale cannot overflow it either.
    const long double most = static_cast<long double>(kMaxViewSide) + 1;
    return scale > 0 && pictureWidth * scale < most && pictureHeight * scale < most;
}

long double ZoomInStep(long double scale) {
    for (int i = 0; i < kStepCount; ++i)
        if (StepValue(i) > scale + kSlack) return StepValue(i);
    return scale;
}

long double ZoomOutStep(long double scale) {
    for (int i = kStepCount - 1; i >= 0; --i)
        if (StepValue(i) < scale - kSlack) return StepValue(i);
    return scale;
}

long double FitScale(int32_t pictureWidth, int32_t pictureHeight, int32_t clientWidth,
                     int32_t clientHeight, long double current) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || clientWidth <= 0 || clientHeight <= 0)
        return current;
    const long double s = std::min({1.0L, static_cast<long double>(clientWidth) / pictureWidth,
                                    static_cast<long double>(clientHeight) / pictureHeight});
    // The view must keep at least one pixel each way.
    const long double least = std::max(1.0L / pictureWidth, 1.0L / pictureHeight);
    return std::max(s, least);
}

std::string ZoomPercentText(long double scale) {
    return std::to_string(std::lround(static_cast<double>(scale * 100))) + "%";
}
