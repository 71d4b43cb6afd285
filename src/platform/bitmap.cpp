/*
 * Holds a picture as rows of pixels in one of seven formats, with each row padded to 4 bytes and a
 * palette for the indexed formats. allocatePixels chooses the storage: malloc or calloc for small
 * buffers, and a reused or newly mapped block for large ones, which PixelBufferFree later gives
 * back for reuse. Copies and zero fills of large buffers are split into 1 MiB chunks and run
 * through ForEachBand. Conversion between formats and the RGB accessors decode rows to BGR bytes
 * and encode them back, using a palette table and nearest-colour lookup for indexed targets. Every
 * resize checks its limits and allocates before it changes any member, so a failed allocation
 * leaves the bitmap as it was.
 */
#include "platform/bitmap.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pixel_conversion.h"
#include "platform/worker_threads.h"

// pixel and setPixel move 32-bit pixels as raw native words with memcpy, so the byte order they
// see holds only on little-endian machines.
static_assert(std::endian::native == std::endian::little, "pixel words are little-endian");

namespace {

// Big copies and fills are shared among the worker threads: one thread does not reach the
// memory's full speed.
constexpr size_t kShareFrom = size_t{8} << 20;
// Chunk numbers first..last become byte offsets, and the end is clamped to the buffer size: a copy
// of 8 MiB plus 1 byte makes 9 chunks, and the last one copies a single byte.
constexpr size_t kShareChunk = size_t{1} << 20;

// Below kShareFrom a single memcpy is cheaper than sharing out the work.
void CopyBytes(uint8_t* to, const uint8_t* from, size_t bytes) {
    if (bytes < kShareFrom) {
        std::memcpy(to, from, bytes);
        return;
    }
    const int chunks = static_cast<int>((bytes + kShareChunk - 1) / kShareChunk);
    ForEachBand(chunks, 4, [&](int first, int last) {
        const size_t begin = first * kShareChunk;
        const size_t end = std::min(bytes, last * kShareChunk);
        std::memcpy(to + begin, from + begin, end - begin);
    });
}

// Unlike CopyBytes, small buffers also go through ForEachBand, with chunks instead of 4 as its
// second argument; the chunk count rounds up, so 3 MiB plus 5 bytes gives 4 chunks.
void ZeroBytes(uint8_t* to, size_t bytes) {
    const int chunks = static_cast<int>((bytes + kShareChunk - 1) / kShareChunk);
    ForEachBand(chunks, bytes < kShareFrom ? chunks : 4, [&](int first, int last) {
        const size_t begin = first * kShareChunk;
        const size_t end = std::min(bytes, last * kShareChunk);
        std::memset(to + begin, 0, end - begin);
    });
}

}  // namespace

// pf15bit is stored in 16 bits. A format not listed falls back to 24.
int BitsPerPixel(PixelFormat format) {
    switch (format) {
        case pf1bit:
            return 1;
        case pf4bit:
            return 4;
        case pf8bit:
            return 8;
        case pf15bit:
        case pf16bit:
            return 16;
        case pf24bit:
            return 24;
        case pf32bit:
            return 32;
    }
    return 24;
}

bool IsIndexed(PixelFormat format) {
    return format == pf1bit || format == pf4bit || format == pf8bit;
}

// Rounds each row up to a whole number of 32-bit words: 5 pixels at 24 bpp is 120 bits, which
// becomes 151/32 = 4 words, or 16 bytes; 1 pixel at 1 bpp still takes 4 bytes.
size_t RowStride(int width, PixelFormat format) {
    return (static_cast<size_t>(width) * BitsPerPixel(format) + 31) / 32 * 4;
}

// Entries are stored blue, green, red, then 0. The result has 2 entries for pf1bit, 16 for pf4bit,
// 16 + 216 + 24 = 256 for pf8bit, and is empty for the direct formats.
std::vector<RgbQuad> DefaultPalette(PixelFormat format) {
    auto quad = [](int r, int g, int b) {
        return RgbQuad{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r),
                       0};
    };
    std::vector<RgbQuad> p;
    if (format == pf1bit) {
        p = {quad(0, 0, 0), quad(255, 255, 255)};
    } else if (format == pf4bit || format == pf8bit) {
        // The sixteen standard colours; 8 bpp adds a 6x6x6 cube and a grey ramp.
        p = {quad(0, 0, 0),       quad(128, 0, 0),   quad(0, 128, 0),   quad(128, 128, 0),
             quad(0, 0, 128),     quad(128, 0, 128), quad(0, 128, 128), quad(192, 192, 192),
             quad(128, 128, 128), quad(255, 0, 0),   quad(0, 255, 0),   quad(255, 255, 0),
             quad(0, 0, 255),     quad(255, 0, 255), quad(0, 255, 255), quad(255, 255, 255)};
        if (format == pf8bit) {
            for (int r = 0; r < 6; ++r)
                for (int g = 0; g < 6; ++g)
                    for (int b = 0; b < 6; ++b) p.push_back(quad(r * 51, g * 51, b * 51));
            // The greys run from 8 to 238 in steps of 10.
            for (int i = 0; i < 24; ++i) p.push_back(quad(8 + i * 10, 8 + i * 10, 8 + i * 10));
        }
    }
    return p;
}

