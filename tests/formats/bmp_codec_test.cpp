/*
 * Tests the BMP reader and writer. Writing is checked by round trips at every depth and by exact
 * header and row bytes. Reading is checked on hand-built files covering top-down rows, palette
 * sizing, header sizes, bit-field masks, RLE8 and RLE4 streams, and damaged inputs that must raise
 * EInvalidGraphic. Decode and ExpectInvalid feed the same bytes to both the in-memory and the file
 * reader, so every case checks both paths. The last tests cover large files, open and create
 * errors, and replacing an existing file only once the write is complete.
 */
#include "formats/bmp_codec.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "../platform/bmp_builder.h"
#include "platform/graphic_error.h"
#include "../temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Message every EInvalidGraphic must carry; ExpectInvalid compares it only on the in-memory read,
// while the file read is checked by type alone.
const char kInvalidText[] = "ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です";

// A file that cannot be opened yields an empty vector, since the stream iterator then starts at
// end.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Same size, format, palette and raw pixels; padding zero.
void ExpectSameBitmap(const Bitmap& a, const Bitmap& b) {
    // Pixels are compared as raw values, so at 32 bpp the fourth byte counts too; the first
    // differing pixel stops the check and reports its coordinates.
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    ASSERT_EQ(a.format(), b.format());
    EXPECT_EQ(a.palette(), b.palette());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << "at " << x << "," << y;
}

void ExpectPaddingZero(const Bitmap& b) {
    // For a partly used last byte, the unused bits are its low ones, selected by 0xFF >> (bits %
    // 8). Width 3 at 4 bpp gives 12 bits, so row[1] & 0x0F must be 0; width 3 at 1 bpp checks
    // row[0] & 0x1F. Every whole byte from (bits + 7) / 8 up to the stride must also be 0.
    const size_t bits = static_cast<size_t>(b.width()) * b.bitsPerPixel();
    for (int y = 0; y < b.height(); ++y) {
        const uint8_t* row = b.scanLine(y);
        if (bits % 8) {
            ASSERT_EQ(row[bits / 8] & (0xFF >> (bits % 8)), 0) << "row " << y;
        }
        for (size_t i = (bits + 7) / 8; i < b.stride(); ++i) ASSERT_EQ(row[i], 0) << "row " << y;
    }
}

// Decodes from memory and through a file; both must agree.
Bitmap Decode(const std::vector<uint8_t>& bytes) {
    // The memory result is returned only after the file result has been checked against it; the
    // temporary directory lives only for this call.
    Bitmap fromMemory = ReadBmp(bytes.data(), bytes.size());
    TempDir dir;
    WriteAll(dir.file("in.bmp"), bytes);
    Bitmap fromFile = ReadBmpFile(dir.file("in.bmp"));
    ExpectSameBitmap(fromMemory, fromFile);
    return fromMemory;
}

// Any other exception type escapes and fails the test; a read that returns normally adds a
// failure, but the file check still runs.
void ExpectInvalid(const std::vector<uint8_t>& bytes, const std::string& what) {
    try {
        ReadBmp(bytes.data(), bytes.size());
        ADD_FAILURE() << what << ": read from memory did not throw";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), kInvalidText) << what;
    }
    TempDir dir;
    WriteAll(dir.file("bad.bmp"), bytes);
    EXPECT_THROW(ReadBmpFile(dir.file("bad.bmp")), EInvalidGraphic) << what << " (file)";
}

// Narrowed to bytes, so this only makes sense for indexed formats.
std::vector<uint8_t> Indices(const Bitmap& b, int y) {
    std::vector<uint8_t> out;
    for (int x = 0; x < b.width(); ++x) out.push_back(static_cast<uint8_t>(b.pixel(x, y)));
    return out;
}

// Each pixel gets a full 32-bit random value and each palette entry a random colour with fourth
// byte 0; one generator passed through all calls keeps the sequence repeatable.
Bitmap RandomBitmap(int w, int h, PixelFormat f, size_t paletteSize, std::mt19937& rng) {
    Bitmap b(w, h, f);
    if (IsIndexed(f)) {
        std::vector<RgbQuad> pal(paletteSize);
        for (auto& q : pal) q = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
        b.setPalette(pal);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, rng());
    return b;
}

}  // namespace

