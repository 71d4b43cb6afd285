#pragma once

#include <cstdint>
#include <vector>

#include "platform/bitmap.h"

// Row conversions between pixel formats and B,G,R bytes. Each call handles a run of pixels in
// one loop per format (no per-pixel format switch), which keeps the hot loops vectorisable.

// Channel widths of 5 and 6 bits scaled to 8 bits and back, rounded to nearest.
constexpr uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v * 527 + 23) >> 6); }
constexpr uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v * 259 + 33) >> 6); }
inline uint32_t Reduce5(uint32_t v) { return (v * 31 + 127) / 255; }
inline uint32_t Reduce6(uint32_t v) { return (v * 63 + 127) / 255; }

inline uint32_t GetIndex(PixelFormat format, const uint8_t* row, int x) {
    switch (format) {
        case pf1bit:
            return (row[x >> 3] >> (7 - (x & 7))) & 1u;
        case pf4bit:
            return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
        default:
            return row[x];
    }
}

inline void SetIndex(PixelFormat format, uint8_t* row, int x, uint32_t index) {
    switch (format) {
        case pf1bit: {
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
            row[x >> 3] =
                static_cast<uint8_t>((index & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
            break;
        }
        case pf4bit: {
            uint8_t& b = row[x >> 1];
            b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (index & 0x0F))
                        : static_cast<uint8_t>((b & 0x0F) | ((index & 0x0F) << 4));
            break;
        }
        default:
            row[x] = static_cast<uint8_t>(index);
    }
}

// Index of the palette entry nearest to 0x00RRGGBB by squared RGB distance, lowest index on
// ties; 0 for an empty palette.
uint8_t NearestPaletteIndex(const std::vector<RgbQuad>& palette, uint32_t rgb);

// NearestPaletteIndex with a small cache, so that images with few colours search once per colour.
class NearestColor {
  public:
    explicit NearestColor(const std::vector<RgbQuad>& palette);
    uint8_t index(uint32_t rgb);  // 0x00RRGGBB
    uint8_t index(uint8_t b, uint8_t g, uint8_t r) {
        return index(static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b);
    }

  private:
    std::vector<RgbQuad> palette_;
    std::vector<uint32_t> keys_;  // colour | kFilled
    std::vector<uint8_t> values_;
};

// Expands `count` pixels starting at pixel `x0` of `row` to B,G,R bytes at `out`. `table` is the
// 256-entry palette table (Bitmap::paletteTable); only indexed formats read it.
void DecodeRowToBgr(PixelFormat format, const uint8_t* row, int x0, int count,
                    const uint32_t* table, uint8_t* out);

// Stores `count` B,G,R pixels into `row` from pixel `x0`. Indexed formats need `nearest`.
void EncodeRowFromBgr(PixelFormat format, const uint8_t* bgr, int count, uint8_t* row, int x0,
                      NearestColor* nearest);
