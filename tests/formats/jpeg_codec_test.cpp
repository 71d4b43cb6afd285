/*
 * Tests the JPEG codec: how WriteJpeg maps quality, grey and progressive choices onto the file,
 * and how ReadJpeg handles colour spaces, Exif orientation, damaged and oversized input, files on
 * disk, and a reference corpus. Helpers call the JPEG library directly, either to build files the
 * codec would not write (CMYK, YCCK, RGB storage, many scans, Exif blocks) or to read back header
 * facts. Byte-patching helpers locate the frame header and change its fields to produce specific
 * errors. The library's default error handler ends the process, so those helpers must only be
 * given input that they themselves produced.
 */
#include "formats/jpeg_codec.h"
#include "formats/exif_block.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
// after jpeglib.h
#include <jerror.h>
}

#include "platform/graphic_error.h"
#include "../peak_memory.h"
#include "../temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A path that cannot be opened gives an empty vector, because the stream iterators start at end.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates, so a shorter write leaves no old bytes behind.
void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// ---- Files made with the library directly (its default error handler ends the process) ----

using Configure = std::function<void(jpeg_compress_struct&)>;

// `pixels`: rows of width * components bytes in `space`. The APP1 payload, if any, follows the
// headers the library writes.
Bytes EncodeRaw(int width, int height, int components, J_COLOR_SPACE space, const Bytes& pixels,
                const Configure& configure = {}, const Bytes& app1 = {}) {
    // Zero-initialised so the fields the library does not set start clean before
    // jpeg_create_compress.
    jpeg_compress_struct c{};
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates and grows `buffer`. The caller frees it with free once the bytes are
    // copied.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    // Runs after jpeg_set_defaults, since the defaults would overwrite anything set earlier, and
    // before jpeg_start_compress fixes the parameters.
    if (configure) configure(c);
    jpeg_start_compress(&c, TRUE);
    // Markers may be written only between jpeg_start_compress, which has already emitted the SOI
    // and standard headers, and the first scanline. So APP1 follows those headers.
    if (!app1.empty())
        jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    std::vector<JSAMPROW> rows(height);
    for (int y = 0; y < height; ++y)
        rows[y] = const_cast<uint8_t*>(pixels.data()) + static_cast<size_t>(y) * width * components;
    // A single call may consume fewer rows than offered, so the loop resumes from next_scanline
    // until all rows are in.
    while (c.next_scanline < c.image_height)
        jpeg_write_scanlines(&c, rows.data() + c.next_scanline, c.image_height - c.next_scanline);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Near-lossless: quality 100, no chroma subsampling.
void FullQuality(jpeg_compress_struct& c) {
    // TRUE forces baseline tables, so entries stay within 8 bits.
    jpeg_set_quality(&c, 100, TRUE);
    // Factor 1 on every component turns off chroma subsampling. It must run after
    // jpeg_set_defaults or jpeg_set_colorspace, which reset comp_info.
    for (int i = 0; i < c.num_components; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
}

struct HeaderInfo {
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    bool progressive = false;
    std::array<std::array<unsigned, 64>, 2> quant{};
};

// Reads only the headers, so it costs no decoding. Table slots the file leaves undefined stay all
// zero in `quant`.
HeaderInfo ReadHeaderInfo(const Bytes& file) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    HeaderInfo info;
    info.components = d.num_components;
    info.space = d.jpeg_color_space;
    info.progressive = d.progressive_mode;
    for (int t = 0; t < 2; ++t)
        if (d.quant_tbl_ptrs[t])
            for (int i = 0; i < 64; ++i) info.quant[t][i] = d.quant_tbl_ptrs[t]->quantval[i];
    jpeg_destroy_decompress(&d);
    return info;
}

// The tables the library itself makes for a quality, with baseline forced.
std::array<std::array<unsigned, 64>, 2> ReferenceTables(int quality) {
    // No destination is set because nothing is written. The struct exists only to let the library
    // compute tables.
    jpeg_compress_struct c{};
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // With baseline forced, qualities low enough to produce entries above 255 are clamped,
    // matching what WriteJpeg is expected to write.
    jpeg_set_quality(&c, quality, TRUE);
    std::array<std::array<unsigned, 64>, 2> tables{};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 64; ++i) tables[t][i] = c.quant_tbl_ptrs[t]->quantval[i];
    jpeg_destroy_compress(&c);
    return tables;
}

// Lossless re-encoding of the same coefficients as a progressive file.
Bytes TranscodeProgressive(const Bytes& file) {
    jpeg_decompress_struct d{};
    jpeg_compress_struct c{};
    jpeg_error_mgr derr, cerr;
    d.err = jpeg_std_error(&derr);
    c.err = jpeg_std_error(&cerr);
    jpeg_create_decompress(&d);
    jpeg_create_compress(&c);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    // The coefficient arrays belong to the decompressor, so `d` is finished and destroyed only
    // after compression has used them.
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&d);
    // Copies the tables and sampling from the source so the coefficients mean the same thing.
    // jpeg_simple_progression then replaces only the scan script.
    jpeg_copy_critical_parameters(&d, &c);
    jpeg_simple_progression(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    jpeg_write_coefficients(&c, coefficients);
    jpeg_finish_compress(&c);
    jpeg_finish_decompress(&d);
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Scans raw bytes without parsing segments. Inside entropy-coded data every 0xFF byte is followed
// by a stuffed 0x00, so only real markers match there.
size_t CountMarker(const Bytes& file, uint8_t marker) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < file.size(); ++i) n += file[i] == 0xFF && file[i + 1] == marker;
    return n;
}

// Offset of the first SOFn segment's marker.
size_t FrameOffset(const Bytes& file) {
    // Walks segments from just after SOI, using each two-byte length. This assumes the headers
    // before the frame are back to back, with no fill bytes.
    for (size_t i = 2; i + 4 < file.size();) {
        const uint8_t m = file[i + 1];
        // The 0xC0 to 0xCF range also holds DHT (C4), the reserved JPG code (C8) and DAC (CC),
        // which are not frame headers.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return i;
        // The length counts itself but not the marker, hence the extra 2. For example, a segment
        // of length 16 moves `i` by 18.
        i += 2 + (file[i + 2] << 8 | file[i + 3]);
    }
    // Returning 0 after a recorded failure makes callers patch SOI bytes instead of crashing.
    ADD_FAILURE() << "no frame header";
    return 0;
}

void PatchFrameSize(Bytes& file, int width, int height) {
    const size_t sof = FrameOffset(file);
    // In a frame header the marker sits at +0, the length at +2, the precision at +4, the height
    // at +5 and +6, and the width at +7 and +8, all big-endian.
    file[sof + 5] = static_cast<uint8_t>(height >> 8);
    file[sof + 6] = static_cast<uint8_t>(height);
    file[sof + 7] = static_cast<uint8_t>(width >> 8);
    file[sof + 8] = static_cast<uint8_t>(width);
}

