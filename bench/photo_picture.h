#pragma once

#include <algorithm>
#include <cmath>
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

namespace detailed_picture {

inline uint32_t Hash(uint32_t x, uint32_t y, uint32_t k) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ k * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Value noise on a lattice of the cell size, smoothly interpolated, within -1 to 1.
inline float Noise(int x, int y, int cell, uint32_t k) {
    const auto cx = static_cast<uint32_t>(x / cell), cy = static_cast<uint32_t>(y / cell);
    float fx = (static_cast<float>(x % cell) + 0.5f) / static_cast<float>(cell);
    float fy = (static_cast<float>(y % cell) + 0.5f) / static_cast<float>(cell);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const auto at = [k](uint32_t u, uint32_t v) { return static_cast<float>(Hash(u, v, k) & 255); };
    const float top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * fx;
    const float bottom = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * fx;
    return (top + (bottom - top) * fy - 127.5f) / 127.5f;
}

}  // namespace detailed_picture

// Detail at every scale, as a camera photo has: eight octaves of brightness noise from 512-pixel
// blobs down to 4-pixel grain, smoother colour, the hard edges of tiles and a little sensor noise.
// A 12-megapixel lossy WebP of it at quality 80 takes about 1.7 MB, as a photo does (the picture
// above, all smooth shading, takes under 0.1 MB).
inline Bitmap DetailedPicture(int width, int height) {
    using detailed_picture::Noise;
    Bitmap b(width, height, pf24bit);
    uint32_t seed = 777;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = b.scanLine(y);
        for (int x = 0; x < width; ++x) {
            float light = 0, amplitude = 42;
            for (int octave = 0; octave < 8; ++octave) {
                light += Noise(x, y, 512 >> octave, static_cast<uint32_t>(octave)) * amplitude;
                amplitude *= 0.95f;
            }
            const float red = Noise(x, y, 256, 20) * 35, blue = Noise(x, y, 128, 21) * 35;
            const float edge = static_cast<float>(((x / 173) * 7 + (y / 131) * 13) % 5 - 2) * 14;
            seed = seed * 1664525u + 1013904223u;
            const auto grain = static_cast<float>(static_cast<int>(seed >> 24) % 13 - 6);
            const float base = 128 + light + edge + grain;
            const float bgr[3] = {base + blue, base - 0.5f * (red + blue), base + red};
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = static_cast<uint8_t>(std::clamp(std::lround(bgr[c]), 0L, 255L));
        }
    }
    return b;
}
