/*
 * Reads and writes Windows bitmap files. ParseHeaders checks everything in front of the pixel data
 * and yields a Layout that picks one of four decodings: rows copied as they stand, bit-field
 * pixels converted to 24-bit, or 8- and 4-bit run-length streams. ReadBmp decodes from memory,
 * while ReadBmpFile reads only the head first, then either reads rows straight into the bitmap
 * with vectored reads or reads a bounded amount of pixel data into a buffer. Both writers use
 * HeaderBytes, so every file written has a 40-byte header and bottom-up rows. Colour profiles are
 * found through a callback that reads at file offsets.
 */
#include "formats/bmp_codec.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "formats/bmp_colour.h"
#include "platform/atomic_file.h"
#include "platform/gathered_write.h"
#include "platform/graphic_error.h"
#include "platform/regular_file.h"
#include "platform/pixel_conversion.h"

namespace {

// Each format rejection in this file throws this one exception type.
[[noreturn]] void Fail() { throw EInvalidGraphic(); }

// Values of the header's compression field that the reader accepts; any other value fails.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
// More than every header, bit-field mask and palette together.
constexpr size_t kHeadBytes = 64 * 1024;

// File fields are little-endian; reading byte by byte makes alignment and host byte order
// irrelevant.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// Little-endian writers; the value is cut to the field's width.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// How pixel data becomes bitmap rows: copied as stored, converted from arbitrary bit-field masks
// to 24-bit, or expanded from 8- or 4-bit run-length codes.
enum class Decode { Rows, Bitfields, Rle8, Rle4 };

// One colour channel of a bit-field format: the mask picks its bits, shift moves them down to bit
// 0, and max is the largest value they hold, used for scaling to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint64_t max = 0;  // mask >> shift; 0 for an absent channel
};

// What ParseHeaders learns about a file, all that decoding needs: fileBpp is bits per pixel in the
// file, format the bitmap made from it, and fileStride the file's row size rounded up to four
// bytes.
struct Layout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int fileBpp = 0;
    PixelFormat format = pf24bit;
    Decode decode = Decode::Rows;
    std::vector<RgbQuad> palette;
    Channel red, green, blue;
    uint64_t pixelOffset = 0;
    uint64_t fileStride = 0;
};

// Derives shift and maximum, e.g. 0x7C00 gives shift 10 and max 31; a mask with a gap such as
// 0x0F0F keeps max 0x0F0F, whose AND with max + 1 is non-zero, so it fails.
Channel MakeChannel(uint32_t mask, int bpp) {
    Channel c;
    c.mask = mask;
    if (mask == 0) return c;
    // Mask bits above the pixel width fail; 32-bit pixels skip the test since shifting by 32 would
    // be undefined.
    if (bpp < 32 && (mask >> bpp) != 0) Fail();
    c.shift = std::countr_zero(mask);
    c.max = mask >> c.shift;
    if ((c.max & (c.max + 1)) != 0) Fail();  // not one run of bits
    return c;
}

