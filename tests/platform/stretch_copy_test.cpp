/*
 * Checks StretchCopyRect, which copies a source rectangle of one Bitmap into a target rectangle of
 * another, by building small bitmaps from colour grids, copying, and reading the result back as a
 * grid. Rectangles are Left, Top, Right, Bottom with exclusive right and bottom edges. The
 * expected grids show nearest-neighbour sampling in which target offset k takes source offset k *
 * sourceExtent / targetExtent, clipping to both bitmaps, mirroring for reversed rectangles, and
 * colour conversion between direct and palette formats.
 */
#include "platform/stretch_copy.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using Grid = std::vector<std::vector<uint32_t>>;

// Colours as 0x00RRGGBB, row by row.
Bitmap FromGrid(const Grid& g, PixelFormat f = pf24bit) {
    // Width comes from the first row, so the grid must not be empty and every row must be as long
    // as the first.
    Bitmap b(static_cast<int>(g[0].size()), static_cast<int>(g.size()), f);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) b.setPixelRgb(x, y, g[y][x]);
    return b;
}

// Each pixel reads back as 0x00RRGGBB, so the expected grids can be written in colours whatever
// the bitmap's format.
Grid ToGrid(const Bitmap& b) {
    Grid g(b.height(), std::vector<uint32_t>(b.width()));
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) g[y][x] = b.pixelRgb(x, y);
    return g;
}

Grid Filled(int w, int h, uint32_t v) { return Grid(h, std::vector<uint32_t>(w, v)); }

// Reads the raw stored values instead, which are indices in the palette formats and packed words
// in the 15- and 16-bit ones.
Grid Indices(const Bitmap& b) {
    Grid g(b.height(), std::vector<uint32_t>(b.width()));
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) g[y][x] = b.pixel(x, y);
    return g;
}

constexpr uint32_t M = 0x999999;  // marks target pixels that must stay untouched

}  // namespace

TEST(StretchCopy, EqualSizeIsAPlainCopyInEveryFormat) {
    const Grid source = {{0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF},
                         {0x0000FF, 0xFF0000, 0xFFFFFF, 0x000000, 0xFFFF00},
                         {0xFF00FF, 0x00FFFF, 0x000000, 0xFFFFFF, 0xFF0000}};
    for (PixelFormat f : {pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        const Bitmap src = FromGrid(source, f);
        Bitmap dst = FromGrid(Filled(6, 4, M), f);
        // Read back rather than taken as M, since a format may not hold 0x999999 exactly and
        // untouched pixels keep whatever it stored.
        const uint32_t m = dst.pixelRgb(0, 0);
        // Target columns 2..4 and rows 1..2 take source columns 1..3 and rows 0..1; both extents
        // are 3 by 2, so pixels map one to one.
        StretchCopyRect(dst, {2, 1, 5, 3}, src, {1, 0, 4, 2});
        const Grid expected = {{m, m, m, m, m, m},
                               {m, m, 0xFFFFFF, 0xFF0000, 0x00FF00, m},
                               {m, m, 0xFF0000, 0xFFFFFF, 0x000000, m},
                               {m, m, m, m, m, m}};
        EXPECT_EQ(ToGrid(dst), expected) << "format " << f;
    }
}

TEST(StretchCopy, NearestNeighbourScaling) {
    const Grid small = {{1, 2, 3}, {4, 5, 6}};
    Bitmap up(6, 4, pf24bit);
    // Doubling: target x takes source x * 3 / 6, so columns 0..5 read 0 0 1 1 2 2 and rows read 0
    // 0 1 1.
    StretchCopyRect(up, {0, 0, 6, 4}, FromGrid(small), {0, 0, 3, 2});
    EXPECT_EQ(
        ToGrid(up),
        (Grid{{1, 1, 2, 2, 3, 3}, {1, 1, 2, 2, 3, 3}, {4, 4, 5, 5, 6, 6}, {4, 4, 5, 5, 6, 6}}));

    Grid large(4, std::vector<uint32_t>(6));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) large[y][x] = 10 * y + x;
    Bitmap down(3, 2, pf24bit);
    // Halving: target x takes x * 6 / 3, which gives columns 0 2 4 and rows 0 2, so values 10 * y
    // + x pick 0, 2, 4 and 20, 22, 24.
    StretchCopyRect(down, {0, 0, 3, 2}, FromGrid(large), {0, 0, 6, 4});
    EXPECT_EQ(ToGrid(down), (Grid{{0, 2, 4}, {20, 22, 24}}));

    // Uneven ratios: 3 -> 5 takes 0 0 1 1 2; 5 -> 3 takes 0 1 3.
    Bitmap wide(5, 1, pf24bit);
    StretchCopyRect(wide, {0, 0, 5, 1}, FromGrid({{7, 8, 9}}), {0, 0, 3, 1});
    EXPECT_EQ(ToGrid(wide), (Grid{{7, 7, 8, 8, 9}}));
    Bitmap narrow(3, 1, pf32bit);
    StretchCopyRect(narrow, {0, 0, 3, 1}, FromGrid({{1, 2, 3, 4, 5}}, pf32bit), {0, 0, 5, 1});
    EXPECT_EQ(ToGrid(narrow), (Grid{{1, 2, 4}}));
}

