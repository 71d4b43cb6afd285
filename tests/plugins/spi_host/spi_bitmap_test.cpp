/*
 * Tests how a TSPIBitmap turns a plug-in's DIB header and bits into a bitmap, and how a load is
 * routed between plug-ins and the built-in BMP reader. The PictureFromDIB tests feed hand-built
 * headers straight in. They check which block sizes are accepted and which pixels result, using
 * the BMP reader as the reference for direct rows. The SpiBitmap fixture loads one scripted
 * plug-in into its own TSPIs collection and steers it through the TestSpiControl block that
 * PluginState returns. Tests set its fields before a load and read its counters and captured
 * arguments afterwards. Those counters carry over from one load to the next, so the looping tests
 * reset them at the start of each case.
 */
#include "plugins/spi_bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/bitmap.h"
#include "formats/bmp_codec.h"
#include "platform/local_memory.h"
#include "plugins/spis.h"
#include "spi_test_support.h"

namespace {

// Stores the low `bytes` bytes of value little-endian from v[at] on. The caller must size v first;
// for example, Put(v, 0, 40, 4) writes 28 00 00 00.
void Put(std::vector<uint8_t>& v, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A BITMAPINFOHEADER followed by `extra` bytes (masks and colour table).
std::vector<uint8_t> Header(int32_t width, int32_t height, uint16_t bpp, uint32_t colours,
                            std::vector<uint8_t> extra = {}, uint32_t compression = 0,
                            uint32_t size = 40) {
    std::vector<uint8_t> h = extra;
    // The 40 zero bytes go in front of the extras, so masks or a colour table always start at byte
    // 40, whatever size field is written.
    h.insert(h.begin(), 40, 0);
    // The size field is written apart from the 40 bytes actually laid out, so a test can claim 108
    // while the block still holds only 40.
    Put(h, 0, size, 4);
    Put(h, 4, static_cast<uint32_t>(width), 4);
    Put(h, 8, static_cast<uint32_t>(height), 4);
    // The offsets follow BITMAPINFOHEADER: planes at 12, depth at 14 and compression at 16. Fields
    // not set here, such as the image size, stay zero.
    Put(h, 12, 1, 2);
    Put(h, 14, bpp, 2);
    Put(h, 16, compression, 4);
    // Offset 32 is the colours-used count. Zero leaves the table length to be derived from the
    // depth, which the 1064-byte case relies on.
    Put(h, 32, colours, 4);
    return h;
}

// n colour-table entries, entry i = (blue i, green 2i, red 255 - i).
std::vector<uint8_t> Table(int n) {
    // Green 2i wraps past 127, so entry 255 holds blue 255, green 254 and red 0.
    std::vector<uint8_t> t(4 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        t[4 * i] = static_cast<uint8_t>(i);
        t[4 * i + 1] = static_cast<uint8_t>(2 * i);
        t[4 * i + 2] = static_cast<uint8_t>(255 - i);
    }
    return t;
}

// Produces a complete BMP file of one solid colour, for tests where the built-in reader must be
// able to read the content.
std::vector<uint8_t> BmpOf(int width, int height, uint32_t rgb) {
    Bitmap b(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.setPixelRgb(x, y, rgb);
    return WriteBmp(b);
}

// Carries a header block and a bits block together. The sizes given to PictureFromDIB are passed
// separately and may be smaller than these vectors, to model cut blocks.
struct Dib {
    std::vector<uint8_t> info, bits;
};

// Returns only the done flag. The bitmap is left filled or empty for the caller to inspect, and an
// empty picture info record is passed.
bool FromDib(TSPIBitmap& b, const Dib& d, size_t infoSize, size_t bitsSize) {
    bool done = false;
    b.PictureFromDIB(d.info.data(), infoSize, d.bits.data(), bitsSize, done, TPictureInfoRec{});
    return done;
}

}  // namespace

TEST(PictureFromDIB, ChecksBlockSizesAgainstTheHeader) {
    // Rows pad to four bytes: 3 pixels at 24 bpp are 9 bytes padded to 12, so two rows need 24.
    const Dib rgb3x2{Header(3, 2, 24, 0), std::vector<uint8_t>(24, 0x40)};
    // With no colour count, 8 bpp implies 256 entries, so the header block is 40 + 256 × 4 = 1064
    // bytes. The bits 255 and 1 are two one-byte pixels padded to a 4-byte row.
    const Dib pal8{Header(2, 1, 8, 0, Table(256)), {255, 1, 0, 0}};
    // A count of 2 shrinks the table to 8 bytes, giving a header block of 48. A count of 3 in the
    // same 48 bytes leaves the third entry outside the block.
    const Dib pal8two{Header(2, 1, 8, 2, Table(2)), {1, 0, 0, 0}};
    const Dib pal8three{Header(2, 1, 8, 3, Table(2)), {1, 0, 0, 0}};
    // 64 bytes of bits is ample for the tiny rows below, so those cases fail on their headers
    // rather than on missing bits.
    const std::vector<uint8_t> bits(64, 0);
    struct Case {
        const char* name;
        Dib dib;
        size_t infoSize, bitsSize;
        bool done;
    };
    // Cases that must be refused: a colour count of 0xFFFFFFFF, whose table in bytes exceeds 32
    // bits; 100000 rows of 12500 bytes at 1 bpp, about 1.25 GB; INT32_MIN as a height, which has
    // no positive int32; and compression 3 with no room for its 12 mask bytes.
    for (const Case& c : {
             Case{"3x2 24 bpp: rows of 12 bytes, 24 in all", rgb3x2, 40, 24, true},
             Case{"3x2 24 bpp, bits one byte short", rgb3x2, 40, 23, false},
             Case{"8 bpp, no count: 256 entries, header 1064", pal8, 1064, 4, true},
             Case{"8 bpp, no count, table one byte short", pal8, 1063, 4, false},
             Case{"8 bpp, 2 colours", pal8two, 48, 4, true},
             Case{"8 bpp, 3 colours, table of 2", pal8three, 48, 4, false},
             Case{"colour count past any table",
                  {Header(2, 1, 8, 0xFFFFFFFF, Table(2)), bits},
                  48,
                  64,
                  false},
             Case{"header cut short", rgb3x2, 39, 24, false},
             Case{"negative width", {Header(-3, 2, 24, 0), bits}, 40, 64, false},
             Case{"zero width", {Header(0, 2, 24, 0), bits}, 40, 64, false},
             Case{"zero height", {Header(3, 0, 24, 0), bits}, 40, 64, false},
             Case{"absurd size", {Header(100000, 100000, 1, 0, Table(2)), bits}, 48, 64, false},
             Case{"most negative height",
                  {Header(1, INT32_MIN, 1, 0, Table(2)), bits},
                  48,
                  64,
                  false},
             Case{"bit fields without their masks",
                  {Header(1, 1, 16, 0, {}, 3), bits},
                  40,
                  64,
                  false},
         }) {
        TSPIBitmap b;
        EXPECT_EQ(FromDib(b, c.dib, c.infoSize, c.bitsSize), c.done) << c.name;
        // A true result must also leave the bitmap non-empty.
        if (c.done) {
            EXPECT_FALSE(b.empty()) << c.name;
        }
    }
}

TEST(PictureFromDIB, BuildsTheBitmapFromHeaderTableAndBits) {
    {
        SCOPED_TRACE("8 bpp with the full table");
        TSPIBitmap b;
        // Pixel indices 255 and 1 select table entries 255 and 1. Entry 255 gives red 0, green 254
        // and blue 255, expected as 0x00FEFF; entry 1 gives red 254, green 2 and blue 1, expected
        // as 0xFE0201.
        ASSERT_TRUE(FromDib(b, {Header(2, 1, 8, 0, Table(256)), {255, 1, 0, 0}}, 1064, 4));
        EXPECT_EQ(b.format(), pf8bit);
        ASSERT_EQ(b.palette().size(), 256u);
        EXPECT_EQ(b.pixelRgb(0, 0), 0x00FEFFu) << "entry 255: red 0, green 254, blue 255";
        EXPECT_EQ(b.pixelRgb(1, 0), 0xFE0201u);
    }
    {
        SCOPED_TRACE("4 bpp takes its palette from the table");
        TSPIBitmap b;
        // Header block 40 + 16 × 4 = 104. The byte 0xF3 holds two pixels, high nibble first: 15,
        // then 3.
        ASSERT_TRUE(FromDib(b, {Header(2, 1, 4, 16, Table(16)), {0xF3, 0, 0, 0}}, 104, 4));
        EXPECT_EQ(b.format(), pf4bit);
        ASSERT_EQ(b.palette().size(), 16u);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(b.palette()[i], (RgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i),
                                               static_cast<uint8_t>(255 - i), 0}));
        EXPECT_EQ(b.pixel(0, 0), 15u);
        EXPECT_EQ(b.pixel(1, 0), 3u);
    }
    {
        SCOPED_TRACE("rows bottom-up; a size field of 108 is read as 40");
        TSPIBitmap b;
        const std::vector<uint8_t> bits = {0, 0, 255, 0, 255, 0, 0, 0};  // bottom red, top blue
        // One 24 bpp pixel is 3 bytes padded to 4. The first row in the block is the bottom one,
        // so pixel (0,0) comes from the second row's blue byte. The header claims 108 bytes, yet
        // passing 40 still succeeds.
        ASSERT_TRUE(FromDib(b, {Header(1, 2, 24, 0, {}, 0, 108), bits}, 40, 8));
        EXPECT_EQ(b.pixelRgb(0, 0), 0x0000FFu);
        EXPECT_EQ(b.pixelRgb(0, 1), 0xFF0000u);
    }
    {
        SCOPED_TRACE("top-down: a negative height");
        TSPIBitmap b;
        const std::vector<uint8_t> bits = {0, 0, 255, 0, 255, 0, 0, 0};
        // With a negative height the first row in the block is row 0, and height() reports the
        // magnitude, 2.
        ASSERT_TRUE(FromDib(b, {Header(1, -2, 24, 0), bits}, 40, 8));
        EXPECT_EQ(b.height(), 2);
        EXPECT_EQ(b.pixelRgb(0, 0), 0xFF0000u);
        EXPECT_EQ(b.pixelRgb(0, 1), 0x0000FFu);
    }
    {
        SCOPED_TRACE("16 bpp bit fields keep their masks");
        TSPIBitmap b;
        // Masks follow the header little-endian: red 0xF800, green 0x07E0 and blue 0x001F, so the
        // header block is 40 + 12 = 52.
        const std::vector<uint8_t> masks = {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
        // Bytes 00 F8 read as 0xF800, which is all red; bytes 1F 00 read as 0x001F, which is all
        // blue.
        ASSERT_TRUE(FromDib(b, {Header(2, 1, 16, 0, masks, 3), {0x00, 0xF8, 0x1F, 0x00}}, 52, 4));
        EXPECT_EQ(b.pixelRgb(0, 0), 0xFF0000u);
        EXPECT_EQ(b.pixelRgb(1, 0), 0x0000FFu);
    }
}

TEST(PictureFromDIB, DirectRowsMatchTheBmpReader) {
    // 24 and 32 bpp go straight into the bitmap; the BMP reader on the same bits is the reference.
    struct Case {
        int32_t width, height;
        uint16_t bpp;
    };
    for (const Case c : {Case{1, 1, 24}, Case{3, 2, 24}, Case{5, -3, 24}, Case{2, 2, 32},
                         Case{3, -2, 32}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                     std::to_string(c.bpp));
        const std::vector<uint8_t> header = Header(c.width, c.height, c.bpp, 0);
        // Rows pad to whole 32-bit words. For example, 5 pixels at 24 bpp are 120 bits, (120 + 31)
        // / 32 = 4 words, so the stride is 16 bytes.
        const size_t stride = (static_cast<size_t>(c.width) * c.bpp + 31) / 32 * 4;
        // Top-down cases give a negative height, so the row count is its magnitude.
        std::vector<uint8_t> bits(stride * static_cast<size_t>(std::abs(c.height)));
        // A varied fill, so a row copied to the wrong place or with the wrong padding shows up in
        // the comparison.
        for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 37 + 11);
        TSPIBitmap direct;
        ASSERT_TRUE(FromDib(direct, {header, bits}, header.size(), bits.size()));

        // Wraps the same header and bits in a 14-byte file header: the magic at 0, the file size
        // at 2 and the bits offset at 10. The reference reader therefore sees exactly the bytes
        // PictureFromDIB got.
        std::vector<uint8_t> file(14, 0);
        file[0] = 'B';
        file[1] = 'M';
        Put(file, 2, static_cast<uint32_t>(14 + header.size() + bits.size()), 4);
        Put(file, 10, static_cast<uint32_t>(14 + header.size()), 4);
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), bits.begin(), bits.end());
        const Bitmap reference = ReadBmp(file.data(), file.size());

        ASSERT_EQ(direct.format(), reference.format());
        ASSERT_EQ(direct.width(), reference.width());
        ASSERT_EQ(direct.height(), reference.height());
        // Whole strides are compared, so the padding bytes of each row must match as well.
        for (int y = 0; y < direct.height(); ++y)
            EXPECT_EQ(std::memcmp(direct.scanLine(y), reference.scanLine(y), direct.stride()), 0)
                << "row " << y;
    }
}

