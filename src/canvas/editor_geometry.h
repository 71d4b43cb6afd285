/*
 * Inline rectangle arithmetic: truncation toward zero, corner normalising, and clamping to an
 * image.
 */
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/rect.h"
#include "support/rects.h"

// Small arithmetic shared by the editor's parts.
namespace editing {

inline int32_t Trunc(long double v) { return static_cast<int32_t>(v); }

inline Rect Normalised(const Rect& r) { return RectFromCorners(r.Left, r.Top, r.Right, r.Bottom); }

// Edges are clamped, not reordered: {-5, 3, 120, 40} with w 100 and h 30 gives {0, 3, 100, 30}.
inline Rect Clip(const Rect& r, int32_t w, int32_t h) {
    return Rect{std::clamp(r.Left, 0, w), std::clamp(r.Top, 0, h), std::clamp(r.Right, 0, w),
                std::clamp(r.Bottom, 0, h)};
}

}  // namespace editing