// A non-zero mapped value is the length of a block that came from the large-buffer path.
// Population is stopped first, and the block is then kept for reuse instead of being unmapped;
// malloc and calloc buffers are freed.
void PixelBufferFree::operator()(uint8_t* p) const {
    if (mapped) {
        StopPopulating(p);
        GiveSpareBlock(p, mapped);
    } else {
        std::free(p);
    }
}

namespace {
std::atomic<int> allocationsUntilFailure{0};
}  // namespace

// After FailPixelAllocation(2), the next non-empty allocation goes through (fetch_sub returns 2)
// and the one after it throws bad_alloc (fetch_sub returns 1). Zero leaves allocation working
// normally.
void FailPixelAllocation(int nth) { allocationsUntilFailure = nth; }

Bitmap::PixelBuffer Bitmap::allocatePixels(size_t bytes, Fill fill) {
    const bool zeroed = fill != Fill::Overwritten;
    // A zero-byte request returns a null buffer and does not count toward FailPixelAllocation.
    if (bytes == 0) return PixelBuffer(nullptr, PixelBufferFree{});
    if (allocationsUntilFailure.load(std::memory_order_relaxed) > 0 &&
        allocationsUntilFailure.fetch_sub(1) == 1)
        throw std::bad_alloc();
    // Below kHugePage, Fill::Overwritten gets uninitialised malloc memory, and both zeroed fills
    // get calloc.
    if (bytes < kHugePage) {
        auto* p = static_cast<uint8_t*>(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes));
        if (!p) throw std::bad_alloc();
        return PixelBuffer(p, PixelBufferFree{});
    }
    // Page faults on a fresh buffer cost more than filling it: reuse a block given back, else
    // map 2 MiB-aligned and ask for huge pages. Anonymous mappings come zero-filled; a reused
    // block still holds an old picture.
    const size_t length = BlockLength(bytes);
    // Only the requested bytes of a reused block are cleared; the rest of the block, up to its
    // rounded length, keeps old data.
    if (uint8_t* spare = TakeSpareBlock(length)) {
        if (zeroed) ZeroBytes(spare, bytes);
        return PixelBuffer(spare, PixelBufferFree{length});
    }
    // A picture being read is written once, at the reader's pace: small pages, supplied
    // meanwhile from the other end, cost the reader least.
    uint8_t* p = MapBlock(length, fill != Fill::ZeroedSlowly);
    if (!p) throw std::bad_alloc();
    PixelBuffer buffer(p, PixelBufferFree{length});
    // The buffer owns the block before population starts, so the block is given back if anything
    // later unwinds.
    if (fill == Fill::ZeroedSlowly) StartPopulating(p, length);
    return buffer;
}

Bitmap::Bitmap(int width, int height, PixelFormat format) { setSize(width, height, format); }

// Pixels are left for the caller to write, but row padding is always defined: at 24 bpp and width
// 5, 15 bytes are used of a 16-byte stride, so byte 15 of every row is zeroed.
Bitmap Bitmap::ForOverwrite(int width, int height, PixelFormat format) {
    Bitmap b;
    // Packed pixels share their last byte with bits past the row's end: those come zeroed.
    b.allocate(width, height, format, BitsPerPixel(format) < 8 ? Fill::Zeroed : Fill::Overwritten);
    const size_t used = (static_cast<size_t>(width) * BitsPerPixel(format) + 7) / 8;
    if (used < b.stride_)
        for (int y = 0; y < height; ++y) std::memset(b.scanLine(y) + used, 0, b.stride_ - used);
    return b;
}

Bitmap Bitmap::ForSlowFill(int width, int height, PixelFormat format) {
    Bitmap b;
    b.allocate(width, height, format, Fill::ZeroedSlowly);
    return b;
}

