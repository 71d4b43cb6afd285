#include "effects/effect_rows.h"

#include "platform/pixel_conversion.h"
#include "platform/errors.h"

void CheckEffectSource(const Bitmap* source) {
    if (!source) RaiseMessageError("Bitmapがありません");
    if (source->empty()) RaiseMessageError("Bitmapが空です");
    switch (source->format()) {
        case pf1bit:
        case pf4bit:
        case pf8bit:
        case pf15bit:
        case pf16bit:
        case pf24bit:
        case pf32bit:
            return;
    }
    // A format value outside the enumerators would decode to black: refuse it rather than
    // return a picture that silently lost its pixels.
    RaiseMessageError("対応していない形式のBitmapです");
}

BgrRows::BgrRows(const Bitmap& source) : source_(source) {
    if (source.format() != pf24bit) {
        palette_ = source.paletteTable();
        buffer_.resize(3 * static_cast<size_t>(source.width()));
    }
}

const uint8_t* BgrRows::row(int y) {
    if (source_.format() == pf24bit) return source_.scanLine(y);
    DecodeRowToBgr(source_.format(), source_.scanLine(y), 0, source_.width(), palette_.data(),
                   buffer_.data());
    return buffer_.data();
}
