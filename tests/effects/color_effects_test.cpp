// Emboss, grayscale and inversion: the three effects that turn any source into a 24-bit result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "effect_fixtures.h"
#include "effects/effects.h"

namespace {

using ColourEffect = std::unique_ptr<Bitmap> (*)(const Bitmap*);

// Pairs each routine with a name for failure messages. kColourEffects keeps the same order as the
// reference functions in MatchPixelByPixelDefinitionOnWideNoise.
struct NamedEffect {
    const char* name;
    ColourEffect run;
};
const NamedEffect kColourEffects[] = {
    {"emboss", EmbossBitmap}, {"grayscale", GrayscaleBitmap}, {"invert", InvertBitmap}};

// Trace for the 3 x 1 row: x = 0 gives 100 - 50 + 128 = 178, x = 1 gives 100 - 20 + 128 = 208, and
// x = 2 gives 50 - 20 + 128 = 158. The missing rows above and below fall back to row 0.
TEST(Emboss, HandWorkedFixtures) {
    struct Case {
        const char* what;
        Bitmap source;
        std::vector<uint32_t> expected;
    };
    // 3 x 3: row averages A0 = 0 60 20, A1 = 200 255 90, A2 = 30 250 20, where (10, 20, 32)
    // averages to 20 by truncation (rounding would give 21). Pixel (x, y) is
    // A[max(y-1,0)][max(x-1,0)] - A[min(y+1,2)][min(x+1,2)] + 128, clamped.
    const Case cases[] = {
        {"1 x 1", Picture24(1, 1, {0x123456}), {Gray(128)}},
        {"uniform", Picture24(2, 2, {0x808000, 0x808000, 0x808000, 0x808000}),
         std::vector<uint32_t>(4, Gray(128))},
        {"one row uses row 0 above and below",
         Picture24(3, 1, {Gray(100), Gray(50), Gray(20)}),
         {Gray(178), Gray(208), Gray(158)}},
        {"one column uses column 0 left and right",
         Picture24(1, 3, {Gray(100), Gray(50), Gray(20)}),
         {Gray(178), Gray(208), Gray(158)}},
        {"3 x 3 gradient",
         Picture24(3, 3,
                   {Gray(0), Gray(60), 0x0A1420, Gray(200), Gray(255), Gray(90), Gray(30),
                    Gray(250), 0x0A1420}),
         {Gray(0), Gray(38), Gray(98), Gray(0), Gray(108), Gray(168), Gray(78), Gray(255),
          Gray(255)}},
    };
    // Each result must be 24-bit and the source's size, with its colours compared row by row.
    for (const Case& c : cases) {
        const std::unique_ptr<Bitmap> result = EmbossBitmap(&c.source);
        ASSERT_EQ(result->format(), pf24bit) << c.what;
        EXPECT_EQ(result->width(), c.source.width()) << c.what;
        EXPECT_EQ(result->height(), c.source.height()) << c.what;
        EXPECT_EQ(Colours(*result), c.expected) << c.what;
    }
}

TEST(Emboss, OnlyTheDiagonalPairCounts) {
    // Changing the pixel itself and its other six neighbours leaves the centre unchanged.
    Bitmap a = Picture24(3, 3, {0x101010, 0, 0, 0, 0, 0, 0, 0, 0x505050});
    Bitmap b = Picture24(
        3, 3,
        {0x101010, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x505050});
    // The centre uses only (0,0) and (2,2): 0x10 - 0x50 + 128 = 64 in both pictures, though the
    // other seven pixels of b are white.
    EXPECT_EQ(EmbossBitmap(&a)->pixelRgb(1, 1), Gray(0x10 - 0x50 + 128));
    EXPECT_EQ(EmbossBitmap(&b)->pixelRgb(1, 1), Gray(0x10 - 0x50 + 128));
}

// The weights 77, 151 and 28 add up to 256, so shifting the sum right by 8 truncates. 0xFF0000
// gives 77 x 255 / 256 = 76.7, stored as 76, and 0x000001 gives 28 / 256, stored as 0.
TEST(Grayscale, WeightedSumTruncated) {
    struct Case {
        uint32_t rgb;
        uint8_t y;
    } const cases[] = {
        {0xFFFFFF, 255}, {0x000000, 0},  {0xFF0000, 76},  {0x00FF00, 150},
        {0x0000FF, 27},  {0x010203, 1},  {0xC86432, 124},  // (15400 + 15100 + 1400) / 256
        {0x808080, 128}, {0x0000FE, 27}, {0x000001, 0},
    };
    for (const Case& c : cases) {
        const Bitmap source = Picture24(1, 1, {c.rgb});
        EXPECT_EQ(GrayscaleBitmap(&source)->pixelRgb(0, 0), Gray(c.y)) << std::hex << c.rgb;
    }
}

TEST(Invert, EachChannelFrom255AndTwiceRestores) {
    // Each channel becomes 255 minus itself: 0x12 becomes 0xED, 0x34 becomes 0xCB and 0x56 becomes
    // 0xA9.
    const Bitmap source = Picture24(4, 1, {0x000000, 0xFFFFFF, 0x123456, 0xFF8001});
    EXPECT_EQ(Colours(*InvertBitmap(&source)),
              (std::vector<uint32_t>{0xFFFFFF, 0x000000, 0xEDCBA9, 0x007FFE}));

    // Inverting twice must give back every colour of a random picture.
    const Bitmap noise = RandomBitmap(37, 5, pf24bit, 7);
    const std::unique_ptr<Bitmap> once = InvertBitmap(&noise);
    EXPECT_EQ(Colours(*InvertBitmap(once.get())), Colours(noise));
}

// Straight from the definitions, one pixel at a time, for pictures wider than any vector.
uint32_t ReferenceEmboss(const Bitmap& b, int x, int y) {
    // Averages the three channels with integer division, dropping fractions before the difference
    // is taken.
    auto average = [&](int px, int py) {
        const uint32_t c = b.pixelRgb(px, py);
        return static_cast<int>(((c >> 16) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3);
    };
    // Clamping the neighbour to the picture edge repeats the border pixel, matching the edge cases
    // of the hand-worked fixtures.
    const int a = average(std::max(x - 1, 0), std::max(y - 1, 0));
    const int d = average(std::min(x + 1, b.width() - 1), std::min(y + 1, b.height() - 1));
    return Gray(static_cast<uint8_t>(std::clamp(a - d + 128, 0, 255)));
}
uint32_t ReferenceGray(const Bitmap& b, int x, int y) {
    const uint32_t c = b.pixelRgb(x, y);
    return Gray(
        static_cast<uint8_t>((77 * (c >> 16) + 151 * ((c >> 8) & 0xFF) + 28 * (c & 0xFF)) >> 8));
}
// XOR with 0xFFFFFF is 255 minus each channel.
uint32_t ReferenceInvert(const Bitmap& b, int x, int y) { return b.pixelRgb(x, y) ^ 0xFFFFFF; }

TEST(ColourEffects, MatchPixelByPixelDefinitionOnWideNoise) {
    using Reference = uint32_t (*)(const Bitmap&, int, int);
    const Reference references[] = {ReferenceEmboss, ReferenceGray, ReferenceInvert};
    const Bitmap source = RandomBitmap(131, 6, pf24bit, 11);
    // Three effects indexed in step with the references. Mismatches are counted instead of
    // stopping at the first wrong pixel.
    for (size_t e = 0; e < 3; ++e) {
        const std::unique_ptr<Bitmap> result = kColourEffects[e].run(&source);
        int wrong = 0;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                if (result->pixelRgb(x, y) != references[e](source, x, y)) ++wrong;
        EXPECT_EQ(wrong, 0) << kColourEffects[e].name;
    }
}

TEST(ColourEffects, AnyFormatActsAsItsTwentyFourBitConversionAndStaysUnchanged) {
    // Each format gets its own seed, 100 + format.
    for (PixelFormat format : kAllFormats) {
        const Bitmap source = RandomBitmap(45, 7, format, 100 + format);
        const Bitmap before = source;
        Bitmap converted = source;
        converted.setPixelFormat(pf24bit);
        for (const NamedEffect& effect : kColourEffects) {
            const std::unique_ptr<Bitmap> fromSource = effect.run(&source);
            const std::unique_ptr<Bitmap> fromConverted = effect.run(&converted);
            EXPECT_EQ(fromSource->format(), pf24bit) << effect.name << " format " << format;
            // The effect on any format must equal, byte for byte, the effect on that picture
            // converted to 24 bits, and the source must be left as it was.
            EXPECT_TRUE(SameBytes(*fromSource, *fromConverted))
                << effect.name << " format " << format;
            EXPECT_TRUE(SameBytes(source, before)) << effect.name << " format " << format;
        }
    }
}

}  // namespace
