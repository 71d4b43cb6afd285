#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pixel_blocks.h"

// 15 = 5-5-5 and 16 = 5-6-5 little-endian words (blue in the low bits); 24 = B,G,R; 32 = B,G,R,X.
// Indexed rows are packed most significant bits first.
enum PixelFormat { pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

struct RgbQuad {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
    friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};

// Upper bound on width * height for anything sized by outside data (16384 x 16384).
inline constexpr int64_t kMaxBitmapPixels = 268435456;
// Upper bound on each side: the largest widget side the window system takes, so that a long thin
// picture can still be shown whole at full size.
inline constexpr int32_t kMaxBitmapSide = 16777215;

int BitsPerPixel(PixelFormat format);
bool IsIndexed(PixelFormat format);
// Bytes per row: width * bits rounded up to a multiple of 4 bytes.
size_t RowStride(int width, PixelFormat format);
// The palette a fresh indexed bitmap gets: black first, so zeroed pixels are black.
std::vector<RgbQuad> DefaultPalette(PixelFormat format);

// For tests: the n-th pixel buffer asked for from now on (counting from 1) throws
// std::bad_alloc, as running out of memory would; 0 turns this off.
void FailPixelAllocation(int nth);

struct PixelBufferFree {
    size_t mapped = 0;  // bytes mapped with mmap; 0 when from calloc
    void operator()(uint8_t* p) const;
};

// Device-independent bitmap. Rows are stored top-down, each padded to 4 bytes; a new or resized
// bitmap is zero-filled. Indexed formats carry up to 2^bpp palette entries; indices past the
// palette show as black.
class Bitmap {
  public:
    Bitmap() = default;
    // Throws std::invalid_argument for negative sizes, std::length_error past kMaxBitmapPixels
    // or kMaxBitmapSide.
    Bitmap(int width, int height, PixelFormat format);
    // A bitmap whose every pixel the caller writes before anyone reads it: only the padding at
    // the end of each row is zeroed, the pixels hold whatever the block held before (1 and 4 bpp
    // come zeroed whole). Indexed formats get DefaultPalette.
    static Bitmap ForOverwrite(int width, int height, PixelFormat format);
    // A zero-filled bitmap for a single writer that fills it slowly from the top, such as a
    // decoder. When its block is new, it is mapped with small pages, and a thread of its own has
    // the system supply them from the bottom up meanwhile: the writer meets ready pages, and a
    // system that is slow to supply them is half as slow.
    static Bitmap ForSlowFill(int width, int height, PixelFormat format);
    Bitmap(const Bitmap& other);
    Bitmap& operator=(const Bitmap& other);
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    ~Bitmap() = default;

    // Reallocates zero-filled. An indexed bitmap keeps its palette when the format stays the
    // same, otherwise it gets DefaultPalette(format).
    void setSize(int width, int height, PixelFormat format);
    // Converts the pixels, keeping each visible colour where the new format can hold it. For
    // indexed targets each colour maps to the nearest palette entry: the current palette when it
    // fits, else DefaultPalette.
    void setPixelFormat(PixelFormat format);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    int bitsPerPixel() const { return BitsPerPixel(format_); }
    size_t stride() const { return stride_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    uint8_t* scanLine(int y) { return pixels_.get() + static_cast<size_t>(y) * stride_; }
    const uint8_t* scanLine(int y) const {
        return pixels_.get() + static_cast<size_t>(y) * stride_;
    }

    const std::vector<RgbQuad>& palette() const { return palette_; }
    // Entries past 2^bpp are dropped; ignored for formats without a palette.
    void setPalette(std::vector<RgbQuad> palette);
    // 256 entries as 0x00RRGGBB: the palette, then black up to the end.
    std::array<uint32_t, 256> paletteTable() const;

    // Slow single-pixel access for tests and rare paths; never for loops over an image.
    // Raw value: the index, the 15/16-bit word, or the bytes as a little-endian number.
    uint32_t pixel(int x, int y) const;
    void setPixel(int x, int y, uint32_t value);
    // Visible colour as 0x00RRGGBB.
    uint32_t pixelRgb(int x, int y) const;
    // Stores the colour; indexed formats take the nearest palette entry.
    void setPixelRgb(int x, int y, uint32_t rgb);

  private:
    using PixelBuffer = std::unique_ptr<uint8_t[], PixelBufferFree>;
    enum class Fill { Zeroed, Overwritten, ZeroedSlowly };
    static PixelBuffer allocatePixels(size_t bytes, Fill fill);
    void allocate(int width, int height, PixelFormat format, Fill fill);

    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = pf24bit;
    size_t stride_ = 0;
    PixelBuffer pixels_;
    std::vector<RgbQuad> palette_;
};