// ---- Pictures ----

// Colour constant over 16 x 16 blocks (whole MCUs), so subsampling never mixes two colours.
Bitmap BlockPicture(int width, int height) {
    // Eight colours spread so that neighbouring blocks differ. For example, the block at x=20,
    // y=40 gets index (1 + 3×2) % 8 = 7, which is 0x00FFFF.
    static const uint32_t kColors[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                                       0x000000, 0xFFFF00, 0x808080, 0x00FFFF};
    Bitmap b(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.setPixelRgb(x, y, kColors[(x / 16 + 3 * (y / 16)) % 8]);
    return b;
}

Bitmap GradientPicture(int width, int height) {
    Bitmap b(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // `2 * x % 200` groups as (2x) % 200, so red runs from 40 to 238, green from 60 to 238
            // and blue from 21 to 200. Every channel stays clear of 0 and 255, where clamping
            // would hide errors.
            const auto r = static_cast<uint32_t>(40 + 2 * x % 200);
            const auto g = static_cast<uint32_t>(60 + 2 * y % 180);
            const auto bl = static_cast<uint32_t>(200 - (x + y) % 180);
            b.setPixelRgb(x, y, r << 16 | g << 8 | bl);
        }
    return b;
}

// The largest per-channel difference in the low 24 bits. For example, 0x102030 against 0x0F2535
// gives max(1, 5, 5) = 5.
int ChannelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                         static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

// Visible colours agree within `tolerance` per channel. `blockInteriors`: only pixels at least
// two away from the edges of BlockPicture's blocks, where chroma upsampling blends neighbours.
void ExpectNear(const Bitmap& want, const Bitmap& got, int tolerance, const std::string& what,
                bool blockInteriors = false) {
    ASSERT_EQ(got.width(), want.width()) << what;
    ASSERT_EQ(got.height(), want.height()) << what;
    // True within two pixels of a 16-pixel block boundary on either side: remainders 0, 1, 14 and
    // 15.
    auto nearEdge = [](int v) { return v % 16 < 2 || v % 16 >= 14; };
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            if (blockInteriors && (nearEdge(x) || nearEdge(y))) continue;
            // ASSERT stops at the first bad pixel, so one damaged picture reports one line rather
            // than thousands.
            ASSERT_LE(ChannelDistance(want.pixelRgb(x, y), got.pixelRgb(x, y)), tolerance)
                << what << " at " << x << "," << y << ": want " << std::hex << want.pixelRgb(x, y)
                << " got " << got.pixelRgb(x, y);
        }
}

// Returns the library error code, or -1 if nothing or something else was thrown. The message must
// be the fixed text followed by the decimal code.
int ExpectJpegError(const Bytes& file, const std::string& what) {
    try {
        ReadJpeg(file.data(), file.size());
        ADD_FAILURE() << what << ": no error";
    } catch (const EJpegError& e) {
        EXPECT_EQ(std::string(e.what()), "JPEG ｴﾗｰ #" + std::to_string(e.code())) << what;
        return e.code();
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": wrong error " << e.what();
    }
    return -1;
}

// ---- Exif blocks ----

struct ExifEntry {
    // One TIFF directory entry. `value` is the value itself, written into the 4-byte value field;
    // no entry here needs outside data.
    uint16_t tag, type;
    uint32_t count, value;
};

// "Exif\0\0", a TIFF header and IFD0 with the entries. `ifdOffset` 0 means right after the
// header.
Bytes ExifBlock(bool little, const std::vector<ExifEntry>& entries, uint32_t ifdOffset = 0,
                uint16_t magic = 42) {
    // The six-byte Exif prefix comes first. Offsets inside the block count from the TIFF header
    // that follows it, at byte 6.
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    auto put16 = [&](uint32_t v) {
        if (little) {
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
        } else {
            b.push_back(static_cast<uint8_t>(v >> 8));
            b.push_back(static_cast<uint8_t>(v));
        }
    };
    auto put32 = [&](uint32_t v) {
        if (little) {
            put16(v & 0xFFFF);
            put16(v >> 16);
        } else {
            put16(v >> 16);
            put16(v & 0xFFFF);
        }
    };
    // 'II' means little-endian and 'MM' means big-endian. Every later field follows that order.
    b.push_back(little ? 'I' : 'M');
    b.push_back(little ? 'I' : 'M');
    put16(magic);
    // 8 is the size of the TIFF header, so by default IFD0 follows it directly, at byte 14 of the
    // block. The entry count is at 14 and 15 and the first entry at 16.
    put32(ifdOffset ? ifdOffset : 8);
    put16(static_cast<uint32_t>(entries.size()));
    for (const ExifEntry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        // In both byte orders the SHORT's two bytes come first, so for big-endian the low byte of
        // the value is the second byte of the field.
        if (e.type == 3 && e.count == 1) {  // a SHORT sits in the first half of the field
            put16(e.value);
            put16(0);
        } else {
            put32(e.value);
        }
    }
    put32(0);  // no next IFD
    return b;
}

Bytes OrientationBlock(int orientation, bool little = true) {
    // The maker entry comes first so that a reader must step over an entry to find orientation.
    // The whole block is 6 + 8 + 2 + 2×12 + 4 = 44 bytes.
    return ExifBlock(little, {{0x010F, 2, 1, 0},  // maker, before the wanted tag
                              {0x0112, 3, 1, static_cast<uint32_t>(orientation)}});
}

// ---- Writing ----

TEST(JpegWrite, QualityIsTheLowByteThenClampedWithBaselineTables) {
    const Bitmap picture = GradientPicture(16, 16);
    struct Case {
        int quality, effective;
    } cases[] = {{300, 44},  {0, 1},    {256, 1},  {1, 1},    {75, 75},
                 {100, 100}, {555, 43}, {-1, 100}, {200, 100}};
    for (const Case& c : cases) {
        const Bytes file = WriteJpeg(picture, c.quality, false, false);
        const HeaderInfo info = ReadHeaderInfo(file);
        EXPECT_EQ(info.quant, ReferenceTables(c.effective)) << "quality " << c.quality;
        // Baseline tables fit in 8 bits and keep the file in the baseline frame type.
        for (const auto& table : info.quant)
            for (unsigned v : table) EXPECT_LE(v, 255u) << "quality " << c.quality;
        // 0xC0 is the baseline frame type. Any table entry above 255 would require an extended
        // frame.
        EXPECT_EQ(file[FrameOffset(file) + 1], 0xC0) << "quality " << c.quality;
    }
    // The tables really differ between the neighbours a wrong mapping would pick.
    EXPECT_NE(ReferenceTables(44), ReferenceTables(100));
    // These pairs must differ, or a mapping that picks the wrong neighbour (1 against 2, 44
    // against 100) would pass unnoticed.
    EXPECT_NE(ReferenceTables(1), ReferenceTables(2));
}

