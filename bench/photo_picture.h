#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/bitmap.h"

// Smooth shading with edges and a little noise, so that a JPEG file has a photo's size. The
// shading rises by one level every dx columns, dy rows and dxy steps along the diagonal.
inline Bitmap PhotoLikePicture(int width, int height, int dx, int dy, int dxy) {
    Bitmap b(width, height, pf24bit);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = b.scanLine(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 29) - 4;
            const int band = ((x / 256) ^ (y / 256)) & 1 ? 40 : 0;
            row[3 * x] = static_cast<uint8_t>(std::clamp(x / dx + band + noise, 0, 255));
            row[3 * x + 1] = static_cast<uint8_t>(std::clamp(y / dy + noise, 0, 255));
            row[3 * x + 2] = static_cast<uint8_t>(std::clamp((x + y) / dxy + band + noise, 0, 255));
        }
    }
    return b;
}