TEST(BmpWrite, EveryDepthReadsBackExactly) {
    struct Case {
        PixelFormat format;
        size_t paletteSize;
        uint16_t bpp;
        uint32_t compression;
    };
    // Palette sizes below 2^bpp (1 of 2, 5 of 16, 200 of 256) check that the writer keeps the
    // table short; pf15bit is written as plain 16 bpp and pf16bit with bit fields.
    const Case cases[] = {{pf1bit, 2, 1, 0},   {pf1bit, 1, 1, 0},   {pf4bit, 16, 4, 0},
                          {pf4bit, 5, 4, 0},   {pf8bit, 256, 8, 0}, {pf8bit, 200, 8, 0},
                          {pf15bit, 0, 16, 0}, {pf16bit, 0, 16, 3}, {pf24bit, 0, 24, 0},
                          {pf32bit, 0, 32, 0}};
    std::mt19937 rng(1);
    for (const Case& c : cases) {
        for (int w : {1, 3, 5, 7, 33}) {
            for (int h : {1, 2, 3}) {
                SCOPED_TRACE(testing::Message() << "format " << c.format << " palette "
                                                << c.paletteSize << " " << w << "x" << h);
                const Bitmap original = RandomBitmap(w, h, c.format, c.paletteSize, rng);
                const std::vector<uint8_t> file = WriteBmp(original);
                // Expected size is 54 header bytes, 4 per palette entry, 12 for three masks under
                // compression 3, and stride bytes per row. For pf8bit with 200 colours, 3 rows
                // high, that is 54 + 800 + 3 * stride. Bytes 28 and 30 are the low bytes of the
                // depth and compression fields.
                const size_t tables = 4 * c.paletteSize + (c.compression == 3 ? 12 : 0);
                ASSERT_EQ(file.size(), 54 + tables + original.stride() * h);
                EXPECT_EQ(file[28], c.bpp);
                EXPECT_EQ(file[30], c.compression);
                const Bitmap back = ReadBmp(file.data(), file.size());
                ExpectSameBitmap(original, back);
                ExpectPaddingZero(back);
            }
        }
    }
}

TEST(BmpWrite, LayoutIsFileHeaderInfoHeaderThenBottomUpRows) {
    Bitmap b(3, 2, pf24bit);
    b.setPixelRgb(0, 0, 0x010203);
    b.setPixelRgb(2, 0, 0x040506);
    b.setPixelRgb(1, 1, 0xA0B0C0);
    // 78 bytes in all: 14 of file header, 40 of info header, and two rows of 9 pixel bytes padded
    // to 12. Pixels are stored blue, green, red, so 0x010203 becomes 3, 2, 1. The bottom row (y =
    // 1) comes first, with 0xA0B0C0 at its second pixel. The image size field holds 24, both rows
    // together.
    const std::vector<uint8_t> expected = {
        'B', 'M', 78, 0,    0,    0,    0, 0, 0, 0, 54, 0, 0, 0,  // file header
        40,  0,   0,  0,    3,    0,    0, 0, 2, 0, 0,  0, 1, 0,
        24,  0,  // size, w, h, planes, bpp
        0,   0,   0,  0,    24,   0,    0, 0, 0, 0, 0,  0, 0, 0,
        0,   0,                                             // BI_RGB, image size, density
        0,   0,   0,  0,    0,    0,    0, 0,               // colours used, important
        0,   0,   0,  0xC0, 0xB0, 0xA0, 0, 0, 0, 0, 0,  0,  // bottom row first, padded
        3,   2,   1,  0,    0,    0,    6, 5, 4, 0, 0,  0};
    EXPECT_EQ(WriteBmp(b), expected);

    Bitmap p(2, 1, pf16bit);
    p.setPixel(1, 0, 0xF81F);
    const std::vector<uint8_t> file = WriteBmp(p);
    // A 16-bit bitmap is written with bit fields: three little-endian 4-byte masks after the
    // header, then one 4-byte row in which 0xF81F appears as 1F F8.
    ASSERT_EQ(file.size(), 54u + 12 + 4);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()),
              (std::vector<uint8_t>{0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0,  // masks
                                    0, 0, 0x1F, 0xF8}));

    Bitmap q(2, 1, pf4bit);
    // The fourth palette byte is set to 9 but written as 0, and the count field at offset 46 holds
    // the two entries given.
    q.setPalette({{1, 2, 3, 9}, {4, 5, 6, 9}});
    const std::vector<uint8_t> indexed = WriteBmp(q);
    EXPECT_EQ(indexed[46], 2);  // colours used
    EXPECT_EQ(std::vector<uint8_t>(indexed.begin() + 54, indexed.begin() + 62),
              (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));

    EXPECT_THROW(WriteBmp(Bitmap()), EInvalidGraphic);
}

