// Tagged pictures in every format the program reads, written by the formats' own tools (or the
// library itself for TIFF) from a picture with a known profile: read through the registry, the
// picture's colours turned into sRGB must be the colour library's own conversion of the source.
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <tiffio.h>

#include <cstdlib>
#include <fstream>
#include <utility>

#include "../../colour_fixtures.h"
#include "formats/bmp_codec.h"
#include "formats/bmp_colour.h"
#include "formats/colour_transform.h"
#include "formats/png_codec.h"
#include "plugins/spi_bitmap.h"
#include "plugins/spis.h"
#include "spi_test_support.h"

namespace {

using namespace colour_fixtures;
using Bytes = std::vector<uint8_t>;

// True only when the shell command exits with 0; its output goes nowhere, so the test log holds
// only the failing command.
bool RunTool(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Writes the bytes as they stand; a file that cannot be opened is not reported here.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes an 8-bit RGB TIFF with the ICC profile in its tag, turning each row from the bitmap's
// blue, green, red order into red, green, blue.
void WriteTiff(const std::string& path, const Bitmap& b, const Bytes& icc) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    // An ASSERT in a void helper returns from the helper only; the calling test carries on and
    // fails later at the read.
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, b.width());
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, b.height());
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
    // One row buffer of 3 bytes per pixel, reused for every scanline.
    std::vector<uint8_t> row(3 * static_cast<size_t>(b.width()));
    for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x) {
            const uint8_t* p = b.scanLine(y) + 3 * x;
            row[3 * x] = p[2];
            row[3 * x + 1] = p[1];
            row[3 * x + 2] = p[0];
        }
        TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tiff);
}

// A HEIC or AVIF whose nclx box says Display P3 (primaries 12, sRGB transfer).
void WriteNclxP3(const std::string& path, const Bitmap& b, heif_compression_format format,
                 bool fullRange) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // The installed libheif must have an encoder for the format, or the helper stops here.
    ASSERT_EQ(heif_context_get_encoder_for_format(context, format, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 95);
    // 4:4:4 keeps full-resolution chroma, so colour is not blurred by subsampling before the
    // comparison.
    heif_encoder_set_parameter_string(encoder, "chroma", "444");
    heif_image* image = nullptr;
    heif_image_create(b.width(), b.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, b.width(), b.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const uint8_t* p = b.scanLine(y) + 3 * x;
            uint8_t* q = plane + y * stride + 3 * x;
            // Swaps the bitmap's blue, green, red order into the interleaved red, green, blue
            // plane.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->color_primaries = heif_color_primaries_SMPTE_EG_432_1;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    // The BT.601 matrix codes YCbCr; fullRange picks full or limited range, so the AVIF case
    // covers limited range.
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = fullRange;
    heif_image_set_nclx_color_profile(image, nclx);
    heif_encoding_options* options = heif_encoding_options_alloc();
    // The nclx goes into the file's colour box as well as onto the image; the flag set to 0 below
    // keeps libheif from leaving that box out.
    options->output_nclx_profile = nclx;
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    EXPECT_EQ(heif_context_encode_image(context, image, encoder, options, nullptr).code,
              heif_error_Ok);
    EXPECT_EQ(heif_context_write_to_file(context, path.c_str()).code, heif_error_Ok);
    // The options are freed before the nclx they point at, and only after encoding and writing are
    // done.
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(nclx);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
}

// Each test searches the runtime folder's plug-ins into its own registry; spis_ is declared after
// registry_, so it is built after, and destroyed before, the registry it refers to.
class ColourProfiles : public ::testing::Test {
  protected:
    void SetUp() override { spis_.Search(kRuntimeDir + "/*.spi"); }
    Picture Read(const std::string& path) { return ReadPictureFile(registry_, path); }
    TempDir dir_;
    PictureFormatRegistry registry_;
    TSPIs spis_{registry_};
};

}  // namespace

