#include "platform/stretch_copy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/pixel_conversion.h"
#include "platform/worker_threads.h"

namespace {

// Rows are shared among the worker threads in bands of at least this many.
constexpr int kRowBand = 64;

// Target positions first .. first + source.size() - 1 and the source position each one takes.
struct AxisMap {
    int first = 0;
    std::vector<int> source;
};

// Extents of two 32-bit rectangles multiply past 64 bits.
using Wide = __int128;

Wide CeilDiv(Wide a, Wide b) { return (a + b - 1) / b; }

// The k range whose pixel lies inside [0, size) when walking `count` pixels from edge `a`.
void InsideRange(int32_t a, bool forward, Wide count, int size, Wide& lo, Wide& hi) {
    if (forward) {
        lo = std::max<Wide>(0, -Wide{a});
        hi = std::min<Wide>(count, Wide{size} - a);
    } else {
        lo = std::max<Wide>(0, Wide{a} - size);
        hi = std::min<Wide>(count, a);
    }
}

AxisMap MapAxis(int32_t tA, int32_t tB, int tSize, int32_t sA, int32_t sB, int sSize) {
    AxisMap map;
    const Wide tExtent = Wide{tB} - tA, sExtent = Wide{sB} - sA;
    if (tExtent == 0 || sExtent == 0) return map;
    const bool tForward = tExtent > 0, sForward = sExtent > 0;
    const Wide tCount = tForward ? tExtent : -tExtent;
    const Wide sCount = sForward ? sExtent : -sExtent;

    Wide kLo, kHi, jLo, jHi;
    InsideRange(tA, tForward, tCount, tSize, kLo, kHi);
    InsideRange(sA, sForward, sCount, sSize, jLo, jHi);
    if (kLo >= kHi || jLo >= jHi) return map;
    // j(k) = k * sCount / tCount rises with k: keep the k whose j lies in [jLo, jHi).
    kLo = std::max(kLo, CeilDiv(jLo * tCount, sCount));
    kHi = std::min(kHi, CeilDiv(jHi * tCount, sCount));
    if (kLo >= kHi) return map;

    const int n = static_cast<int>(kHi - kLo);  // at most tSize
    map.source.resize(n);
    map.first = static_cast<int>(tForward ? tA + kLo : tA - kHi);
    for (int i = 0; i < n; ++i) {
        const Wide k = tForward ? kLo + i : Wide{tA} - 1 - (map.first + i);
        const Wide j = k * sCount / tCount;
        map.source[i] = static_cast<int>(sForward ? sA + j : sA - 1 - j);
    }
    return map;
}

template <int Bytes>
void GatherRow(const uint8_t* src, const std::vector<int>& xs, uint8_t* dst) {
    for (size_t i = 0; i < xs.size(); ++i)
        std::memcpy(dst + Bytes * i, src + Bytes * static_cast<size_t>(xs[i]), Bytes);
}

// Three-byte pixels move far faster as four-byte words. The extra byte written lands on the next
// pixel, which is written after it; the extra byte read must still lie in the source row.
void GatherRow24(const uint8_t* src, int srcWidth, const std::vector<int>& xs, uint8_t* dst) {
    const size_t n = xs.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        const uint8_t* from = src + 3 * static_cast<size_t>(xs[i]);
        if (xs[i] + 1 < srcWidth)
            std::memcpy(dst + 3 * i, from, 4);
        else
            std::memcpy(dst + 3 * i, from, 3);
    }
    if (n > 0) std::memcpy(dst + 3 * (n - 1), src + 3 * static_cast<size_t>(xs[n - 1]), 3);
}

// Same direct format: pixels move as bytes.
void CopySameFormat(Bitmap& target, const AxisMap& xs, const AxisMap& ys, const Bitmap& source) {
    const int bytes = target.bitsPerPixel() / 8;
    const size_t n = xs.source.size();
    bool contiguous = true;
    for (size_t i = 1; i < n && contiguous; ++i) contiguous = xs.source[i] == xs.source[0] + int(i);
    ForEachBand(static_cast<int>(ys.source.size()), kRowBand, [&](int first, int last) {
        for (int iy = first; iy < last; ++iy) {
            const uint8_t* src = source.scanLine(ys.source[iy]);
            uint8_t* dst = target.scanLine(ys.first + iy) + static_cast<size_t>(bytes) * xs.first;
            if (contiguous) {
                std::memcpy(dst, src + static_cast<size_t>(bytes) * xs.source[0], bytes * n);
                continue;
            }
            switch (bytes) {
                case 2:
                    GatherRow<2>(src, xs.source, dst);
                    break;
                case 3:
                    GatherRow24(src, source.width(), xs.source, dst);
                    break;
                default:
                    GatherRow<4>(src, xs.source, dst);
                    break;
            }
        }
    });
}

