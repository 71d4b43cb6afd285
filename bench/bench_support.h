#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/bitmap.h"

// A side x side picture of pseudo-random bytes: nothing for a codec or an effect to shortcut.
inline Bitmap NoisePicture(int side, PixelFormat format) {
    Bitmap b(side, side, format);
    uint32_t seed = 12345;
    for (int y = 0; y < side; ++y) {
        uint8_t* row = b.scanLine(y);
        for (size_t i = 0; i < b.stride(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            row[i] = static_cast<uint8_t>(seed >> 24);
        }
    }
    return b;
}

// The yardstick every figure is quoted against: memcpy of the same number of bytes.
inline void MemcpyYardstick(benchmark::State& state, size_t bytes) {
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