TEST_F(ColourProfiles, EveryReaderHandsOverTheProfileItsFileCarries) {
    // One 64 x 48 gradient is the source for every case, so only the format and the profile
    // change.
    const Bitmap source = Gradient(64, 48);
    const struct {
        const char* name;
        Space space;
        const char* tool;  // {base}: the sources' names without extension, {out}: the file
        const char* extension;
        bool lossy;
    } cases[] = {
        {"png Adobe RGB", kAdobeRgb, nullptr, "png", false},
        {"png ProPhoto", kProPhoto, nullptr, "png", false},
        {"tiff Display P3", kDisplayP3, nullptr, "tif", false},
        {"jpeg ProPhoto (cjpeg -icc)", kProPhoto, "cjpeg -quality 95 -icc {base}.icc -outfile {out} {base}.bmp", "jpg", true},
        {"webp lossless Adobe RGB", kAdobeRgb, "cwebp -lossless -metadata icc {base}.png -o {out}", "webp", false},
        {"webp lossy ProPhoto", kProPhoto, "cwebp -q 95 -metadata icc {base}.png -o {out}", "webp", true},
        {"heic Adobe RGB", kAdobeRgb, "heif-enc -q 95 -p chroma=444 {base}.png -o {out}", "heic", true},
        {"heic nclx Display P3", kDisplayP3, nullptr, "heic", true},
        {"avif nclx Display P3, limited range", kDisplayP3, nullptr, "avif", true},
        {"avif ProPhoto", kProPhoto, "heif-enc -A -q 95 -p chroma=444 {base}.png -o {out}", "avif", true},
        {"jxl lossless Adobe RGB", kAdobeRgb, "cjxl {base}.png {out} -d 0", "jxl", false},
        {"jxl lossy Display P3", kDisplayP3, "cjxl {base}.png {out} -d 0.5", "jxl", true},
        {"jxl lossy ProPhoto", kProPhoto, "cjxl {base}.png {out} -d 0.5", "jxl", true},
    };
    // n numbers each case's files, so every case writes its own sources and output in the shared
    // folder.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes icc = Icc(c.space);
        const std::string base = dir_ / ("source" + std::to_string(n));
        const std::string out = dir_ / ("tagged" + std::to_string(n++) + "." + c.extension);
        const ColourProfile tagged = ColourProfile::FromIcc(icc);
        WriteFile(base + ".icc", icc);
        // The sources the tools read: the profile alone, a tagged PNG, an untagged PNG and a BMP;
        // each case writes all four though each tool uses one or two.
        WriteFile(base + ".png", WritePng(source, tagged));
        WriteFile(base + ".plain.png", WritePng(source));
        WriteFile(base + ".bmp", WriteBmp(source));
        // Cases without a tool are written here by the program's PNG writer, libtiff or libheif,
        // chosen by extension.
        if (!c.tool && std::string(c.extension) == "png") WriteFile(out, WritePng(source, tagged));
        if (!c.tool && std::string(c.extension) == "tif") WriteTiff(out, source, icc);
        if (!c.tool && std::string(c.extension) == "heic")
            WriteNclxP3(out, source, heif_compression_HEVC, true);
        if (!c.tool && std::string(c.extension) == "avif")
            WriteNclxP3(out, source, heif_compression_AV1, false);
        if (c.tool) {
            std::string command = c.tool;
            // Replaces every occurrence of each placeholder, e.g. cjxl {base}.png {out} -d 0
            // becomes cjxl <dir>/source10.png <dir>/tagged10.jxl -d 0.
            for (const auto& [key, value] : {std::pair<std::string, std::string>{"{base}", base},
                                             {"{out}", out}})
                for (size_t at; (at = command.find(key)) != std::string::npos;)
                    command.replace(at, key.size(), value);
            ASSERT_TRUE(RunTool(command)) << command;
        }
        const Picture picture = Read(out);
        // A reader that dropped the profile would hand over sRGB; this stops the case before any
        // colour is compared.
        ASSERT_FALSE(picture.profile.IsSrgb());
        Bitmap file = picture.bitmap;
        // Brought to 24 bpp, so Pixels sees the same layout from every reader.
        file.setPixelFormat(pf24bit);
        // The file's pixels as the library shows them with the file's profile. A lossy JPEG XL
        // decodes into a space of the decoder's choosing: its own tool's picture, with the
        // profile it gives that, is the reference.
        std::vector<uint8_t> expected = LibraryToSrgb(icc, Pixels(file));
        if (c.lossy && std::string(c.extension) == "jxl") {
            const std::string decoded = out + ".png";
            ASSERT_TRUE(RunTool("djxl " + out + " " + decoded));
            Picture reference = Read(decoded);
            reference.bitmap.setPixelFormat(pf24bit);
            expected = Pixels(ToSrgb(reference.bitmap, reference.profile));
        }
        // Allows a mean of 2 and a largest difference of 6 between the program's conversion and
        // the reference.
        const Difference d = Compare(Pixels(ToSrgb(file, picture.profile)), expected);
        EXPECT_LE(d.mean, 2.0);
        EXPECT_LE(d.max, 6);
        // Untagged, the colours would be far off: the profile is what makes them right.
        EXPECT_GT(Compare(Pixels(source), LibraryToSrgb(icc, Pixels(source))).mean, 3.0);
    }
}

