// ifwebp.spi, ifheif.spi and ifjxl.spi on files written here by the libraries' own encoders
// (cwebp, img2webp, heif-enc, cjxl, or the library itself), read through the picture-format
// registry and held against the libraries' own decoders (dwebp, heif-convert, djxl), whose PNG
// output ifpng.spi reads with its alpha over white.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "plugins/spi_bitmap.h"
#include "plugins/spis.h"
#include "spi_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An unopenable file leaves the stream failed, so the vector comes back empty.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void RunTool(const std::string& command) {
    // Tool output is discarded; any exit status other than 0 records a fatal failure naming the
    // command.
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A test picture: colour ramps over an odd size, alpha from clear to solid, samples of `bits`.
struct Source {
    uint32_t width = 37, height = 23;
    // WritePng writes two bytes per sample when this is 16 and one otherwise, so only 8 and 16
    // make sense.
    int bits = 8;
    bool alpha = false;
    bool noise = false;  // incompressible: big files, which the plug-ins take in pieces
};

// Writes a non-interlaced RGB or RGBA PNG a row at a time, in the order libpng needs: header,
// info, every row, then the end.
void WritePng(const std::string& path, const Source& s) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, s.width, s.height, s.bits,
                 s.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int channels = s.alpha ? 4 : 3;
    // top is the largest sample at the chosen depth, so every ramp spans the full range at 8 and
    // at 16 bits.
    const uint32_t top = s.bits == 16 ? 65535 : 255;
    std::vector<uint8_t> row(s.width * channels * (s.bits / 8));
    uint32_t seed = 1;
    // Linear congruential step whose top 8 bits give 0..255; the fixed seed makes every run write
    // the same noise.
    auto random = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (uint32_t y = 0; y < s.height; ++y) {
        for (uint32_t x = 0; x < s.width; ++x) {
            // Red ramps across x, green down y, blue cycles over 16 steps and alpha over 11. At 8
            // bits on the 37-wide default, x = 36 gives red 255*36/36 = 255 and x = 18 gives
            // 255*18/36 = 127, while alpha at (0, 0) is 0, fully clear.
            uint32_t v[4] = {top * x / (s.width - 1), top * y / (s.height - 1),
                             top * ((x + 2 * y) % 16) / 15, top * ((x * 7 + y * 3) % 11) / 10};
            if (s.noise)
                for (uint32_t& c : v) c = top * random() / 255;
            for (int c = 0; c < channels; ++c) {
                if (s.bits == 16) {
                    // 16-bit samples go high byte first, as PNG stores them; 65535*18/36 = 32767
                    // is written as 0x7F then 0xFF.
                    row[(x * channels + c) * 2] = static_cast<uint8_t>(v[c] >> 8);
                    row[(x * channels + c) * 2 + 1] = static_cast<uint8_t>(v[c]);
                } else {
                    row[x * channels + c] = static_cast<uint8_t>(v[c]);
                }
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// A GIF of solid frames, each `colour` index into the palette, 4 x 3.
void WriteGif(const std::string& path, const std::vector<GifColorType>& palette,
              const std::vector<int>& frames) {
    int error = 0;
    // GIF89a output (version flag true), logical screen 4 x 3, background index 0. Each frame gets
    // a graphics control extension with delay 10 and no transparency, then a full-screen image of
    // one index.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(palette.size()), palette.data());
    EGifPutScreenDesc(gif, 4, 3, 8, 0, map);
    for (const int index : frames) {
        GraphicsControlBlock gcb{};
        gcb.DelayTime = 10;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE,
                         static_cast<int>(EGifGCBToExtension(&gcb, extension)), extension);
        EGifPutImageDesc(gif, 0, 0, 4, 3, false, nullptr);
        std::vector<GifPixelType> line(4, static_cast<GifPixelType>(index));
        for (int y = 0; y < 3; ++y) EGifPutLine(gif, line.data(), 4);
    }
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(map);
}

// A HEIC written through libheif with a stored orientation: 16 x 8, left half red, right blue.
void WriteOrientedHeic(const std::string& path, heif_orientation orientation) {
    // libheif is set up and torn down around each call; HEVC encoding at lossy quality 90.
    heif_init(nullptr);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code,
              heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    heif_image_create(16, 8, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    // The interleaved plane is 16 x 8 at 8 bits per component, but libheif picks the stride, so
    // rows below are reached through stride rather than 3 * 16.
    heif_image_add_plane(image, heif_channel_interleaved, 16, 8, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = plane + y * stride + 3 * x;
            p[0] = x < 8 ? 255 : 0;
            p[1] = 0;
            p[2] = x < 8 ? 0 : 255;
        }
    heif_encoding_options* options = heif_encoding_options_alloc();
    // The orientation is stored as metadata only; the pixels stay unturned, so the reader has to
    // apply it.
    options->image_orientation = orientation;
    EXPECT_EQ(heif_context_encode_image(context, image, encoder, options, nullptr).code,
              heif_error_Ok);
    EXPECT_EQ(heif_context_write_to_file(context, path.c_str()).code, heif_error_Ok);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    heif_deinit();
}

class PhotoPlugins : public ::testing::Test {
  protected:
    // Each test first loads every .spi in the runtime folder into spis_, which registers their
    // formats in registry_ for Read to use.
    void SetUp() override { spis_.Search(kRuntimeDir + "/*.spi"); }
    Bitmap Read(const std::string& path) { return ReadPictureFile(registry_, path).bitmap; }
    // Looks a plug-in up by file name alone. If none matches, it adds a non-fatal failure and
    // returns null.
    TSPI* Plugin(const std::string& file) {
        for (int i = 0; i < spis_.Count(); ++i)
            if (fs::path(spis_.Items(i)->FileName()).filename() == file) return spis_.Items(i);
        ADD_FAILURE() << file;
        return nullptr;
    }
    // The plug-in's picture of `path` against the reference decoder's PNG of it, each channel
    // within 2 levels after alpha over white.
    void ExpectClose(const std::string& path, const std::string& referencePng) {
        const Bitmap ours = Read(path);
        const Bitmap theirs = Read(referencePng);
        ASSERT_EQ(ours.width(), theirs.width());
        ASSERT_EQ(ours.height(), theirs.height());
        // The plug-in's result must be 24-bit, with any alpha already flattened.
        EXPECT_EQ(ours.format(), pf24bit);
        int worst = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                // pixelRgb packs three channels into one word. The byte shifts compare each
                // channel separately, and worst keeps the largest difference over the whole
                // picture.
                const uint32_t a = ours.pixelRgb(x, y), b = theirs.pixelRgb(x, y);
                for (int shift : {0, 8, 16})
                    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 255) -
                                                     static_cast<int>((b >> shift) & 255)));
            }
        EXPECT_LE(worst, 2);
    }
    // Members are built in declaration order, so registry_ exists before spis_ takes it in its
    // constructor and outlives it on destruction.
    TempDir dir_;
    PictureFormatRegistry registry_;
    TSPIs spis_{registry_};
};