TEST(StretchCopy, ClipsToBothBitmaps) {
    const Bitmap src = FromGrid({{1, 2, 3, 4}});
    struct Case {
        Rect target, source;
        Grid expected;
    };
    // Each target is four pixels of M, so every M left in an expected row marks a pixel the copy
    // must not write.
    const Case cases[] = {
        // 1:1 with both rectangles hanging over: target x = k - 1 takes source x = k - 2.
        {{-1, 0, 7, 1}, {-2, 0, 6, 1}, {{M, 1, 2, 3}}},
        // Twice as wide, starting left of the target: only the right half lands.
        {{-4, 0, 4, 1}, {0, 0, 4, 1}, {{3, 3, 4, 4}}},
        // Source rows outside the source are skipped, not read.
        {{0, 0, 4, 1}, {0, 1, 4, 2}, {{M, M, M, M}}},
        {{4, 0, 9, 1}, {0, 0, 4, 1}, {{M, M, M, M}}},
        {{0, -3, 4, 0}, {0, 0, 4, 1}, {{M, M, M, M}}},
        // Extents near 2^32: target x = k - 2^31 takes k * 4 / (2^32 - 1) = 2.
        {{INT32_MIN, 0, INT32_MAX, 1}, {0, 0, 4, 1}, {{3, 3, 3, 3}}},
        {{0, 0, 4, 1}, {INT32_MIN, 0, INT32_MAX, 1}, {{M, M, M, M}}},
        // Empty rectangles copy nothing.
        {{0, 0, 0, 1}, {0, 0, 4, 1}, {{M, M, M, M}}},
        {{0, 0, 4, 1}, {2, 0, 2, 1}, {{M, M, M, M}}},
    };
    for (const Case& c : cases) {
        Bitmap dst = FromGrid(Filled(4, 1, M));
        StretchCopyRect(dst, c.target, src, c.source);
        EXPECT_EQ(ToGrid(dst), c.expected) << c.target.Left << ".." << c.target.Right << " from "
                                           << c.source.Left << ".." << c.source.Right;
    }
    Bitmap tall = FromGrid(Filled(1, 3, M));
    StretchCopyRect(tall, {0, -1, 1, 5}, FromGrid({{1}, {2}, {3}}), {0, 0, 1, 3});
    EXPECT_EQ(ToGrid(tall), (Grid{{1}, {2}, {2}}));  // rows -1..4 take 0 0 1 1 2 2

    // Copying into a default-constructed empty target must neither write anything nor give it a
    // size.
    Bitmap empty;
    StretchCopyRect(empty, {0, 0, 4, 1}, src, {0, 0, 4, 1});
    EXPECT_TRUE(empty.empty());
}

TEST(StretchCopy, ReversedRectanglesMirror) {
    const Bitmap row = FromGrid({{1, 2, 3, 4}});
    Bitmap dst(4, 1, pf24bit);
    // A reversed source (Left 4, Right 0) reads its columns from 3 down to 0, so the row comes out
    // backwards.
    StretchCopyRect(dst, {0, 0, 4, 1}, row, {4, 0, 0, 1});
    EXPECT_EQ(ToGrid(dst), (Grid{{4, 3, 2, 1}}));
    StretchCopyRect(dst, {4, 0, 0, 1}, row, {0, 0, 4, 1});
    EXPECT_EQ(ToGrid(dst), (Grid{{4, 3, 2, 1}}));
    // Reversing both rectangles cancels out and restores the original order.
    StretchCopyRect(dst, {4, 0, 0, 1}, row, {4, 0, 0, 1});
    EXPECT_EQ(ToGrid(dst), (Grid{{1, 2, 3, 4}}));
    // Mirrored and doubled; the walk starts at the reversed rectangle's Left - 1.
    Bitmap wide(8, 1, pf24bit);
    // Target columns 7 down to 0 take source k * 4 / 8 for k = 0..7, so column 7 gets source 0
    // (value 1) and column 0 gets source 3 (value 4).
    StretchCopyRect(wide, {8, 0, 0, 1}, row, {0, 0, 4, 1});
    EXPECT_EQ(ToGrid(wide), (Grid{{4, 4, 3, 3, 2, 2, 1, 1}}));

    Bitmap column(1, 3, pf8bit);
    // The vertical axis reversed in an 8-bit target: rows 2, 1, 0 take source rows 0, 1, 2.
    StretchCopyRect(column, {0, 3, 1, 0}, FromGrid({{0xFF0000}, {0x00FF00}, {0x0000FF}}),
                    {0, 0, 1, 3});
    EXPECT_EQ(ToGrid(column), (Grid{{0x0000FF}, {0x00FF00}, {0xFF0000}}));
}