TEST(BmpRead, TopDownRowsAndPlainDepths) {
    BmpFields s;
    s.width = 3;
    // A negative height means rows are stored top down, so the first file row is y = 0; the
    // positive height below flips this.
    s.height = -2;
    s.bpp = 8;
    s.palette = GreyPalette(4);
    s.pixels = PaddedRows({{0, 1, 2}, {3, 2, 1}});
    Bitmap b = Decode(MakeBmp(s));
    EXPECT_EQ(b.format(), pf8bit);
    EXPECT_EQ(Indices(b, 0), (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(Indices(b, 1), (std::vector<uint8_t>{3, 2, 1}));
    ASSERT_EQ(b.palette().size(), 4u);
    EXPECT_EQ(b.pixelRgb(2, 1), 0x555555u);

    s.height = 2;
    b = Decode(MakeBmp(s));
    EXPECT_EQ(Indices(b, 0), (std::vector<uint8_t>{3, 2, 1}));

    // 16 bpp without masks is 5-5-5; 32 bpp without masks keeps its fourth byte.
    BmpFields w;
    w.width = 2;
    w.bpp = 16;
    w.pixels = {0x1F, 0x7C, 0xE0, 0x83};
    // 0x7C1F has red and blue all ones and green zero, giving 0xFF00FF; 0x83E0 has only green set,
    // and its top bit is ignored.
    b = Decode(MakeBmp(w));
    EXPECT_EQ(b.format(), pf15bit);
    EXPECT_EQ(b.pixelRgb(0, 0), 0xFF00FFu);
    EXPECT_EQ(b.pixelRgb(1, 0), 0x00FF00u);
    w.bpp = 32;
    w.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    b = Decode(MakeBmp(w));
    EXPECT_EQ(b.format(), pf32bit);
    // The raw value keeps the fourth byte 08, while the colour drops it.
    EXPECT_EQ(b.pixel(1, 0), 0x08070605u);
    EXPECT_EQ(b.pixelRgb(1, 0), 0x070605u);
}

TEST(BmpRead, RowPaddingFromTheFileIsCleared) {
    for (uint16_t bpp : {1, 4, 8, 24}) {
        BmpFields s;
        s.width = 3;
        s.height = 2;
        s.bpp = bpp;
        if (bpp <= 8) s.palette = GreyPalette(1 << bpp);
        // Every byte is 0xFF, padding included. At 1 bpp a row is 4 bytes of which only 3 bits are
        // pixels, so the reader must clear the rest.
        s.pixels.assign(2 * ((3 * bpp + 31) / 32 * 4), 0xFF);
        const Bitmap b = Decode(MakeBmp(s));
        ExpectPaddingZero(b);
        EXPECT_EQ(b.pixelRgb(2, 1), 0xFFFFFFu) << bpp;
    }
}

TEST(BmpRead, PaletteSizeFollowsColoursUsedAndPixelOffset) {
    BmpFields s;
    s.width = 4;
    s.bpp = 8;
    s.pixels = {0, 2, 3, 200};
    // Stated count: indices past it show black.
    s.palette = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
    s.colorsUsed = 3;
    Bitmap b = Decode(MakeBmp(s));
    EXPECT_EQ(b.palette().size(), 3u);
    // Index 2 is {70, 80, 90}; entries are stored blue, green, red, so the colour reads 0x5A5046.
    EXPECT_EQ(b.pixelRgb(1, 0), 0x5A5046u);
    EXPECT_EQ(b.pixelRgb(2, 0), 0u);
    EXPECT_EQ(b.pixelRgb(3, 0), 0u);
    // No count: the full table is implied and cut where the pixels start.
    s.colorsUsed = 0;
    b = Decode(MakeBmp(s));
    EXPECT_EQ(b.palette().size(), 3u);
    // Unused bytes between palette and pixels.
    s.colorsUsed = 3;
    // Ten unused bytes follow the table, and both the palette count and the pixels must still come
    // out right.
    s.gap = 10;
    b = Decode(MakeBmp(s));
    EXPECT_EQ(b.palette().size(), 3u);
    EXPECT_EQ(Indices(b, 0), (std::vector<uint8_t>{0, 2, 3, 200}));
    // A count above 2^bpp is cut to 2^bpp.
    BmpFields one;
    one.width = 8;
    one.bpp = 1;
    one.palette = GreyPalette(4);
    one.colorsUsed = 4;
    one.pixels = {0xA5, 0, 0, 0};
    b = Decode(MakeBmp(one));
    EXPECT_EQ(b.palette().size(), 2u);
    // 0xA5 is 10100101, read from the high bit; two of the four stored entries are dropped.
    EXPECT_EQ(Indices(b, 0), (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1}));
}

TEST(BmpRead, HeaderVariants) {
    // The same 8 bpp picture behind every header size the reader accepts.
    for (uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        BmpFields s;
        s.headerSize = size;
        s.width = 3;
        s.height = 2;
        s.bpp = 8;
        s.palette = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
        // The 12-byte header has no colours-used field, so only the larger headers state the
        // count.
        s.colorsUsed = size == 12 ? 0 : 3;
        s.pixels = PaddedRows({{2, 1, 0}, {0, 1, 2}});
        // Rows are bottom-up, so the file's first row {2, 1, 0} is y = 1. Entry 0 is stored as
        // blue 0, green 0, red 255, so index 0 reads 0xFF0000.
        const Bitmap b = Decode(MakeBmp(s));
        SCOPED_TRACE(size);
        ASSERT_EQ(b.format(), pf8bit);
        EXPECT_EQ(b.palette().size(), 3u);
        EXPECT_EQ(b.pixelRgb(0, 0), 0xFF0000u);
        EXPECT_EQ(b.pixelRgb(2, 0), 0x0000FFu);
        EXPECT_EQ(b.pixelRgb(0, 1), 0x0000FFu);
    }
    // Headers of 52 bytes and more carry the masks themselves; swapped masks prove they are read.
    for (uint32_t size : {52u, 56u, 108u, 124u}) {
        BmpFields s;
        s.headerSize = size;
        s.width = 1;
        s.bpp = 32;
        s.compression = 3;
        s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
        s.pixels = {0x11, 0x22, 0x33, 0x00};
        const Bitmap b = Decode(MakeBmp(s));
        // Bytes 11 22 33 00 form 0x00332211. With red taken from the low byte this gives 0x112233,
        // while the usual layout would give 0x332211.
        EXPECT_EQ(b.pixelRgb(0, 0), 0x112233u) << size;
    }
}

TEST(BmpRead, BitfieldsKeepStandardLayoutsAndScaleOthersExactly) {
    struct Case {
        uint16_t bpp;
        uint32_t compression;
        std::vector<uint32_t> masks;
        std::vector<uint8_t> pixel;
        PixelFormat format;
        uint32_t rgb;
    };
    // Standard 5-6-5, 5-5-5 and 8-8-8 layouts keep their own formats; any other mask set becomes
    // pf24bit, with each channel scaled to 0..255. In the first case 0x0821 has red, green and
    // blue all 1, shown as 0x08, 0x04, 0x08. In the 10-bit case 0x200 * 255 / 1023 is about 127.6
    // and reads 128. Under compression 6 a fourth mask is given: the standard layout with it stays
    // pf32bit, and a swapped one becomes pf24bit.
    const std::vector<Case> cases = {
        {16, 3, {0xF800, 0x07E0, 0x001F}, {0x21, 0x08}, pf16bit, 0x080408},
        {16, 3, {0x7C00, 0x03E0, 0x001F}, {0x21, 0x04}, pf15bit, 0x080808},
        // 4-4-4: 15 -> 255, 8 -> 136.
        {16, 3, {0x0F00, 0x00F0, 0x000F}, {0x80, 0x0F}, pf24bit, 0xFF8800},
        // A channel without bits reads as zero.
        {16, 3, {0xFF00, 0x00FF, 0x0000}, {0x80, 0x40}, pf24bit, 0x408000},
        {32, 3, {0xFF0000, 0xFF00, 0xFF}, {0x33, 0x22, 0x11, 0x00}, pf32bit, 0x112233},
        {32, 3, {0xFF, 0xFF00, 0xFF0000}, {0x33, 0x22, 0x11, 0x00}, pf24bit, 0x332211},
        // 10-10-10: 0x3FF -> 255, 0x200 -> 128, 1 -> 0.
        {32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF}, {0x01, 0x00, 0xF8, 0x3F}, pf24bit, 0xFF8000},
        {32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0x33, 0x22, 0x11, 0x80}, pf32bit, 0x112233},
        {32, 6, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}, {0x80, 0x33, 0x22, 0x11}, pf24bit, 0x332211},
    };
    for (const Case& c : cases) {
        BmpFields s;
        s.width = 1;
        s.bpp = c.bpp;
        s.compression = c.compression;
        s.masks = c.masks;
        s.pixels = c.pixel;
        // Rows are padded to 4 bytes, so single-pixel 16-bit rows need two zero bytes.
        s.pixels.resize(4, 0);
        const Bitmap b = Decode(MakeBmp(s));
        EXPECT_EQ(b.format(), c.format) << std::hex << c.masks[0];
        EXPECT_EQ(b.pixelRgb(0, 0), c.rgb) << std::hex << c.masks[0];
    }
}