// Validates everything in front of the pixel data. `head` holds the first `headSize` bytes of a
// file of `fileSize` bytes (at least kHeadBytes of it when the file is larger).
Layout ParseHeaders(const uint8_t* head, size_t headSize, uint64_t fileSize) {
    // The 14-byte file header plus the 4-byte size of the next header must be present, and the
    // file must start with BM.
    if (headSize < kFileHeaderSize + 4 || head[0] != 'B' || head[1] != 'M') Fail();
    const uint64_t pixelOffset = U32(head + 10);
    const uint32_t headerSize = U32(head + 14);

    // Twelve bytes is the core header with 16-bit sizes; the five listed sizes share the info
    // header's first 40 bytes; other sizes from 16 to 64 count as OS/2.
    const bool core = headerSize == 12;
    const bool info = headerSize == 40 || headerSize == 52 || headerSize == 56 ||
                      headerSize == 108 || headerSize == 124;
    // OS/2 2.x headers may be cut anywhere from 16 bytes; missing fields read as zero.
    const bool os2 = !info && headerSize >= 16 && headerSize <= 64;
    if (!core && !info && !os2) Fail();
    if (kFileHeaderSize + headerSize > headSize) Fail();
    // A zero-filled copy of up to 124 header bytes, so fields past a short header read as zero
    // with no bounds checks.
    uint8_t h[124] = {};
    std::memcpy(h, head + kFileHeaderSize, std::min<size_t>(headerSize, sizeof h));

    Layout L;
    // Held in 64 bits so negating the most negative 32-bit height cannot overflow.
    int64_t height;
    int planes, bpp;
    uint32_t compression = kRgb, colorsUsed = 0;
    if (core) {
        L.width = U16(h + 4);
        height = U16(h + 6);
        planes = U16(h + 8);
        bpp = U16(h + 10);
        // Core headers carry no compression field; 16- and 32-bit depths are refused for them.
        if (bpp == 16 || bpp == 32) Fail();
    } else {
        L.width = static_cast<int32_t>(U32(h + 4));
        height = static_cast<int32_t>(U32(h + 8));
        planes = U16(h + 12);
        bpp = U16(h + 14);
        compression = U32(h + 16);
        colorsUsed = U32(h + 32);
        // OS/2 uses 3 and 4 for Huffman and 24-bit RLE.
        if (os2 && compression > kRle4) Fail();
    }
    // A negative height marks rows stored top first; zero width or height, or more than one plane,
    // fails.
    if (planes != 1 || L.width <= 0 || height == 0) Fail();
    L.topDown = height < 0;
    if (L.topDown) height = -height;
    // Size limits are checked before any allocation, with the product in 64 bits so it cannot
    // wrap.
    if (static_cast<uint64_t>(L.width) * static_cast<uint64_t>(height) >
            static_cast<uint64_t>(kMaxBitmapPixels) ||
        L.width > kMaxBitmapSide || height > kMaxBitmapSide)
        Fail();
    L.height = static_cast<int>(height);
    L.fileBpp = bpp;

    // Where masks or palette begin: straight after the header, moved on past any masks stored
    // after a 40-byte header.
    uint64_t tableStart = kFileHeaderSize + headerSize;
    switch (compression) {
        case kRgb:
            switch (bpp) {
                case 1:
                    L.format = pf1bit;
                    break;
                case 4:
                    L.format = pf4bit;
                    break;
                case 8:
                    L.format = pf8bit;
                    break;
                // Uncompressed 16-bit pixels are 5-5-5, held as pf15bit.
                case 16:
                    L.format = pf15bit;
                    break;
                case 24:
                    L.format = pf24bit;
                    break;
                case 32:
                    L.format = pf32bit;
                    break;
                default:
                    Fail();
            }
            break;
        case kRle8:
        case kRle4:
            // RLE needs its matching depth and rows stored bottom first, since DecodeRle counts
            // rows from the bottom.
            if (bpp != (compression == kRle8 ? 8 : 4) || L.topDown) Fail();
            L.format = bpp == 8 ? pf8bit : pf4bit;
            L.decode = compression == kRle8 ? Decode::Rle8 : Decode::Rle4;
            break;
        case kBitfields:
        case kAlphaBitfields: {
            if (bpp != 16 && bpp != 32) Fail();
            const uint8_t* masks = h + 40;
            // Headers longer than 40 bytes carry the masks at offset 40 within them.
            if (headerSize == kInfoHeaderSize) {
                // Masks follow a 40-byte header; the alpha one only for the alpha variant.
                const uint64_t count = compression == kAlphaBitfields ? 4 : 3;
                if (tableStart + 4 * count > headSize) Fail();
                masks = head + tableStart;
                tableStart += 4 * count;
            }
            L.red = MakeChannel(U32(masks), bpp);
            L.green = MakeChannel(U32(masks + 4), bpp);
            L.blue = MakeChannel(U32(masks + 8), bpp);
            // Overlapping masks fail; a zero mask is allowed and reads as a channel of zeros.
            if ((L.red.mask & L.green.mask) || (L.red.mask & L.blue.mask) ||
                (L.green.mask & L.blue.mask))
                Fail();
            const uint32_t r = L.red.mask, g = L.green.mask, b = L.blue.mask;
            // Masks matching a native layout keep pixels as stored and copy rows; any other masks
            // decode to 24-bit.
            if (bpp == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F) {
                L.format = pf16bit;
            } else if (bpp == 16 && r == 0x7C00 && g == 0x03E0 && b == 0x001F) {
                L.format = pf15bit;
            } else if (bpp == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) {
                L.format = pf32bit;
            } else {
                L.format = pf24bit;
                L.decode = Decode::Bitfields;
            }
            break;
        }
        default:
            Fail();  // JPEG, PNG and anything unknown
    }

    // Pixel data may neither overlap the header, masks or table start nor begin past the file's
    // end.
    if (pixelOffset < tableStart || pixelOffset > fileSize) Fail();
    // Depths of 8 bits or less need a palette: entries are 3 bytes after a core header, 4
    // otherwise, and the count is limited by the depth and by the room before the pixel data.
    if (bpp <= 8) {
        const uint64_t entrySize = core ? 3 : 4;
        const uint64_t limit = uint64_t{1} << bpp;
        if (colorsUsed > 256) Fail();
        // E.g. 64 bytes between table and pixels with 4-byte entries fit 16, so an 8-bit file
        // stating no count gets 16 entries.
        const uint64_t fits = (pixelOffset - tableStart) / entrySize;
        uint64_t count = colorsUsed ? std::min<uint64_t>(colorsUsed, limit) : limit;
        // A stated count must fit; the implied full table is cut at the pixel data.
        if (colorsUsed && count > fits) Fail();
        count = std::min(count, fits);
        // An empty palette fails, as does one reaching past the bytes held in head.
        if (count == 0 || tableStart + count * entrySize > headSize) Fail();
        L.palette.resize(count);
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* e = head + tableStart + i * entrySize;
            L.palette[i] = RgbQuad{e[0], e[1], e[2], 0};
        }
    }

    L.pixelOffset = pixelOffset;
    // Rows pad to four bytes: 10 pixels at 24 bits are 240 bits, and (240 + 31) / 32 * 4 = 32
    // bytes.
    L.fileStride = (static_cast<uint64_t>(L.width) * bpp + 31) / 32 * 4;
    const uint64_t pixels = static_cast<uint64_t>(L.width) * static_cast<uint64_t>(L.height);
    // RLE sizes cannot be checked exactly, so the image may have at most 256 pixels per file byte;
    // stored rows must fit in the bytes after the pixel offset.
    if (L.decode == Decode::Rle8 || L.decode == Decode::Rle4) {
        if (pixels > 256 * fileSize) Fail();
    } else if (L.fileStride * static_cast<uint64_t>(L.height) > fileSize - pixelOffset) {
        Fail();
    }
    return L;
}