// A depth or coding no bitmap has is refused before anything is sized from it.
TEST(PictureFromDIB, UnknownDepthsAndCodingsAreNotTaken) {
    // Depths 7 and 128 match no pixel format, and each non-zero compression paired here is one the
    // code must decline. Each case has to end with done false and no exception, even though 16
    // spare header bytes and 64 bytes of bits are present.
    for (const auto& [bpp, compression] : {std::pair<uint16_t, uint32_t>{7, 0}, {128, 0},
                                           {24, 1}, {8, 2}, {24, 3}, {8, 4}}) {
        SCOPED_TRACE(std::to_string(bpp) + " bits, coding " + std::to_string(compression));
        TSPIBitmap b;
        bool done = false;
        const Dib d{Header(1, 1, bpp, 0, std::vector<uint8_t>(16), compression),
                    std::vector<uint8_t>(64)};
        EXPECT_NO_THROW(b.PictureFromDIB(d.info.data(), d.info.size(), d.bits.data(), 64, done, {}));
        EXPECT_FALSE(done);
    }
}

// One scripted plug-in loaded into a collection of its own.
class SpiBitmap : public ::testing::Test {
  protected:
    // Search loads the one plug-in placed in the temporary folder, and PluginState returns that
    // plug-in's control block. A fatal ASSERT here skips the test body.
    void SetUp() override {
        spis_.Search(dir_.AddTestPlugin("scripted"));
        ASSERT_EQ(spis_.Count(), 1);
        state_ = PluginState(dir_ / "scripted.spi");
        ASSERT_NE(state_, nullptr);
    }
    std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
        return dir_.Write(name, bytes);
    }
    TempDir dir_;
    PictureFormatRegistry registry_;
    // registry_ is declared before spis_, so it is built first and destroyed after the collection
    // that registers into it.
    TSPIs spis_{registry_};
    // Points at the plug-in's control block; the fixture does not own it.
    TestSpiControl* state_ = nullptr;
};