// Grey gives one component and colour gives YCbCr. Progressive uses the 0xC2 frame, with the
// library's standard script of 10 scans for three components and 6 for one.
TEST(JpegWrite, GrayscaleAndProgressiveChooseComponentsFrameAndScans) {
    const Bitmap picture = BlockPicture(40, 24);
    struct Case {
        bool grayscale, progressive;
        int components;
        uint8_t frame;
        size_t scans;
    } cases[] = {{false, false, 3, 0xC0, 1},
                 {true, false, 1, 0xC0, 1},
                 {false, true, 3, 0xC2, 10},
                 {true, true, 1, 0xC2, 6}};
    for (const Case& c : cases) {
        const std::string what = std::string(c.grayscale ? "grey" : "colour") +
                                 (c.progressive ? " progressive" : " baseline");
        const Bytes file = WriteJpeg(picture, 90, c.grayscale, c.progressive);
        const HeaderInfo info = ReadHeaderInfo(file);
        EXPECT_EQ(info.components, c.components) << what;
        EXPECT_EQ(info.space, c.grayscale ? JCS_GRAYSCALE : JCS_YCbCr) << what;
        EXPECT_EQ(file[FrameOffset(file) + 1], c.frame) << what;
        // The file must not also contain the other frame type.
        EXPECT_EQ(CountMarker(file, c.progressive ? 0xC0 : 0xC2), 0u) << what;
        EXPECT_EQ(CountMarker(file, 0xDA), c.scans) << what;
        const Bitmap back = ReadJpeg(file.data(), file.size());
        EXPECT_EQ(back.format(), c.grayscale ? pf8bit : pf24bit) << what;
        // A grey read gives luma, not the block colours, so only colour output is compared.
        if (!c.grayscale) ExpectNear(picture, back, 8, what, true);
    }
}

// Every pixel format is converted to 24 bits for encoding and reads back as 24-bit. The source
// bitmap must not be changed by the write.
TEST(JpegRoundTrip, EveryPixelFormatComesBackWithinTolerance) {
    const Bitmap blocks = BlockPicture(40, 24);
    for (PixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        Bitmap source = blocks;
        source.setPixelFormat(format);
        const Bitmap before = source;
        const Bytes file = WriteJpeg(source, 100, false, false);
        const Bitmap back = ReadJpeg(file.data(), file.size());
        EXPECT_EQ(back.format(), pf24bit);
        ExpectNear(source, back, 4, "bpp " + std::to_string(BitsPerPixel(format)), true);
        // `before` was copied before the write, so any change WriteJpeg made to `source` shows
        // here.
        ExpectNear(before, source, 0, "source untouched");
    }
}

TEST(JpegRoundTrip, OddSizesAndGradientsStayClose) {
    // Sizes that are not multiples of the 8- or 16-pixel block, down to a single pixel, check the
    // edge handling of partial blocks.
    for (auto [w, h] : {std::pair{1, 1}, {17, 3}, {3, 17}, {67, 45}}) {
        const Bitmap picture = GradientPicture(w, h);
        for (bool progressive : {false, true}) {
            const Bytes file = WriteJpeg(picture, 100, false, progressive);
            ExpectNear(picture, ReadJpeg(file.data(), file.size()), 6,
                       std::to_string(w) + "x" + std::to_string(h));
        }
    }
}

// ---- Reading ----

TEST(JpegRead, GreyFileGivesEightBitsWithAGreyPalette) {
    // A grey JPEG reads as 8-bit indices into an identity grey palette, so each index is the
    // decoded luma.
    const Bitmap picture = BlockPicture(48, 32);
    const Bytes file = WriteJpeg(picture, 100, true, false);
    const Bitmap grey = ReadJpeg(file.data(), file.size());
    ASSERT_EQ(grey.format(), pf8bit);
    ASSERT_EQ(grey.palette().size(), 256u);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        ASSERT_EQ(grey.palette()[i], (RgbQuad{v, v, v, 0})) << i;
    }
    // Each pixel is the luma of the colour it was written from.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const uint32_t rgb = picture.pixelRgb(x, y);
            // The RGB-to-luma weights 0.299, 0.587 and 0.114. The 2.5 tolerance allows for
            // rounding and quantisation at quality 100.
            const double luma =
                0.299 * (rgb >> 16) + 0.587 * ((rgb >> 8) & 0xFF) + 0.114 * (rgb & 0xFF);
            ASSERT_NEAR(grey.pixel(x, y), luma, 2.5) << x << "," << y;
        }
}