// Bytes of pixel data worth reading from `available`: the rows, or for RLE no more than the
// longest sensible encoding (two bytes a pixel plus row ends), so a huge file cannot make a
// reader allocate its whole size.
uint64_t PixelBytesToRead(const Layout& L, uint64_t available) {
    const uint64_t rows = static_cast<uint64_t>(L.height);
    // Stored rows need exactly their size, already checked to fit. For RLE, width 100 and height
    // 10 allow 2 * 100 * 10 + 20 + 4 = 2024 bytes, or what the file holds if less.
    if (L.decode == Decode::Rows || L.decode == Decode::Bitfields) return L.fileStride * rows;
    return std::min(available, 2 * static_cast<uint64_t>(L.width) * rows + 2 * rows + 4);
}

// `fromFile`: the rows are read into it from a file, at the pace of the reads.
Bitmap NewBitmap(const Layout& L, bool fromFile = false) {
    // Rows copied whole leave nothing unwritten; the other decodings skip pixels.
    Bitmap b = fromFile                     ? Bitmap::ForSlowFill(L.width, L.height, L.format)
               : L.decode == Decode::Rows ? Bitmap::ForOverwrite(L.width, L.height, L.format)
                                          : Bitmap(L.width, L.height, L.format);
    // Only indexed formats take the parsed palette.
    if (IsIndexed(L.format)) b.setPalette(L.palette);
    return b;
}

