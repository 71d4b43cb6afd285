#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "block_checks.h"

namespace {

RgbQuad Quad(uint32_t rgb) {
    return RgbQuad{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                   static_cast<uint8_t>(rgb >> 16), 0};
}

}  // namespace

TEST(Bitmap, StrideIsRowBitsRoundedUpToFourBytes) {
    struct Case {
        int width;
        PixelFormat format;
        size_t stride;
    };
    const Case cases[] = {{1, pf1bit, 4},  {32, pf1bit, 4},  {33, pf1bit, 8},  {7, pf4bit, 4},
                          {9, pf4bit, 8},  {5, pf8bit, 8},   {3, pf15bit, 8},  {2, pf16bit, 4},
                          {1, pf24bit, 4}, {3, pf24bit, 12}, {5, pf24bit, 16}, {3, pf32bit, 12}};
    for (const Case& c : cases) {
        Bitmap b(c.width, 2, c.format);
        EXPECT_EQ(b.stride(), c.stride) << c.width << " px, format " << c.format;
        EXPECT_EQ(b.scanLine(1) - b.scanLine(0), static_cast<ptrdiff_t>(c.stride));
    }
}

TEST(Bitmap, NewBitmapsAreZeroFilledAndIndexedOnesShowBlack) {
    for (PixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        Bitmap small(5, 3, f);
        EXPECT_TRUE(AllBytesZero(small)) << f;
        EXPECT_EQ(small.pixelRgb(4, 2), 0u) << f;
        EXPECT_EQ(small.palette().empty(), !IsIndexed(f)) << f;
    }
    Bitmap large(1000, 1000, pf24bit);  // large enough for the huge-page path
    EXPECT_TRUE(AllBytesZero(large));
    Bitmap empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(Bitmap(0, 5, pf8bit).empty());
    EXPECT_TRUE(Bitmap(5, 0, pf8bit).empty());
}

TEST(Bitmap, LargeBuffersAreHugePageAligned) {
    Bitmap b(1024, 1024, pf24bit);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.scanLine(0)) % (2u << 20), 0u);
    // Resizing a large bitmap again hands back a fresh zeroed buffer.
    b.scanLine(1023)[3071] = 7;
    b.setSize(1024, 1024, pf24bit);
    EXPECT_EQ(b.scanLine(1023)[3071], 0);
}

TEST(Bitmap, CopyIsDeepAndMoveTakesTheBuffer) {
    Bitmap a(3, 2, pf8bit);
    a.setPalette({Quad(0x112233), Quad(0x445566)});
    a.setPixel(2, 1, 1);
    Bitmap copy(a);
    a.setPixel(2, 1, 0);
    a.setPalette({Quad(0xFFFFFF)});
    EXPECT_EQ(copy.pixel(2, 1), 1u);
    EXPECT_EQ(copy.pixelRgb(2, 1), 0x445566u);
    EXPECT_EQ(copy.palette().size(), 2u);

    Bitmap assigned;
    assigned = copy;
    EXPECT_EQ(assigned.pixelRgb(2, 1), 0x445566u);
    EXPECT_NE(assigned.scanLine(0), copy.scanLine(0));

    const uint8_t* buffer = copy.scanLine(0);
    Bitmap moved(std::move(copy));
    EXPECT_EQ(moved.scanLine(0), buffer);
    EXPECT_TRUE(copy.empty());
    Bitmap moveAssigned;
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned.scanLine(0), buffer);
    EXPECT_EQ(moveAssigned.pixelRgb(2, 1), 0x445566u);
}

TEST(Bitmap, SizeLimits) {
    Bitmap b;
    EXPECT_THROW(b.setSize(-1, 4, pf24bit), std::invalid_argument);
    EXPECT_THROW(b.setSize(4, -1, pf24bit), std::invalid_argument);
    EXPECT_THROW(b.setSize(16385, 16384, pf1bit), std::length_error);
    EXPECT_THROW(b.setSize(1, static_cast<int>(kMaxBitmapPixels) + 1, pf1bit), std::length_error);
    // Within the pixel count, yet too long a side for any view.
    EXPECT_THROW(b.setSize(134217728, 2, pf1bit), std::length_error);
    EXPECT_THROW(b.setSize(1, kMaxBitmapSide + 1, pf1bit), std::length_error);
    EXPECT_TRUE(b.empty());
    b.setSize(16384, 16384, pf1bit);
    EXPECT_EQ(b.stride(), 2048u);
    b.setSize(kMaxBitmapSide, 1, pf1bit);
    EXPECT_EQ(b.width(), kMaxBitmapSide);
}