// The plug-in process freed the blocks of the plug-in's last call: the plug-in looks at them
// again during one more read.
void ExpectHandlesFreed(const TestSpiControl* state, const std::string& file) {
    TSPIBitmap again;
    // The outcome of this extra load does not matter, so EInvalidGraphic is swallowed. Only the
    // live-handle count the plug-in records at the start of the call is checked.
    try {
        again.LoadFromFile(file);
    } catch (const EInvalidGraphic&) {
    }
    EXPECT_EQ(state->handlesLiveAtNextCall, 0);
}

// The scripted plug-in's picture: 2 x 1, blue then red.
void ExpectPluginPicture(const Bitmap& b) {
    ASSERT_EQ(b.width(), 2);
    ASSERT_EQ(b.height(), 1);
    EXPECT_EQ(b.pixelRgb(0, 0), 0x0000FFu);
    EXPECT_EQ(b.pixelRgb(1, 0), 0xFF0000u);
}

TEST_F(SpiBitmap, ShortFilesArePaddedForIsSupportedOnly) {
    // Ten bytes, far fewer than the 2048-byte head that IsSupported receives.
    const std::string path = File("ten.tst", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    TSPIBitmap b;
    b.LoadFromFile(path);
    ExpectPluginPicture(b);
    EXPECT_EQ(std::string(state_->isSupportedName), path);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(state_->isSupportedHead), 10), "0123456789");
    // The head is zero-padded from byte 10 up to 2047, while GetPictureInfo and GetPicture are
    // given the true length, 10.
    for (int i = 10; i < 2048; ++i) ASSERT_EQ(state_->isSupportedHead[i], 0) << i;
    ASSERT_EQ(state_->calls, 2);
    EXPECT_EQ(state_->lens[0], 10) << "GetPictureInfo";
    EXPECT_EQ(state_->lens[1], 10) << "GetPicture";
}