// Rows are stored bottom first unless topDown: with height 5, file row 0 goes to bitmap row 4.
int DestinationRow(const Layout& L, uint64_t fileRow) {
    return L.topDown ? static_cast<int>(fileRow) : L.height - 1 - static_cast<int>(fileRow);
}

// Rows copied whole carry the file's padding; keep it zero like every other bitmap.
void ClearPadding(Bitmap& b) {
    const uint64_t bits = static_cast<uint64_t>(b.width()) * b.bitsPerPixel();
    const size_t used = (bits + 7) / 8;
    // Keeps only the used bits of the last byte: 10 pixels at 1 bit give used 2 and 0xFF00 >> 2
    // cut to 8 bits, 0xC0, keeping byte 1's two pixels; whole-byte rows get 0xFF.
    const uint8_t lastMask = static_cast<uint8_t>(0xFF00u >> (bits % 8 ? bits % 8 : 8));
    for (int y = 0; y < b.height(); ++y) {
        uint8_t* row = b.scanLine(y);
        row[used - 1] &= lastMask;
        std::memset(row + used, 0, b.stride() - used);
    }
}

// Pixel data arrives from its first byte: `pixels` is at the file's pixel offset.
void DecodeBitfields(const Layout& L, const uint8_t* pixels, Bitmap& b) {
    // Channels are scaled to 8 bits exactly: v * 255 / max, rounded.
    struct Scale {
        Channel c;
        std::vector<uint8_t> table;
        // Extracts the channel's value; an absent channel reads 0, and small maxima use the table.
        uint8_t operator()(uint32_t px) const {
            const uint64_t v = (px & c.mask) >> c.shift;
            if (c.max == 0) return 0;
            if (!table.empty()) return table[v];
            // Adding max before halving rounds to nearest: with max 31, v 16 gives (8160 + 31) /
            // 62 = 132, as 131.6 rounds.
            return static_cast<uint8_t>((v * 510 + c.max) / (2 * c.max));
        }
    };
    auto make = [](const Channel& c) {
        Scale s{c, {}};
        // Channels of up to 16 bits get one table entry per possible value; wider ones compute
        // each pixel.
        if (c.max != 0 && c.max <= 0xFFFF) {
            s.table.resize(c.max + 1);
            for (uint64_t v = 0; v <= c.max; ++v)
                s.table[v] = static_cast<uint8_t>((v * 510 + c.max) / (2 * c.max));
        }
        return s;
    };
    const Scale red = make(L.red), green = make(L.green), blue = make(L.blue);
    // 16-bit pixels are read as two bytes, 32-bit as four; output is blue, green, red per pixel.
    const int bytes = L.fileBpp / 8;
    for (uint64_t fy = 0; fy < static_cast<uint64_t>(L.height); ++fy) {
        const uint8_t* src = pixels + fy * L.fileStride;
        uint8_t* dst = b.scanLine(DestinationRow(L, fy));
        for (int x = 0; x < L.width; ++x) {
            const uint32_t px = bytes == 2 ? U16(src + 2 * x) : U32(src + 4 * x);
            dst[3 * x] = blue(px);
            dst[3 * x + 1] = green(px);
            dst[3 * x + 2] = red(px);
        }
    }
}

