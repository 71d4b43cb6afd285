#pragma once

#include <cstdint>

#include "platform/rect.h"

Rect RectFromCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Inclusive on all four edges, corners in any order.
bool PointInRect(const Rect& r, const Point& p);
bool SameRect(const Rect& a, const Rect& b);
int8_t SignOf(int32_t v);