TEST_F(SpiBitmap, RetriesPastTheFirst128BytesOnlyWhenThereIsMore) {
    // With acceptByte 'Y' the plug-in declines the all-'X' head. A load can only succeed if it is
    // retried at offset 128, where the 129th byte is 'Y'.
    state_->acceptByte = 'Y';
    struct Case {
        size_t size;
        bool skipHeader;
        int isSupportedCalls;
        bool loads;
    };
    // At 128 bytes nothing lies past the first 128, so there is no second try. At 129 bytes with
    // SkipHeader there is one retry, and GetPicture gets the single remaining byte. Without
    // SkipHeader there is no retry.
    for (const Case c :
         {Case{128, true, 1, false}, Case{129, true, 2, true}, Case{129, false, 1, false}}) {
        SCOPED_TRACE(c.size);
        state_->isSupportedCalls = state_->calls = 0;
        std::vector<uint8_t> bytes(128, 'X');
        if (c.size == 129) bytes.push_back('Y');
        const std::string path = File("r.tst", bytes);
        TSPIBitmap b;
        b.SkipHeader = c.skipHeader;
        if (c.loads) {
            b.LoadFromFile(path);
            ExpectPluginPicture(b);
            ASSERT_EQ(state_->calls, 2);
            EXPECT_EQ(state_->lens[1], 1);
            EXPECT_EQ(state_->firstBytes[1], 'Y');
        } else {
            try {
                b.LoadFromFile(path);
                FAIL() << "loaded";
            } catch (const EInvalidGraphic& e) {
                // A refusal surfaces as EInvalidGraphic carrying the fixed message compared here.
                EXPECT_STREQ(e.what(), "この形式の画像には対応していません");
            }
        }
        EXPECT_EQ(state_->isSupportedCalls, c.isSupportedCalls);
    }
}

TEST_F(SpiBitmap, TheExtensionChoosesWhoReadsFirst) {
    const std::vector<uint8_t> bmp = BmpOf(1, 1, 0x00FF00);
    struct Case {
        const char* name;
        bool bmpContent;
        int acceptByte;
        int isSupportedCalls;
        bool pluginPicture;
    };
    // A .bmp extension in either case puts the built-in reader first, so a file it can read never
    // reaches the plug-in. A .tst extension asks plug-ins first and falls back to the built-in
    // reader when they decline. With no extension, only the built-in reader is used here.
    for (const Case& c : {
             Case{"x.BMP", true, -1, 0, false},  // built-in first, and it reads
             Case{"x.bmp", true, -1, 0, false},
             Case{"x.bmp", false, -1, 1, true},    // built-in fails, the plug-in serves
             Case{"x.tst", true, -1, 1, true},     // plug-ins first
             Case{"x.tst", true, 0xFF, 1, false},  // declined: the built-in reader serves
             Case{"noext", true, -1, 0, false},
         }) {
        SCOPED_TRACE(c.name);
        state_->isSupportedCalls = 0;
        state_->acceptByte = c.acceptByte;
        // The non-BMP content is 60 bytes of value 1, which the built-in reader cannot read.
        const std::string path = File(c.name, c.bmpContent ? bmp : std::vector<uint8_t>(60, 1));
        TSPIBitmap b;
        b.LoadFromFile(path);
        EXPECT_EQ(state_->isSupportedCalls, c.isSupportedCalls);
        if (c.pluginPicture) {
            ExpectPluginPicture(b);
        } else {
            // Green is the BMP's colour, so it shows that the built-in reader produced the
            // picture.
            EXPECT_EQ(b.pixelRgb(0, 0), 0x00FF00u);
        }
    }
}