// Runs past the row end are clipped; a delta that leaves the bitmap or data that stops before
// the end of the bitmap is damage. Pixels the stream skips stay index 0.
void DecodeRle(const Layout& L, const uint8_t* data, size_t size, Bitmap& b) {
    const bool rle4 = L.decode == Decode::Rle4;
    const PixelFormat f = b.format();
    const int w = L.width, h = L.height;
    size_t pos = 0;
    int x = 0, y = 0;  // y counts rows from the bottom
    while (y < h) {
        // Every code is two bytes; running out before the rows are done or an end-of-bitmap code
        // is damage.
        if (size - pos < 2) Fail();
        const int n = data[pos], v = data[pos + 1];
        pos += 2;
        uint8_t* row = b.scanLine(h - 1 - y);
        // Encoded mode: n copies of v, clipped at the row's end.
        if (n > 0) {
            const int run = std::min(n, w - x);
            // 4-bit runs alternate the high and low nibble of v, starting high.
            if (rle4) {
                for (int i = 0; i < run; ++i) SetIndex(f, row, x + i, (i & 1) ? v & 15 : v >> 4);
            } else {
                std::memset(row + x, v, run);
            }
            x += run;
        } else if (v == 0) {
            x = 0;
            ++y;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            if (size - pos < 2) Fail();
            const int dx = data[pos], dy = data[pos + 1];
            pos += 2;
            // A delta may reach the row's end but not past it, and must stay below the top row.
            if (x + dx > w || y + dy >= h) Fail();
            x += dx;
            y += dy;
        } else {
            // Absolute mode: v literal pixels in bytes padded to an even count; v 5 at 4 bits
            // takes 3 bytes, padded to 4.
            const size_t bytes = rle4 ? (v + 1) / 2 : v;
            const size_t padded = (bytes + 1) & ~size_t{1};
            if (size - pos < padded) Fail();
            const uint8_t* src = data + pos;
            const int run = std::min(v, w - x);
            if (rle4) {
                for (int i = 0; i < run; ++i)
                    SetIndex(f, row, x + i, (i & 1) ? src[i / 2] & 15 : src[i / 2] >> 4);
            } else {
                std::memcpy(row + x, src, run);
            }
            x += run;
            pos += padded;
        }
    }
}

// `size` bytes of pixel data from the pixel offset on; row data was checked to fit already.
Bitmap DecodePixels(const Layout& L, const uint8_t* pixels, size_t size) {
    Bitmap b = NewBitmap(L);
    switch (L.decode) {
        case Decode::Rows: {
            // Bytes of a row that hold pixels; the file's padding is not copied.
            const size_t used = (static_cast<uint64_t>(L.width) * L.fileBpp + 7) / 8;
            for (uint64_t fy = 0; fy < static_cast<uint64_t>(L.height); ++fy)
                std::memcpy(b.scanLine(DestinationRow(L, fy)), pixels + fy * L.fileStride, used);
            ClearPadding(b);
            break;
        }
        case Decode::Bitfields:
            DecodeBitfields(L, pixels, b);
            break;
        case Decode::Rle8:
        case Decode::Rle4:
            DecodeRle(L, pixels, size, b);
            break;
    }
    return b;
}

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
size_t ReadAt(int fd, uint8_t* buffer, size_t size, uint64_t offset, const std::string& path) {
    // Loops because pread may return fewer bytes than asked; interrupted calls retry and other
    // errors report the path.
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, buffer + done, size - done, offset + done);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw EFileOpenError(path);
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// Reads the file's rows straight into the bitmap's rows, in as few calls as the kernel allows.
void ReadRowsInto(int fd, const Layout& L, Bitmap& b, const std::string& path) {
    const size_t stride = b.stride();  // equals the file's row size for these formats
    std::vector<iovec> iov;
    uint64_t row = 0;
    size_t partial = 0;  // bytes of `row` already read
    while (row < static_cast<uint64_t>(L.height)) {
        iov.clear();
        // Consecutive file rows go into one preadv, up to IOV_MAX vectors; the first skips bytes
        // an earlier call already filled.
        for (uint64_t r = row; r < static_cast<uint64_t>(L.height) && iov.size() < IOV_MAX; ++r) {
            const size_t skip = r == row ? partial : 0;
            iov.push_back({b.scanLine(DestinationRow(L, r)) + skip, stride - skip});
        }
        const uint64_t offset = L.pixelOffset + row * stride + partial;
        const ssize_t got =
            ::preadv(fd, iov.data(), static_cast<int>(iov.size()), static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw EFileOpenError(path);
        }
        if (got == 0) Fail();  // the file shrank since it was measured
        // A read can end mid-row: with stride 32, 80 bytes from partial 0 complete rows 0 and 1
        // and leave 16 bytes of row 2, so the next call starts 16 bytes into it.
        const size_t total = partial + static_cast<size_t>(got);
        row += total / stride;
        partial = total % stride;
    }
    ClearPadding(b);
}