TEST(BmpRead, Rle8DeltasEarlyEndsAndClippedRuns) {
    BmpFields s;
    s.width = 5;
    s.height = 3;
    s.bpp = 8;
    s.compression = 1;
    s.palette = GreyPalette(8);
    // RLE8 pairs work as follows: a count with an index makes a run; 0, 0 ends a line; 0, 1 ends
    // the bitmap; 0, 2, dx, dy moves; and 0, n with n of 3 or more copies n indexes, padded to
    // even length. Rows run bottom first, so the first group fills y = 2. The absolute 2 3 4
    // starts at x = 3, so 4 falls past the edge and is dropped.
    s.pixels = {
        3, 1, 0, 3, 2, 3, 4, 0, 0, 0,  // bottom: run of 1s, absolute 2 3 4 cut at the edge
        0, 2, 2, 0, 2, 5, 0, 0,        // middle: skip two, run of 5s
        7, 6, 0, 1,                    // top: run of 7 cut to 5, end of bitmap
    };
    Bitmap b = Decode(MakeBmp(s));
    EXPECT_EQ(b.format(), pf8bit);
    EXPECT_EQ(Indices(b, 0), (std::vector<uint8_t>{6, 6, 6, 6, 6}));
    EXPECT_EQ(Indices(b, 1), (std::vector<uint8_t>{0, 0, 5, 5, 0}));
    EXPECT_EQ(Indices(b, 2), (std::vector<uint8_t>{1, 1, 1, 2, 3}));

    // End of bitmap after the first row, and a delta that moves up a row: the rest stays 0.
    s.pixels = {2, 7, 0, 2, 1, 1, 1, 4, 0, 1};
    // Two 7s, then a delta of 1 right and 1 row up to x = 3 of y = 1, one 4, then the end.
    b = Decode(MakeBmp(s));
    EXPECT_EQ(Indices(b, 2), (std::vector<uint8_t>{7, 7, 0, 0, 0}));
    EXPECT_EQ(Indices(b, 1), (std::vector<uint8_t>{0, 0, 0, 4, 0}));
    EXPECT_EQ(Indices(b, 0), (std::vector<uint8_t>{0, 0, 0, 0, 0}));

    // Rows all done without an end-of-bitmap mark.
    s.pixels = {5, 1, 0, 0, 5, 2, 0, 0, 5, 3, 0, 0};
    // Each line ends with 0, 0, and the stream simply stops after the third.
    b = Decode(MakeBmp(s));
    EXPECT_EQ(Indices(b, 0), (std::vector<uint8_t>{3, 3, 3, 3, 3}));
}

