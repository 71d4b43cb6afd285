#include "canvas/scaled_drawing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/pixel_conversion.h"
#include "platform/worker_threads.h"
#include "support/rects.h"

namespace {

// Target rows read ahead of the one being drawn.
constexpr int kReadAhead = 4;

// Fixed-point reciprocals: sum * inverse >> kShift is sum / count, rounded.
constexpr int kShift = 24;

struct Boxes {
    std::vector<int32_t> first, last;  // source range [first, last) of each target pixel
};

Boxes ColumnBoxes(int32_t from, int32_t count, int32_t frameLeft, int64_t source, int64_t target,
                  bool smooth) {
    Boxes b;
    b.first.resize(count);
    b.last.resize(count);
    for (int32_t i = 0; i < count; ++i) {
        const int64_t k = from + i - frameLeft;
        const int64_t a = k * source / target;
        b.first[i] = static_cast<int32_t>(a);
        b.last[i] = static_cast<int32_t>(smooth ? std::max(a + 1, (k + 1) * source / target) : a + 1);
    }
    return b;
}

template <typename Acc>
void Accumulate(Acc* acc, const uint8_t* row, size_t bytes) {
    for (size_t j = 0; j < bytes; ++j) acc[j] = static_cast<Acc>(acc[j] + row[j]);
}

// Boxes all W wide and side by side, as at the scales 1/2 and 1/4: a loop the compiler unrolls.
template <int W, typename Acc>
void AverageUniform(const Acc* acc, size_t n, uint64_t inv, uint8_t* out) {
    constexpr uint64_t half = uint64_t{1} << (kShift - 1);
    for (size_t i = 0; i < n; ++i) {
        const Acc* a = acc + 3 * W * i;
        uint32_t s0 = 0, s1 = 0, s2 = 0;
        for (int j = 0; j < W; ++j) {
            s0 += a[3 * j];
            s1 += a[3 * j + 1];
            s2 += a[3 * j + 2];
        }
        out[3 * i] = static_cast<uint8_t>((s0 * inv + half) >> kShift);
        out[3 * i + 1] = static_cast<uint8_t>((s1 * inv + half) >> kShift);
        out[3 * i + 2] = static_cast<uint8_t>((s2 * inv + half) >> kShift);
    }
}

template <typename Acc>
void Average(const Acc* acc, const Boxes& cols, int32_t c0, const std::vector<uint64_t>& inverse,
             int uniform, uint8_t* out) {
    const size_t n = cols.first.size();
    if (uniform == 2) return AverageUniform<2>(acc, n, inverse[2], out);
    if (uniform == 4) return AverageUniform<4>(acc, n, inverse[4], out);
    for (size_t i = 0; i < n; ++i) {
        const int32_t a = cols.first[i] - c0, b = cols.last[i] - c0;
        uint32_t s0 = 0, s1 = 0, s2 = 0;
        for (int32_t j = a; j < b; ++j) {
            s0 += acc[3 * j];
            s1 += acc[3 * j + 1];
            s2 += acc[3 * j + 2];
        }
        const uint64_t inv = inverse[b - a];
        constexpr uint64_t half = uint64_t{1} << (kShift - 1);
        out[3 * i] = static_cast<uint8_t>((s0 * inv + half) >> kShift);
        out[3 * i + 1] = static_cast<uint8_t>((s1 * inv + half) >> kShift);
        out[3 * i + 2] = static_cast<uint8_t>((s2 * inv + half) >> kShift);
    }
}

}  // namespace

