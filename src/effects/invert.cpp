/*
 * Makes the negative of a picture: each byte of every row that BgrRows yields becomes 255 minus
 * itself in the target, with bands of rows handed to worker threads.
 */
#include <cstddef>
#include <cstdint>
#include <memory>

#include "effects/effect_rows.h"
#include "effects/effects.h"
#include "platform/worker_threads.h"

namespace {

VORNIX_EFFECT_ROW_LOOP void InvertRow(const uint8_t* bgr, size_t bytes, uint8_t* out) {
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(255 - bgr[i]);
}

}  // namespace

void InvertInto(const Bitmap* source, Bitmap& target) {
    CheckEffectSource(source);
    // Three bytes a pixel, e.g. width 100 gives 300; the target rows' padding bytes are never
    // written here.
    const size_t bytes = 3 * static_cast<size_t>(source->width());
    ForEachBand(source->height(), kEffectBand, [&](int first, int last) {
        BgrRows rows(*source);
        for (int y = first; y < last; ++y) InvertRow(rows.row(y), bytes, target.scanLine(y));
    });
}

std::unique_ptr<Bitmap> InvertBitmap(const Bitmap* source) {
    CheckEffectSource(source);
    auto result = std::make_unique<Bitmap>(
        Bitmap::ForOverwrite(source->width(), source->height(), pf24bit));
    InvertInto(source, *result);
    return result;
}