TEST_F(SpiBitmap, HandlesAreCheckedAndAlwaysFreed) {
    const std::string garbage = File("g.tst", std::vector<uint8_t>(60, 1));
    struct Case {
        const char* name;
        size_t infoBlock, bitsBlock;
        std::vector<uint8_t> info;
        bool loads;
    };
    // A 2 × 1 picture at 24 bpp needs 8 bytes of bits: 6 bytes padded to 8.
    const std::vector<uint8_t> plain = Header(2, 1, 24, 0);
    for (const Case& c : {
             Case{"exact", 40, 8, plain, true},
             // Big enough to be shared with the program rather than copied for it.
             Case{"bits in a shared block", 40, 100000, plain, true},
             Case{"bits shorter than the header says", 40, 7, plain, false},
             Case{"header block cut", 39, 8, plain, false},
             Case{"8 bpp table missing", 40, 8, Header(2, 1, 8, 0), false},
         }) {
        SCOPED_TRACE(c.name);
        // The plug-in returns blocks whose claimed sizes (infoBlock, bitsBlock) can differ from
        // the bytes it really fills, which never exceed the block. The host must judge the header
        // against the claimed sizes.
        std::memcpy(state_->info, c.info.data(), c.info.size());
        state_->infoBytes = std::min(c.info.size(), c.infoBlock);
        state_->infoBlock = c.infoBlock;
        state_->bitsBlock = c.bitsBlock;
        // Only the first 8 bytes of bits are written, whatever the block size.
        state_->bitsBytes = std::min<size_t>(8, c.bitsBlock);
        TSPIBitmap b;
        if (c.loads) {
            b.LoadFromFile(garbage);
            ExpectPluginPicture(b);
        } else {
            // A block the host refuses ends the load with ESPIUnsupportedPicture, because the
            // garbage content is not a BMP either.
            EXPECT_THROW(b.LoadFromFile(garbage), ESPIUnsupportedPicture);
        }
        // Handles are freed in every case, including the refused ones.
        ExpectHandlesFreed(state_, garbage);
    }
    // A picture the program refuses is the plug-in declining; the handles are freed all the same.
    const std::vector<uint8_t> bad = Header(2, 1, 7, 0);
    // Depth 7 is refused by PictureFromDIB itself, and the load is caught here as EInvalidGraphic.
    std::memcpy(state_->info, bad.data(), bad.size());
    state_->infoBytes = state_->infoBlock = 40;
    state_->bitsBytes = state_->bitsBlock = 8;
    TSPIBitmap b;
    try {
        b.LoadFromFile(garbage);
        FAIL() << "loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "この形式の画像には対応していません");
    }
    ExpectHandlesFreed(state_, garbage);
}

// The memfd blocks the plug-in process maps: the bits of a picture handed over among them.
int SharedBlocksMapped(pid_t pid) {
    // Each line of /proc/<pid>/maps is one mapping. Lines naming the block's memfd are counted, so
    // a block mapped twice counts twice.
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);)
        n += line.find("memfd:vornix-block") != std::string::npos;
    return n;
}

TEST_F(SpiBitmap, SharedBitsHandedOverAreLetGoWithoutAnotherCall) {
    // The same 2 × 1 picture, but with a 100000-byte bits block, large enough to be passed as a
    // shared block.
    std::memcpy(state_->info, Header(2, 1, 24, 0).data(), 40);
    state_->infoBytes = state_->infoBlock = 40;
    state_->bitsBytes = 8;
    state_->bitsBlock = 100000;
    TSPIBitmap b;
    b.LoadFromFile(File("q.tst", std::vector<uint8_t>(60, 1)));
    ExpectPluginPicture(b);
    const pid_t pid = PluginProcess::Instance().Pid();
    ASSERT_GT(pid, 0);
    int mapped = SharedBlocksMapped(pid);
    // Polls for up to 500 × 10 ms = 5 s, since no further call is made that could trigger the
    // release.
    for (int i = 0; i < 500 && mapped > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        mapped = SharedBlocksMapped(pid);
    }
    EXPECT_EQ(mapped, 0) << "the process still holds the picture's bits while nothing happens";
    // The pid is unchanged, so the mapping was dropped without restarting the plug-in process.
    EXPECT_EQ(PluginProcess::Instance().Pid(), pid);
}

TEST_F(SpiBitmap, GetPictureTellsOnceWhenTheRequestHasGone) {
    std::vector<TSPI*> list;
    // ListFor returns the plug-ins to ask for an extension; the fixture's one plug-in must be the
    // only entry.
    spis_.ListFor<TInSPI>(list, ".tst");
    ASSERT_EQ(list.size(), 1u);
    const std::string data(60, '\1');
    for (const int result : {SPI_SUCCESS, SPI_BROKEN_DATA}) {
        SCOPED_TRACE(result);
        state_->getPictureResult = result;
        const int callsBefore = state_->pictureCalls;
        int sent = 0;
        SPIPicture picture;
        // The final callback runs exactly once per GetPicture, whether the plug-in returns
        // SPI_SUCCESS or SPI_BROKEN_DATA.
        EXPECT_EQ(list.front()->GetPicture(data.data(), static_cast<intptr_t>(data.size()),
                                           SPI_INPUT_MEMORY, picture, nullptr, 0, nullptr,
                                           [&] { ++sent; }),
                  result);
        EXPECT_EQ(sent, 1);
        EXPECT_EQ(state_->pictureCalls, callsBefore + 1);
    }
}

