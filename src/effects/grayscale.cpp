#include <cstdint>
#include <memory>

#include "effects/effect_rows.h"
#include "effects/effects.h"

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

std::unique_ptr<Bitmap> GrayscaleBitmap(const Bitmap* source) {
    CheckEffectSource(source);
    auto result = std::make_unique<Bitmap>(source->width(), source->height(), pf24bit);
    BgrRows rows(*source);
    for (int y = 0; y < source->height(); ++y)
        GrayRow(rows.row(y), source->width(), result->scanLine(y));
    return result;
}
