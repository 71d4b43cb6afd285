#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/bitmap.h"

inline bool AllBytesZero(const Bitmap& b) {
    for (int y = 0; y < b.height(); ++y)
        for (size_t i = 0; i < b.stride(); ++i)
            if (b.scanLine(y)[i] != 0) return false;
    return true;
}

// Block threads end on their own; a test that counts blocks waits for them first.
inline void WaitForBlockThreads() {
    for (int i = 0; i < 1000 && PreparingSpareBlock(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(PreparingSpareBlock());
}