TEST(Bitmap, PaletteIsCappedAndIndicesPastItAreBlack) {
    Bitmap b(4, 1, pf1bit);
    b.setPalette({Quad(0x0000FF), Quad(0x00FF00), Quad(0xFF0000)});
    EXPECT_EQ(b.palette().size(), 2u);

    Bitmap c(4, 1, pf8bit);
    c.setPalette({Quad(0x123456)});
    c.setPixel(0, 0, 0);
    c.setPixel(1, 0, 1);
    c.setPixel(2, 0, 255);
    EXPECT_EQ(c.pixelRgb(0, 0), 0x123456u);
    EXPECT_EQ(c.pixelRgb(1, 0), 0u);
    EXPECT_EQ(c.pixelRgb(2, 0), 0u);
    EXPECT_EQ(c.paletteTable()[0], 0x123456u);
    EXPECT_EQ(c.paletteTable()[1], 0u);

    Bitmap d(4, 1, pf24bit);
    d.setPalette({Quad(0x123456)});
    EXPECT_TRUE(d.palette().empty());
}

// Raw pixel values and the colours they must show once converted to 24 bpp, worked by hand.
TEST(Bitmap, ConversionTo24BitsKeepsEveryVisibleColour) {
    struct Case {
        PixelFormat format;
        std::vector<RgbQuad> palette;
        std::vector<uint32_t> raw;
        std::vector<uint32_t> rgb;
    };
    const std::vector<Case> cases = {
        {pf1bit,
         {Quad(0xFF0000), Quad(0x0000FF)},
         {0, 1, 1, 0, 1},
         {0xFF0000, 0xFF, 0xFF, 0xFF0000, 0xFF}},
        {pf1bit, {Quad(0xABCDEF)}, {0, 1, 0}, {0xABCDEF, 0, 0xABCDEF}},
        {pf4bit,
         {Quad(0x010203), Quad(0x102030), Quad(0xFFFFFF)},
         {2, 0, 1, 5, 15, 2, 1},
         {0xFFFFFF, 0x010203, 0x102030, 0, 0, 0xFFFFFF, 0x102030}},
        {pf8bit,
         {Quad(0x808080), Quad(0x00FF00), Quad(0x0000FF), Quad(0xFF0000), Quad(0x123456)},
         {4, 3, 2, 1, 0, 200, 4, 3, 2},
         {0x123456, 0xFF0000, 0xFF, 0xFF00, 0x808080, 0, 0x123456, 0xFF0000, 0xFF}},
        // 5-bit channels scale by 255/31 rounded: 1 -> 8, 16 -> 132, 31 -> 255.
        {pf15bit,
         {},
         {0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x0421, 0x4210, 0x8000},
         {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x080808, 0x848484, 0}},
        // 6-bit green scales by 255/63 rounded: 1 -> 4, 32 -> 130.
        {pf16bit,
         {},
         {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0020, 0x0400, 0x0821},
         {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x000400, 0x008200, 0x080408}},
        {pf32bit, {}, {0xAA112233, 0x00FFFFFF, 0xFF000000}, {0x112233, 0xFFFFFF, 0}},
        {pf24bit, {}, {0x112233, 0xFFFFFF, 0x000001}, {0x112233, 0xFFFFFF, 0x000001}},
    };
    for (const Case& c : cases) {
        const int w = static_cast<int>(c.raw.size());
        Bitmap b(w, 2, c.format);
        b.setPalette(c.palette);
        for (int x = 0; x < w; ++x) b.setPixel(x, 1, c.raw[x]);
        b.setPixelFormat(pf24bit);
        ASSERT_EQ(b.format(), pf24bit);
        EXPECT_TRUE(b.palette().empty());
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(b.pixelRgb(x, 1), c.rgb[x]) << "format " << c.format << " x " << x;
            EXPECT_EQ(b.pixelRgb(x, 0),
                      c.palette.empty()
                          ? 0u
                          : c.palette[0].red << 16 | c.palette[0].green << 8 | c.palette[0].blue);
        }
        for (size_t i = 3 * w; i < b.stride(); ++i) EXPECT_EQ(b.scanLine(1)[i], 0) << "padding";
    }
}