// Indexed to indexed through a table of indices: an index keeps its number when both palettes
// show the same colour there, else it takes the nearest target entry.
void CopyIndexed(Bitmap& target, const AxisMap& xs, const AxisMap& ys, const Bitmap& source) {
    const std::array<uint32_t, 256> sourceColours = source.paletteTable();
    const std::array<uint32_t, 256> targetColours = target.paletteTable();
    const std::vector<RgbQuad>& targetPalette = target.palette();
    std::array<uint8_t, 256> lut{};
    for (size_t i = 0; i < (size_t{1} << source.bitsPerPixel()); ++i)
        lut[i] = (i < targetPalette.size() && targetColours[i] == sourceColours[i])
                     ? static_cast<uint8_t>(i)
                     : NearestPaletteIndex(targetPalette, sourceColours[i]);
    const PixelFormat sf = source.format(), tf = target.format();
    const size_t n = xs.source.size();
    ForEachBand(static_cast<int>(ys.source.size()), kRowBand, [&](int first, int last) {
        for (int iy = first; iy < last; ++iy) {
            const uint8_t* src = source.scanLine(ys.source[iy]);
            uint8_t* dst = target.scanLine(ys.first + iy);
            if (sf == pf8bit && tf == pf8bit) {
                for (size_t i = 0; i < n; ++i) dst[xs.first + i] = lut[src[xs.source[i]]];
            } else {
                for (size_t i = 0; i < n; ++i)
                    SetIndex(tf, dst, xs.first + static_cast<int>(i),
                             lut[GetIndex(sf, src, xs.source[i])]);
            }
        }
    });
}

// Anything else goes through B,G,R: each source row needed is expanded once, gathered, encoded.
void CopyConverting(Bitmap& target, const AxisMap& xs, const AxisMap& ys, const Bitmap& source) {
    const auto [lowest, highest] = std::minmax_element(xs.source.begin(), xs.source.end());
    const int spanFirst = *lowest, spanCount = *highest - *lowest + 1;
    const size_t n = xs.source.size();
    const std::array<uint32_t, 256> table = source.paletteTable();
    ForEachBand(static_cast<int>(ys.source.size()), kRowBand, [&](int first, int last) {
        NearestColor nearest(target.palette());
        std::vector<uint8_t> span(3 * static_cast<size_t>(spanCount)), row(3 * n);
        int lastRow = -1;
        for (int iy = first; iy < last; ++iy) {
            if (ys.source[iy] != lastRow) {
                lastRow = ys.source[iy];
                DecodeRowToBgr(source.format(), source.scanLine(lastRow), spanFirst, spanCount,
                               table.data(), span.data());
                for (size_t i = 0; i < n; ++i)
                    std::memcpy(&row[3 * i],
                                &span[3 * static_cast<size_t>(xs.source[i] - spanFirst)], 3);
            }
            EncodeRowFromBgr(target.format(), row.data(), static_cast<int>(n),
                             target.scanLine(ys.first + iy), xs.first, &nearest);
        }
    });
}

}  // namespace

void StretchCopyRect(Bitmap& target, Rect targetRect, const Bitmap& source, Rect sourceRect) {
    if (target.empty() || source.empty()) return;
    if (&target == &source) {
        const Bitmap copy(source);
        StretchCopyRect(target, targetRect, copy, sourceRect);
        return;
    }
    const AxisMap xs = MapAxis(targetRect.Left, targetRect.Right, target.width(), sourceRect.Left,
                               sourceRect.Right, source.width());
    const AxisMap ys = MapAxis(targetRect.Top, targetRect.Bottom, target.height(), sourceRect.Top,
                               sourceRect.Bottom, source.height());
    if (xs.source.empty() || ys.source.empty()) return;

    const PixelFormat tf = target.format(), sf = source.format();
    if (tf == sf && !IsIndexed(tf))
        CopySameFormat(target, xs, ys, source);
    else if (IsIndexed(tf) && IsIndexed(sf))
        CopyIndexed(target, xs, ys, source);
    else
        CopyConverting(target, xs, ys, source);
}