TEST(BmpRead, Rle4NibblesDeltasAndClipping) {
    BmpFields s;
    s.width = 5;
    s.height = 2;
    s.bpp = 4;
    s.compression = 2;
    s.palette = GreyPalette(16);
    // In RLE4 a run alternates the two nibbles of its value byte, and absolute data packs two
    // indexes per byte. The top run starts at x = 3, so 6 7 6 7 keeps only 6 7.
    s.pixels = {
        5, 0x12, 0,    0,              // bottom: 1 2 1 2 1
        0, 3,    0x34, 0x50, 4, 0x67,  // top: absolute 3 4 5, then a run of 6 7 6 7 cut to 6 7
        0, 1,
    };
    Bitmap b = Decode(MakeBmp(s));
    EXPECT_EQ(b.format(), pf4bit);
    EXPECT_EQ(Indices(b, 0), (std::vector<uint8_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(Indices(b, 1), (std::vector<uint8_t>{1, 2, 1, 2, 1}));

    // Delta to the right edge, then an odd absolute run with its padding.
    s.pixels = {0, 2, 4, 0, 0, 0, 0, 5, 0xAB, 0xCD, 0xE0, 0, 0, 1};
    // Five nibbles A to E fill three bytes, and the absolute data is padded to four; the delta
    // leaves the bottom row untouched before its end of line.
    b = Decode(MakeBmp(s));
    EXPECT_EQ(Indices(b, 1), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Indices(b, 0), (std::vector<uint8_t>{10, 11, 12, 13, 14}));
}

TEST(BmpRead, DamagedFilesThrowInvalidGraphic) {
    BmpFields good;
    good.width = 3;
    good.height = 2;
    good.bpp = 24;
    good.pixels = PaddedRows({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}});
    // The unaltered files must decode, so each case below fails only through its own change.
    ASSERT_NO_THROW(Decode(MakeBmp(good)));

    BmpFields rle;
    rle.width = 4;
    rle.height = 2;
    rle.bpp = 8;
    rle.compression = 1;
    rle.palette = GreyPalette(4);
    rle.pixels = {4, 1, 0, 0, 4, 2, 0, 1};
    ASSERT_NO_THROW(Decode(MakeBmp(rle)));

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, BmpFields s) { cases.push_back({what, MakeBmp(s)}); };
    // Takes the fields by value, so every case starts from an unaltered copy.
    auto with = [](BmpFields s, auto change) {
        change(s);
        return s;
    };
    std::vector<uint8_t> truncated = MakeBmp(good);
    truncated.pop_back();
    cases.push_back({"last row one byte short", truncated});
    cases.push_back({"empty", {}});
    std::vector<uint8_t> cut = MakeBmp(good);
    cut.resize(14);
    cases.push_back({"file header only", cut});
    cut = MakeBmp(good);
    cut.resize(40);
    cases.push_back({"info header cut short", cut});
    std::vector<uint8_t> notBm = MakeBmp(good);
    notBm[0] = 'X';
    cases.push_back({"no BM mark", notBm});
    add("absurd size", with(good, [](BmpFields& s) {
            s.width = 100000;
            s.height = 100000;
        }));
    add("one pixel over the limit", with(good, [](BmpFields& s) {
            s.width = 16385;
            s.height = 16384;
        }));
    // Within the pixel count and the file whole, but too long a side for any view to show.
    add("a side past the limit", with(good, [](BmpFields& s) {
            s.width = 134217728;
            s.height = 2;
            s.bpp = 1;
            s.palette = GreyPalette(2);
            s.pixels.assign(size_t{134217728} / 8 * 2, 0x55);
        }));
    // Width and height are both near 2^31, one of them negative for top-down rows.
    add("width*height overflows 32 bits", with(good, [](BmpFields& s) {
            s.width = 0x7FFFFFFF;
            s.height = -0x7FFFFFFF;
        }));
    add("zero width", with(good, [](BmpFields& s) { s.width = 0; }));
    add("negative width", with(good, [](BmpFields& s) { s.width = -3; }));
    add("zero height", with(good, [](BmpFields& s) { s.height = 0; }));
    // INT32_MIN cannot be negated in 32 bits.
    add("most negative height", with(good, [](BmpFields& s) { s.height = INT32_MIN; }));
    add("pixel offset past the end", with(good, [](BmpFields& s) { s.pixelOffset = 1000; }));
    // Offset 40 lies inside the 54 bytes of headers.
    add("pixel offset inside the header", with(good, [](BmpFields& s) { s.pixelOffset = 40; }));
    add("two planes", with(good, [](BmpFields& s) { s.planes = 2; }));
    add("2 bpp", with(good, [](BmpFields& s) {
            s.bpp = 2;
            s.palette = GreyPalette(4);
        }));
    add("64 bpp", with(good, [](BmpFields& s) { s.bpp = 64; }));
    add("30000 bpp", with(good, [](BmpFields& s) { s.bpp = 30000; }));
    add("header size 66", with(good, [](BmpFields& s) { s.headerSize = 66; }));
    add("header size 8", with(good, [](BmpFields& s) { s.headerSize = 8; }));
    add("JPEG inside", with(good, [](BmpFields& s) { s.compression = 4; }));
    add("PNG inside", with(good, [](BmpFields& s) { s.compression = 5; }));
    add("unknown compression", with(good, [](BmpFields& s) { s.compression = 11; }));
    add("bit fields on 24 bpp", with(good, [](BmpFields& s) {
            s.compression = 3;
            s.masks = {0xFF0000, 0xFF00, 0xFF};
        }));
    add("bit fields mask with a hole", with(good, [](BmpFields& s) {
            s.bpp = 32;
            s.compression = 3;
            s.masks = {0xF0F000, 0xFF, 0};
            s.pixels.resize(24);
        }));
    add("bit fields mask past 16 bits", with(good, [](BmpFields& s) {
            s.bpp = 16;
            s.compression = 3;
            s.masks = {0x1F800, 0x7E0, 0x1F};
            s.pixels.resize(16);
        }));
    add("bit fields masks overlap", with(good, [](BmpFields& s) {
            s.bpp = 16;
            s.compression = 3;
            // 0xF800 and 0x0FE0 share bit 11.
            s.masks = {0xF800, 0x0FE0, 0x1F};
            s.pixels.resize(16);
        }));
    add("OS/2 Huffman", with(good, [](BmpFields& s) {
            s.headerSize = 64;
            s.bpp = 1;
            s.compression = 3;
            s.palette = GreyPalette(2);
        }));
    add("palette count 257", with(good, [](BmpFields& s) {
            s.bpp = 8;
            s.colorsUsed = 257;
            s.palette = GreyPalette(256);
            s.pixels.resize(8);
        }));
    add("palette count past the pixel offset", with(good, [](BmpFields& s) {
            s.bpp = 8;
            s.colorsUsed = 200;
            s.palette = GreyPalette(10);
            s.pixels.resize(8);
        }));
    // With no count and no room, the implied 256 entries are cut to none by the pixel offset,
    // unlike the three that fitted in the palette test.
    add("palette with no room at all", with(good, [](BmpFields& s) {
            s.bpp = 8;
            s.pixels.resize(8);
        }));
    add("RLE8 on 4 bpp", with(rle, [](BmpFields& s) { s.bpp = 4; }));
    add("RLE top-down", with(rle, [](BmpFields& s) { s.height = -2; }));
    add("RLE delta past the right edge",
        with(rle, [](BmpFields& s) { s.pixels = {2, 1, 0, 2, 3, 0, 0, 1}; }));
    // From the bottom row, moving two rows up passes the top of a two-row picture.
    add("RLE delta past the top", with(rle, [](BmpFields& s) { s.pixels = {0, 2, 0, 2, 0, 1}; }));
    // The final count byte 4 has no index after it.
    add("RLE stream ends early", with(rle, [](BmpFields& s) { s.pixels = {4, 1, 0, 0, 4}; }));
    add("RLE delta cut off", with(rle, [](BmpFields& s) { s.pixels = {0, 2, 1}; }));
    add("RLE absolute run cut off", with(rle, [](BmpFields& s) { s.pixels = {0, 4, 1, 2, 3}; }));
    // An 8-byte stream declared to fill 16384 by 16384.
    add("RLE output over 256 times the file", with(rle, [](BmpFields& s) {
            s.width = 16384;
            s.height = 16384;
        }));

    for (const Case& c : cases) ExpectInvalid(c.bytes, c.what);
}