// Builds file header, info header, any masks and the palette; the pixel offset is their total
// size.
std::vector<uint8_t> HeaderBytes(const Bitmap& b) {
    if (b.empty()) Fail();
    const bool indexed = IsIndexed(b.format());
    const size_t fullTable = indexed ? size_t{1} << b.bitsPerPixel() : 0;
    // An empty palette is written as a full table of 2^bpp zero entries.
    const size_t entries = indexed ? (b.palette().empty() ? fullTable : b.palette().size()) : 0;
    const size_t masks = b.format() == pf16bit ? 12 : 0;
    const size_t offset = kFileHeaderSize + kInfoHeaderSize + masks + 4 * entries;
    const uint64_t imageSize = static_cast<uint64_t>(b.stride()) * b.height();
    const uint64_t fileSize = offset + imageSize;
    // Sizes are 32-bit fields, so files reaching 4 GiB fail.
    if (fileSize > UINT32_MAX) Fail();

    std::vector<uint8_t> out(offset, 0);
    uint8_t* p = out.data();
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, static_cast<uint32_t>(fileSize));
    Put32(p + 10, static_cast<uint32_t>(offset));
    p += kFileHeaderSize;
    Put32(p, kInfoHeaderSize);
    Put32(p + 4, static_cast<uint32_t>(b.width()));
    // A positive height means bottom-up, so writers emit the last scanline first.
    Put32(p + 8, static_cast<uint32_t>(b.height()));
    Put16(p + 12, 1);
    Put16(p + 14, static_cast<uint32_t>(b.bitsPerPixel()));
    Put32(p + 16, b.format() == pf16bit ? kBitfields : kRgb);
    Put32(p + 20, static_cast<uint32_t>(imageSize));
    // The colour count is stated only for a short palette; 0 means the full table.
    Put32(p + 32, entries < fullTable ? static_cast<uint32_t>(entries) : 0);
    p += kInfoHeaderSize;
    if (masks) {
        Put32(p, 0xF800);
        Put32(p + 4, 0x07E0);
        Put32(p + 8, 0x001F);
        p += masks;
    }
    // Entries are written blue, green, red; the fourth byte stays zero from the vector's initial
    // fill.
    for (size_t i = 0; i < b.palette().size(); ++i) {
        const RgbQuad& q = b.palette()[i];
        p[4 * i] = q.blue;
        p[4 * i + 1] = q.green;
        p[4 * i + 2] = q.red;
    }
    return out;
}

// One gathered write: header, then rows bottom to top, each a full stride.
bool WriteAll(int fd, const std::vector<uint8_t>& header, const Bitmap& b) {
    std::vector<iovec> pieces;
    pieces.push_back({const_cast<uint8_t*>(header.data()), header.size()});
    for (int y = b.height() - 1; y >= 0; --y)
        pieces.push_back({const_cast<uint8_t*>(b.scanLine(y)), b.stride()});
    return WriteGathered(fd, pieces);
}