struct Case {
    const char* name;
    Source source;
    const char* encode;     // %s: source PNG, then the output
    const char* reference;  // %s: the encoded file, then the reference PNG; or none
    const char* extension;
};

// Fills the two %s in turn; snprintf cuts any result past 1023 characters.
std::string Format(const char* pattern, const std::string& a, const std::string& b) {
    char out[1024];
    std::snprintf(out, sizeof out, pattern, a.c_str(), b.c_str());
    return out;
}

}  // namespace

TEST_F(PhotoPlugins, DecodeWhatTheEncodersWriteAsTheReferenceDecodersDo) {
    // Five sources: 37 x 23 RGB, the same with alpha, 16-bit RGB, 16-bit RGBA, and a 640 x 480
    // noisy RGBA picture big enough to be read in pieces.
    const Source plain{}, alpha{.alpha = true}, deep{.bits = 16}, deepAlpha{.bits = 16, .alpha = true},
        noisy{.width = 640, .height = 480, .alpha = true, .noise = true};
    const char* const dwebp = "dwebp %s -o %s";
    const char* const heifConvert = "heif-convert %s %s";
    const char* const djxl = "djxl %s %s";
    const Case cases[] = {
        {"webp lossy", plain, "cwebp -q 75 %s -o %s", dwebp, "webp"},
        {"webp lossy with alpha", alpha, "cwebp -q 75 %s -o %s", dwebp, "webp"},
        {"webp lossless", plain, "cwebp -lossless %s -o %s", dwebp, "webp"},
        {"webp lossless in pieces", noisy, "cwebp -lossless -z 0 %s -o %s", dwebp, "webp"},
        {"webp lossy in pieces", noisy, "cwebp -q 100 %s -o %s", dwebp, "webp"},
        {"webp lossless with alpha", alpha, "cwebp -lossless -exact %s -o %s", dwebp, "webp"},
        {"heic lossy", plain, "heif-enc -q 70 %s -o %s", heifConvert, "heic"},
        {"heic lossy with alpha", alpha, "heif-enc -q 70 %s -o %s", heifConvert, "heic"},
        {"heic lossless", alpha,
         "heif-enc -L -p chroma=444 --matrix_coefficients=0 %s -o %s", heifConvert, "heic"},
        {"heic 10 bits", deep, "heif-enc -q 70 -b 10 %s -o %s", heifConvert, "heic"},
        {"heic 12 bits with alpha", deepAlpha, "heif-enc -q 70 -b 12 %s -o %s", heifConvert, "heif"},
        // This libheif with this libaom writes AVIF only with 4:2:2 chroma, and alpha only at
        // 12 bits.
        {"avif lossy", plain, "heif-enc -A -q 60 -p chroma=422 %s -o %s", heifConvert, "avif"},
        // Not lossless here: 4:2:2 chroma.
        {"avif near-lossless", plain, "heif-enc -A -L -p chroma=422 %s -o %s", heifConvert, "avif"},
        {"avif 10 bits", deep, "heif-enc -A -q 60 -p chroma=422 -b 10 %s -o %s", heifConvert,
         "avif"},
        {"avif 12 bits with alpha", deepAlpha, "heif-enc -A -q 60 -p chroma=422 -b 12 %s -o %s",
         heifConvert, "avif"},
        {"jxl lossy", plain, "cjxl %s %s -d 1", djxl, "jxl"},
        {"jxl lossless in pieces", noisy, "cjxl %s %s -d 0 -e 1", djxl, "jxl"},
        {"jxl lossy with alpha", alpha, "cjxl %s %s -d 1", djxl, "jxl"},
        {"jxl lossless", alpha, "cjxl %s %s -d 0", djxl, "jxl"},
        // djxl 0.7 cannot write this one (alpha depth mismatch), so only the source judges it.
        {"jxl lossless 16 bits", deepAlpha, "cjxl %s %s -d 0", nullptr, "jxl"},
        {"jxl lossy 16 bits", deep, "cjxl %s %s -d 2", djxl, "jxl"},
    };
    // n gives each case its own stem c0, c1 and so on, so no case overwrites another's source,
    // encoded or reference file.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = dir_ / ("c" + std::to_string(n++));
        const std::string source = stem + "-source.png";
        const std::string encoded = stem + "." + c.extension;
        const std::string reference = stem + "-reference.png";
        WritePng(source, c.source);
        RunTool(Format(c.encode, source, encoded));
        // Only the noisy cases must pass 256 KiB encoded, so that the reading really spans pieces.
        if (c.source.noise) {
            EXPECT_GT(fs::file_size(encoded), 256 * 1024u);  // more than one piece
        }
        if (c.reference) {
            RunTool(Format(c.reference, encoded, reference));
            ExpectClose(encoded, reference);
        }
        // Lossless cases are also held against the source PNG itself, read through ifpng.spi with
        // its alpha over white. AVIF is left out because 4:2:2 chroma is not lossless.
        if (std::strstr(c.name, "lossless") && !std::strstr(c.name, "avif")) {
            SCOPED_TRACE("against the source");
            ExpectClose(encoded, source);
        }
    }
}