TEST(BmpFile, ReadsLargeFilesRowByRowInBothOrientations) {
    // Over a thousand rows: more than one batch of direct row reads.
    std::mt19937 rng(3);
    const Bitmap original = RandomBitmap(301, 2100, pf24bit, 0, rng);
    TempDir dir;
    WriteBmpFile(original, dir.file("big.bmp"));
    ExpectSameBitmap(original, ReadBmpFile(dir.file("big.bmp")));
    // The file written to disk must equal the in-memory writer's bytes.
    EXPECT_EQ(ReadAll(dir.file("big.bmp")), WriteBmp(original));

    // The same rows stored top-down.
    std::vector<uint8_t> file = WriteBmp(original);
    // The height at offset 22 becomes negative, then each row y is copied to file row y, top
    // first. Offset 54 holds because 24 bpp has no palette, and the copy needs the bitmap's stride
    // to equal the file row length.
    PutLe(file, 22, static_cast<uint32_t>(-original.height()), 4);
    const size_t offset = 54, stride = original.stride();
    for (int y = 0; y < original.height(); ++y)
        std::memcpy(file.data() + offset + y * stride, original.scanLine(y), stride);
    ExpectSameBitmap(original, Decode(file));

    // Pixel data further into the file than the first read reaches.
    BmpFields s;
    s.width = 2;
    s.bpp = 8;
    s.palette = GreyPalette(2);
    s.gap = 100000;
    s.pixels = {1, 0, 0, 0};
    EXPECT_EQ(Indices(Decode(MakeBmp(s)), 0), (std::vector<uint8_t>{1, 0}));
    s.compression = 1;
    // RLE8: a run of one 1, a run of one 0, then end of bitmap.
    s.pixels = {1, 1, 1, 0, 0, 1};
    EXPECT_EQ(Indices(Decode(MakeBmp(s)), 0), (std::vector<uint8_t>{1, 0}));
}