TEST(StretchCopy, IndexedTargetsTakeTheNearestPaletteEntry) {
    // RgbQuad lists blue, green, red and a fourth byte, as the 0x102030 expected from {0x30, 0x20,
    // 0x10} below shows; the entries are therefore black, red, green and blue.
    const std::vector<RgbQuad> palette = {
        {0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
    const Bitmap src = FromGrid({{0xF01010, 0x10E010, 0x2020D0, 0x202020, 0xC00000}});
    for (PixelFormat f : {pf1bit, pf4bit, pf8bit}) {
        Bitmap dst(12, 1, f);
        // The 1-bit target keeps its default palette, under which all five source colours come out
        // as index 0.
        if (f != pf1bit) dst.setPalette(palette);
        // Across a byte boundary for the packed formats.
        StretchCopyRect(dst, {6, 0, 11, 1}, src, {0, 0, 5, 1});
        // At x 6..10 the reddish 0xF01010 and 0xC00000 go to red 1, the greenish colour to 2, the
        // bluish one to 3 and dark grey to black 0.
        const Grid expected = f == pf1bit ? Grid{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}
                                          : Grid{{0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 1, 0}};
        EXPECT_EQ(Indices(dst), expected) << f;
    }
    Bitmap mono(3, 1, pf1bit);
    StretchCopyRect(mono, {0, 0, 3, 1}, FromGrid({{0xC8C8C8, 0x646464, 0xFFFFFF}}), {0, 0, 3, 1});
    EXPECT_EQ(Indices(mono), (Grid{{1, 0, 1}}));

    // Indexed to indexed: same colour keeps the index (even a duplicate), others are matched.
    Bitmap from(4, 1, pf4bit);
    // Entries 0 and 2 are both black; pixel 9 lies past the three entries and counts as black.
    from.setPalette({{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}});
    for (int x = 0; x < 4; ++x) from.setPixel(x, 0, std::vector<uint32_t>{2, 1, 0, 9}[x]);
    Bitmap same(4, 1, pf8bit);
    same.setPalette(from.palette());
    StretchCopyRect(same, {0, 0, 4, 1}, from, {0, 0, 4, 1});
    EXPECT_EQ(Indices(same), (Grid{{2, 1, 0, 0}}));
    Bitmap swapped(4, 1, pf1bit);
    swapped.setPalette({{255, 255, 255, 0}, {0, 0, 0, 0}});
    StretchCopyRect(swapped, {0, 0, 4, 1}, from, {0, 0, 4, 1});
    // With white and black swapped, the black indices 2, 0 and 9 become 1 and the white index 1
    // becomes 0.
    EXPECT_EQ(Indices(swapped), (Grid{{1, 0, 1, 1}}));
}

TEST(StretchCopy, ConvertsBetweenDirectAndIndexedFormats) {
    Bitmap indexed(3, 1, pf8bit);
    indexed.setPalette({{0x30, 0x20, 0x10, 0}, {0xFF, 0xFF, 0xFF, 0}});
    indexed.setPixel(0, 0, 1);
    indexed.setPixel(1, 0, 0);
    indexed.setPixel(2, 0, 77);  // past the palette: black
    for (PixelFormat f : {pf24bit, pf32bit}) {
        Bitmap dst = FromGrid(Filled(3, 1, M), f);
        StretchCopyRect(dst, {0, 0, 3, 1}, indexed, {0, 0, 3, 1});
        EXPECT_EQ(ToGrid(dst), (Grid{{0xFFFFFF, 0x102030, 0}})) << f;
    }
    Bitmap words(2, 1, pf16bit);
    words.setPixel(0, 0, 0xF800);
    words.setPixel(1, 0, 0x0020);
    Bitmap bgr(4, 1, pf24bit);
    // Each 16-bit pixel is doubled; the full 5-bit red 31 reads back as 0xFF rather than 0xF8, and
    // the 6-bit green 1 reads back as 0x04.
    StretchCopyRect(bgr, {0, 0, 4, 1}, words, {0, 0, 2, 1});
    EXPECT_EQ(ToGrid(bgr), (Grid{{0xFF0000, 0xFF0000, 0x000400, 0x000400}}));
    Bitmap fifteen(2, 1, pf15bit);
    // Columns 1..2 of bgr hold 0xFF0000 and 0x000400: red becomes the 15-bit word 0x7C00, and
    // green 4 leaves nothing in 5 bits, giving 0.
    StretchCopyRect(fifteen, {0, 0, 2, 1}, bgr, {1, 0, 3, 1});
    EXPECT_EQ(fifteen.pixel(0, 0), 0x7C00u);
    EXPECT_EQ(fifteen.pixel(1, 0), 0x0000u);
}

TEST(StretchCopy, OverlappingCopyWithinOneBitmap) {
    Bitmap b = FromGrid({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}});
    // Source and target overlap by four columns; the expected rows match a copy from the unchanged
    // source, whereas an in-place left-to-right walk would spread 1 and 6 along each row.
    StretchCopyRect(b, {1, 0, 5, 2}, b, {0, 0, 4, 2});
    EXPECT_EQ(ToGrid(b), (Grid{{1, 1, 2, 3, 4}, {6, 6, 7, 8, 9}}));
    StretchCopyRect(b, {0, 1, 5, 2}, b, {0, 0, 5, 1});
    EXPECT_EQ(ToGrid(b), (Grid{{1, 1, 2, 3, 4}, {1, 1, 2, 3, 4}}));
}
