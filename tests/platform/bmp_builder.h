#pragma once

// Builds BMP files field by field, so tests can state exactly what a file holds.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/bitmap.h"

struct BmpFields {
    uint32_t headerSize = 40;
    int32_t width = 1;
    int32_t height = 1;
    uint16_t planes = 1;
    uint16_t bpp = 24;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    // Inside the header from byte 40 when it is 52 bytes or longer, else after it.
    std::vector<uint32_t> masks;
    std::vector<RgbQuad> palette;         // 3 bytes an entry after a 12-byte header, else 4
    std::vector<uint8_t> pixels;          // written as given
    std::optional<uint32_t> pixelOffset;  // default: right after the palette
    uint32_t gap = 0;                     // bytes between palette and pixels
};

inline void PutLe(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline std::vector<uint8_t> MakeBmp(const BmpFields& s) {
    const bool core = s.headerSize == 12;
    const size_t masksAfter = s.headerSize < 52 ? 4 * s.masks.size() : 0;
    const size_t entry = core ? 3 : 4;
    const size_t tableStart = 14 + s.headerSize + masksAfter;
    const size_t offset = tableStart + entry * s.palette.size() + s.gap;
    std::vector<uint8_t> out(offset, 0);
    out[0] = 'B';
    out[1] = 'M';
    PutLe(out, 10, s.pixelOffset.value_or(static_cast<uint32_t>(offset)), 4);
    PutLe(out, 14, s.headerSize, 4);
    if (core) {
        PutLe(out, 18, static_cast<uint16_t>(s.width), 2);
        PutLe(out, 20, static_cast<uint16_t>(s.height), 2);
        PutLe(out, 22, s.planes, 2);
        PutLe(out, 24, s.bpp, 2);
    } else {
        std::vector<uint8_t> h(std::max<size_t>(s.headerSize, 124), 0);
        PutLe(h, 0, s.headerSize, 4);
        PutLe(h, 4, static_cast<uint32_t>(s.width), 4);
        PutLe(h, 8, static_cast<uint32_t>(s.height), 4);
        PutLe(h, 12, s.planes, 2);
        PutLe(h, 14, s.bpp, 2);
        PutLe(h, 16, s.compression, 4);
        PutLe(h, 20, s.pixels.size(), 4);
        PutLe(h, 32, s.colorsUsed, 4);
        for (size_t i = 0; i < s.masks.size(); ++i)
            PutLe(h, s.headerSize >= 52 ? 40 + 4 * i : s.headerSize + 4 * i, s.masks[i], 4);
        for (size_t i = 0; i < s.headerSize + masksAfter && 14 + i < out.size(); ++i)
            out[14 + i] = i < h.size() ? h[i] : 0;
    }
    for (size_t i = 0; i < s.palette.size(); ++i) {
        out[tableStart + entry * i] = s.palette[i].blue;
        out[tableStart + entry * i + 1] = s.palette[i].green;
        out[tableStart + entry * i + 2] = s.palette[i].red;
    }
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    PutLe(out, 2, out.size(), 4);
    return out;
}

// Rows as given, each padded with zeros to a multiple of 4 bytes, in the order given.
inline std::vector<uint8_t> PaddedRows(const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<uint8_t> out;
    for (const auto& r : rows) {
        out.insert(out.end(), r.begin(), r.end());
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    return out;
}

inline std::vector<RgbQuad> GreyPalette(int count) {
    std::vector<RgbQuad> p;
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<uint8_t>(i * 255 / (count > 1 ? count - 1 : 1));
        p.push_back({v, v, v, 0});
    }
    return p;
}