// CMYK and YCCK files come out as 24-bit RGB. The ink table's colours follow (255 − ink) × (255 −
// K) / 255. For example, {0, 0, 255, 64} gives 255 × 191 / 255 = 191 for red and green and 0 for
// blue, which is 0xBFBF00.
TEST(JpegRead, CmykAndYcckComeOutAsRgb) {
    // Inks (C, M, Y, K) and the colour they print.
    struct Ink {
        uint8_t c, m, y, k;
        uint32_t rgb;
    } const inks[] = {{0, 255, 255, 0, 0xFF0000}, {255, 0, 255, 0, 0x00FF00},
                      {255, 255, 0, 0, 0x0000FF}, {0, 0, 0, 0, 0xFFFFFF},
                      {0, 0, 0, 255, 0x000000},   {0, 0, 0, 128, 0x7F7F7F},
                      {128, 0, 0, 0, 0x7FFFFF},   {0, 0, 255, 64, 0xBFBF00}};
    // Eight 16 × 16 patches, four across and two down, so each ink fills whole blocks and
    // subsampling cannot blend two inks.
    const int w = 16 * 4, h = 16 * 2;
    auto picture = [&](bool inverted) {
        Bytes px(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Patch (x/16, y/16) takes ink x/16 + 4 × (y/16), the same indexing used in the
                // check below.
                const Ink& ink = inks[x / 16 + 4 * (y / 16)];
                uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
                const uint8_t v[4] = {ink.c, ink.m, ink.y, ink.k};
                // Stores 255 − v when inverted. The Adobe-marker and YCCK cases expect inverted
                // ink values, while the plain case writes them as they are.
                for (int i = 0; i < 4; ++i) p[i] = inverted ? 255 - v[i] : v[i];
            }
        return px;
    };
    struct Case {
        const char* what;
        bool inverted;
        Configure configure;
    } const cases[] = {
        {"Adobe CMYK (inverted)", true, [](jpeg_compress_struct& c) { FullQuality(c); }},
        {"plain CMYK", false,
         [](jpeg_compress_struct& c) {
             FullQuality(c);
             // Without the Adobe marker the reader has only the four components to go on and must
             // treat the values as not inverted.
             c.write_Adobe_marker = FALSE;
         }},
        {"YCCK", true,
         [](jpeg_compress_struct& c) {
             // The input stays CMYK but is stored as YCCK. jpeg_set_colorspace resets sampling, so
             // FullQuality has to come after it.
             jpeg_set_colorspace(&c, JCS_YCCK);
             FullQuality(c);
         }},
    };
    for (const Case& c : cases) {
        const Bytes file = EncodeRaw(w, h, 4, JCS_CMYK, picture(c.inverted), c.configure);
        ASSERT_EQ(ReadHeaderInfo(file).components, 4) << c.what;
        const Bitmap b = ReadJpeg(file.data(), file.size());
        ASSERT_EQ(b.format(), pf24bit) << c.what;
        ASSERT_EQ(b.width(), w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_LE(ChannelDistance(b.pixelRgb(x, y), inks[x / 16 + 4 * (y / 16)].rgb), 4)
                    << c.what << " at " << x << "," << y << ": " << std::hex << b.pixelRgb(x, y);
    }
}

// A file stored in RGB with no YCbCr transform must be read without a colour conversion, or the
// colours would be shifted.
TEST(JpegRead, FilesStoredAsRgbNeedNoColourConversion) {
    const Bitmap picture = GradientPicture(40, 24);
    Bytes px;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const uint32_t rgb = picture.pixelRgb(x, y);
            px.insert(px.end(), {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                 static_cast<uint8_t>(rgb)});
        }
    const Bytes file = EncodeRaw(40, 24, 3, JCS_RGB, px, [](jpeg_compress_struct& c) {
        jpeg_set_colorspace(&c, JCS_RGB);
        FullQuality(c);
    });
    ASSERT_EQ(ReadHeaderInfo(file).space, JCS_RGB);
    ExpectNear(picture, ReadJpeg(file.data(), file.size()), 2, "RGB file");
}

// A 3 x 2 picture of six colours, stored sideways or mirrored as the orientation says.
const uint32_t kLetters[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0xFFFF00};

// Six pixels, three by two, well inside one block. The grey variant uses levels 40 × i (0 to 200)
// so that each letter stays distinguishable. Orientation 0 means no Exif block at all.
Bytes SixColours(int orientation, bool little = true, bool grey = false) {
    Bytes px;
    for (int i = 0; i < 6; ++i) {
        const uint32_t rgb = kLetters[i];
        if (grey) {
            px.push_back(static_cast<uint8_t>(40 * i));
        } else {
            px.push_back(static_cast<uint8_t>(rgb >> 16));
            px.push_back(static_cast<uint8_t>(rgb >> 8));
            px.push_back(static_cast<uint8_t>(rgb));
        }
    }
    return EncodeRaw(3, 2, grey ? 1 : 3, grey ? JCS_GRAYSCALE : JCS_RGB, px, FullQuality,
                     orientation ? OrientationBlock(orientation, little) : Bytes{});
}

// Every Exif orientation in both byte orders, in colour and grey, must give the upright layout
// listed for it. Orientation 0 (no block) and 1 leave the picture as stored.
TEST(JpegRead, ExifOrientationPutsThePictureUpright) {
    // Stored rows "abc" / "def"; what the upright picture shows.
    struct Case {
        int orientation;
        std::vector<std::string> rows;
    } const cases[] = {
        {0, {"abc", "def"}},     {1, {"abc", "def"}},     {2, {"cba", "fed"}},
        {3, {"fed", "cba"}},     {4, {"def", "abc"}},     {5, {"ad", "be", "cf"}},
        {6, {"da", "eb", "fc"}}, {7, {"fc", "eb", "da"}}, {8, {"cf", "be", "ad"}},
    };
    for (const Case& c : cases) {
        for (bool little : {true, false}) {
            for (bool grey : {false, true}) {
                const std::string what = "orientation " + std::to_string(c.orientation) +
                                         (little ? " II" : " MM") + (grey ? " grey" : "");
                const Bytes file = SixColours(c.orientation, little, grey);
                const Bitmap b = ReadJpeg(file.data(), file.size());
                // Orientations 5 to 8 swap the sides, so a 3 × 2 stored picture becomes 2 × 3.
                ASSERT_EQ(b.height(), static_cast<int>(c.rows.size())) << what;
                ASSERT_EQ(b.width(), static_cast<int>(c.rows[0].size())) << what;
                EXPECT_EQ(b.format(), grey ? pf8bit : pf24bit) << what;
                for (int y = 0; y < b.height(); ++y)
                    for (int x = 0; x < b.width(); ++x) {
                        const int letter = c.rows[y][x] - 'a';
                        if (grey)
                            EXPECT_NEAR(b.pixel(x, y), 40 * letter, 3) << what << " " << x << y;
                        else
                            EXPECT_LE(ChannelDistance(b.pixelRgb(x, y), kLetters[letter]), 6)
                                << what << " at " << x << "," << y;
                    }
            }
        }
    }
}

// Where each orientation takes stored pixel (x, y) of a w x h picture; the six-colour pictures
// above check these.
std::pair<int, int> UprightPosition(int orientation, int x, int y, int w, int h) {
    // Orientations 5 to 8 swap the axes. For example, with orientation 6 on a 3 × 2 picture,
    // stored (0, 0), which is 'a', goes to (1, 0). That matches "da" in the first upright row
    // above. Any other value leaves the position unchanged.
    switch (orientation) {
        case 2:
            return {w - 1 - x, y};
        case 3:
            return {w - 1 - x, h - 1 - y};
        case 4:
            return {x, h - 1 - y};
        case 5:
            return {y, x};
        case 6:
            return {h - 1 - y, x};
        case 7:
            return {h - 1 - y, w - 1 - x};
        case 8:
            return {y, w - 1 - x};
    }
    return {x, y};
}