TEST_F(PhotoPlugins, HeifOrientationIsApplied) {
    // 16 x 8, left half red: after the stored turn or mirror, where does red end up?
    struct Turn {
        heif_orientation orientation;
        int width, height;
        uint32_t topLeft, bottomRight;
    } turns[] = {{heif_orientation_normal, 16, 8, 0xFF0000, 0x0000FF},
                 {heif_orientation_flip_horizontally, 16, 8, 0x0000FF, 0xFF0000},
                 {heif_orientation_rotate_90_cw, 8, 16, 0xFF0000, 0x0000FF},
                 {heif_orientation_rotate_270_cw, 8, 16, 0x0000FF, 0xFF0000}};
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.orientation);
        const std::string path = dir_ / ("o" + std::to_string(t.orientation) + ".heic");
        WriteOrientedHeic(path, t.orientation);
        const Bitmap b = Read(path);
        ASSERT_EQ(b.width(), t.width);
        ASSERT_EQ(b.height(), t.height);
        // Lossy HEVC smears colours near the edges, so each channel may be off by up to 24 levels.
        auto near = [](uint32_t a, uint32_t e) {
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>((a >> shift) & 255) -
                             static_cast<int>((e >> shift) & 255)) > 24)
                    return false;
            return true;
        };
        EXPECT_PRED2(near, b.pixelRgb(0, 0), t.topLeft);
        EXPECT_PRED2(near, b.pixelRgb(t.width - 1, t.height - 1), t.bottomRight);
        // ExpectClose then also requires heif-convert's PNG to have the same turned size and
        // nearly the same pixels.
        RunTool("heif-convert " + path + " " + path + ".png");
        ExpectClose(path, path + ".png");
    }
}

