#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/effect_rows.h"
#include "effects/effects.h"
#include "platform/worker_threads.h"

namespace {

// (B + G + R) div 3 of each pixel, stored at [x + 1] with the edge pixels repeated at [0] and
// [width + 1]: the clamped neighbours max(x - 1, 0) and min(x + 1, width - 1) are then simply
// [x] and [x + 2].
VORNIX_EFFECT_ROW_LOOP void RowAverages(const uint8_t* bgr, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        const unsigned sum = bgr[3 * x] + bgr[3 * x + 1] + bgr[3 * x + 2];
        out[x + 1] = static_cast<uint8_t>(sum / 3);
    }
    out[0] = out[1];
    out[width + 1] = out[width];
}

VORNIX_EFFECT_ROW_LOOP void EmbossRow(const uint8_t* upper, const uint8_t* lower, int width,
                                      uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        const int v = std::clamp(upper[x] - lower[x + 2] + 128, 0, 255);
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = static_cast<uint8_t>(v);
    }
}

}  // namespace

void EmbossInto(const Bitmap* source, Bitmap& target) {
    CheckEffectSource(source);
    const int width = source->width(), height = source->height();
    ForEachBand(height, kEffectBand, [&](int first, int last) {
        // Averages of the rows y - 1, y and y + 1, each computed once per band, in slots row % 3.
        BgrRows rows(*source);
        const size_t padded = static_cast<size_t>(width) + 2;
        std::vector<uint8_t> averages(3 * padded);
        auto slot = [&](int y) { return averages.data() + static_cast<size_t>(y % 3) * padded; };
        int lastAveraged = std::max(first - 1, 0);
        RowAverages(rows.row(lastAveraged), width, slot(lastAveraged));
        if (first > 0 && first < height) {
            RowAverages(rows.row(first), width, slot(first));
            lastAveraged = first;
        }
        for (int y = first; y < last; ++y) {
            const int previous = std::max(y - 1, 0);
            const int next = std::min(y + 1, height - 1);
            if (next > lastAveraged) {
                RowAverages(rows.row(next), width, slot(next));
                lastAveraged = next;
            }
            EmbossRow(slot(previous), slot(next), width, target.scanLine(y));
        }
    });
}

std::unique_ptr<Bitmap> EmbossBitmap(const Bitmap* source) {
    CheckEffectSource(source);
    auto result = std::make_unique<Bitmap>(
        Bitmap::ForOverwrite(source->width(), source->height(), pf24bit));
    EmbossInto(source, *result);
    return result;
}