TEST_F(SpiBitmap, ShorterThanClaimedHandlesFromARealPluginFallBackToBmp) {
    TempDir other;
    // A cleared collection searched in a second folder, so the plug-in handing back short blocks
    // is the only one asked.
    spis_.Clear();
    spis_.Search(other.AddTestPlugin("shorthandles"));
    ASSERT_EQ(spis_.Count(), 1);
    TestSpiControl* state = PluginState(other / "shorthandles.spi");
    // The content is a BMP, so after the plug-in's short block is rejected, the built-in reader
    // still serves the load.
    const std::string path = File("s.tst", BmpOf(1, 1, 0x123456));
    TSPIBitmap b;
    b.LoadFromFile(path);
    EXPECT_EQ(state->pictureCalls, 1) << "the plug-in was asked and handed its short block";
    EXPECT_EQ(b.pixelRgb(0, 0), 0x123456u);
    ExpectHandlesFreed(state, path);
}

TEST_F(SpiBitmap, InformationTextIsReadAndFreed) {
    std::strcpy(state_->infoText, "made by test");
    TSPIBitmap b;
    TPictureInfoRec seen;
    // Replacing OnPicture captures the record passed along with the blocks; forwarding to
    // PictureFromDIB keeps the load working.
    b.Loader().OnPicture = [&](const uint8_t* info, size_t infoSize, const uint8_t* bits,
                               size_t bitsSize, bool& done, const TPictureInfoRec& record) {
        seen = record;
        b.PictureFromDIB(info, infoSize, bits, bitsSize, done, record);
    };
    b.LoadFromFile(File("i.tst", {1, 2, 3}));
    // The record carries the plug-in's information text and its picture info: 2 × 1 at 24 bpp.
    EXPECT_TRUE(seen.Valid);
    EXPECT_EQ(seen.Info, "made by test");
    EXPECT_EQ(seen.Width, 2);
    EXPECT_EQ(seen.Height, 1);
    EXPECT_EQ(seen.ColorDepth, 24);
    // The same name is written again, so the extra load has a file to read.
    ExpectHandlesFreed(state_, File("i.tst", {1, 2, 3}));
}

TEST_F(SpiBitmap, FailingGetPictureCountsAsDeclined) {
    // SPI_BROKEN_DATA from GetPicture counts as a decline. Non-BMP content then fails, while BMP
    // content under the same name is read by the built-in reader.
    state_->getPictureResult = SPI_BROKEN_DATA;
    TSPIBitmap b;
    EXPECT_THROW(b.LoadFromFile(File("f.tst", std::vector<uint8_t>(10, 1))),
                 ESPIUnsupportedPicture);
    EXPECT_EQ(state_->pictureCalls, 1);
    b.LoadFromFile(File("f.tst", BmpOf(1, 1, 0x0000FF)));
    EXPECT_EQ(b.pixelRgb(0, 0), 0x0000FFu);
}