// Both files hold the same pixels with the same settings and differ only in the Exif block. So the
// decoded values are identical, and turning must move them exactly, not approximately.
TEST(JpegRead, TurningLargePicturesMatchesTheUprightPixels) {
    // Larger than one 64-pixel tile in both directions, and not a multiple of it.
    const int w = 150, h = 70;
    for (int components : {3, 1}) {
        Bytes px(static_cast<size_t>(w) * h * components);
        // A fixed seed, so the random pixels are the same each run.
        std::mt19937 rng(7);
        for (uint8_t& v : px) v = static_cast<uint8_t>(rng());
        auto encode = [&](int orientation) {
            return EncodeRaw(w, h, components, components == 3 ? JCS_RGB : JCS_GRAYSCALE, px,
                             FullQuality, OrientationBlock(orientation));
        };
        const Bytes plain = encode(1);
        const Bitmap upright = ReadJpeg(plain.data(), plain.size());
        for (int orientation = 2; orientation <= 8; ++orientation) {
            const std::string what = std::to_string(components) + " components, orientation " +
                                     std::to_string(orientation);
            const Bytes file = encode(orientation);
            const Bitmap turned = ReadJpeg(file.data(), file.size());
            EXPECT_EQ(turned.format(), upright.format()) << what;
            // Turning must keep the grey palette of a one-component picture.
            EXPECT_EQ(turned.palette(), upright.palette()) << what;
            const bool swapped = orientation >= 5;
            ASSERT_EQ(turned.width(), swapped ? h : w) << what;
            ASSERT_EQ(turned.height(), swapped ? w : h) << what;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const auto [tx, ty] = UprightPosition(orientation, x, y, w, h);
                    ASSERT_EQ(turned.pixel(tx, ty), upright.pixel(x, y))
                        << what << " at " << x << "," << y;
                }
        }
    }
}

// ExifOrientation returns 1 for anything it cannot trust: values out of 1 to 8, the wrong type or
// count, no tag, offsets past the end, truncation, a bad byte order or magic, a missing prefix, or
// empty input.
TEST(ExifOrientation, MalformedBlocksMeanNoOrientation) {
    const ExifEntry orient6 = {0x0112, 3, 1, 6};
    const Bytes whole = OrientationBlock(6);
    // The 44-byte block loses its 4-byte next-directory link and the 4-byte value field of the
    // orientation entry.
    const Bytes truncated(whole.begin(), whole.end() - 8);  // cuts into the orientation entry
    Bytes badOrder = OrientationBlock(6);
    // Byte 6 is the first byte-order letter.
    badOrder[6] = 'X';
    Bytes notExif = OrientationBlock(6);
    notExif[0] = 'e';
    struct Case {
        const char* what;
        Bytes block;
        int want;
    } const cases[] = {
        {"little-endian 6", OrientationBlock(6), 6},
        {"big-endian 3", OrientationBlock(3, false), 3},
        {"big-endian 8", OrientationBlock(8, false), 8},
        {"value 0", OrientationBlock(0), 1},
        {"value 9", OrientationBlock(9), 1},
        {"type LONG", ExifBlock(true, {{0x0112, 4, 1, 6}}), 1},
        {"count 2", ExifBlock(true, {{0x0112, 3, 2, 6}}), 1},
        {"no orientation tag", ExifBlock(true, {{0x010F, 2, 1, 0}}), 1},
        {"no entries", ExifBlock(true, {}), 1},
        {"IFD far past the end", ExifBlock(true, {orient6}, 0xFFFFFFF0u), 1},
        {"IFD just past the end", ExifBlock(true, {orient6}, 30), 1},
        {"entry cut short", truncated, 1},
        {"bad byte order", badOrder, 1},
        {"bad magic", ExifBlock(true, {orient6}, 0, 43), 1},
        {"not Exif", notExif, 1},
        {"header only", Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0}, 1},
        {"empty", Bytes{}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExifOrientation(c.block.data(), c.block.size()), c.want) << c.what;

    // A count claiming more entries than the block holds stops at the end of the block.
    Bytes many = ExifBlock(true, {{0x010F, 2, 1, 0}});
    // Bytes 14 and 15 hold IFD0's entry count, now claiming 65535 entries in a block that has room
    // for one.
    many[14] = 0xFF;
    many[15] = 0xFF;
    EXPECT_EQ(ExifOrientation(many.data(), many.size()), 1);

    // A malformed block inside a file just leaves the picture as stored.
    const Bytes px(3 * 2 * 3, 200);
    // The same far offset inside a real file must not stop the decode or turn the picture.
    const Bytes file =
        EncodeRaw(3, 2, 3, JCS_RGB, px, FullQuality, ExifBlock(true, {orient6}, 0xFFFFFFF0u));
    const Bitmap b = ReadJpeg(file.data(), file.size());
    EXPECT_EQ(b.width(), 3);
    EXPECT_EQ(b.height(), 2);
}

// A save's Exif: upright, and nothing else changed; a block that cannot be kept true is dropped.
TEST(ExifMadeTrue, SetsTheOrientationAndKeepsTheRestByteForByte) {
    // ExifMadeTrue rewrites orientation to 1 in place. For orientation 6 only the value's low byte
    // changes, from 6 to 1: byte 36 for little-endian and 37 for big-endian.
    for (const bool little : {true, false}) {
        const Bytes block = OrientationBlock(6, little);
        const Bytes saved = ExifMadeTrue(block.data(), block.size(), 30, 20);
        ASSERT_EQ(saved.size(), block.size()) << little;
        EXPECT_EQ(ExifOrientation(saved.data(), saved.size()), 1) << little;
        size_t differing = 0;
        for (size_t i = 0; i < saved.size(); ++i) differing += saved[i] != block[i];
        EXPECT_EQ(differing, 1u) << little;  // the value's low byte
    }
    // A thumbnail's directory is unlinked.
    Bytes linked = OrientationBlock(3);
    // The last four bytes are the next-directory offset. A low byte of 8 (little-endian) points it
    // back at IFD0, standing in for a thumbnail directory.
    linked[linked.size() - 4] = 8;  // a next directory at the first one again
    const Bytes saved = ExifMadeTrue(linked.data(), linked.size(), 30, 20);
    size_t offset = 0, length = 0;
    EXPECT_FALSE(ExifThumbnail(saved.data(), saved.size(), offset, length));
    // After saving the link is zeroed, so no thumbnail directory is reachable.
    EXPECT_EQ(saved[saved.size() - 4], 0);
    // A block whose directory cannot be reached, one with only the prefix, and empty input all
    // give an empty result, which means no Exif is written.
    for (const Bytes& bad : {ExifBlock(true, {{0x0112, 3, 1, 6}}, 0xFFFFFFF0u), Bytes{'E', 'x', 'i', 'f', 0, 0},
                             Bytes{}})
        EXPECT_TRUE(ExifMadeTrue(bad.data(), bad.size(), 30, 20).empty());
}