TEST_F(PhotoPlugins, AnimationsGiveTheirFirstFrame) {
    // WebP: a half-transparent red frame, then a blue one.
    const std::string red = dir_ / "red.png", blue = dir_ / "blue.png";
    {
        // Simplified libpng API: a 4 x 3 RGBA buffer whose red channel is 255 and alpha 128, green
        // and blue left 0.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 4;
        image.height = 3;
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> pixels(4 * 3 * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = 255;
            pixels[i + 3] = 128;
        }
        ASSERT_TRUE(png_image_write_to_file(&image, red.c_str(), 0, pixels.data(), 0, nullptr));
        // Reuses the buffer for the blue frame: red to 0, blue and alpha to 255, green still 0.
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = 0;
            pixels[i + 2] = pixels[i + 3] = 255;
        }
        ASSERT_TRUE(png_image_write_to_file(&image, blue.c_str(), 0, pixels.data(), 0, nullptr));
    }
    const std::string webp = dir_ / "anim.webp";
    // Two frames, red then blue, each shown 100 ms, stored losslessly.
    RunTool("img2webp -lossless -d 100 " + red + " " + blue + " -o " + webp);
    // JPEG XL from a GIF: green, then black.
    const std::string gif = dir_ / "anim.gif", jxl = dir_ / "anim.jxl";
    WriteGif(gif, {{0, 200, 0}, {0, 0, 0}}, {0, 1});
    RunTool("cjxl " + gif + " " + jxl);
    const struct {
        std::string path;
        uint32_t colour;
    } animations[] = {{webp, 0xFF7F7F}, {jxl, 0x00C800}};
    for (const auto& a : animations) {
        SCOPED_TRACE(a.path);
        const Bitmap b = Read(a.path);
        ASSERT_EQ(b.width(), 4);
        ASSERT_EQ(b.height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(b.pixelRgb(x, y), a.colour) << x << "," << y;
    }
}