void DrawScaled(Bitmap& display, const ViewWindow& window, const Bitmap& source, Rect frame,
                const Rect& clip, bool smooth, Bitmap* also) {
    frame = RectFromCorners(frame.Left, frame.Top, frame.Right, frame.Bottom);
    const int64_t tw = frame.width(), th = frame.height();
    const int64_t sw = source.width(), sh = source.height();
    if (tw <= 0 || th <= 0 || sw <= 0 || sh <= 0 || display.empty()) return;
    const Rect region{std::max({frame.Left, clip.Left, window.area.Left}),
                      std::max({frame.Top, clip.Top, window.area.Top}),
                      std::min({frame.Right, clip.Right, window.area.Right}),
                      std::min({frame.Bottom, clip.Bottom, window.area.Bottom})};
    if (region.width() <= 0 || region.height() <= 0) return;
    const int32_t n = region.width();
    const Boxes cols = ColumnBoxes(region.Left, n, frame.Left, sw, tw, smooth);
    const int32_t c0 = cols.first.front(), m = cols.last.back() - c0;
    int32_t widest = 1;
    bool identity = true;
    const int32_t width0 = cols.last[0] - cols.first[0];
    int uniform = width0;  // the width of every box when all are that wide and side by side
    for (int32_t i = 0; i < n; ++i) {
        widest = std::max(widest, cols.last[i] - cols.first[i]);
        identity = identity && cols.last[i] - cols.first[i] == 1 && cols.first[i] == c0 + i;
        if (cols.last[i] - cols.first[i] != width0 || cols.first[i] != c0 + i * width0) uniform = 0;
    }
    const bool direct = source.format() == pf24bit;
    const std::array<uint32_t, 256> table = source.paletteTable();
    const int32_t wrapW = window.wrapWidth, wrapH = window.wrapHeight;
    // First source row of each target row, and of the one after the last: k * S / T stepped
    // along k, so that a row costs no division.
    std::vector<int64_t> rowStart(static_cast<size_t>(region.height()) + 1);
    {
        const int64_t k0 = region.Top - frame.Top;
        int64_t q = k0 * sh / th, rem = k0 * sh % th;
        const int64_t stepQ = sh / th, stepR = sh % th;
        for (size_t r = 0; r < rowStart.size(); ++r) {
            rowStart[r] = q;
            q += stepQ;
            rem += stepR;
            if (rem >= th) rem -= th, ++q;
        }
    }
    auto rowEnd = [&](size_t r) { return smooth ? std::max(rowStart[r] + 1, rowStart[r + 1]) : rowStart[r] + 1; };
    // Byte offsets of the source pixel of each target pixel, taken one at a time; the first
    // `wide` of them have a source pixel after them, so four bytes may be read there.
    std::vector<uint32_t> offsets;
    int32_t wide = 0;
    if (widest == 1 && !identity) {
        offsets.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            offsets[i] = 3 * static_cast<uint32_t>(cols.first[i] - c0);
            if (cols.first[i] - c0 < m - 1) wide = i + 1;
        }
    }
    const int32_t x0 = ((region.Left % wrapW) + wrapW) % wrapW;
    const int32_t firstRun = std::min(n, wrapW - x0);

    auto band = [&](int first, int last) {
        std::vector<uint8_t> decoded(direct ? 0 : static_cast<size_t>(m) * 3);
        std::vector<uint8_t> out(static_cast<size_t>(n) * 3 + 1);
        std::vector<uint16_t> acc16;
        std::vector<uint32_t> acc32;
        std::vector<uint64_t> inverse(static_cast<size_t>(widest) + 1);
        auto sourceRow = [&](int64_t sy) -> const uint8_t* {
            const uint8_t* row = source.scanLine(static_cast<int>(sy));
            if (direct) return row + 3 * static_cast<size_t>(c0);
            DecodeRowToBgr(source.format(), row, c0, m, table.data(), decoded.data());
            return decoded.data();
        };
        int64_t prevA = -1, prevB = -1, prevRows = -1;
        const uint8_t* result = nullptr;
        // The rows of a strip lie far apart in the source: ask for the source rows of a target
        // row a few rows ahead while this one is worked on.
        const size_t lineBytes = static_cast<size_t>(source.bitsPerPixel()) * static_cast<size_t>(m) / 8 + 64;
        auto prefetchRows = [&](int r) {
            if (r >= last) return;
            const int64_t a = rowStart[r], b = rowEnd(r);
            const size_t start = static_cast<size_t>(source.bitsPerPixel()) * static_cast<size_t>(c0) / 8;
            for (int64_t sy = a; sy < b; ++sy) {
                const uint8_t* row = source.scanLine(static_cast<int>(sy)) + start;
                for (size_t off = 0; off < lineBytes; off += 64) __builtin_prefetch(row + off);
            }
        };
        for (int r = first; r < std::min(last, first + kReadAhead); ++r) prefetchRows(r);
        int displayY = (((region.Top + first) % wrapH) + wrapH) % wrapH;
        for (int r = first; r < last; ++r, displayY = displayY + 1 == wrapH ? 0 : displayY + 1) {
            const int64_t ra = rowStart[r], rb = rowEnd(r);
            if (ra != prevA || rb != prevB) {
                prefetchRows(r + kReadAhead);
                const int64_t rows = rb - ra;
                if (rows == 1 && identity) {
                    result = sourceRow(ra);
                    if (!direct) {
                        std::memcpy(out.data(), result, 3 * static_cast<size_t>(n));
                        result = out.data();
                    }
                } else if (rows == 1 && widest == 1) {
                    // Four bytes a pixel, the fourth overwritten by the next pixel, wherever
                    // the source has a pixel after the one read (out has a byte to spare).
                    const uint8_t* p = sourceRow(ra);
                    uint8_t* o = out.data();
                    const uint32_t* from = offsets.data();
                    for (int32_t i = 0; i < wide; ++i) {
                        uint32_t v;
                        std::memcpy(&v, p + from[i], 4);
                        std::memcpy(o + 3 * static_cast<size_t>(i), &v, 4);
                    }
                    for (int32_t i = wide; i < n; ++i) std::memcpy(o + 3 * static_cast<size_t>(i), p + from[i], 3);
                    result = out.data();
                } else {
                    if (rows != prevRows) {
                        for (int32_t w = 1; w <= widest; ++w) {
                            const uint64_t count = static_cast<uint64_t>(w) * rows;
                            inverse[w] = ((uint64_t{1} << kShift) + count / 2) / count;
                        }
                        prevRows = rows;
                    }
                    const size_t bytes = static_cast<size_t>(m) * 3;
                    if (rows <= 257) {
                        acc16.assign(bytes, 0);
                        for (int64_t sy = ra; sy < rb; ++sy) Accumulate(acc16.data(), sourceRow(sy), bytes);
                        Average(acc16.data(), cols, c0, inverse, uniform, out.data());
                    } else {
                        acc32.assign(bytes, 0);
                        for (int64_t sy = ra; sy < rb; ++sy) Accumulate(acc32.data(), sourceRow(sy), bytes);
                        Average(acc32.data(), cols, c0, inverse, uniform, out.data());
                    }
                    result = out.data();
                }
                prevA = ra;
                prevB = rb;
            }
            for (Bitmap* b : {&display, also}) {
                if (!b) continue;
                uint8_t* target = b->scanLine(displayY);
                std::memcpy(target + 3 * static_cast<size_t>(x0), result, 3 * static_cast<size_t>(firstRun));
                if (firstRun < n)
                    std::memcpy(target, result + 3 * static_cast<size_t>(firstRun),
                                3 * static_cast<size_t>(n - firstRun));
            }
        }
    };
    // Areas below a few megabytes of source, such as the strips of a scroll or a drag step,
    // are not worth waking the workers for: on a busy machine waiting for them costs more.
    const int64_t work = static_cast<int64_t>(m) * (region.height() * sh / th + 1);
    if (work < (int64_t{1} << 20))
        band(0, region.height());
    else
        ForEachBand(region.height(), 16, band);
}
