#include "canvas/scaled_rows.h"
#include "platform/row_clones.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Plain loops over 16-bit sums vectorise well enough on the baseline; AVX2 halves them, in a
// clone picked at load time.
#define VORNIX_SCALED_ROW_LOOP VORNIX_AVX2_CLONES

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

#if defined(__x86_64__)
bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// Byte j of output vector v (of three, 16 pixels) is byte 6i + c of the sums, t = 16v + j,
// i = t / 3, c = t % 3; the mask for sums vector s takes the bytes that lie in it.
constexpr std::array<int8_t, 16> CompactMask(int v, int s) {
    std::array<int8_t, 16> mask{};
    for (int j = 0; j < 16; ++j) {
        const int t = 16 * v + j, k = 6 * (t / 3) + t % 3 - 16 * s;
        mask[j] = static_cast<int8_t>(k >= 0 && k < 16 ? k : -128);
    }
    return mask;
}

// 32 target pixels a round, two 16-pixel halves side by side in the two 128-bit lanes (byte
// shuffles stay within a lane). The average of four is taken without widening: the rounded-up
// averages of the pairs, once more, less one where both roundings went up on an odd total.
// Returns the pixels done.
#define VORNIX_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Bytes p and p + 96 in the two lanes.
VORNIX_AVX2 __m256i LoadHalves(const uint8_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 96)), 1);
}

VORNIX_AVX2 __m256i CompactMaskVector(int v, int s) {
    const std::array<int8_t, 16> m = CompactMask(v, s);
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m.data())));
}

__attribute__((target("avx2"))) void ShufflePixelsAvx2(const uint8_t* row, const PixelShuffle& shuffle,
                                                       uint8_t* out) {
    const size_t vectors = shuffle.window.size();
    for (size_t v = 0; v < vectors; ++v) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + shuffle.window[v]));
        const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle.mask[v].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * v), _mm_shuffle_epi8(bytes, mask));
    }
}

__attribute__((target("avx2"))) int32_t AverageTwoByTwoAvx2(const uint8_t* a, const uint8_t* b, int32_t n,
                                                            uint8_t* out) {
    const __m256i m00 = CompactMaskVector(0, 0), m01 = CompactMaskVector(0, 1),
                  m11 = CompactMaskVector(1, 1), m12 = CompactMaskVector(1, 2),
                  m13 = CompactMaskVector(1, 3), m23 = CompactMaskVector(2, 3),
                  m24 = CompactMaskVector(2, 4), m25 = CompactMaskVector(2, 5);
    const __m256i one = _mm256_set1_epi8(1);
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const uint8_t* pa = a + 6 * static_cast<size_t>(i);
        const uint8_t* pb = b + 6 * static_cast<size_t>(i);
        __m256i x[6], e[6], z[6];
        for (int v = 0; v < 6; ++v) {
            const __m256i ra = LoadHalves(pa + 16 * v), rb = LoadHalves(pb + 16 * v);
            x[v] = _mm256_avg_epu8(ra, rb);
            e[v] = _mm256_xor_si256(ra, rb);
        }
        for (int v = 0; v < 6; ++v) {
            // The same byte of the next pixel, three bytes on; past the half it is never kept.
            const __m256i sx = v < 5 ? _mm256_alignr_epi8(x[v + 1], x[v], 3) : _mm256_bsrli_epi128(x[v], 3);
            const __m256i se = v < 5 ? _mm256_alignr_epi8(e[v + 1], e[v], 3) : _mm256_bsrli_epi128(e[v], 3);
            const __m256i odd = _mm256_and_si256(_mm256_and_si256(_mm256_xor_si256(x[v], sx), _mm256_or_si256(e[v], se)), one);
            z[v] = _mm256_sub_epi8(_mm256_avg_epu8(x[v], sx), odd);
        }
        const __m256i o0 = _mm256_or_si256(_mm256_shuffle_epi8(z[0], m00), _mm256_shuffle_epi8(z[1], m01));
        const __m256i o1 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(z[1], m11), _mm256_shuffle_epi8(z[2], m12)),
                                           _mm256_shuffle_epi8(z[3], m13));
        const __m256i o2 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(z[3], m23), _mm256_shuffle_epi8(z[4], m24)),
                                           _mm256_shuffle_epi8(z[5], m25));
        uint8_t* po = out + 3 * static_cast<size_t>(i);
        const __m256i o[3] = {o0, o1, o2};
        for (int v = 0; v < 3; ++v) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(po + 16 * v), _mm256_castsi256_si128(o[v]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(po + 48 + 16 * v), _mm256_extracti128_si256(o[v], 1));
        }
    }
    return i;
}
#endif

}  // namespace