TEST(BmpFile, OpenAndCreateFailuresNameTheFile) {
    TempDir dir;
    const std::string missing = dir.file("missing.bmp");
    try {
        ReadBmpFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const EFileOpenError& e) {
        // The exact message includes the path given.
        EXPECT_EQ(std::string(e.what()), "ﾌｧｲﾙ " + missing + " は開けません");
    }
    // A directory path also fails to open.
    EXPECT_THROW(ReadBmpFile(dir.path().string()), EFileOpenError);

    const std::string nowhere = dir.file("no/such/folder/x.bmp");
    try {
        WriteBmpFile(Bitmap(2, 2, pf24bit), nowhere);
        ADD_FAILURE() << "no error";
    } catch (const EFileCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "ﾌｧｲﾙ " + nowhere + " を作成できません");
    }
    // A folder in the way: the rename fails and the temporary file goes.
    fs::create_directory(dir.file("folder.bmp"));
    EXPECT_THROW(WriteBmpFile(Bitmap(2, 2, pf24bit), dir.file("folder.bmp")), EFileCreateError);
    EXPECT_TRUE(fs::is_directory(dir.file("folder.bmp")));
    // Only the directory is left in the temporary folder, so no stray file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(BmpFile, ReplacesOnlyWhenCompleteAndKeepsModeAndLinks) {
    TempDir dir;
    const std::string target = dir.file("pic.bmp");
    const Bitmap small(2, 2, pf8bit);
    WriteBmpFile(small, target);
    ::chmod(target.c_str(), 0640);
    // before holds the first file's bytes; the 0640 mode is checked again after the later
    // replacement.
    const std::vector<uint8_t> before = ReadAll(target);

    // A write that fails midway (file size limit) leaves the old file and no temporary.
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, passing the size limit makes the write fail with an error instead of
    // ending the process; the 200 by 200 picture needs over 120000 bytes against a limit of 4096.
    const sighandler_t oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    tight.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    EXPECT_THROW(WriteBmpFile(Bitmap(200, 200, pf24bit), target), EFileCreateError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    // Limit and handler are put back first so the following writes are not cut, and the old bytes
    // must be untouched.
    EXPECT_EQ(ReadAll(target), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // An empty bitmap fails before anything is touched.
    EXPECT_THROW(WriteBmpFile(Bitmap(), target), EInvalidGraphic);
    EXPECT_EQ(ReadAll(target), before);

    const Bitmap bigger(7, 5, pf24bit);
    // A bigger bitmap replaces the file completely, and the mode set earlier survives.
    WriteBmpFile(bigger, target);
    EXPECT_EQ(ReadAll(target), WriteBmp(bigger));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Through a symbolic link: the link stays, the file it names changes.
    const std::string link = dir.file("link.bmp");
    fs::create_symlink(target, link);
    WriteBmpFile(small, link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(target), WriteBmp(small));
}
