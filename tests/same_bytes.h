#pragma once

#include <cstring>

#include "platform/bitmap.h"

// Same size, format, palette and every row byte, padding included.
inline bool SameBytes(const Bitmap& a, const Bitmap& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.format() != b.format() ||
        a.stride() != b.stride() || a.palette() != b.palette())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.scanLine(y), b.scanLine(y), a.stride()) != 0) return false;
    return true;
}