// The new buffer is allocated uninitialised and then filled in full; a source without pixels gives
// a null buffer, and the copy is skipped.
Bitmap::Bitmap(const Bitmap& other)
    : width_(other.width_),
      height_(other.height_),
      format_(other.format_),
      stride_(other.stride_),
      pixels_(allocatePixels(other.stride_ * static_cast<size_t>(other.height_), Fill::Overwritten)),
      palette_(other.palette_) {
    if (pixels_) CopyBytes(pixels_.get(), other.pixels_.get(), stride_ * height_);
}

// The existing block is reused whenever the byte size matches, even if the shapes differ: 100x10
// at 24 bpp and 75x10 at 32 bpp both have a stride of 300 and take 3000 bytes. Otherwise the copy
// is built first and then moved in, so a failed allocation leaves this bitmap unchanged.
Bitmap& Bitmap::operator=(const Bitmap& other) {
    if (this == &other) return *this;
    // A copy of the same byte size goes into the block this bitmap already has.
    const size_t bytes = other.stride_ * static_cast<size_t>(other.height_);
    if (pixels_ && bytes == stride_ * static_cast<size_t>(height_)) {
        palette_ = other.palette_;
        CopyBytes(pixels_.get(), other.pixels_.get(), bytes);
        width_ = other.width_;
        height_ = other.height_;
        format_ = other.format_;
        stride_ = other.stride_;
        return *this;
    }
    *this = Bitmap(other);
    return *this;
}

// The moved-from bitmap keeps its format but has zero size, stride and pixels.
Bitmap::Bitmap(Bitmap&& other) noexcept
    : width_(other.width_),
      height_(other.height_),
      format_(other.format_),
      stride_(other.stride_),
      pixels_(std::move(other.pixels_)),
      palette_(std::move(other.palette_)) {
    other.width_ = other.height_ = 0;
    other.stride_ = 0;
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    if (this != &other) {
        width_ = other.width_;
        height_ = other.height_;
        format_ = other.format_;
        stride_ = other.stride_;
        pixels_ = std::move(other.pixels_);
        palette_ = std::move(other.palette_);
        other.width_ = other.height_ = 0;
        other.stride_ = 0;
    }
    return *this;
}

void Bitmap::setSize(int width, int height, PixelFormat format) {
    allocate(width, height, format, Fill::Zeroed);
}

// Size limits are checked and the new buffer is allocated before any member changes. An indexed
// palette survives only when the format stays the same and the palette is not empty; otherwise it
// is replaced by the default one.
void Bitmap::allocate(int width, int height, PixelFormat format, Fill fill) {
    if (width < 0 || height < 0) throw std::invalid_argument("negative bitmap size");
    if (static_cast<int64_t>(width) * height > kMaxBitmapPixels || width > kMaxBitmapSide ||
        height > kMaxBitmapSide)
        throw std::length_error("bitmap too large");
    const size_t stride = RowStride(width, format);
    PixelBuffer pixels = allocatePixels(stride * static_cast<size_t>(height), fill);
    if (!IsIndexed(format))
        palette_.clear();
    else if (format != format_ || palette_.empty())
        palette_ = DefaultPalette(format);
    width_ = width;
    height_ = height;
    format_ = format;
    stride_ = stride;
    pixels_ = std::move(pixels);
}

// Extra entries are cut off at 2^bpp, so pf4bit keeps the first 16. The call has no effect on
// direct formats.
void Bitmap::setPalette(std::vector<RgbQuad> palette) {
    if (!IsIndexed(format_)) return;
    const size_t limit = size_t{1} << BitsPerPixel(format_);
    if (palette.size() > limit) palette.resize(limit);
    palette_ = std::move(palette);
}

// Each entry becomes 0x00RRGGBB; indices past the palette's end stay 0, which is black.
std::array<uint32_t, 256> Bitmap::paletteTable() const {
    std::array<uint32_t, 256> table{};
    for (size_t i = 0; i < palette_.size() && i < table.size(); ++i)
        table[i] = static_cast<uint32_t>(palette_[i].red) << 16 |
                   static_cast<uint32_t>(palette_[i].green) << 8 | palette_[i].blue;
    return table;
}