// The colour space of the file whose first `headSize` bytes are `head`; the profile reader
// takes offsets from the file's start.
ColourProfile HeaderProfile(
    const uint8_t* head, size_t headSize,
    const std::function<std::vector<uint8_t>(uint64_t offset, uint32_t size)>& readAt) {
    // Too short to hold a header size means no profile.
    if (headSize < kFileHeaderSize + 4) return {};
    // The header size is clamped to what head holds.
    const size_t headerSize = std::min<size_t>(U32(head + kFileHeaderSize), headSize - kFileHeaderSize);
    return BmpHeaderProfile(head + kFileHeaderSize, headerSize,
                            [&](uint64_t offset, uint32_t length) {
                                // The profile reader's offsets start at the info header; adding 14
                                // makes them file offsets.
                                return readAt(kFileHeaderSize + offset, length);
                            });
}

}  // namespace

Bitmap ReadBmp(const uint8_t* data, size_t size, ColourProfile* profile) {
    // In memory the whole buffer serves as the head and its size as the file size.
    const Layout L = ParseHeaders(data, size, size);
    Bitmap b = DecodePixels(L, data + L.pixelOffset, PixelBytesToRead(L, size - L.pixelOffset));
    if (profile)
        *profile = HeaderProfile(data, size, [&](uint64_t at, uint32_t length) {
            return at <= size && length <= size - at
                       ? std::vector<uint8_t>(data + at, data + at + length)
                       : std::vector<uint8_t>();
        });
    return b;
}

Bitmap ReadBmpFile(const std::string& path, ColourProfile* profile) {
    const RegularFile file(path);
    const uint64_t size = file.size();

    // The head is at most kHeadBytes; a shorter read at the file's end shrinks it.
    std::vector<uint8_t> head(std::min<uint64_t>(size, kHeadBytes));
    head.resize(ReadAt(file.fd(), head.data(), head.size(), 0, path));
    const Layout L = ParseHeaders(head.data(), head.size(), size);
    Bitmap b;
    // Stored rows are read straight into the bitmap; other decodings need the raw bytes in a
    // buffer first.
    if (L.decode == Decode::Rows) {
        b = NewBitmap(L, true);
        ReadRowsInto(file.fd(), L, b, path);
    } else {
        const uint64_t wanted = PixelBytesToRead(L, size - L.pixelOffset);
        std::unique_ptr<uint8_t[]> data(new uint8_t[wanted]);
        const size_t got = ReadAt(file.fd(), data.get(), wanted, L.pixelOffset, path);
        // Bit-field rows must all be present; an RLE stream may be short, and DecodeRle fails only
        // if it actually runs out.
        if (L.decode == Decode::Bitfields && got < wanted) Fail();
        b = DecodePixels(L, data.get(), got);
    }
    if (profile)
        *profile = HeaderProfile(head.data(), head.size(), [&](uint64_t at, uint32_t length) {
            // Out-of-range profile requests read nothing; a short read trims the vector.
            std::vector<uint8_t> icc(at <= size && length <= size - at ? length : 0);
            icc.resize(ReadAt(file.fd(), icc.data(), icc.size(), at, path));
            return icc;
        });
    return b;
}

std::vector<uint8_t> WriteBmp(const Bitmap& bitmap) {
    std::vector<uint8_t> out = HeaderBytes(bitmap);
    // Appending rows copies each byte once; resizing first would also clear them.
    out.reserve(out.size() + bitmap.stride() * bitmap.height());
    // Page faults dominate filling a fresh large buffer; huge pages cut them (a hint only).
    const auto begin = reinterpret_cast<uintptr_t>(out.data());
    // Only whole huge pages inside the buffer's capacity are advised: start rounded up, end
    // rounded down.
    const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (begin + out.capacity()) & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    // Rows go bottom to top to match the positive height in the header.
    for (int y = bitmap.height() - 1; y >= 0; --y)
        out.insert(out.end(), bitmap.scanLine(y), bitmap.scanLine(y) + bitmap.stride());
    return out;
}

void WriteBmpFile(const Bitmap& bitmap, const std::string& path) {
    const std::vector<uint8_t> header = HeaderBytes(bitmap);
    // Headers are built before the file is touched, so a size failure leaves the path as it was.
    ReplaceFileAtomically(path, [&](int fd) { return WriteAll(fd, header, bitmap); });
}
