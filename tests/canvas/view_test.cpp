#include <gtest/gtest.h>

#include "canvas/editor.h"

TEST(DisplayWidth, SpareColumnsOnlyWhereRowsFallOnFourKilobytesAndTheLimitAllows) {
    struct Case {
        int32_t width, height, expected;
    };
    const Case cases[] = {
        {4096, 100, 4296},     // 12 KiB rows: widened
        {1000, 100, 1000},     // 3000-byte rows are far from a multiple of 4 KiB
        {8000, 6000, 8000},    // 24000-byte rows: 3520 past 20 KiB, not close enough
        {16384, 16384, 16384}, // widened it would pass the largest bitmap there may be
        {16384, 16371, 16384}, // 16584 x 16371 would pass it too
        {16384, 16000, 16584}, // still fits
    };
    for (const Case& c : cases) {
        const int32_t w = DisplayBitmapWidth(c.width, c.height);
        EXPECT_EQ(w, c.expected) << c.width << " x " << c.height;
        EXPECT_LE(static_cast<int64_t>(w) * c.height, kMaxBitmapPixels);
    }
}