// Each damaged input must raise EJpegError, with the library code where one is listed, and no
// other kind of exception.
TEST(JpegRead, DamagedInputsRaiseJpegErrors) {
    const Bytes good = WriteJpeg(BlockPicture(32, 32), 90, false, false);
    // Offsets below are from the frame header: +4 precision, +9 component count, +11 the first
    // component's sampling byte, +12 its table number.
    const size_t sof = FrameOffset(good);
    std::mt19937 rng(11);
    Bytes noise(4000);
    for (uint8_t& v : noise) v = static_cast<uint8_t>(rng());
    auto patched = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    Bytes noiseAfterSoi = noise;
    noiseAfterSoi[0] = 0xFF;
    noiseAfterSoi[1] = 0xD8;
    struct Case {
        const char* what;
        Bytes file;
        int code;  // -1: any library error
    } const cases[] = {
        {"empty", {}, JERR_INPUT_EMPTY},
        {"one byte", {0xFF}, -1},
        {"start marker only", {0xFF, 0xD8}, -1},
        {"start and end only", {0xFF, 0xD8, 0xFF, 0xD9}, JERR_NO_IMAGE},
        {"not a JPEG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13}, JERR_NO_SOI},
        {"noise", noise, JERR_NO_SOI},
        {"noise after the start marker", noiseAfterSoi, -1},
        {"cut inside the headers", Bytes(good.begin(), good.begin() + sof + 4), -1},
        {"cut before the first scan", Bytes(good.begin(), good.begin() + FrameOffset(good) + 19),
         -1},
        {"12-bit samples", patched(sof + 4, 12), JERR_BAD_PRECISION},
        {"zero height",
         [&] {
             Bytes b = good;
             PatchFrameSize(b, 32, 0);
             return b;
         }(),
         JERR_EMPTY_IMAGE},
        {"two components", patched(sof + 9, 2), -1},
        {"sampling factor 0", patched(sof + 11, 0x00), JERR_BAD_SAMPLING},
        {"undefined quantisation table", patched(sof + 12, 3), -1},
    };
    for (const Case& c : cases) {
        const int code = ExpectJpegError(c.file, c.what);
        if (c.code >= 0) {
            EXPECT_EQ(code, c.code) << c.what;
        }
    }
    // A null buffer of size 0 must report an error like any empty input.
    EXPECT_THROW(ReadJpeg(nullptr, 0), EJpegError);

    // Every prefix and a sweep of single-byte damage: an error or a picture, nothing worse.
    for (size_t n = 0; n < good.size(); n += 7) {
        try {
            ReadJpeg(good.data(), n);
        } catch (const EJpegError&) {
        }
    }
    // XOR with 0x5A changes every byte it touches. A step of 3 reaches headers, tables and scan
    // data alike. Any exception other than EJpegError escapes and fails the test.
    for (size_t at = 0; at < good.size(); at += 3) {
        const Bytes b = patched(at, static_cast<uint8_t>(good[at] ^ 0x5A));
        try {
            ReadJpeg(b.data(), b.size());
        } catch (const EJpegError&) {
        }
    }
}

// Damage the library can get past gives a picture plus warnings instead of an error, and an
// undamaged file gives none.
TEST(JpegRead, RecoverableDamageDecodesWhatIsThere) {
    const Bitmap picture = GradientPicture(64, 64);
    const Bytes good = WriteJpeg(picture, 90, false, false);
    int warnings = -1;
    const Bitmap full = ReadJpegCountingWarnings(good.data(), good.size(), &warnings);
    EXPECT_EQ(warnings, 0);

    // Cut in the middle of the picture data: the top comes back, the rest is mid grey.
    size_t scan = good.size() - 1;
    while (scan > 0 && !(good[scan - 1] == 0xFF && good[scan] == 0xDA)) --scan;
    // Keeps the headers, the last SOS marker and 60% of what follows it. For a 64 × 64 picture
    // this leaves the top rows whole and drops the bottom.
    const size_t keep = scan + (good.size() - scan) * 6 / 10;
    const Bytes cut(good.begin(), good.begin() + static_cast<long>(keep));
    const Bitmap part = ReadJpegCountingWarnings(cut.data(), cut.size(), &warnings);
    EXPECT_GE(warnings, 1);
    ASSERT_EQ(part.width(), 64);
    ASSERT_EQ(part.height(), 64);
    // Only the first 8 rows are compared. They decode from the surviving data and must equal the
    // full decode exactly.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(part.pixel(x, y), full.pixel(x, y)) << x << "," << y;
    // Where the data ran out, the bottom-right pixel is expected to be mid grey.
    EXPECT_EQ(part.pixelRgb(63, 63), 0x808080u);

    // Garbage after the end, and between two headers.
    Bytes trailing = good;
    // Bytes after the end marker, including something that looks like an SOS, are ignored with no
    // warning.
    trailing.insert(trailing.end(), {0x12, 0x34, 0xFF, 0xDA, 0x00});
    ExpectNear(full, ReadJpegCountingWarnings(trailing.data(), trailing.size(), &warnings), 0,
               "trailing garbage");
    EXPECT_EQ(warnings, 0);
    Bytes between = good;
    const size_t sof = FrameOffset(good);
    // Bytes that are not a marker, placed just before the frame header, are skipped with at least
    // one warning.
    between.insert(between.begin() + static_cast<long>(sof), {0x00, 0x11, 0x22});
    ExpectNear(full, ReadJpegCountingWarnings(between.data(), between.size(), &warnings), 0,
               "garbage between headers");
    EXPECT_GE(warnings, 1);
}

// A progressive colour file: one DC scan, then the 63 AC coefficients of each component split
// into the given numbers of bands, one scan per band.
Bytes ManyScans(int width, int height, std::array<int, 3> bands) {
    // Static so the captureless lambda below can reach it, and so scan_info still points at live
    // memory when compression runs. Each call clears it, so one file is built at a time.
    static std::vector<jpeg_scan_info> script;
    script.clear();
    jpeg_scan_info dc{};
    dc.comps_in_scan = 3;
    dc.component_index[0] = 0;
    dc.component_index[1] = 1;
    dc.component_index[2] = 2;
    script.push_back(dc);
    for (int c = 0; c < 3; ++c) {
        for (int band = 0; band < bands[c]; ++band) {
            jpeg_scan_info s{};
            s.comps_in_scan = 1;
            s.component_index[0] = c;
            // Bands tile 1 to 63 with no gaps: band k ends at 63(k+1)/n and band k+1 starts one
            // later. With n = 33, band 0 is 1 to 1 and band 32 ends at 63. A count above 63 would
            // make empty bands.
            s.Ss = 1 + 63 * band / bands[c];
            s.Se = 63 * (band + 1) / bands[c];
            script.push_back(s);
        }
    }
    Bytes px(static_cast<size_t>(width) * height * 3);
    // Byte i × 7 gives varied pixels so every band has coefficients to carry.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7);
    return EncodeRaw(width, height, 3, JCS_RGB, px, [](jpeg_compress_struct& c) {
        c.scan_info = script.data();
        c.num_scans = static_cast<int>(script.size());
    });
}

// The reader accepts 100 scans and refuses 101. Scans number 1 + 33 + 33 + 33 = 100 and then 101.
// With 63 bands each, the count is 190.
TEST(JpegRead, MoreThanAHundredScansIsRefused) {
    const Bytes hundred = ManyScans(24, 16, {33, 33, 33});
    ASSERT_EQ(CountMarker(hundred, 0xDA), 100u);
    const Bitmap b = ReadJpeg(hundred.data(), hundred.size());
    EXPECT_EQ(b.width(), 24);

    const Bytes more = ManyScans(24, 16, {33, 33, 34});
    ASSERT_EQ(CountMarker(more, 0xDA), 101u);
    EXPECT_EQ(ExpectJpegError(more, "101 scans"), kJpegErrorTooManyScans);

    // On a large picture the limit bounds the work to a hundred passes.
    Bytes large = ManyScans(16, 16, {63, 63, 63});
    // The scans stay 16 × 16 of data, but the header claims 8192 × 8192. Without the limit, each
    // of 190 scans would process that whole area.
    PatchFrameSize(large, 8192, 8192);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ExpectJpegError(large, "190 scans, 8192 x 8192"), kJpegErrorTooManyScans);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Size limits are checked before pixel buffers are made. 16385 × 16384 is one column past 16384 ×
// 16384.
TEST(JpegRead, OversizedPicturesAreRefusedBeforeTakingMemory) {
    Bytes baseline = WriteJpeg(BlockPicture(16, 16), 90, false, false);
    PatchFrameSize(baseline, 16385, 16384);
    EXPECT_EQ(ExpectJpegError(baseline, "just over the pixel limit"), JERR_IMAGE_TOO_BIG);
    PatchFrameSize(baseline, 65500, 65500);
    EXPECT_EQ(ExpectJpegError(baseline, "largest header size"), JERR_IMAGE_TOO_BIG);

    // At the pixel limit a progressive file would need 768 MB of coefficients: refused.
    Bytes progressive = WriteJpeg(BlockPicture(16, 16), 90, false, true);
    // At exactly the pixel limit a progressive file must keep all coefficients. With 2 × 2 chroma
    // subsampling that is 1.5 × 16384² × 2 bytes, which is 768 MiB. The library reports this as no
    // backing store.
    PatchFrameSize(progressive, 16384, 16384);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ExpectJpegError(progressive, "progressive at the limit"), JERR_NO_BACKING_STORE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// ---- Files ----

// A few hundred bytes that declare a big sideways picture and end early: turning it must not
// cost a second copy of the picture.
TEST(JpegRead, ShortFileOfABigSidewaysPictureCostsOnePicture) {
    // The turned result is 2048 × 4096. One 24-bit copy is 3 × 4096 × 2048 bytes, about 25 MB, so
    // a second copy would exceed the allowed peak.
    const int w = 4096, h = 2048;
    Bytes file = EncodeRaw(16, 16, 3, JCS_RGB, Bytes(16 * 16 * 3, 90), {}, OrientationBlock(6));
    for (size_t i = 0; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            // Patches the first baseline frame header, the one EncodeRaw wrote, to the large size.
            // The scan data still covers only 16 × 16.
            file[i + 5] = h >> 8, file[i + 6] = h & 0xFF, file[i + 7] = w >> 8, file[i + 8] = w & 0xFF;
            break;
        }
    // End a few bytes into the scan.
    for (size_t i = 0; i + 4 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) {
            // Keeps the SOS segment and 8 bytes of scan data. Its length field counts itself,
            // hence the extra 2 for the marker.
            file.resize(std::min(file.size(), i + 2 + (file[i + 2] << 8 | file[i + 3]) + 8));
            break;
        }
    TempDir dir;
    WriteAll(dir.file("short.jpg"), file);
    const PeakMemory m = MeasurePeak([&] {
        const Bitmap b = ReadJpegFile(dir.file("short.jpg"));
        return static_cast<long long>(b.width()) << 32 | b.height();
    });
    ASSERT_TRUE(m.ran);
    // Width goes in the high 32 bits and height in the low. Orientation 6 swaps them, so the
    // result is h, w.
    EXPECT_EQ(m.result, static_cast<long long>(h) << 32 | w);  // upright: the sides swapped
    const double picture = 3.0 * w * h;
    // 1.15 pictures plus 16 MB allows one picture and working buffers but not a second picture.
    EXPECT_LE(m.peakAboveStart, 1.15 * picture + 16e6) << "picture " << picture;
}

// File writes must equal the in-memory bytes. A failed write must leave the old file and no
// temporary file. A successful write through a symlink must replace the target, keep the link and
// keep the target's mode.
TEST(JpegFile, WritesReadsAndReplacesAtomically) {
    TempDir dir;
    const std::string target = dir.file("pic.jpg");
    // Larger than the 64 KB file buffers both ways.
    Bitmap noisy(400, 300, pf24bit);
    std::mt19937 rng(5);
    for (int y = 0; y < noisy.height(); ++y)
        for (size_t i = 0; i < noisy.stride(); ++i)
            noisy.scanLine(y)[i] = static_cast<uint8_t>(rng());
    WriteJpegFile(noisy, target, 100, false, true);
    const Bytes bytes = ReadAll(target);
    // More than two 64 KiB buffers, so both the writer and the reader cross buffer boundaries.
    ASSERT_GT(bytes.size(), 2u * 65536);
    EXPECT_EQ(bytes, WriteJpeg(noisy, 100, false, true));
    ExpectNear(ReadJpeg(bytes.data(), bytes.size()), ReadJpegFile(target), 0, "file reader");

    // A file cut short reads like the same bytes in memory.
    WriteAll(dir.file("cut.jpg"), Bytes(bytes.begin(), bytes.begin() + 100000));
    ExpectNear(ReadJpeg(bytes.data(), 100000), ReadJpegFile(dir.file("cut.jpg")), 0, "cut file");
    WriteAll(dir.file("empty.jpg"), {});
    try {
        ReadJpegFile(dir.file("empty.jpg"));
        ADD_FAILURE() << "empty file read";
    } catch (const EJpegError& e) {
        EXPECT_EQ(e.code(), JERR_INPUT_EMPTY);
    }
    fs::remove(dir.file("cut.jpg"));
    fs::remove(dir.file("empty.jpg"));

    ::chmod(target.c_str(), 0640);
    const Bytes before = ReadAll(target);
    // A write that fails midway (file size limit) leaves the old file and no temporary.
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of ending the
    // process. Both the signal handler and the limit are restored before the checks that follow.
    const sighandler_t oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    tight.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    EXPECT_THROW(WriteJpegFile(noisy, target, 90, false, false), EFileCreateError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ReadAll(target), before);
    // Only pic.jpg remains, so no temporary file was left behind.
    EXPECT_EQ(dir.entries(), 1u);

    // An encoder error does the same.
    EXPECT_THROW(WriteJpegFile(Bitmap(), target, 90, false, false), EJpegError);
    EXPECT_EQ(ReadAll(target), before);
    EXPECT_EQ(dir.entries(), 1u);

    // Success replaces the file through a link and keeps its mode.
    fs::create_symlink(target, dir.file("link.jpg"));
    const Bitmap small = BlockPicture(8, 8);
    WriteJpegFile(small, dir.file("link.jpg"), 50, true, false);
    EXPECT_TRUE(fs::is_symlink(dir.file("link.jpg")));
    EXPECT_EQ(ReadAll(target), WriteJpeg(small, 50, true, false));
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The target and the link, and nothing else.
    EXPECT_EQ(dir.entries(), 2u);
}

// Output larger than one initial buffer must come out complete, and match what the file writer
// produces.
TEST(JpegWrite, OutputPastTheFirstBufferComesOutWholeInMemory) {
    // Noise at full quality takes more than a byte a pixel: the memory output has to grow.
    Bitmap noisy(1000, 1000, pf24bit);
    std::mt19937 rng(7);
    for (int y = 0; y < noisy.height(); ++y)
        for (size_t i = 0; i < noisy.stride(); ++i)
            noisy.scanLine(y)[i] = static_cast<uint8_t>(rng());
    const Bytes bytes = WriteJpeg(noisy, 100, false, false);
    // More than 64 KiB plus a byte per pixel, so the memory destination had to grow at least once.
    ASSERT_GT(bytes.size(), size_t{65536} + 1000 * 1000);
    TempDir dir;
    WriteJpegFile(noisy, dir.file("noise.jpg"), 100, false, false);
    EXPECT_EQ(bytes, ReadAll(dir.file("noise.jpg")));
}

TEST(JpegFile, OpenAndCreateFailuresNameTheFile) {
    TempDir dir;
    const std::string missing = dir.file("missing.jpg");
    try {
        ReadJpegFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const EFileOpenError& e) {
        // The message embeds the path as given, between fixed texts.
        EXPECT_EQ(std::string(e.what()), "ﾌｧｲﾙ " + missing + " は開けません");
    }
    // An empty name gives the directory itself, which cannot be read as a file.
    EXPECT_THROW(ReadJpegFile(dir.file("")), EFileOpenError);  // a folder

    const std::string nowhere = dir.file("no/such/folder/x.jpg");
    try {
        WriteJpegFile(BlockPicture(8, 8), nowhere, 90, false, false);
        ADD_FAILURE() << "no error";
    } catch (const EFileCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "ﾌｧｲﾙ " + nowhere + " を作成できません");
    }
}

// ---- The outside reference corpus ----

const fs::path kCorpus = fs::path(VORNIX_SHARED_TESTDATA) / "jpeg";

// A binary PPM (maxval 255) as B,G,R rows.
Bitmap ReadPpm(const fs::path& path) {
    // Parses "P6 width height maxval" from the first 64 bytes. A bad header, a maxval other than
    // 255, or too few pixel bytes gives an empty Bitmap.
    const Bytes file = ReadAll(path.string());
    std::string head(file.begin(), file.begin() + std::min<size_t>(file.size(), 64));
    int w = 0, h = 0, maxval = 0, used = 0;
    if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval != 255)
        return Bitmap();
    // %n records how much of the header was consumed. One more byte is the single whitespace after
    // maxval. For example, "P6\n3 2\n255\n" gives used = 10, so the pixels start at 11.
    const size_t offset = static_cast<size_t>(used) + 1;
    if (file.size() < offset + static_cast<size_t>(w) * h * 3) return Bitmap();
    Bitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &file[offset + (static_cast<size_t>(y) * w + x) * 3];
            uint8_t* q = b.scanLine(y) + 3 * x;
            // PPM stores R, G, B, while the scanline takes B, G, R, so the bytes are swapped.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    return b;
}

