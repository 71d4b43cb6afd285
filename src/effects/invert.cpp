#include <cstddef>
#include <cstdint>
#include <memory>

#include "effects/effect_rows.h"
#include "effects/effects.h"

namespace {

VORNIX_EFFECT_ROW_LOOP void InvertRow(const uint8_t* bgr, size_t bytes, uint8_t* out) {
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(255 - bgr[i]);
}

}  // namespace

std::unique_ptr<Bitmap> InvertBitmap(const Bitmap* source) {
    CheckEffectSource(source);
    auto result = std::make_unique<Bitmap>(source->width(), source->height(), pf24bit);
    BgrRows rows(*source);
    const size_t bytes = 3 * static_cast<size_t>(source->width());
    for (int y = 0; y < source->height(); ++y) InvertRow(rows.row(y), bytes, result->scanLine(y));
    return result;
}