TEST_F(SpiBitmap, AClaimedSizeWhosePictureNeverComesLeavesNoBlockBehind) {
    // Starts with no spare block, so any block found afterwards comes from this load.
    ReleaseSpareBlocks();
    // The plug-in claims 2000 × 1000 in its picture info and then fails GetPicture. No block sized
    // for that claim may outlive the failed load.
    state_->claimedWidth = 2000;
    state_->claimedHeight = 1000;
    state_->getPictureResult = SPI_BROKEN_DATA;
    TSPIBitmap b;
    EXPECT_THROW(b.LoadFromFile(File("c.tst", std::vector<uint8_t>(10, 1))),
                 ESPIUnsupportedPicture);
    // Preparation may still be running when the load throws, so the test waits up to 1000 × 10 ms
    // = 10 s for it to stop.
    for (int i = 0; i < 1000 && PreparingSpareBlock(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(PreparingSpareBlock());
    EXPECT_EQ(SpareBlockBytes(), 0u);
}

// The defaulted == compares stage, percent and redraw field by field, so whole event lists can be
// compared with EXPECT_EQ.
struct ProgressEvent {
    TProgressStage stage;
    int percent;
    bool redraw;
    friend bool operator==(const ProgressEvent&, const ProgressEvent&) = default;
};

TEST_F(SpiBitmap, ProgressRunsFrom1To99BetweenStartAndEnd) {
    using Event = ProgressEvent;
    using S = TProgressStage;
    struct Case {
        int steps, scale;
        std::vector<Event> events;
    };
    // Four steps give five running events, and the expected percents equal 1 + 98k/4 rounded for k
    // = 0 to 4: 1, 25.5 → 26, 50, 74.5 → 75, 99. With progressNumeratorScale 10, only 1 and 99 are
    // expected. Start stays at 0, end at 100, and only the end asks for a redraw.
    for (const Case& c : {
             Case{4,
                  1,
                  {{S::psStarting, 0, false},
                   {S::psRunning, 1, false},
                   {S::psRunning, 26, false},
                   {S::psRunning, 50, false},
                   {S::psRunning, 75, false},
                   {S::psRunning, 99, false},
                   {S::psEnding, 100, true}}},
             Case{1,
                  10,
                  {{S::psStarting, 0, false},
                   {S::psRunning, 1, false},
                   {S::psRunning, 99, false},
                   {S::psEnding, 100, true}}},
         }) {
        state_->progressSteps = c.steps;
        state_->progressNumeratorScale = c.scale;
        state_->progressCalls = 0;
        TSPIBitmap b;
        std::vector<Event> events;
        b.OnProgress = [&](TProgressStage s, int p, bool r, const Rect&, const std::string& m) {
            EXPECT_EQ(m, "");
            events.push_back({s, p, r});
        };
        b.LoadFromFile(File("p.tst", {1}));
        EXPECT_EQ(events, c.events) << c.steps << " " << c.scale;
        // Every answer to the plug-in's progress calls is 0; a stop shows as 1 in the next test.
        for (int i = 0; i < state_->progressCalls; ++i) EXPECT_EQ(state_->progressAnswers[i], 0);
    }
}

TEST_F(SpiBitmap, ProgressObserversStopThePlugin) {
    state_->progressSteps = 4;
    const std::string path = File("a.tst", std::vector<uint8_t>(10, 1));
    {
        SCOPED_TRACE("silent abort: the plug-in stops, the load goes on");
        TSPIBitmap b;
        b.OnProgress = [](TProgressStage s, int, bool, const Rect&, const std::string&) {
            // EProgressAbort makes the host answer 1 and is not rethrown. The load then fails the
            // way a plug-in decline does.
            if (s == TProgressStage::psRunning) throw EProgressAbort();
        };
        EXPECT_THROW(b.LoadFromFile(path), ESPIUnsupportedPicture);
        EXPECT_EQ(state_->progressAnswers[0], 1);
    }
    {
        SCOPED_TRACE("any other error: the plug-in stops, then the error passes out");
        state_->progressCalls = 0;
        TSPIBitmap b;
        bool ended = false;
        b.OnProgress = [&](TProgressStage s, int, bool, const Rect&, const std::string&) {
            // Any other exception also stops the plug-in at its first progress call and then
            // escapes LoadFromFile unchanged. The ending event is still delivered, and the
            // loader's file name and extension are cleared.
            if (s == TProgressStage::psRunning) throw EGeneral("observer failed");
            if (s == TProgressStage::psEnding) ended = true;
        };
        try {
            b.LoadFromFile(path);
            FAIL() << "loaded";
        } catch (const EGeneral& e) {
            EXPECT_STREQ(e.what(), "observer failed");
        }
        EXPECT_EQ(state_->progressCalls, 1);
        EXPECT_EQ(state_->progressAnswers[0], 1);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(b.Loader().FileName.empty());
        EXPECT_TRUE(b.Loader().Ext.empty());
    }
}

TEST_F(SpiBitmap, TargetSPIIsTheOnlyOneAsked) {
    spis_.Search(dir_.AddTestPlugin("declineall"));
    ASSERT_EQ(spis_.Count(), 2);
    TSPIBitmap b;
    // Items(1) is the declineall plug-in, added second. As TargetSPI it is the only plug-in asked,
    // so the scripted one sees no IsSupported call.
    b.TargetSPI = static_cast<TInSPI*>(spis_.Items(1));
    EXPECT_THROW(b.LoadFromFile(File("t.tst", {1})), ESPIUnsupportedPicture);
    EXPECT_EQ(state_->isSupportedCalls, 0);
    // A copy of the TSPIBitmap carries the same TargetSPI pointer.
    const TSPIBitmap copy = b;
    EXPECT_EQ(copy.TargetSPI, b.TargetSPI);
    // A null TargetSPI restores the usual search over the whole collection.
    b.TargetSPI = nullptr;
    b.LoadFromFile(File("t.tst", {1}));
    ExpectPluginPicture(b);
}

TEST_F(SpiBitmap, StreamsAndTheRegistryReader) {
    std::istringstream named(std::string(50, 'z'));
    TSPIBitmap b;
    // The given name goes to IsSupported, yet the loader does not keep it as FileName.
    b.LoadFromStreamWithName(named, "/somewhere/x.tst");
    ExpectPluginPicture(b);
    EXPECT_EQ(std::string(state_->isSupportedName), "/somewhere/x.tst");
    EXPECT_TRUE(b.Loader().FileName.empty());

    const std::vector<uint8_t> bmp = BmpOf(1, 1, 0x0000FF);
    std::istringstream unnamed(std::string(bmp.begin(), bmp.end()));
    unnamed.seekg(5);  // read from the start regardless
    state_->isSupportedCalls = 0;
    // A stream without a name has no extension, so the built-in reader goes first and the plug-in
    // is never asked.
    b.LoadFromStream(unnamed);
    EXPECT_EQ(b.pixelRgb(0, 0), 0x0000FFu);
    EXPECT_EQ(state_->isSupportedCalls, 0) << "no name: the built-in reader first";

    // ReadPictureFile takes the registry entry the plug-in registered for .tst and reports its
    // kind. A missing file raises EFileOpenError.
    const Picture p = ReadPictureFile(registry_, File("r.tst", {7}));
    EXPECT_EQ(p.kind, "TSPIBitmap");
    ExpectPluginPicture(p.bitmap);
    EXPECT_THROW(ReadPictureFile(registry_, dir_ / "missing.tst"), EFileOpenError);
}

TEST(SpiBitmapAlone, WithoutACollectionOnlyBmpIsRead) {
    // No collection may be alive; every fixture's TSPIs has been destroyed by now.
    ASSERT_EQ(TSPIs::Instance(), nullptr);
    TempDir dir;
    TSPIBitmap b;
    // Without a collection no plug-in is asked, but BMP content under any extension is still read.
    b.LoadFromFile(dir.Write("x.tst", BmpOf(1, 1, 0xABCDEF)));
    EXPECT_EQ(b.pixelRgb(0, 0), 0xABCDEFu);
    EXPECT_THROW(b.LoadFromFile(dir.Write("y.tst", {1, 2, 3})), ESPIUnsupportedPicture);
    // A folder with a picture's name is an open error, not an unsupported picture.
    fs::create_directory(dir / "folder.tst");
    EXPECT_THROW(b.LoadFromFile(dir / "folder.tst"), EFileOpenError);
    // A FIFO under a picture's name is refused at once, with no writer ever coming.
    const std::string fifo = dir / "fifo.tst";
    // Opening a FIFO for reading blocks until a writer appears, so a load that simply opened it
    // would wait forever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    alarm(20);  // a load waiting on the FIFO ends the run here instead of hanging it
    EXPECT_THROW(b.LoadFromFile(fifo), EFileOpenError);
    alarm(0);
    // The failed loads left the picture read earlier in place.
    EXPECT_EQ(b.pixelRgb(0, 0), 0xABCDEFu);
}

// A big picture handed over in a memfd is taken band by band: every row lands in its place, both
// for bottom-up and top-down blocks, and the block's pages are given back as they are copied.
TEST(PictureFromDIB, BigPictureFromSharedBlockIsTakenOverBandByBand) {
    // Odd sizes: padded rows, a partial last band.
    const int32_t width = 3001;
    // 3001 pixels × 3 = 9003 bytes, rounded up to 9004, which leaves one padding byte per row.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    // 77 rows more than kWholeMapping holds, so the block is larger than one mapping, as checked
    // next.
    const auto rows = static_cast<int32_t>(ReadOnlyMapping::kWholeMapping / stride + 77);
    const size_t size = stride * rows;
    ASSERT_GT(size, ReadOnlyMapping::kWholeMapping);
    for (const int32_t height : {rows, -rows}) {
        SCOPED_TRACE(height);
        // Sealing needs MFD_ALLOW_SEALING. With shrink and grow sealed, the block's size stays
        // fixed while it is mapped.
        const int fd = memfd_create("test-block", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        ASSERT_GE(fd, 0);
        std::vector<uint8_t> row(stride);
        for (int32_t r = 0; r < rows; ++r) {
            // Byte i of row r is r × 7 + i, truncated to 8 bits, so a misplaced row or a wrong
            // offset within a row shows.
            for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(r * 7 + i);
            ASSERT_EQ(pwrite(fd, row.data(), row.size(), static_cast<off_t>(r * stride)),
                      static_cast<ssize_t>(row.size()));
        }
        ASSERT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
        // st_blocks before the copy counts the storage the block holds.
        struct stat before{};
        ASSERT_EQ(fstat(fd, &before), 0);

        ReadOnlyMapping bits;
        ASSERT_TRUE(bits.Map(fd, size));
        const std::vector<uint8_t> info = Header(width, height, 24, 0);
        TSPIBitmap b;
        bool done = false;
        // Passing the mapping lets PictureFromDIB give the block's pages back band by band as it
        // copies them.
        b.PictureFromDIB(info.data(), info.size(), bits.data(), size, done, TPictureInfoRec{},
                         &bits);
        ASSERT_TRUE(done);
        ASSERT_EQ(b.width(), width);
        ASSERT_EQ(b.height(), rows);
        for (int32_t y = 0; y < rows; ++y) {
            // Top-down, row y is block row y; bottom-up, row y is block row rows − 1 − y.
            const int32_t r = height < 0 ? y : rows - 1 - y;
            const uint8_t* line = b.scanLine(y);
            // Samples every 997th byte to keep the check short over tens of megabytes.
            for (size_t i = 0; i < static_cast<size_t>(width) * 3; i += 997)
                ASSERT_EQ(line[i], static_cast<uint8_t>(r * 7 + i)) << "row " << y;
        }
        struct stat after{};
        ASSERT_EQ(fstat(fd, &after), 0);
        // Less than a fiftieth of the storage may remain, so nearly all pages were handed back
        // during the copy.
        EXPECT_LT(after.st_blocks, before.st_blocks / 50) << "the block's pages were kept";
        close(fd);
    }
}
