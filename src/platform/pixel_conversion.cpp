/*
 * Converts runs of pixels between each bitmap format and packed B,G,R bytes, and maps colours to
 * palette indices. DecodeRowToBgr and EncodeRowFromBgr switch on the format once per run and hand
 * the whole run to a per-format loop. The indexed decoders look colours up in a 0x00RRGGBB table
 * and the 15- and 16-bit ones in precomputed channel tables, all writing through StoreBgr.
 * Encoding to an indexed format goes pixel by pixel through NearestColor, which holds its own
 * palette copy and a cache of NearestPaletteIndex results.
 */
#include "platform/pixel_conversion.h"
#include "platform/row_clones.h"

#include <cstring>
#include <limits>

namespace {

// Byte shuffles such as 4 -> 3 bytes a pixel vectorise only with SSSE3 or better; the baseline
// x86-64 build gets an AVX2 clone of each row loop, picked at load time.
#define VORNIX_ROW_LOOP VORNIX_AVX2_CLONES

// Bit 24 lies above any colour masked to 24 bits, so a used key never equals the zero the keys
// start as, and an empty slot cannot match black.
constexpr uint32_t kFilled = 1u << 24;
// Must stay 4096: CacheSlot shifts the 32-bit product right by 20, leaving 12 bits, 0..4095.
constexpr size_t kCacheSize = 4096;

size_t CacheSlot(uint32_t rgb) { return (rgb * 2654435761u) >> 20; }

// Writes count pixels as B,G,R from colours 0x00RRGGBB: a four-byte store per pixel that the next
// one overwrites (far cheaper than three byte stores), single bytes for the last pixel so that
// nothing past the run is touched.
template <class ColourAt>
inline void StoreBgr(int count, uint8_t* out, ColourAt colourAt) {
    // Also keeps count - 1 below from indexing pixel -1.
    if (count <= 0) return;
    // On a little-endian host each store writes BB, GG, RR, 00. The 00 lands on the next pixel's
    // first byte, which the next store overwrites. For count 3: pixel 0 writes out[0..3], pixel 1
    // writes out[3..6], and pixel 2 writes only out[6..8].
    for (int i = 0; i + 1 < count; ++i) {
        const uint32_t c = colourAt(i);
        std::memcpy(out + 3 * static_cast<size_t>(i), &c, 4);
    }
    const uint32_t c = colourAt(count - 1);
    uint8_t* last = out + 3 * static_cast<size_t>(count - 1);
    last[0] = static_cast<uint8_t>(c);
    last[1] = static_cast<uint8_t>(c >> 8);
    last[2] = static_cast<uint8_t>(c >> 16);
}

void DecodeIndexed1(const uint8_t* row, int x0, int count, const uint32_t* table, uint8_t* out) {
    StoreBgr(count, out, [&](int i) {
        const int x = x0 + i;
        // Pixel x is bit 7 - (x & 7) of byte x >> 3, leftmost pixel in the top bit; x = 10 reads
        // byte 1, bit 5.
        return table[(row[x >> 3] >> (7 - (x & 7))) & 1u];
    });
}

void DecodeIndexed4(const uint8_t* row, int x0, int count, const uint32_t* table, uint8_t* out) {
    StoreBgr(count, out, [&](int i) {
        const int x = x0 + i;
        // Even pixels sit in the high nibble and odd ones in the low nibble; x = 5 reads the low
        // nibble of byte 2.
        return table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0Fu];
    });
}

void DecodeIndexed8(const uint8_t* row, int x0, int count, const uint32_t* table, uint8_t* out) {
    const uint8_t* s = row + x0;
    StoreBgr(count, out, [&](int i) { return table[s[i]]; });
}

// Channel expansions as ready-shifted colour parts: three small lookups a 16-bit pixel.
struct WordTables {
    // Indexed by the raw channel field: 64 entries cover the 6-bit green of 565, and the 5-bit
    // fields use the first 32.
    uint32_t blue[64], green[64], red[64];
};

// Entries are pre-shifted to their 0x00RRGGBB places, so a pixel is the OR of three lookups. Green
// uses Expand6 only for greenBits 6; otherwise the 555 layout applies.
constexpr WordTables MakeWordTables(int greenBits) {
    WordTables t{};
    for (uint32_t v = 0; v < 64; ++v) {
        t.blue[v] = Expand5(v & 31);
        t.green[v] = static_cast<uint32_t>(greenBits == 6 ? Expand6(v) : Expand5(v & 31)) << 8;
        t.red[v] = static_cast<uint32_t>(Expand5(v & 31)) << 16;
    }
    return t;
}

constexpr WordTables k555 = MakeWordTables(5);
constexpr WordTables k565 = MakeWordTables(6);

// Reads a little-endian 16-bit word whatever the host's byte order.
uint32_t Word(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }

void Decode15(const uint8_t* row, int x0, int count, uint8_t* out) {
    const uint8_t* s = row + 2 * static_cast<size_t>(x0);
    StoreBgr(count, out, [&](int i) {
        const uint32_t p = Word(s + 2 * i);
        // Blue is bits 0-4, green 5-9 and red 10-14; bit 15 is ignored. 0x7FFF gives 31 for each
        // channel, and Expand5(31) = (16337 + 23) >> 6 = 255.
        return k555.blue[p & 31] | k555.green[(p >> 5) & 31] | k555.red[(p >> 10) & 31];
    });
}

void Decode16(const uint8_t* row, int x0, int count, uint8_t* out) {
    const uint8_t* s = row + 2 * static_cast<size_t>(x0);
    StoreBgr(count, out, [&](int i) {
        const uint32_t p = Word(s + 2 * i);
        // p has 16 bits, so p >> 11 is the 5-bit red field; 0xF800 gives red 255, green 0 and blue
        // 0.
        return k565.blue[p & 31] | k565.green[(p >> 5) & 63] | k565.red[p >> 11];
    });
}

