/*
 * Checks RotateBitmap and RotateFittedInto against a slow pixel-by-pixel reference. ReferenceTurn
 * writes each source pixel to its turned place in a new bitmap of the same format and palette.
 * Results are compared through SameBytes, so row padding counts too. Hand-worked 3 x 2 and
 * one-pixel cases fix the direction of each turn, and the angle table fixes which angles are
 * accepted. The palette test checks that indexed results keep the source palette, and the last
 * test compares the fitted turn with turning and then stretching.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "effect_fixtures.h"
#include "effects/effects.h"
#include "platform/stretch_copy.h"

namespace {

enum class Turn { Clockwise, Half, CounterClockwise };

// The turn written out pixel by pixel with the slow accessors, into a fresh (zero-padded) bitmap.
Bitmap ReferenceTurn(const Bitmap& source, Turn turn) {
    // A half turn keeps w x h; a quarter turn swaps the size to h x w.
    const int w = source.width(), h = source.height();
    Bitmap expected =
        turn == Turn::Half ? Bitmap(w, h, source.format()) : Bitmap(h, w, source.format());
    expected.setPalette(source.palette());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t value = source.pixel(x, y);
            switch (turn) {
                // Clockwise, (x, y) goes to (h - 1 - y, x). In the 3 x 2 source, A at (0, 0) lands
                // at (1, 0), top right of the 2 x 3 result.
                case Turn::Clockwise:
                    expected.setPixel(h - 1 - y, x, value);
                    break;
                case Turn::Half:
                    expected.setPixel(w - 1 - x, h - 1 - y, value);
                    break;
                // Counter-clockwise, (x, y) goes to (y, w - 1 - x). In the 3 x 2 source, C at (2,
                // 0) lands at (0, 0).
                case Turn::CounterClockwise:
                    expected.setPixel(y, w - 1 - x, value);
                    break;
            }
        }
    return expected;
}

const char* TurnName(Turn t) {
    return t == Turn::Clockwise ? "90" : t == Turn::Half ? "180" : "270";
}

// A, B, C over D, E, F.
constexpr uint32_t A = 0x0000AA, B = 0x00BB00, C = 0xCC0000, D = 0x0D0D0D, E = 0xEEEE00,
                   F = 0x00FFFF;

TEST(Rotate, ThreeByTwoByHandInEachDirection) {
    const Bitmap source = Picture24(3, 2, {A, B, C, D, E, F});
    struct Case {
        int angle, width, height;
        std::vector<uint32_t> expected;
    } const cases[] = {
        {90, 2, 3, {D, A, E, B, F, C}},
        {180, 3, 2, {F, E, D, C, B, A}},
        {270, 2, 3, {C, F, B, E, A, D}},
    };
    // Worked for 90: result row 0 is D, A, which is source column 0 read from bottom to top.
    for (const Case& c : cases) {
        Bitmap copy = source;
        const std::unique_ptr<Bitmap> result = RotateBitmap(&copy, c.angle);
        ASSERT_EQ(result->width(), c.width) << c.angle;
        ASSERT_EQ(result->height(), c.height) << c.angle;
        EXPECT_EQ(Colours(*result), c.expected) << c.angle;
    }
    // The source's top-left pixel ends top-right after a clockwise quarter turn.
    Bitmap copy = source;
    EXPECT_EQ(RotateBitmap(&copy, 90)->pixelRgb(1, 0), A);
}

// A row turned clockwise becomes a column in the same order, while counter-clockwise reverses it;
// a single column behaves the other way round.
TEST(Rotate, SinglePixelRowAndColumn) {
    struct Case {
        const char* what;
        Bitmap source;
        int angle;
        int width, height;
        std::vector<uint32_t> expected;
    } const cases[] = {
        {"1 x 1", Picture24(1, 1, {A}), 90, 1, 1, {A}},
        {"1 x 1", Picture24(1, 1, {A}), 180, 1, 1, {A}},
        {"row, clockwise", Picture24(3, 1, {A, B, C}), 90, 1, 3, {A, B, C}},
        {"row, half", Picture24(3, 1, {A, B, C}), 180, 3, 1, {C, B, A}},
        {"row, counter-clockwise", Picture24(3, 1, {A, B, C}), 270, 1, 3, {C, B, A}},
        {"column, clockwise", Picture24(1, 3, {A, B, C}), 90, 3, 1, {C, B, A}},
        {"column, half", Picture24(1, 3, {A, B, C}), 180, 1, 3, {C, B, A}},
        {"column, counter-clockwise", Picture24(1, 3, {A, B, C}), 270, 3, 1, {A, B, C}},
    };
    for (const Case& c : cases) {
        Bitmap copy = c.source;
        const std::unique_ptr<Bitmap> result = RotateBitmap(&copy, c.angle);
        ASSERT_EQ(result->width(), c.width) << c.what;
        ASSERT_EQ(result->height(), c.height) << c.what;
        EXPECT_EQ(Colours(*result), c.expected) << c.what;
    }
}

// Angles are reduced modulo 360. 450 and 3690 give 90, and -90 and -450 give 270. 0, 360, -360 and
// 720 reduce to 0 and are refused like 45. INT_MAX leaves 127 and INT_MIN leaves -128, so both are
// refused.
TEST(Rotate, AngleIsReducedToOneTurnAndOnlyQuarterAndHalfTurnsAreAccepted) {
    struct Case {
        int angle;
        int turn;  // 90, 180, 270, or 0 for refused
    } const cases[] = {
        // -2147483610 is -90 less a multiple of 360, near INT_MIN: reduced without overflow.
        {90, 90},           {180, 180},   {270, 270}, {-90, 270},  {-270, 90},
        {-180, 180},        {450, 90},    {540, 180}, {-450, 270}, {3690, 90},
        {-2147483610, 270}, {0, 0},       {45, 0},    {360, 0},    {-360, 0},
        {720, 0},           {1, 0},       {-1, 0},    {89, 0},     {-45, 0},
        {INT_MIN, 0},       {INT_MAX, 0},
    };
    const Bitmap source = Picture24(3, 2, {A, B, C, D, E, F});
    for (const Case& c : cases) {
        Bitmap copy = source;
        // A turn of 0 marks a refused angle; only the message is checked.
        if (c.turn == 0) {
            EXPECT_EQ(RaisedMessage([&] { RotateBitmap(&copy, c.angle); }),
                      "対応していない加工内容です")
                << c.angle;
            continue;
        }
        const Turn turn = c.turn == 90    ? Turn::Clockwise
                          : c.turn == 180 ? Turn::Half
                                          : Turn::CounterClockwise;
        // An accepted angle must give exactly the reference turn of the same source, format and
        // padding included.
        EXPECT_TRUE(SameBytes(*RotateBitmap(&copy, c.angle), ReferenceTurn(source, turn)))
            << c.angle;
    }
}

// The source rows carry random padding and the reference is zero-padded, so a match requires the
// result's padding to be written clean.
TEST(Rotate, EveryFormatTurnsExactlyKeepingFormatPaletteAndCleanPadding) {
    // Sizes around byte, vector and 64-pixel tile edges, with random padding in the source.
    const int sizes[][2] = {{1, 1},   {1, 9},  {9, 1},   {3, 2},    {7, 5},   {8, 8},
                            {13, 17}, {16, 3}, {33, 70}, {70, 129}, {130, 65}};
    for (PixelFormat format : kAllFormats)
        for (const auto& size : sizes)
            for (Turn turn : {Turn::Clockwise, Turn::Half, Turn::CounterClockwise}) {
                const Bitmap source =
                    RandomBitmap(size[0], size[1], format, size[0] * 31 + size[1]);
                Bitmap copy = source;
                const int angle = turn == Turn::Clockwise ? 90 : turn == Turn::Half ? 180 : 270;
                const std::unique_ptr<Bitmap> result = RotateBitmap(&copy, angle);
                // SameBytes compares format, palette and every row byte, padding included.
                EXPECT_TRUE(SameBytes(*result, ReferenceTurn(source, turn)))
                    << "format " << format << ", " << size[0] << " x " << size[1] << ", "
                    << TurnName(turn);
                // The copy passed in must still equal the source, so the turn may not change its
                // input.
                EXPECT_TRUE(SameBytes(copy, source)) << "source changed, format " << format;
            }
}

TEST(Rotate, IndexedImagesKeepTheirOwnPalette) {
    // Short palettes, not the default ones: a result with a fresh palette would show other colours.
    struct Case {
        PixelFormat format;
        std::vector<RgbQuad> palette;
    } const cases[] = {
        {pf1bit, {{10, 20, 30, 0}, {200, 100, 50, 0}}},
        {pf4bit, {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}}},
        {pf8bit, {{9, 9, 9, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}}},
        {pf8bit, {}},
    };
    for (const Case& c : cases) {
        Bitmap source(5, 3, c.format);
        source.setPalette(c.palette);
        // An empty palette still gets pixel values 0 and 1, so the picture is not uniform, and the
        // result must then keep the empty palette.
        const uint32_t count = c.palette.empty() ? 2 : static_cast<uint32_t>(c.palette.size());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) source.setPixel(x, y, (x + y) % count);
        for (int angle : {90, 180, 270}) {
            Bitmap copy = source;
            const std::unique_ptr<Bitmap> result = RotateBitmap(&copy, angle);
            EXPECT_EQ(result->format(), c.format) << angle;
            EXPECT_EQ(result->palette(), c.palette) << "format " << c.format << ", " << angle;
        }
        Bitmap copy = source;
        // The 5 x 3 source turns clockwise into 3 x 5: source (0, 0) goes to (3 - 1 - 0, 0) = (2,
        // 0), and source (4, 2) goes to (0, 4).
        EXPECT_EQ(RotateBitmap(&copy, 90)->pixel(2, 0), source.pixel(0, 0));
        EXPECT_EQ(RotateBitmap(&copy, 90)->pixel(0, 4), source.pixel(4, 2));
    }
}

}  // namespace

// The one-pass turn into a rectangle of any size must match turning and then stretching, across
// tile edges, strong stretches and squeezes, every format (indexed and half turns take the
// two-step way) and the bytes past each row's end.
TEST(Rotate, FittedTurnMatchesTurningThenStretching) {
    // Squeezes such as 200 x 150 into 64 x 129 and strong stretches such as 5 x 3 into 257 x 131,
    // alongside targets the same size as the source.
    const int cases[][4] = {
        // source w, h, target w, h
        {130, 70, 130, 70}, {70, 130, 70, 130}, {41, 23, 41, 23}, {300, 7, 300, 7},
        {7, 300, 7, 300},   {200, 150, 64, 129}, {5, 3, 257, 131}, {1, 1, 3, 2},
    };
    for (PixelFormat format : kAllFormats)
        for (const auto& c : cases)
            for (int angle : {90, 180, 270}) {
                const Bitmap source = RandomBitmap(c[0], c[1], format, c[0] * 7 + c[1]);
                // The target starts as random noise, padding included, so the fitted turn must
                // leave its padding bytes as StretchCopyRect leaves them in the expected copy.
                const Bitmap before = RandomBitmap(c[2], c[3], format, c[2] + c[3] * 13);
                Bitmap copy = source;
                const std::unique_ptr<Bitmap> turned = RotateBitmap(&copy, angle);
                Bitmap expected = before;
                StretchCopyRect(expected, Rect{0, 0, c[2], c[3]}, *turned,
                                Rect{0, 0, turned->width(), turned->height()});
                Bitmap got = before;
                // The const source is passed straight in, and the result must match the two-step
                // RotateBitmap and StretchCopyRect result over the whole target.
                RotateFittedInto(&source, angle, got);
                EXPECT_TRUE(SameBytes(got, expected))
                    << "format " << format << ", " << c[0] << " x " << c[1] << " into " << c[2]
                    << " x " << c[3] << ", angle " << angle;
            }
}