// Whole images, wide enough for the unrolled loops and their tails, in every format.
TEST(Bitmap, ConversionTo24BitsMatchesPixelByPixelColours) {
    std::mt19937 rng(7);
    for (PixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf32bit}) {
        for (int w : {1, 2, 3, 5, 8, 13, 67}) {
            Bitmap b(w, 3, f);
            if (IsIndexed(f)) {
                std::vector<RgbQuad> pal;
                for (int i = 0; i < (1 << b.bitsPerPixel()) - 1; ++i) pal.push_back(Quad(rng()));
                b.setPalette(pal);  // one short: the last index must show black
            }
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < w; ++x) b.setPixel(x, y, rng());
            std::vector<uint32_t> before;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < w; ++x) before.push_back(b.pixelRgb(x, y));
            b.setPixelFormat(pf24bit);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(b.pixelRgb(x, y), before[y * w + x]) << f << " w " << w;
        }
    }
}

TEST(Bitmap, ConversionToOtherFormats) {
    // Colours a 5-bit channel holds exactly come back unchanged from 15 and 16 bpp.
    Bitmap b(3, 1, pf24bit);
    b.setPixelRgb(0, 0, 0xFFFFFF);
    b.setPixelRgb(1, 0, 0x840084);
    b.setPixelRgb(2, 0, 0x08FF00);
    Bitmap b15 = b;
    b15.setPixelFormat(pf15bit);
    EXPECT_EQ(b15.pixel(0, 0), 0x7FFFu);
    EXPECT_EQ(b15.pixel(1, 0), 0x4010u);
    b15.setPixelFormat(pf24bit);
    Bitmap b16 = b;
    b16.setPixelFormat(pf16bit);
    EXPECT_EQ(b16.pixel(2, 0), 0x0FE0u);
    b16.setPixelFormat(pf24bit);
    Bitmap b32 = b;
    b32.setPixelFormat(pf32bit);
    EXPECT_EQ(b32.pixel(1, 0), 0x00840084u);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(b15.pixelRgb(x, 0), b.pixelRgb(x, 0));
        EXPECT_EQ(b16.pixelRgb(x, 0), b.pixelRgb(x, 0));
        EXPECT_EQ(b32.pixelRgb(x, 0), b.pixelRgb(x, 0));
    }

    // Indexed targets without a usable palette get the default one, nearest entry per colour.
    Bitmap c(4, 1, pf24bit);
    c.setPixelRgb(0, 0, 0xFA0505);
    c.setPixelRgb(1, 0, 0xC8C8C8);
    c.setPixelRgb(2, 0, 0x646464);
    c.setPixelRgb(3, 0, 0x000080);
    Bitmap c1 = c;
    c1.setPixelFormat(pf1bit);
    EXPECT_EQ(c1.palette(), DefaultPalette(pf1bit));
    EXPECT_EQ(c1.pixel(0, 0), 0u);
    EXPECT_EQ(c1.pixel(1, 0), 1u);
    EXPECT_EQ(c1.pixel(2, 0), 0u);
    Bitmap c4 = c;
    c4.setPixelFormat(pf4bit);
    EXPECT_EQ(c4.pixelRgb(0, 0), 0xFF0000u);
    EXPECT_EQ(c4.pixelRgb(1, 0), 0xC0C0C0u);
    EXPECT_EQ(c4.pixelRgb(2, 0), 0x808080u);
    EXPECT_EQ(c4.pixelRgb(3, 0), 0x000080u);

    // An indexed palette that fits is kept, and with it every index.
    Bitmap d(3, 1, pf4bit);
    d.setPalette({Quad(0x010101), Quad(0x020202), Quad(0x030303)});
    d.setPixel(0, 0, 2);
    d.setPixel(1, 0, 1);
    d.setPixel(2, 0, 0);
    d.setPixelFormat(pf8bit);
    EXPECT_EQ(d.palette().size(), 3u);
    EXPECT_EQ(d.pixel(0, 0), 2u);
    EXPECT_EQ(d.pixel(1, 0), 1u);
    EXPECT_EQ(d.pixel(2, 0), 0u);
    // One that does not fit is replaced.
    Bitmap e(2, 1, pf8bit);
    e.setPalette(DefaultPalette(pf8bit));
    e.setPixelRgb(0, 0, 0x00FFFF);
    e.setPixelFormat(pf4bit);
    EXPECT_EQ(e.palette(), DefaultPalette(pf4bit));
    EXPECT_EQ(e.pixelRgb(0, 0), 0x00FFFFu);

    Bitmap empty;
    empty.setPixelFormat(pf8bit);
    EXPECT_EQ(empty.format(), pf8bit);
    EXPECT_TRUE(empty.empty());
}

