// The outside BMP test corpus (bmpsuite): good files must match their reference images, bad and
// questionable ones must decode or fail with EInvalidGraphic, never anything worse.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/bmp_codec.h"
#include "platform/graphic_error.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSuite = fs::path(VORNIX_SHARED_TESTDATA) / "bmpsuite";

struct Entry {
    std::string file;       // g/pal8.bmp
    std::string reference;  // pal8.png, or "-"
};

std::vector<Entry> Inventory() {
    std::vector<Entry> entries;
    std::ifstream in(kSuite / "INVENTORY.tsv");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Entry e;
        std::string version;
        if (std::getline(fields, e.file, '\t') && std::getline(fields, version, '\t') &&
            std::getline(fields, e.reference, '\t'))
            entries.push_back(e);
    }
    return entries;
}

std::vector<Entry> InFolder(const std::string& folder) {
    std::vector<Entry> out;
    for (const Entry& e : Inventory())
        if (e.file.rfind(folder + "/", 0) == 0) out.push_back(e);
    return out;
}

// RGBA, 8 bits a channel; 16-bit references rounded to 8.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    std::vector<png_bytep> rows;
};

// Everything changed after setjmp lives in the caller's `image`, so a longjmp leaves no local
// in an unknown state.
bool ReadPngInto(FILE* file, Image& image) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_scale_16(png);
    png_set_palette_to_rgb(png);
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_tRNS_to_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    if (png_get_rowbytes(png, info) != 4 * static_cast<size_t>(image.width))
        png_error(png, "unexpected row size");
    image.rgba.resize(4 * static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        image.rows.push_back(&image.rgba[4 * static_cast<size_t>(y) * image.width]);
    png_read_image(png, image.rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

std::optional<Image> LoadPng(const fs::path& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    Image image;
    const bool ok = ReadPngInto(file, image);
    std::fclose(file);
    if (!ok) return std::nullopt;
    return image;
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// Decodes from memory and from the file; both must give the same result or both must throw
// EInvalidGraphic with its text. Anything else fails the test.
std::optional<Bitmap> TryDecode(const fs::path& path) {
    std::optional<Bitmap> fromMemory, fromFile;
    const std::vector<uint8_t> bytes = FileBytes(path);
    try {
        fromMemory = ReadBmp(bytes.data(), bytes.size());
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です");
    }
    try {
        fromFile = ReadBmpFile(path.string());
    } catch (const EInvalidGraphic&) {
    }
    EXPECT_EQ(fromMemory.has_value(), fromFile.has_value()) << "memory and file readers disagree";
    if (fromMemory && fromFile) {
        EXPECT_EQ(fromMemory->format(), fromFile->format());
        EXPECT_EQ(WriteBmp(*fromMemory), WriteBmp(*fromFile)) << "memory and file readers disagree";
    }
    return fromMemory;
}

// Compares visible colours, channel by channel within `tolerance`, skipping reference pixels that
// are not fully opaque when asked.
void ExpectMatchesReference(const Bitmap& decoded, const fs::path& reference,
                            bool opaqueOnly = false, int tolerance = 0) {
    const std::optional<Image> ref = LoadPng(reference);
    ASSERT_TRUE(ref) << "cannot read " << reference;
    ASSERT_EQ(decoded.width(), ref->width);
    ASSERT_EQ(decoded.height(), ref->height);
    Bitmap full = decoded;
    full.setPixelFormat(pf24bit);
    int mismatches = 0;
    for (int y = 0; y < ref->height; ++y) {
        for (int x = 0; x < ref->width; ++x) {
            const uint8_t* p = &ref->rgba[4 * (static_cast<size_t>(y) * ref->width + x)];
            if (opaqueOnly && p[3] != 255) continue;
            const uint32_t want = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
            const uint32_t got = full.pixelRgb(x, y);
            bool close = true;
            for (int shift : {0, 8, 16})
                close = close && std::abs(int((got >> shift) & 0xFF) -
                                          int((want >> shift) & 0xFF)) <= tolerance;
            if (!close && ++mismatches <= 3)
                ADD_FAILURE() << reference.filename() << " at " << x << "," << y << ": got "
                              << std::hex << got << " want " << want;
        }
    }
    EXPECT_EQ(mismatches, 0) << reference.filename();
}

bool CorpusPresent() { return fs::exists(kSuite / "INVENTORY.tsv"); }

}  // namespace

TEST(BmpSuite, GoodFilesMatchTheirReferencesAndKeepTheirDepth) {
    if (!CorpusPresent()) GTEST_SKIP() << "bmpsuite corpus not found at " << kSuite;
    // Files with bit fields: the standard layouts keep their depth, others become 24 bpp.
    const std::map<std::string, PixelFormat> bitfields = {{"g/rgb16bfdef.bmp", pf15bit},
                                                          {"g/rgb16-565.bmp", pf16bit},
                                                          {"g/rgb16-565pal.bmp", pf16bit},
                                                          {"g/rgb32bfdef.bmp", pf32bit},
                                                          {"g/rgb32bf.bmp", pf24bit}};
    const std::map<int, PixelFormat> byDepth = {{1, pf1bit},   {4, pf4bit},   {8, pf8bit},
                                                {16, pf15bit}, {24, pf24bit}, {32, pf32bit}};
    const std::vector<Entry> good = InFolder("g");
    ASSERT_GE(good.size(), 20u);
    for (const Entry& e : good) {
        SCOPED_TRACE(e.file);
        const std::optional<Bitmap> b = TryDecode(kSuite / e.file);
        ASSERT_TRUE(b) << "a good file was rejected";
        const std::vector<uint8_t> bytes = FileBytes(kSuite / e.file);
        const int depth = bytes[14] == 12 ? bytes[24] : bytes[28];
        const auto special = bitfields.find(e.file);
        EXPECT_EQ(b->format(), special != bitfields.end() ? special->second : byDepth.at(depth));
        // An editor keeps the stored pixel grid; the "-v" reference is stretched for viewing.
        std::string reference = e.reference;
        if (reference.ends_with("-v.png")) reference.replace(reference.size() - 6, 6, "-e.png");
        ExpectMatchesReference(*b, kSuite / "ref" / reference);
    }
}

TEST(BmpSuite, BadFilesFailCleanlyOrDecodeWithTheDamageContained) {
    if (!CorpusPresent()) GTEST_SKIP() << "bmpsuite corpus not found at " << kSuite;
    // Header fields the reader does not rely on may lie; so may pixel indices.
    const std::map<std::string, bool> decodes = {
        {"b/badbitcount.bmp", false},    {"b/badbitssize.bmp", true},
        {"b/baddens1.bmp", true},        {"b/baddens2.bmp", true},
        {"b/badfilesize.bmp", true},     {"b/badheadersize.bmp", false},
        {"b/badpalettesize.bmp", false}, {"b/badplanes.bmp", false},
        {"b/badrle.bmp", false},         {"b/badrle4.bmp", false},
        {"b/badrle4bis.bmp", false},     {"b/badrle4ter.bmp", false},
        {"b/badrlebis.bmp", false},      {"b/badrleter.bmp", false},
        {"b/badwidth.bmp", false},       {"b/pal8badindex.bmp", true},
        {"b/reallybig.bmp", false},      {"b/rgb16-880.bmp", true},
        {"b/rletopdown.bmp", false},     {"b/shortfile.bmp", false}};
    const std::vector<Entry> bad = InFolder("b");
    ASSERT_EQ(bad.size(), decodes.size());
    for (const Entry& e : bad) {
        SCOPED_TRACE(e.file);
        const std::optional<Bitmap> b = TryDecode(kSuite / e.file);
        ASSERT_TRUE(decodes.count(e.file)) << "not in the table";
        EXPECT_EQ(b.has_value(), decodes.at(e.file));
        if (b && e.reference != "-") ExpectMatchesReference(*b, kSuite / "ref" / e.reference);
    }

    // Indices past the 101-entry palette show black, also after conversion.
    std::optional<Bitmap> b = TryDecode(kSuite / "b/pal8badindex.bmp");
    ASSERT_TRUE(b);
    ASSERT_EQ(b->palette().size(), 101u);
    Bitmap full = *b;
    full.setPixelFormat(pf24bit);
    int pastPalette = 0;
    for (int y = 0; y < b->height(); ++y) {
        for (int x = 0; x < b->width(); ++x) {
            if (b->pixel(x, y) < 101) continue;
            ++pastPalette;
            ASSERT_EQ(full.pixelRgb(x, y), 0u) << x << "," << y;
        }
    }
    EXPECT_GT(pastPalette, 0);
}

TEST(BmpSuite, QuestionableFilesDecodeOrFailCleanly) {
    if (!CorpusPresent()) GTEST_SKIP() << "bmpsuite corpus not found at " << kSuite;
    const std::vector<Entry> questionable = InFolder("q");
    ASSERT_GE(questionable.size(), 30u);
    int decoded = 0;
    for (const Entry& e : questionable) {
        SCOPED_TRACE(e.file);
        const std::optional<Bitmap> b = TryDecode(kSuite / e.file);
        if (!b || e.reference == "-" || !e.reference.ends_with(".png")) continue;
        // Its colours are only right once its embedded colour profile is applied; we apply none.
        if (e.file == "q/rgb24prof2.bmp") continue;
        ++decoded;
        // Pixels that RLE skips stay index 0: the "-0" reference shows that reading.
        std::string reference = e.reference;
        const std::string zero = reference.substr(0, reference.size() - 4) + "-0.png";
        if (fs::exists(kSuite / "ref" / zero)) reference = zero;
        // Channels wider than 8 bits were rounded differently by the corpus's encoder: one step.
        ExpectMatchesReference(*b, kSuite / "ref" / reference, /*opaqueOnly=*/true,
                               /*tolerance=*/1);
    }
    EXPECT_GT(decoded, 0);
}

TEST(BmpSuite, ContainerFormatIsRejected) {
    if (!CorpusPresent()) GTEST_SKIP() << "bmpsuite corpus not found at " << kSuite;
    EXPECT_FALSE(TryDecode(kSuite / "x/ba-bm.bmp"));
}