ColumnBoxes BoxesOf(int64_t from, int32_t count, int64_t frameLeft, int64_t source, int64_t target,
                    bool smooth) {
    Steps start(from - frameLeft, source, target);
    ColumnBoxes b;
    b.origin = start.value();
    b.first.resize(static_cast<size_t>(count));
    b.last.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const int64_t a = start.value();
        start.Next();
        b.first[i] = static_cast<int32_t>(a - b.origin);
        b.last[i] = static_cast<int32_t>((smooth ? std::max(a + 1, start.value()) : a + 1) - b.origin);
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

PixelShuffle ShuffleFor(const uint32_t* from, int32_t n, size_t rowBytes) {
    PixelShuffle s;
#if defined(__x86_64__)
    const size_t bytes = 3 * static_cast<size_t>(n);
    if (!HasAvx2() || rowBytes < 16) return s;
    const size_t vectors = (bytes + 15) / 16;
    s.window.resize(vectors);
    s.mask.resize(vectors);
    for (size_t v = 0; v < vectors; ++v) {
        const size_t begin = 16 * v, end = std::min(bytes, begin + 16);
        // The offsets never go down: the first and last pixels touched bound the bytes.
        const size_t lo = from[begin / 3], hi = from[(end - 1) / 3] + 2;
        if (hi - lo >= 16) return PixelShuffle{};
        // Not past the bytes that may be read; the wanted ones stay inside.
        const size_t window = std::min(lo, rowBytes - 16);
        s.window[v] = static_cast<uint32_t>(window);
        s.mask[v].fill(-128);
        for (size_t t = begin; t < end; ++t)
            s.mask[v][t - begin] = static_cast<int8_t>(from[t / 3] + t % 3 - window);
    }
#else
    (void)from, (void)n, (void)rowBytes;
#endif
    return s;
}

void ShufflePixels(const uint8_t* row, const PixelShuffle& shuffle, uint8_t* out) {
#if defined(__x86_64__)
    ShufflePixelsAvx2(row, shuffle, out);
#else
    (void)row, (void)shuffle, (void)out;
#endif
}

void AverageTwoByTwo(const uint8_t* a, const uint8_t* b, int32_t n, uint8_t* out) {
    int32_t i = 0;
#if defined(__x86_64__)
    if (HasAvx2()) i = AverageTwoByTwoAvx2(a, b, n, out);
#endif
    // (sum + 2) / 4 is what the fixed-point reciprocal of 4 gives.
    for (; i < n; ++i) {
        const uint8_t* p = a + 6 * static_cast<size_t>(i);
        const uint8_t* q = b + 6 * static_cast<size_t>(i);
        for (int c = 0; c < 3; ++c)
            out[3 * static_cast<size_t>(i) + c] = static_cast<uint8_t>((p[c] + p[c + 3] + q[c] + q[c + 3] + 2) >> 2);
    }
}

VORNIX_SCALED_ROW_LOOP void AverageFourByFour(const uint8_t* const rows[4], int32_t n, uint8_t* out) {
    // (sum + 8) / 16 is what the fixed-point reciprocal of 16 gives. The columns are summed
    // first; then each byte with the same byte of the three pixels after it, of which only
    // every fourth pixel's sum is kept, in plain loops that vectorise.
    constexpr int32_t kChunk = 32;
    uint16_t columns[12 * kChunk];
    uint8_t sums[12 * kChunk];
    for (int32_t p = 0; p < n; p += kChunk) {
        const int32_t q = std::min(kChunk, n - p);
        const size_t base = 12 * static_cast<size_t>(p);
        const uint8_t *r0 = rows[0] + base, *r1 = rows[1] + base, *r2 = rows[2] + base, *r3 = rows[3] + base;
        const int32_t bytes = 12 * q;
        for (int32_t k = 0; k < bytes; ++k)
            columns[k] = static_cast<uint16_t>(r0[k] + r1[k] + r2[k] + r3[k]);
        for (int32_t k = 0; k < bytes - 9; ++k)
            sums[k] = static_cast<uint8_t>((columns[k] + columns[k + 3] + columns[k + 6] + columns[k + 9] + 8) >> 4);
        uint8_t* o = out + 3 * static_cast<size_t>(p);
        for (int32_t j = 0; j + 1 < q; ++j) std::memcpy(o + 3 * j, sums + 12 * j, 4);
        std::memcpy(o + 3 * (q - 1), sums + 12 * (q - 1), 3);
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
