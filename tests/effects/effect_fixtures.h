#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "../same_bytes.h"
#include "platform/bitmap.h"
#include "platform/errors.h"

// A 24-bit bitmap from colours 0x00RRGGBB given row by row.
inline Bitmap Picture24(int width, int height, std::initializer_list<uint32_t> rgb) {
    Bitmap b(width, height, pf24bit);
    auto it = rgb.begin();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.setPixelRgb(x, y, *it++);
    return b;
}

inline uint32_t Gray(uint8_t v) { return v * 0x010101u; }

// Every colour of a bitmap row by row, 0x00RRGGBB.
inline std::vector<uint32_t> Colours(const Bitmap& b) {
    std::vector<uint32_t> out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) out.push_back(b.pixelRgb(x, y));
    return out;
}

// Random bytes in every row byte, padding included, so that nothing may rely on clean padding.
inline Bitmap RandomBitmap(int width, int height, PixelFormat format, uint32_t seed) {
    Bitmap b(width, height, format);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (size_t i = 0; i < b.stride(); ++i) b.scanLine(y)[i] = static_cast<uint8_t>(random());
    if (IsIndexed(format)) {
        std::vector<RgbQuad> palette(size_t{1} << b.bitsPerPixel());
        for (RgbQuad& q : palette)
            q = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                 static_cast<uint8_t>(random()), 0};
        b.setPalette(palette);
    }
    return b;
}

// The message of the EGeneral that `call` raises, or a note that it raised none.
inline std::string RaisedMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const EGeneral& e) {
        return e.what();
    }
    return "(nothing raised)";
}

inline const PixelFormat kAllFormats[] = {pf1bit,  pf4bit,  pf8bit, pf15bit,
                                          pf16bit, pf24bit, pf32bit};