// Decodes must match reference PPMs from the JPEG library's own decoder exactly. This covers the
// integer method, arithmetic coding, a progressive transcode and the file reader. The test is
// skipped when the corpus is absent.
TEST(JpegCorpus, DecodesLikeTheReferenceDecoder) {
    if (!fs::exists(kCorpus / "testorig.jpg")) {
        GTEST_SKIP() << "no corpus at " << kCorpus;
    }
    const fs::path ref = kCorpus / "reference-djpeg-2.1.5";
    struct Case {
        std::string what;
        Bytes file;
        fs::path reference;
    } const cases[] = {
        {"testorig.jpg", ReadAll((kCorpus / "testorig.jpg").string()), ref / "testorig.ppm"},
        {"testimgint.jpg", ReadAll((kCorpus / "testimgint.jpg").string()), ref / "testimgint.ppm"},
        {"testimgari.jpg (arithmetic coding)", ReadAll((kCorpus / "testimgari.jpg").string()),
         ref / "testimgari.ppm"},
        {"testorig.jpg made progressive",
         TranscodeProgressive(ReadAll((kCorpus / "testorig.jpg").string())),
         ref / "progressive-ok.ppm"},
    };
    for (const Case& c : cases) {
        const Bitmap want = ReadPpm(c.reference);
        ASSERT_FALSE(want.empty()) << c.reference;
        // The same library with its default settings: identical pixels.
        ExpectNear(want, ReadJpeg(c.file.data(), c.file.size()), 0, c.what);
    }
    ExpectNear(ReadPpm(ref / "testorig.ppm"), ReadJpegFile((kCorpus / "testorig.jpg").string()), 0,
               "testorig.jpg from the file");
}

// 12-bit corpus files must raise the bad-precision error rather than decode wrongly or crash.
TEST(JpegCorpus, TwelveBitFilesAreRefusedCleanly) {
    if (!fs::exists(kCorpus / "monkey12.jpg")) {
        GTEST_SKIP() << "no corpus at " << kCorpus;
    }
    for (const fs::path& p : {kCorpus / "monkey12.jpg", kCorpus / "from-2.1.5/testorig12.jpg"}) {
        const Bytes file = ReadAll(p.string());
        ASSERT_FALSE(file.empty()) << p;
        EXPECT_EQ(ExpectJpegError(file, p.filename().string()), JERR_BAD_PRECISION);
    }
}

}  // namespace