TEST_F(PhotoPlugins, EachPluginTakesOnlyItsOwnSignature) {
    const std::string png = dir_ / "s.png";
    WritePng(png, Source{.width = 9, .height = 5});
    const struct {
        const char* plugin;
        std::string file;
    } files[] = {{"ifwebp.spi", dir_ / "s.webp"}, {"ifheif.spi", dir_ / "s.heic"},
                 {"ifheif.spi", dir_ / "s.avif"}, {"ifjxl.spi", dir_ / "s.jxl"},
                 {"ifjxl.spi", dir_ / "s-container.jxl"}, {"ifpng.spi", png}};
    RunTool("cwebp " + png + " -o " + files[0].file);
    RunTool("heif-enc " + png + " -o " + files[1].file);
    RunTool("heif-enc -A -p chroma=422 " + png + " -o " + files[2].file);
    RunTool("cjxl " + png + " " + files[3].file);
    RunTool("cjxl --container=1 " + png + " " + files[4].file);
    for (const auto& f : files) {
        Bytes head = ReadAll(f.file);
        // At least 2048 bytes are passed, zero-padded when the file is shorter.
        head.resize(std::max<size_t>(head.size(), 2048));
        // The name "x" carries no extension, so only the header bytes decide. Exactly the expected
        // plug-in must accept each file, and none of the three may claim the PNG.
        for (const char* plugin : {"ifwebp.spi", "ifheif.spi", "ifjxl.spi"})
            EXPECT_EQ(Plugin(plugin)->IsSupported("x", head.data()) != 0,
                      std::string(plugin) == f.plugin)
                << plugin << " on " << f.file;
        // Misnamed, the file still reaches the plug-in that knows it.
        const std::string misnamed = f.file + ".webp";
        // Every copy ends in .webp, yet each must still read at width 9, so the read cannot rest
        // on the extension.
        fs::copy_file(f.file, misnamed);
        EXPECT_EQ(Read(misnamed).width(), 9) << f.file;
    }
    for (const char* plugin : {"ifwebp.spi", "ifheif.spi", "ifjxl.spi"}) {
        TSPI* p = Plugin(plugin);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->APIVersion(), "00IN");
    }
    // One filter string per format group: HEIC and HEIF share one entry, and AVIF has its own.
    EXPECT_EQ(Plugin("ifheif.spi")->Filters(), (std::vector<std::string>{"*.heic;*.heif", "*.avif"}));
    EXPECT_EQ(Plugin("ifwebp.spi")->Filters(), (std::vector<std::string>{"*.webp"}));
    EXPECT_EQ(Plugin("ifjxl.spi")->Filters(), (std::vector<std::string>{"*.jxl"}));
}

