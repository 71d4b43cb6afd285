#include "app/window_placement.h"

#include <cstdint>

namespace {

int32_t ClampEdge(int32_t edge, int32_t screen, int32_t size) {
    int64_t e = edge < 0 ? 0 : edge;
    // Second rule after the first on purpose: a window taller than the screen goes negative.
    const int64_t room = static_cast<int64_t>(screen) - size;
    if (room < e) e = room;
    return static_cast<int32_t>(e < INT32_MIN ? INT32_MIN : e);
}

}  // namespace

WindowGeometry ClampWindowPlacement(Settings& s, int32_t screenWidth, int32_t screenHeight) {
    if (s.val_titlewait > kMaxTitleWait) s.val_titlewait = kMaxTitleWait;
    s.top = ClampEdge(s.top, screenHeight, s.height);
    s.left = ClampEdge(s.left, screenWidth, s.width);
    return WindowGeometry{s.left, s.top, s.width, s.height};
}
