/*
 * Rectangle and sign helpers over the platform Rect and Point.
 */
#include "support/rects.h"

#include <algorithm>

Rect RectFromCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Corners in any order give the same rect: (5, 8, 1, 2) becomes Left 1, Top 2, Right 5, Bottom
    // 8.
    return Rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

bool PointInRect(const Rect& r, const Point& p) {
    const Rect n = RectFromCorners(r.Left, r.Top, r.Right, r.Bottom);
    return n.Left <= p.X && p.X <= n.Right && n.Top <= p.Y && p.Y <= n.Bottom;
}

bool SameRect(const Rect& a, const Rect& b) { return a == b; }

int8_t SignOf(int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