// The old palette is kept only when both formats are indexed and it fits: a 256-entry pf8bit
// palette going to pf4bit (limit 16) is replaced by the 16 defaults. Every row is converted in one
// of three ways: straight to pf24bit, straight from pf24bit, or through a BGR buffer one row long.
void Bitmap::setPixelFormat(PixelFormat format) {
    if (format == format_) return;
    std::vector<RgbQuad> palette;
    if (IsIndexed(format)) {
        const size_t limit = size_t{1} << BitsPerPixel(format);
        palette = (IsIndexed(format_) && !palette_.empty() && palette_.size() <= limit)
                      ? palette_
                      : DefaultPalette(format);
    }
    // Rows of whole-byte pixels are written out in full; packed ones are merged into zeros.
    Bitmap result = IsIndexed(format) && format != pf8bit ? Bitmap(width_, height_, format)
                                                          : ForOverwrite(width_, height_, format);
    result.palette_ = palette;
    // An empty bitmap only takes on the new format and palette.
    if (empty()) {
        *this = std::move(result);
        return;
    }

    const std::array<uint32_t, 256> table = paletteTable();
    // Indexed targets choose their indices from the new palette through this lookup.
    NearestColor nearest(palette);
    std::vector<uint8_t> bgr;
    if (format != pf24bit && format_ != pf24bit) bgr.resize(3 * static_cast<size_t>(width_));
    for (int y = 0; y < height_; ++y) {
        if (format == pf24bit) {
            DecodeRowToBgr(format_, scanLine(y), 0, width_, table.data(), result.scanLine(y));
        } else if (format_ == pf24bit) {
            EncodeRowFromBgr(format, scanLine(y), width_, result.scanLine(y), 0, &nearest);
        } else {
            DecodeRowToBgr(format_, scanLine(y), 0, width_, table.data(), bgr.data());
            EncodeRowFromBgr(format, bgr.data(), width_, result.scanLine(y), 0, &nearest);
        }
    }
    *this = std::move(result);
}

// Returns the stored value without conversion: a palette index for indexed formats, or the pixel's
// bytes read as a little-endian word.
uint32_t Bitmap::pixel(int x, int y) const {
    const uint8_t* row = scanLine(y);
    switch (format_) {
        case pf1bit:
        case pf4bit:
        case pf8bit:
            return GetIndex(format_, row, x);
        case pf15bit:
        case pf16bit:
            return row[2 * x] | static_cast<uint32_t>(row[2 * x + 1]) << 8;
        case pf24bit:
            return row[3 * x] | static_cast<uint32_t>(row[3 * x + 1]) << 8 |
                   static_cast<uint32_t>(row[3 * x + 2]) << 16;
        case pf32bit: {
            uint32_t v;
            std::memcpy(&v, row + 4 * static_cast<size_t>(x), 4);
            return v;
        }
    }
    return 0;
}

void Bitmap::setPixel(int x, int y, uint32_t value) {
    uint8_t* row = scanLine(y);
    switch (format_) {
        case pf1bit:
        case pf4bit:
        case pf8bit:
            SetIndex(format_, row, x, value);
            break;
        case pf15bit:
        case pf16bit:
            row[2 * x] = static_cast<uint8_t>(value);
            row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
            break;
        case pf24bit:
            row[3 * x] = static_cast<uint8_t>(value);
            row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
            break;
        case pf32bit:
            std::memcpy(row + 4 * static_cast<size_t>(x), &value, 4);
            break;
    }
}

// Returns 0x00RRGGBB. An index past the palette gives 0, and direct formats decode only the single
// pixel at x.
uint32_t Bitmap::pixelRgb(int x, int y) const {
    uint8_t bgr[3];
    if (IsIndexed(format_)) {
        const uint32_t index = pixel(x, y);
        if (index >= palette_.size()) return 0;
        const RgbQuad& q = palette_[index];
        return static_cast<uint32_t>(q.red) << 16 | static_cast<uint32_t>(q.green) << 8 | q.blue;
    }
    DecodeRowToBgr(format_, scanLine(y), x, 1, nullptr, bgr);
    return static_cast<uint32_t>(bgr[2]) << 16 | static_cast<uint32_t>(bgr[1]) << 8 | bgr[0];
}

// Indexed formats store the index of the nearest palette colour; direct formats encode one pixel
// in place.
void Bitmap::setPixelRgb(int x, int y, uint32_t rgb) {
    const uint8_t bgr[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                            static_cast<uint8_t>(rgb >> 16)};
    if (IsIndexed(format_))
        SetIndex(format_, scanLine(y), x, NearestPaletteIndex(palette_, rgb));
    else
        EncodeRowFromBgr(format_, bgr, 1, scanLine(y), x, nullptr);
}
