#include "canvas/scaled_rows.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kShift = 24;
constexpr uint64_t kHalf = uint64_t{1} << (kShift - 1);

// Boxes all W wide and side by side, as at the scales 1/2 and 1/4: a loop the compiler unrolls.
template <int W, typename Acc>
void AverageUniform(const Acc* acc, size_t n, uint64_t inv, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) {
        const Acc* a = acc + 3 * W * i;
        uint32_t s0 = 0, s1 = 0, s2 = 0;
        for (int j = 0; j < W; ++j) {
            s0 += a[3 * j];
            s1 += a[3 * j + 1];
            s2 += a[3 * j + 2];
        }
        out[3 * i] = static_cast<uint8_t>((s0 * inv + kHalf) >> kShift);
        out[3 * i + 1] = static_cast<uint8_t>((s1 * inv + kHalf) >> kShift);
        out[3 * i + 2] = static_cast<uint8_t>((s2 * inv + kHalf) >> kShift);
    }
}

}  // namespace

std::vector<int64_t> Starts(int64_t from, size_t count, int64_t source, int64_t target) {
    std::vector<int64_t> out(count);
    int64_t q = from * source / target, rem = from * source % target;
    const int64_t stepQ = source / target, stepR = source % target;
    for (size_t i = 0; i < count; ++i) {
        out[i] = q;
        q += stepQ;
        rem += stepR;
        if (rem >= target) rem -= target, ++q;
    }
    return out;
}

ColumnBoxes BoxesOf(int64_t from, int32_t count, int64_t frameLeft, int64_t source, int64_t target,
                    bool smooth) {
    const std::vector<int64_t> starts = Starts(from - frameLeft, static_cast<size_t>(count) + 1, source, target);
    ColumnBoxes b;
    b.origin = starts[0];
    b.first.resize(static_cast<size_t>(count));
    b.last.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const int64_t a = starts[i];
        b.first[i] = static_cast<int32_t>(a - b.origin);
        b.last[i] = static_cast<int32_t>((smooth ? std::max(a + 1, starts[i + 1]) : a + 1) - b.origin);
    }
    b.span = b.last.back();
    b.identity = true;
    const int32_t width0 = b.last[0] - b.first[0];
    b.uniform = width0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t w = b.last[i] - b.first[i];
        b.widest = std::max(b.widest, w);
        b.identity = b.identity && w == 1 && b.first[i] == i;
        if (w != width0 || b.first[i] != i * width0) b.uniform = 0;
    }
    return b;
}

uint64_t InverseOf(uint64_t count) { return ((uint64_t{1} << kShift) + count / 2) / count; }

void PickPixels(const uint8_t* __restrict row, const uint32_t* __restrict from, int32_t wide, int32_t n,
                uint8_t* __restrict out) {
    // Four bytes a pixel, the fourth overwritten by the next pixel (out has a byte to spare).
    int32_t i = 0;
    for (; i < wide; ++i) {
        uint32_t v;
        std::memcpy(&v, row + from[i], 4);
        std::memcpy(out + 3 * static_cast<size_t>(i), &v, 4);
    }
    for (; i < n; ++i) std::memcpy(out + 3 * static_cast<size_t>(i), row + from[i], 3);
}

void AverageTwoByTwo(const uint8_t* __restrict a, const uint8_t* __restrict b, int32_t n,
                     uint8_t* __restrict out) {
    // (sum + 2) / 4 is what the fixed-point reciprocal of 4 gives.
    constexpr int32_t kChunk = 64;
    uint8_t sums[6 * kChunk];
    for (int32_t p = 0; p < n; p += kChunk) {
        const int32_t q = std::min(kChunk, n - p);
        const uint8_t* ra = a + 6 * static_cast<size_t>(p);
        const uint8_t* rb = b + 6 * static_cast<size_t>(p);
        // Each byte with the same byte of the next pixel. Only every other pixel's sum is kept,
        // but one plain loop over all of them vectorises.
        const int32_t bytes = 6 * q - 3;
        for (int32_t k = 0; k < bytes; ++k)
            sums[k] = static_cast<uint8_t>((ra[k] + ra[k + 3] + rb[k] + rb[k + 3] + 2) >> 2);
        uint8_t* o = out + 3 * static_cast<size_t>(p);
        for (int32_t j = 0; j + 1 < q; ++j) std::memcpy(o + 3 * j, sums + 6 * j, 4);
        std::memcpy(o + 3 * (q - 1), sums + 6 * (q - 1), 3);
    }
}

template <typename Acc>
void AddRow(Acc* acc, const uint8_t* row, size_t bytes) {
    for (size_t j = 0; j < bytes; ++j) acc[j] = static_cast<Acc>(acc[j] + row[j]);
}

template <typename Acc>
void AverageBoxes(const Acc* acc, const ColumnBoxes& boxes, const uint64_t* inverse, uint8_t* out) {
    const size_t n = boxes.first.size();
    if (boxes.uniform == 2) return AverageUniform<2>(acc, n, inverse[2], out);
    if (boxes.uniform == 4) return AverageUniform<4>(acc, n, inverse[4], out);
    for (size_t i = 0; i < n; ++i) {
        const int32_t a = boxes.first[i], b = boxes.last[i];
        uint32_t s0 = 0, s1 = 0, s2 = 0;
        for (int32_t j = a; j < b; ++j) {
            s0 += acc[3 * j];
            s1 += acc[3 * j + 1];
            s2 += acc[3 * j + 2];
        }
        const uint64_t inv = inverse[b - a];
        out[3 * i] = static_cast<uint8_t>((s0 * inv + kHalf) >> kShift);
        out[3 * i + 1] = static_cast<uint8_t>((s1 * inv + kHalf) >> kShift);
        out[3 * i + 2] = static_cast<uint8_t>((s2 * inv + kHalf) >> kShift);
    }
}

template void AddRow<uint16_t>(uint16_t*, const uint8_t*, size_t);
template void AddRow<uint32_t>(uint32_t*, const uint8_t*, size_t);
template void AverageBoxes<uint16_t>(const uint16_t*, const ColumnBoxes&, const uint64_t*, uint8_t*);
template void AverageBoxes<uint32_t>(const uint32_t*, const ColumnBoxes&, const uint64_t*, uint8_t*);
