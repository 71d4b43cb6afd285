#pragma once

#include <cstdint>

#include "platform/bitmap.h"

// A picture of pseudo-random bytes: nothing for a codec or an effect to shortcut.
inline Bitmap NoisePicture(int width, int height, PixelFormat format) {
    Bitmap b(width, height, format);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = b.scanLine(y);
        for (size_t i = 0; i < b.stride(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            row[i] = static_cast<uint8_t>(seed >> 24);
        }
    }
    return b;
}