TEST_F(PhotoPlugins, DamagedAndOversizedFilesAreRefused) {
    const std::string png = dir_ / "d.png", second = dir_ / "d2.png";
    WritePng(png, Source{.width = 64, .height = 48});
    WritePng(second, Source{.width = 64, .height = 48, .alpha = true});
    const std::string webp = dir_ / "d.webp", heic = dir_ / "d.heic", avif = dir_ / "d.avif",
                      jxl = dir_ / "d.jxl", anim = dir_ / "a.webp";
    RunTool("cwebp " + png + " -o " + webp);
    RunTool("heif-enc " + png + " -o " + heic);
    RunTool("heif-enc -A -p chroma=422 " + png + " -o " + avif);
    RunTool("cjxl " + png + " " + jxl);
    RunTool("img2webp -lossless " + png + " " + second + " -o " + anim);

    struct Damage {
        std::string name;
        std::string plugin;
        Bytes bytes;
    };
    std::vector<Damage> damages;
    // Each good file is cut at half its length; every plug-in must refuse such a truncated file as
    // broken or of unknown format.
    for (const auto& [file, plugin] : {std::pair{webp, "ifwebp.spi"}, {heic, "ifheif.spi"},
                                       {avif, "ifheif.spi"}, {jxl, "ifjxl.spi"}}) {
        const Bytes good = ReadAll(file);
        damages.push_back(
            {file + " cut in half", plugin, Bytes(good.begin(), good.begin() + good.size() / 2)});
    }
    // Sizes past 16384 x 16384 pixels in the headers, refused before any pixel memory is taken.
    auto put32be = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    {
        Bytes b = ReadAll(anim);  // VP8X: canvas width - 1 and height - 1, 24 bits each
        ASSERT_EQ(std::string(b.begin() + 12, b.begin() + 16), "VP8X");
        // The RIFF header takes 12 bytes, then come the VP8X tag, a 4-byte size and 4 flag bytes.
        // Width-1 sits at 24 and height-1 at 27, each 24-bit little-endian, so writing 19999 gives
        // 20000 x 20000.
        for (int i = 0; i < 3; ++i) b[24 + i] = b[27 + i] = static_cast<uint8_t>(19999 >> (8 * i));
        damages.push_back({"webp canvas 20000 x 20000", "ifwebp.spi", b});
    }
    {
        Bytes b = ReadAll(heic);
        const std::string text(b.begin(), b.end());
        size_t ispe = text.find("ispe");
        ASSERT_NE(ispe, std::string::npos);
        // Every ispe box is patched, not just the first. Past the type come 4 bytes of version and
        // flags, then the big-endian width at +8 and height at +12.
        for (; ispe != std::string::npos; ispe = text.find("ispe", ispe + 4)) {
            put32be(b, ispe + 8, 20000);
            put32be(b, ispe + 12, 20000);
        }
        if (const size_t clap = text.find("clap"); clap != std::string::npos)
            std::memcpy(&b[clap], "xxxx", 4);  // no crop back to the real size
        damages.push_back({"heic 20000 x 20000", "ifheif.spi", b});
    }
    {
        // A bare JPEG XL codestream header: 20000 x 20000, default metadata.
        Bytes b = {0xFF, 0x0A};
        // Header fields are packed least significant bit first after the 0xFF 0x0A signature; the
        // 45 bits fit well within the 64-bit accumulator.
        uint64_t bits = 0;
        int count = 0;
        auto put = [&](uint64_t v, int n) {
            bits |= v << count;
            count += n;
        };
        put(0, 1);         // not small
        put(2, 2);         // height in 18 bits
        put(19999, 18);
        put(0, 3);         // no ratio
        put(2, 2);         // width in 18 bits
        put(19999, 18);
        put(1, 1);         // all default metadata
        // 1+2+18+3+2+18+1 = 45 bits fill (45+7)/8 = 6 bytes; zero padding up to 64 bytes gives the
        // reader more than the header.
        for (int i = 0; i < (count + 7) / 8; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        b.resize(64, 0);
        damages.push_back({"jxl 20000 x 20000", "ifjxl.spi", b});
    }
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        TSPI* p = Plugin(d.plugin);
        ASSERT_NE(p, nullptr);
        const char* buf = reinterpret_cast<const char*>(d.bytes.data());
        const auto len = static_cast<intptr_t>(d.bytes.size());
        SPIPicture picture;
        // Memory input passes the bytes and their count straight to the plug-in. A refusal must
        // leave the info empty and no pixel bits allocated.
        const int result = p->GetPicture(buf, len, SPI_INPUT_MEMORY, picture, nullptr, 0);
        EXPECT_TRUE(result == SPI_BROKEN_DATA || result == SPI_UNKNOWN_FORMAT) << result;
        EXPECT_TRUE(picture.info.empty());
        EXPECT_EQ(picture.bitsSize, 0u);
        // Only the oversized headers are checked through GetPictureInfo, since their size is
        // readable from the header alone; it must still be reported as broken data.
        if (d.name.find("20000") != std::string::npos) {
            PictureInfo info{};
            EXPECT_EQ(p->GetPictureInfo(buf, len, SPI_INPUT_MEMORY, &info), SPI_BROKEN_DATA);
        }
        try {
            // The extension matches the damaged format. ReadPictureFile must throw EInvalidGraphic
            // carrying exactly this message, and returning normally counts as a failure.
            const std::string ext = d.plugin == "ifwebp.spi"   ? "webp"
                                    : d.plugin == "ifheif.spi" ? "heic"
                                                               : "jxl";
            ReadPictureFile(registry_, dir_.Write("damaged." + ext, d.bytes));
            ADD_FAILURE() << "read";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "この形式の画像には対応していません");
        }
    }
}