VORNIX_ROW_LOOP void Decode32(const uint8_t* row, int x0, int count, uint8_t* out) {
    const uint8_t* s = row + 4 * static_cast<size_t>(x0);
    for (int i = 0; i < count; ++i) {
        out[3 * i] = s[4 * i];
        out[3 * i + 1] = s[4 * i + 1];
        out[3 * i + 2] = s[4 * i + 2];
    }
}

// Reduce5(255) = (7905 + 127) / 255 = 31. The word is stored low byte first with bit 15 left 0.
VORNIX_ROW_LOOP void Encode15(const uint8_t* bgr, int count, uint8_t* row, int x0) {
    uint8_t* d = row + 2 * static_cast<size_t>(x0);
    for (int i = 0; i < count; ++i) {
        const uint32_t p =
            Reduce5(bgr[3 * i]) | Reduce5(bgr[3 * i + 1]) << 5 | Reduce5(bgr[3 * i + 2]) << 10;
        d[2 * i] = static_cast<uint8_t>(p);
        d[2 * i + 1] = static_cast<uint8_t>(p >> 8);
    }
}

VORNIX_ROW_LOOP void Encode16(const uint8_t* bgr, int count, uint8_t* row, int x0) {
    uint8_t* d = row + 2 * static_cast<size_t>(x0);
    for (int i = 0; i < count; ++i) {
        const uint32_t p =
            Reduce5(bgr[3 * i]) | Reduce6(bgr[3 * i + 1]) << 5 | Reduce5(bgr[3 * i + 2]) << 11;
        d[2 * i] = static_cast<uint8_t>(p);
        d[2 * i + 1] = static_cast<uint8_t>(p >> 8);
    }
}

// The fourth byte of each pixel is always written as 0.
VORNIX_ROW_LOOP void Encode32(const uint8_t* bgr, int count, uint8_t* row, int x0) {
    uint8_t* d = row + 4 * static_cast<size_t>(x0);
    for (int i = 0; i < count; ++i) {
        d[4 * i] = bgr[3 * i];
        d[4 * i + 1] = bgr[3 * i + 1];
        d[4 * i + 2] = bgr[3 * i + 2];
        d[4 * i + 3] = 0;
    }
}

}  // namespace

// Keys start at 0, without kFilled, so every slot starts empty.
NearestColor::NearestColor(const std::vector<RgbQuad>& palette)
    : palette_(palette), keys_(kCacheSize, 0), values_(kCacheSize, 0) {}

uint8_t NearestColor::index(uint32_t rgb) {
    // Drops any top byte, so it cannot disturb the kFilled tag or the hash.
    rgb &= 0xFFFFFFu;
    const size_t slot = CacheSlot(rgb);
    // One colour per slot: a colour hashing to a taken slot replaces it and is searched again
    // later, so collisions cost only time.
    if (keys_[slot] != (rgb | kFilled)) {
        keys_[slot] = rgb | kFilled;
        values_[slot] = NearestPaletteIndex(palette_, rgb);
    }
    return values_[slot];
}

uint8_t NearestPaletteIndex(const std::vector<RgbQuad>& palette, uint32_t rgb) {
    const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF),
              b = static_cast<int>(rgb & 0xFF);
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    // Only the first 256 entries are searched, as the result is a byte. The largest squared
    // distance, 3 * 255 * 255 = 195075, fits in an int.
    for (size_t i = 0; i < palette.size() && i < 256; ++i) {
        const int dr = r - palette[i].red, dg = g - palette[i].green, db = b - palette[i].blue;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
            // Strict < keeps the lowest index on ties; an exact match cannot be beaten, so the
            // search ends.
            if (d == 0) break;
        }
    }
    return static_cast<uint8_t>(best);
}

void DecodeRowToBgr(PixelFormat format, const uint8_t* row, int x0, int count,
                    const uint32_t* table, uint8_t* out) {
    switch (format) {
        case pf1bit:
            DecodeIndexed1(row, x0, count, table, out);
            break;
        case pf4bit:
            DecodeIndexed4(row, x0, count, table, out);
            break;
        case pf8bit:
            DecodeIndexed8(row, x0, count, table, out);
            break;
        case pf15bit:
            Decode15(row, x0, count, out);
            break;
        case pf16bit:
            Decode16(row, x0, count, out);
            break;
        case pf24bit:
            // B,G,R rows are already this layout.
            std::memcpy(out, row + 3 * static_cast<size_t>(x0), 3 * static_cast<size_t>(count));
            break;
        case pf32bit:
            Decode32(row, x0, count, out);
            break;
    }
}

// nearest is read only for indexed formats. SetIndex changes just the pixel's bits in 1- and 4-bit
// rows, so pixels sharing a byte outside the run keep their values.
void EncodeRowFromBgr(PixelFormat format, const uint8_t* bgr, int count, uint8_t* row, int x0,
                      NearestColor* nearest) {
    switch (format) {
        case pf1bit:
        case pf4bit:
        case pf8bit:
            for (int i = 0; i < count; ++i)
                SetIndex(format, row, x0 + i,
                         nearest->index(bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]));
            break;
        case pf15bit:
            Encode15(bgr, count, row, x0);
            break;
        case pf16bit:
            Encode16(bgr, count, row, x0);
            break;
        case pf24bit:
            std::memcpy(row + 3 * static_cast<size_t>(x0), bgr, 3 * static_cast<size_t>(count));
            break;
        case pf32bit:
            Encode32(bgr, count, row, x0);
            break;
    }
}