TEST(Bitmap, ReusedBlocksNeverShowTheirOldPixels) {
    ReleaseSpareBlocks();
    constexpr int kWidth = 1001, kHeight = 1000;  // 3003-byte rows and a byte of padding each
    auto fill = [](Bitmap& b, uint8_t v) {
        for (int y = 0; y < b.height(); ++y) std::memset(b.scanLine(y), v, b.stride());
    };
    {
        Bitmap old(kWidth, kHeight, pf24bit);
        fill(old, 0xAB);
    }
    ASSERT_GT(SpareBlockBytes(), 0u);  // kept for the next bitmap of its size
    Bitmap fresh(kWidth, kHeight, pf24bit);
    EXPECT_EQ(SpareBlockBytes(), 0u);  // and taken by it
    EXPECT_TRUE(AllBytesZero(fresh));

    fill(fresh, 0xCD);
    fresh = Bitmap();
    ASSERT_GT(SpareBlockBytes(), 0u);
    // Pixels to be overwritten may hold anything, the padding never: files carry it.
    const Bitmap overwritten = Bitmap::ForOverwrite(kWidth, kHeight, pf24bit);
    EXPECT_EQ(SpareBlockBytes(), 0u);
    for (int y = 0; y < kHeight; ++y) ASSERT_EQ(overwritten.scanLine(y)[3003], 0) << y;

    // A copy takes a kept block too and holds exactly the source's bytes.
    Bitmap source(kWidth, kHeight, pf24bit);
    source.setPixelRgb(1000, 999, 0x123456);
    { Bitmap spare(kWidth, kHeight, pf24bit); fill(spare, 0xEF); }
    const Bitmap copy(source);
    EXPECT_TRUE(copy.pixelRgb(1000, 999) == 0x123456u && copy.pixelRgb(0, 0) == 0u);
    for (int y = 0; y < kHeight; ++y)
        ASSERT_EQ(std::memcmp(copy.scanLine(y), source.scanLine(y), copy.stride()), 0) << y;
}

TEST(Bitmap, ASlowlyFilledBitmapHoldsOnlyWhatItsWriterPut) {
    ReleaseSpareBlocks();
    constexpr int kWidth = 4001, kHeight = 2000;  // 24 MiB
    // The pages are supplied from the bottom up while the writer works: written from the
    // bottom, the rows meet them, and not a byte may change behind the writer.
    Bitmap b = Bitmap::ForSlowFill(kWidth, kHeight, pf24bit);
    for (int y = kHeight - 1; y >= 0; --y) std::memset(b.scanLine(y), y % 251 + 1, 3 * kWidth);
    WaitForBlockThreads();
    for (int y = 0; y < kHeight; ++y) {
        const std::vector<uint8_t> row(3 * kWidth, static_cast<uint8_t>(y % 251 + 1));
        ASSERT_EQ(std::memcmp(b.scanLine(y), row.data(), row.size()), 0) << y;
        ASSERT_EQ(b.scanLine(y)[3 * kWidth], 0) << y;  // the padding
    }
    // A new block given back at once, while its pages may still be coming, is kept with the
    // old one; a bitmap made in the old one starts zeroed.
    b = Bitmap::ForSlowFill(2 * kWidth, kHeight, pf24bit);
    b = Bitmap();
    ASSERT_EQ(SpareBlockBytes(), size_t{70} << 20);  // 24 and 46 MiB
    const Bitmap again = Bitmap::ForSlowFill(kWidth, kHeight, pf24bit);
    EXPECT_EQ(SpareBlockBytes(), size_t{46} << 20);
    EXPECT_TRUE(AllBytesZero(again));
    WaitForBlockThreads();
    ReleaseSpareBlocks();
}

TEST(Bitmap, CopyIntoABitmapOfTheSameByteSizeTakesEverythingFromTheSource) {
    // 12 x 1 at 8 bits and 4 x 1 at 24 bits both have 12-byte rows.
    Bitmap target(12, 1, pf8bit);
    target.setPixel(0, 0, 5);
    Bitmap source(4, 1, pf24bit);
    source.setPixelRgb(3, 0, 0xA0B0C0);
    const uint8_t* block = target.scanLine(0);
    target = source;
    EXPECT_EQ(target.scanLine(0), block);  // no new block for a same-size copy
    EXPECT_EQ(target.width(), 4);
    EXPECT_EQ(target.format(), pf24bit);
    EXPECT_TRUE(target.palette().empty());
    EXPECT_EQ(target.pixelRgb(0, 0), 0u);
    EXPECT_EQ(target.pixelRgb(3, 0), 0xA0B0C0u);
}
