#include <cstdint>
#include <memory>

#include "effects/effect_rows.h"
#include "effects/effects.h"
#include "platform/worker_threads.h"

namespace {

VORNIX_EFFECT_ROW_LOOP void GrayRow(const uint8_t* bgr, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        // The weights sum to 256, so the sum fits 16 bits and Y never exceeds 255; 16-bit lanes
        // let the vectoriser handle twice the pixels per instruction.
        const uint16_t sum =
            static_cast<uint16_t>(28 * bgr[3 * x] + 151 * bgr[3 * x + 1] + 77 * bgr[3 * x + 2]);
        const uint8_t y = static_cast<uint8_t>(sum >> 8);
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = y;
    }
}

}  // namespace

void GrayscaleInto(const Bitmap* source, Bitmap& target) {
    CheckEffectSource(source);
    ForEachBand(source->height(), kEffectBand, [&](int first, int last) {
        BgrRows rows(*source);
        for (int y = first; y < last; ++y)
            GrayRow(rows.row(y), source->width(), target.scanLine(y));
    });
}

std::unique_ptr<Bitmap> GrayscaleBitmap(const Bitmap* source) {
    CheckEffectSource(source);
    auto result = std::make_unique<Bitmap>(
        Bitmap::ForOverwrite(source->width(), source->height(), pf24bit));
    GrayscaleInto(source, *result);
    return result;
}
