// Documents saved as PNG open again through ifpng.spi with the same pixels; indexed depths keep
// their depth and palette, the others come back as 24-bit colour.
#include <gtest/gtest.h>

#include "formats/png_codec.h"
#include "plugins/spis.h"
#include "spi_test_support.h"

// The registry holds only ifpng.spi, so each ReadPictureFile below goes through that plug-in.
TEST(PngSave, EveryDepthOpensAgainWithTheSamePixels) {
    TempDir dir;
    PictureFormatRegistry registry;
    TSPIs spis(registry);
    spis.Search(kRuntimeDir + "/ifpng.spi");
    ASSERT_EQ(spis.Count(), 1);
    // Each case pairs the depth written with the depth expected back; palette is used only for
    // indexed depths.
    struct Case {
        PixelFormat format, reread;
        std::vector<RgbQuad> palette;
    } cases[] = {
        {pf1bit, pf1bit, {{10, 20, 30, 0}, {200, 100, 50, 0}}},
        {pf4bit, pf4bit, {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {250, 251, 252, 0}, {0, 0, 255, 0}}},
        {pf8bit, pf8bit, {}},  // filled below
        {pf15bit, pf24bit, {}},
        {pf16bit, pf24bit, {}},
        {pf24bit, pf24bit, {}},
        {pf32bit, pf24bit, {}},
    };
    for (int i = 0; i < 256; ++i)
        cases[2].palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                    static_cast<uint8_t>(i * 7), 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(BitsPerPixel(c.format));
        Bitmap b(13, 5, c.format);  // odd width: padded rows and partly used bytes
        if (IsIndexed(c.format)) b.setPalette(c.palette);
        // Each colour channel stays within a byte: at x = 12, y = 4 the colour is 228, 204 and (12
        // ^ 4) * 16 = 128.
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                // Indexed pixels take (x * 3 + y * 5) modulo the palette size, so every entry
                // number stays in range; with two entries, (1, 0) gets 3 % 2 = 1.
                if (IsIndexed(c.format))
                    b.setPixel(x, y, static_cast<uint32_t>((x * 3 + y * 5) % c.palette.size()));
                else
                    b.setPixelRgb(x, y, static_cast<uint32_t>(x * 19 << 16 | y * 51 << 8 | (x ^ y) * 16));
            }
        const std::string path = dir / ("p" + std::to_string(BitsPerPixel(c.format)) + ".png");
        WritePngFile(b, path);
        const Bitmap back = ReadPictureFile(registry, path).bitmap;
        // Depths 15, 16 and 32 are expected back as 24-bit, so below only each pixel's colour is
        // compared, not its stored bits.
        EXPECT_EQ(back.format(), c.reread);
        ASSERT_EQ(back.width(), 13);
        ASSERT_EQ(back.height(), 5);
        if (IsIndexed(c.format)) {
            EXPECT_EQ(back.palette(), c.palette);
        }
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                EXPECT_EQ(back.pixelRgb(x, y), b.pixelRgb(x, y)) << x << "," << y;
    }

    // A pixel naming an entry past a short palette shows black, before and after.
    Bitmap shortPalette(3, 1, pf4bit);
    // Only two entries for a 4-bit picture, so index 9 at (1, 0) names no entry; pixel (2, 0) is
    // left unset.
    shortPalette.setPalette({{0, 0, 255, 0}, {0, 255, 0, 0}});
    shortPalette.setPixel(0, 0, 1);
    shortPalette.setPixel(1, 0, 9);
    const std::string path = dir / "short.png";
    WritePngFile(shortPalette, path);
    const Bitmap back = ReadPictureFile(registry, path).bitmap;
    EXPECT_EQ(back.format(), pf4bit);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back.pixelRgb(x, 0), shortPalette.pixelRgb(x, 0)) << x;
    // Besides matching the original, the out-of-range pixel must read as 0, black.
    EXPECT_EQ(back.pixelRgb(1, 0), 0u);
}