// The host takes a profile only where the plug-in's blocks hold one the colour library accepts;
// anything else gives the sRGB picture, never a failure.
TEST(ColourFromPlugins, TheProfileAfterTheBitsIsCheckedLikeEveryAnswer) {
    const Bytes icc = Icc(kAdobeRgb);
    // 3 pixels of 3 bytes make 9, padded to a stride of 12; two rows give 24 bytes of picture.
    const uint32_t width = 3, height = 2, stride = 12, image = stride * height;
    // Builds a V5 header for a 3 x 2, 24 bpp picture with the given colour-space type, profile
    // offset and profile size, all little-endian.
    const auto info = [&](uint32_t type, uint32_t offset, uint32_t size) {
        Bytes h(kBitmapV5HeaderSize, 0);
        const auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        // Offsets 0, 4, 8, 12, 14 and 20 hold header size, width, height, planes, depth and image
        // size.
        put(0, kBitmapV5HeaderSize);
        put(4, width);
        put(8, height);
        h[12] = 1;
        h[14] = 24;
        put(20, image);
        put(kBv5CsType, type);
        put(kBv5ProfileData, offset);
        put(kBv5ProfileSize, size);
        return h;
    };
    // The bits block holds the 24 picture bytes, all 0x40, then the profile; counted from the
    // start of the header, as the offset field is, the profile begins at header size plus 24.
    Bytes bits(image, 0x40);
    bits.insert(bits.end(), icc.begin(), icc.end());
    const uint32_t at = kBitmapV5HeaderSize + image;
    Bytes damaged = bits;
    // Changes every third byte from 128 bytes into the profile on, leaving the profile's 128-byte
    // header whole so that only its content is damaged.
    for (size_t i = image + 128; i < damaged.size(); i += 3) damaged[i] ^= 0x5A;
    const struct {
        const char* name;
        Bytes info, bits;
        bool tagged;
    } cases[] = {
        {"embedded", info(kProfileEmbedded, at, static_cast<uint32_t>(icc.size())), bits, true},
        {"past the bits block", info(kProfileEmbedded, at, static_cast<uint32_t>(icc.size()) + 1), bits, false},
        {"inside the picture", info(kProfileEmbedded, at - 8, static_cast<uint32_t>(icc.size())), bits, false},
        {"offset wrapping round", info(kProfileEmbedded, 0xFFFFFFF0u, 64), bits, false},
        {"over the size limit", info(kProfileEmbedded, at, static_cast<uint32_t>(kMaxProfileBytes) + 1), bits, false},
        {"damaged", info(kProfileEmbedded, at, static_cast<uint32_t>(icc.size())), damaged, false},
        {"another colour space", info(0x73524742, at, static_cast<uint32_t>(icc.size())), bits, false},
    };
    for (const auto& c : cases) {
        TSPIBitmap bitmap;
        bool done = false;
        // Whatever the profile fields say, the picture itself must come through: done, width 3 and
        // the pixel at (2, 1) still 0x40 grey.
        bitmap.PictureFromDIB(c.info.data(), c.info.size(), c.bits.data(), c.bits.size(), done,
                              TPictureInfoRec{});
        ASSERT_TRUE(done) << c.name;
        EXPECT_EQ(bitmap.width(), 3) << c.name;
        EXPECT_EQ(bitmap.pixelRgb(2, 1), 0x404040u) << c.name;
        // Tagged only in the first case; every other case falls back to sRGB instead of failing.
        EXPECT_EQ(!bitmap.Profile().IsSrgb(), c.tagged) << c.name;
    }
}