// The decoders' own threads live in the plug-in process now; what the editor relies on is that a
// read it stops ends with nothing handed back.
TEST_F(PhotoPlugins, TheHostCanStopARead) {
    const std::string png = dir_ / "t.png";
    WritePng(png, Source{.width = 300, .height = 200});
    const std::string files[] = {dir_ / "t.heic", dir_ / "t.avif", dir_ / "t.webp", dir_ / "t.jxl"};
    RunTool("heif-enc " + png + " -o " + files[0]);
    RunTool("heif-enc -A -p chroma=422 " + png + " -o " + files[1]);
    RunTool("cwebp " + png + " -o " + files[2]);
    RunTool("cjxl " + png + " " + files[3]);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // A normal read first shows the file is good, so the SPI_ABORT below can only come from
        // the callback.
        const Bitmap b = Read(file);
        EXPECT_EQ(b.width(), 300);

        const Bytes bytes = ReadAll(file);
        std::vector<TSPI*> list;
        // ListFor gathers the input plug-ins registered for the extension; the first one is taken
        // as the reader.
        spis_.ListFor<TInSPI>(list, fs::path(file).extension().string());
        SPIPicture picture;
        const int stopped = list.front()->GetPicture(
            reinterpret_cast<const char*>(bytes.data()), static_cast<intptr_t>(bytes.size()),
            SPI_INPUT_MEMORY, picture, [](int, int, intptr_t) { return 1; }, 0);
        EXPECT_EQ(stopped, SPI_ABORT);
        EXPECT_TRUE(picture.info.empty());
    }
}

TEST_F(PhotoPlugins, PictureInformationFromMemoryAndFromAFile) {
    const std::string png = dir_ / "i.png";
    WritePng(png, Source{.width = 13, .height = 7, .alpha = true});
    const std::string files[] = {dir_ / "i.webp", dir_ / "i.heic", dir_ / "i.jxl"};
    RunTool("cwebp " + png + " -o " + files[0]);
    RunTool("heif-enc " + png + " -o " + files[1]);
    RunTool("cjxl " + png + " " + files[2]);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::vector<TSPI*> list;
        spis_.ListFor<TInSPI>(list, fs::path(file).extension().string());
        const Bytes bytes = ReadAll(file);
        // Both input modes are checked. SPI_INPUT_FILE passes the path with length 0, and
        // SPI_INPUT_MEMORY passes the bytes and their count. The RGBA source must still report a
        // colour depth of 24.
        for (const bool fromFile : {false, true}) {
            PictureInfo info{};
            const int result =
                fromFile ? list.front()->GetPictureInfo(file.c_str(), 0, SPI_INPUT_FILE, &info)
                         : list.front()->GetPictureInfo(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<intptr_t>(bytes.size()),
                                                        SPI_INPUT_MEMORY, &info);
            ASSERT_EQ(result, SPI_SUCCESS) << fromFile;
            EXPECT_EQ(info.width, 13);
            EXPECT_EQ(info.height, 7);
            EXPECT_EQ(info.colorDepth, 24);
        }
    }
}
