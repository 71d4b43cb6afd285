// The sample plug-ins ifpng.spi, ifgif.spi and iftiff.spi, loaded from the build's bin folder and
// read through the picture-format registry, on pictures written here with the same libraries.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csetjmp>
#include <optional>
#include <thread>

#include "plugins/spi_bitmap.h"
#include "plugins/spis.h"
#include "spi_test_support.h"
#include "../../peak_memory.h"
#include "platform/local_memory.h"
#include "platform/pixel_blocks.h"

namespace {

// One PNG to write: the defaults give a 1 x 1 8-bit RGB picture, and cases override fields with
// designated initializers, which must follow this field order.
struct PngImage {
    uint32_t width = 1, height = 1;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette{};
    std::vector<png_byte> paletteAlpha{};
    std::optional<png_color_16> transparent{};
    std::optional<png_uint_32> pixelsPerMetre{};
    std::vector<std::vector<uint8_t>> rows{};  // as the file stores them
};

// libpng write callback: appends each block libpng emits to the vector that png_set_write_fn set
// as the io pointer.
void Sink(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Encodes image into out through Sink; libpng reports an error by jumping back to the setjmp
// point, which frees both structs and returns false.
bool EncodePng(const PngImage* image, std::vector<uint8_t>* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, Sink, nullptr);
    // Rows must already be packed for bitDepth and colorType, since they are written as given.
    png_set_IHDR(png, info, image->width, image->height, image->bitDepth, image->colorType,
                 image->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!image->palette.empty())
        png_set_PLTE(png, info, image->palette.data(), static_cast<int>(image->palette.size()));
    // Palette alpha may be shorter than the palette; by the PNG standard, entries past its end
    // count as opaque.
    if (!image->paletteAlpha.empty())
        png_set_tRNS(png, info, image->paletteAlpha.data(),
                     static_cast<int>(image->paletteAlpha.size()), nullptr);
    // A single transparent sample value, used by the grey and colour cases.
    if (image->transparent) {
        png_color_16 colour = *image->transparent;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (image->pixelsPerMetre)
        png_set_pHYs(png, info, *image->pixelsPerMetre, *image->pixelsPerMetre,
                     PNG_RESOLUTION_METER);
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    // png_write_image takes an array of non-const row pointers, so each stored row is cast.
    for (const auto& r : image->rows) rows.push_back(const_cast<png_bytep>(r.data()));
    // For an interlaced image, png_write_image makes the Adam7 passes itself from the full rows.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A failed encode marks the test failed but still returns whatever bytes were written.
std::vector<uint8_t> Png(const PngImage& image) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(EncodePng(&image, &out));
    return out;
}

// giflib output callback: appends to the vector passed as user data and reports all n bytes
// written.
int GifSink(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// One-frame GIF: a screen with a global colour table and one image placed at left, top; pixels
// holds width * height colour indexes.
struct GifImage {
    int screenWidth = 3, screenHeight = 2, background = 0;
    int left = 0, top = 0, width = 3, height = 2;
    bool interlaced = false;
    int transparent = NO_TRANSPARENT_COLOR;
    std::vector<GifColorType> colours;
    std::vector<uint8_t> pixels;  // rows top first
};

std::vector<uint8_t> Gif(const GifImage& g) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifSink, &error);
    EXPECT_NE(gif, nullptr);
    // Asks for the GIF89 version, which the graphics control extension below needs.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(g.colours.size()), g.colours.data());
    // The colour table goes in as the screen's global map; the image descriptor later passes none
    // of its own.
    EGifPutScreenDesc(gif, g.screenWidth, g.screenHeight, 8, g.background, map);
    // Transparency is carried by a graphics control extension written before the image descriptor.
    if (g.transparent != NO_TRANSPARENT_COLOR) {
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = g.transparent;
        GifByteType extension[4];
        const size_t n = EGifGCBToExtension(&gcb, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), extension);
    }
    EGifPutImageDesc(gif, g.left, g.top, g.width, g.height, g.interlaced, nullptr);
    // GIF interlacing stores rows in four passes: every 8th row from rows 0 and 4, then every 4th
    // from 2, then every 2nd from 1.
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < (g.interlaced ? 4 : 1); ++pass)
        for (int y = g.interlaced ? kStart[pass] : 0; y < g.height;
             y += g.interlaced ? kStep[pass] : 1)
            EGifPutLine(gif, const_cast<GifPixelType*>(&g.pixels[static_cast<size_t>(y) * g.width]),
                        g.width);
    // Closing flushes the encoder into out; the colour map is freed only after that.
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(map);
    return out;
}

// Writes a TIFF of 8-bit samples, rows top first.
std::string Tiff(const std::string& path, uint32_t width, uint32_t height, int samples,
                 int photometric, const std::vector<uint8_t>& pixels) {
    // Writes the whole picture as one LZW strip of interleaved 8-bit samples and returns path, so
    // the result can be passed straight to a reader.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // A fourth sample is marked as unassociated alpha, so readers take the colour values as not
    // premultiplied.
    if (samples == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    for (uint32_t y = 0; y < height; ++y)
        TIFFWriteScanline(tif, const_cast<uint8_t*>(&pixels[y * width * samples]), y, 0);
    TIFFClose(tif);
    return path;
}

png_color Rgb(uint8_t r, uint8_t g, uint8_t b) { return png_color{r, g, b}; }

// The real plug-ins in a collection of their own, every extension registered.
class RealPlugins : public ::testing::Test {
  protected:
    void SetUp() override {
        // Loads every .spi in the runtime folder into registry_; the test stops unless exactly six
        // are found.
        spis_.Search(kRuntimeDir + "/*.spi");
        ASSERT_EQ(spis_.Count(), 6);
    }
    // Writes bytes to a file of that name in the temp folder and reads it back through the
    // registry, which sees the name with its extension.
    Bitmap Read(const std::string& name, const std::vector<uint8_t>& bytes) {
        return ReadPictureFile(registry_, dir_.Write(name, bytes)).bitmap;
    }
    // Every pixel's RGB, row by row from the top, so a whole picture is compared in one
    // expectation.
    std::vector<uint32_t> Colours(const Bitmap& b) {
        std::vector<uint32_t> out;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) out.push_back(b.pixelRgb(x, y));
        return out;
    }
    TempDir dir_;
    PictureFormatRegistry registry_;
    TSPIs spis_{registry_};
};

}  // namespace

TEST_F(RealPlugins, PngDepthsAndTransparency) {
    using V = std::vector<uint32_t>;
    // Four palette entries shared by the 2-bit, 4-bit and palette-alpha cases.
    const std::vector<png_color> rgbPalette = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255),
                                               Rgb(10, 20, 30)};
    struct Case {
        const char* name;
        PngImage image;
        PixelFormat format;
        V colours;
    };
    // Packed rows, worked: 0x40 at 1 bit gives indexes 0 and 1; 0x1B at 2 bits gives 0, 1, 2, 3;
    // 0x01, 0x20 at 4 bits gives 0, 1, 2 and one unused nibble.
    const Case cases[] = {
        {"palette 1 bit",
         {.width = 2,
          .colorType = PNG_COLOR_TYPE_PALETTE,
          .bitDepth = 1,
          .palette = {Rgb(0, 0, 0), Rgb(255, 255, 255)},
          .rows = {{0x40}}},
         pf1bit,
         V{0x000000, 0xFFFFFF}},
        {"palette 2 bits",
         {.width = 4,
          .colorType = PNG_COLOR_TYPE_PALETTE,
          .bitDepth = 2,
          .palette = rgbPalette,
          .rows = {{0x1B}}},
         pf8bit,
         V{0xFF0000, 0x00FF00, 0x0000FF, 0x0A141E}},
        {"palette 4 bits",
         {.width = 3,
          .colorType = PNG_COLOR_TYPE_PALETTE,
          .bitDepth = 4,
          .palette = rgbPalette,
          .rows = {{0x01, 0x20}}},
         pf4bit,
         V{0xFF0000, 0x00FF00, 0x0000FF}},
        {"palette with transparency, the last entry opaque",
         {.width = 4,
          .colorType = PNG_COLOR_TYPE_PALETTE,
          .palette = rgbPalette,
          .paletteAlpha = {0, 255, 128},
          .rows = {{0, 1, 2, 3}}},
         pf24bit,
         V{0xFFFFFF, 0x00FF00, 0x7F7FFF, 0x0A141E}},
        {"grey 2 bits",
         {.width = 4, .colorType = PNG_COLOR_TYPE_GRAY, .bitDepth = 2, .rows = {{0x1B}}},
         pf8bit,
         V{0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}},
        {"grey 16 bits",
         {.width = 2,
          .colorType = PNG_COLOR_TYPE_GRAY,
          .bitDepth = 16,
          .rows = {{0x80, 0x00, 0xFF, 0xFF}}},
         pf8bit,
         V{0x808080, 0xFFFFFF}},
        {"grey with a transparent value",
         {.width = 2,
          .colorType = PNG_COLOR_TYPE_GRAY,
          .transparent = png_color_16{0, 0, 0, 0, 7},
          .rows = {{7, 8}}},
         pf8bit,
         V{0xFFFFFF, 0x080808}},
        {"grey and alpha",
         {.width = 3, .colorType = PNG_COLOR_TYPE_GRAY_ALPHA, .rows = {{0, 0, 0, 255, 0, 128}}},
         pf8bit,
         V{0xFFFFFF, 0x000000, 0x7F7F7F}},
        {"colour 16 bits",
         {.bitDepth = 16, .rows = {{0xFF, 0xFF, 0, 0, 0x80, 0}}},
         pf24bit,
         V{0xFF0080}},
        {"colour with a transparent value",
         {.width = 2,
          .transparent = png_color_16{0, 0, 255, 0, 0},
          .rows = {{0, 255, 0, 0, 254, 0}}},
         pf24bit,
         V{0xFFFFFF, 0x00FE00}},
        {"colour and alpha",
         {.width = 3,
          .colorType = PNG_COLOR_TYPE_RGB_ALPHA,
          .rows = {{255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 128}}},
         pf24bit,
         V{0xFFFFFF, 0x0000FF, 0x7F7F7F}},
        {"colour and alpha, 16 bits",
         {.colorType = PNG_COLOR_TYPE_RGB_ALPHA,
          .bitDepth = 16,
          .rows = {{0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}}},
         pf24bit,
         V{0xFF0000}},
    };
    // Expected colours composite over white: alpha 0 gives 0xFFFFFF and blue at alpha 128 gives
    // 0x7F7FFF; 16-bit 0x8000 is expected as 0x80, and 2-bit grey 0 to 3 spreads to 0x00, 0x55,
    // 0xAA, 0xFF.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap b = Read("p.png", Png(c.image));
        // Expected formats differ from the file's depth: the 2-bit palette and every grey case
        // come back as 8-bit, the palette with alpha as 24-bit.
        EXPECT_EQ(b.format(), c.format);
        EXPECT_EQ(Colours(b), c.colours);
    }
}

// Pixel (x, y) is (32x, 32y, 7), so (2, 3) gives 0x406007 and any row or column misplaced by the
// Adam7 passes changes the list.
TEST_F(RealPlugins, InterlacedPngComesOutWhole) {
    PngImage image{.width = 8, .height = 8, .interlaced = true};
    std::vector<uint32_t> expected;
    for (uint32_t y = 0; y < 8; ++y) {
        std::vector<uint8_t> row;
        for (uint32_t x = 0; x < 8; ++x) {
            row.insert(row.end(), {static_cast<uint8_t>(32 * x), static_cast<uint8_t>(32 * y), 7});
            expected.push_back(32 * x << 16 | 32 * y << 8 | 7);
        }
        image.rows.push_back(row);
    }
    EXPECT_EQ(Colours(Read("i.PNG", Png(image))), expected);
}

TEST_F(RealPlugins, PngInformationFromMemoryAndFromAFile) {
    PngImage image{.width = 5, .height = 3, .colorType = PNG_COLOR_TYPE_GRAY};
    image.pixelsPerMetre = 3780;  // 96 dpi
    image.rows.assign(3, std::vector<uint8_t>(5, 1));
    const std::vector<uint8_t> bytes = Png(image);
    const std::string path = dir_.Write("info.png", bytes);
    std::vector<TSPI*> list;
    // Takes the first input plug-in listed for .png and checks that it is ifpng.spi before calling
    // it directly.
    spis_.ListFor<TInSPI>(list, ".png");
    TSPI* png = list.front();
    ASSERT_EQ(fs::path(png->FileName()).filename(), "ifpng.spi");
    // The same picture is given once as a memory buffer with its length and once as a path, where
    // the length argument is 0.
    for (const bool fromFile : {false, true}) {
        PictureInfo info{};
        const int result =
            fromFile
                ? png->GetPictureInfo(path.c_str(), 0, SPI_INPUT_FILE, &info)
                : png->GetPictureInfo(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<intptr_t>(bytes.size()), SPI_INPUT_MEMORY, &info);
        ASSERT_EQ(result, SPI_SUCCESS) << fromFile;
        EXPECT_EQ(info.width, 5);
        EXPECT_EQ(info.height, 3);
        EXPECT_EQ(info.colorDepth, 8);
        // 3780 pixels per metre is expected to come back as 96 in x_density.
        EXPECT_EQ(info.x_density, 96);
        EXPECT_EQ(info.hInfo, nullptr);
    }
    // All of it ran in the plug-in process: none of the libraries is mapped into this one.
    for (const char* name : {"ifpng.spi", "ifgif.spi", "iftiff.spi"})
        EXPECT_FALSE(LoadedHere(kRuntimeDir + "/" + name)) << name;
}

TEST_F(RealPlugins, BrokenPngsAreNotRead) {
    // A valid 4 x 4 RGB picture with every sample 9, the base for each broken variant.
    PngImage image{.width = 4, .height = 4};
    image.rows.assign(4, std::vector<uint8_t>(12, 9));
    const std::vector<uint8_t> good = Png(image);
    // Cutting the last 20 bytes drops the 12-byte IEND chunk and the end of the data before it.
    std::vector<uint8_t> truncated(good.begin(),
                                   good.begin() + static_cast<long>(good.size()) - 20);
    // Headers claiming more pixels than we take, and more than the data can hold.
    auto sized = [&](uint32_t side) {
        // In the IHDR chunk, width and height are big-endian at bytes 16 and 20; the CRC covers
        // the 17 bytes from the chunk type at 12 and sits at 29, so it is recomputed to keep the
        // header itself valid.
        std::vector<uint8_t> bytes = good;
        for (const int at : {16, 20})
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(side >> (24 - 8 * i));
        const uLong crc = crc32(0, &bytes[12], 17);
        for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        return bytes;
    };
    for (const auto& bytes : {truncated, sized(60000), sized(16000),
                              std::vector<uint8_t>(good.begin(), good.begin() + 8)}) {
        try {
            Read("b.png", bytes);
            FAIL() << "read";
        } catch (const EInvalidGraphic& e) {
            // Every refusal surfaces as EInvalidGraphic with the same message text.
            EXPECT_STREQ(e.what(), "この形式の画像には対応していません");
        }
    }
}

TEST_F(RealPlugins, GifFirstPictureWithTransparencyAsWhite) {
    const std::vector<GifColorType> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}};
    GifImage plain;
    plain.colours = colours;
    // Indexes 0, 1, 3 over 2, 2, 0 give red, green, (1, 2, 3), then blue, blue, red.
    plain.pixels = {0, 1, 3, 2, 2, 0};
    Bitmap b = Read("g.gif", Gif(plain));
    EXPECT_EQ(b.format(), pf8bit);
    EXPECT_EQ(Colours(b),
              (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x010203, 0x0000FF, 0x0000FF, 0xFF0000}));

    GifImage framed = plain;  // a 3 x 2 picture at (1, 1) on a 4 x 3 screen
    framed.screenWidth = 4;
    framed.screenHeight = 3;
    framed.left = framed.top = 1;
    // Index 3 becomes transparent and the screen around the image is filled; both are expected as
    // white, e.g. screen (3, 1) holds index 3.
    framed.transparent = 3;
    EXPECT_EQ(Colours(Read("f.gif", Gif(framed))),
              (std::vector<uint32_t>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,  //
                                     0xFFFFFF, 0xFF0000, 0x00FF00, 0xFFFFFF,  //
                                     0xFFFFFF, 0x0000FF, 0x0000FF, 0xFF0000}));

    GifImage interlaced;
    interlaced.colours = colours;
    // One column of ten rows reaches every interlace pass, since the passes start at rows 0, 4, 2
    // and 1.
    interlaced.screenWidth = interlaced.width = 1;
    interlaced.screenHeight = interlaced.height = 10;
    interlaced.interlaced = true;
    std::vector<uint32_t> expected;
    for (int y = 0; y < 10; ++y) {
        interlaced.pixels.push_back(static_cast<uint8_t>(y % 3));
        expected.push_back(y % 3 == 0 ? 0xFF0000 : y % 3 == 1 ? 0x00FF00 : 0x0000FF);
    }
    EXPECT_EQ(Colours(Read("i.gif", Gif(interlaced))), expected);
}

TEST_F(RealPlugins, TiffColourAndAlpha) {
    Bitmap rgb = ReadPictureFile(registry_, Tiff(dir_ / "c.tif", 2, 1, 3, PHOTOMETRIC_RGB,
                                                 {255, 0, 0, 0, 0, 255}))
                     .bitmap;
    EXPECT_EQ(rgb.format(), pf24bit);
    EXPECT_EQ(Colours(rgb), (std::vector<uint32_t>{0xFF0000, 0x0000FF}));
    // RGBA pixels composite over white as in PNG: alpha 0 gives white, 255 keeps blue, 128 gives
    // 0x7F7F7F.
    Bitmap alpha = ReadPictureFile(registry_, Tiff(dir_ / "a.tiff", 3, 1, 4, PHOTOMETRIC_RGB,
                                                   {255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 128}))
                       .bitmap;
    EXPECT_EQ(Colours(alpha), (std::vector<uint32_t>{0xFFFFFF, 0x0000FF, 0x7F7F7F}));
    // Grey samples 0, 64, 128, 255 repeat in each channel; the upper-case .TIF extension is read
    // too.
    Bitmap grey = ReadPictureFile(registry_, Tiff(dir_ / "g.TIF", 2, 2, 1, PHOTOMETRIC_MINISBLACK,
                                                  {0, 64, 128, 255}))
                      .bitmap;
    EXPECT_EQ(Colours(grey), (std::vector<uint32_t>{0x000000, 0x404040, 0x808080, 0xFFFFFF}));
    // Eight bytes: a little-endian TIFF header whose directory offset points at the end of the
    // file.
    EXPECT_THROW(Read("t.tif", {'I', 'I', 42, 0, 8, 0, 0, 0}), ESPIUnsupportedPicture);
}

namespace {

std::vector<uint8_t> ReadAllBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The peak memory of one GetPicture of a plug-in on a file's bytes, in a child process.
PeakMemory PluginPeak(const char* plugin, const std::vector<uint8_t>& file) {
    // In the child, the plug-in is opened directly with dlopen; -2 means it or its GetPicture is
    // missing, -1 that decoding failed, otherwise the size LocalSize gives for the returned pixel
    // block.
    return MeasurePeak([&]() -> long long {
        void* library = dlopen((kRuntimeDir + "/" + plugin).c_str(), RTLD_NOW | RTLD_LOCAL);
        auto* getPicture =
            library ? reinterpret_cast<SpiGetPictureFn>(dlsym(library, "GetPicture")) : nullptr;
        if (!getPicture) return -2;
        void *info = nullptr, *bits = nullptr;
        if (getPicture(reinterpret_cast<const char*>(file.data()),
                       static_cast<intptr_t>(file.size()), SPI_INPUT_MEMORY, &info, &bits,
                       nullptr, 0) != SPI_SUCCESS)
            return -1;
        return static_cast<long long>(LocalSize(bits));
    });
}

void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}

// About 32 KB: a deflate TIFF declaring a 16384 x 16384 colour picture in one strip, its data
// far too short for that.
std::vector<uint8_t> ShortDeflateTiff() {
    // dataAt counts the 8-byte header, the 2-byte entry count, ten 12-byte entries, the 4-byte
    // next-directory offset and three 2-byte BitsPerSample values: 140.
    const uint32_t side = 16384, entries = 10, dataAt = 8 + 2 + 12 * entries + 4 + 6;
    // Eight rows of zero colour samples are compressed at level 9, then the packed bytes are
    // repeated until there are at least 32000.
    std::vector<uint8_t> zeros(side * 3 * 8, 0), data(compressBound(zeros.size()));
    uLongf packed = data.size();
    compress2(data.data(), &packed, zeros.data(), zeros.size(), 9);
    data.resize(packed);
    while (data.size() < 32000) data.insert(data.end(), data.begin(), data.begin() + packed);
    std::vector<uint8_t> b = {'I', 'I', 42, 0};
    Put32(b, 8);
    Put16(b, entries);
    // Tags: 256 and 257 width and length, 258 BitsPerSample pointing at its three values, 259
    // compression, 262 photometric, 273 strip offset, 277 samples per pixel, 278 rows per strip,
    // 279 strip byte count, 284 planar configuration.
    const uint32_t fields[entries][4] = {
        {256, 4, 1, side}, {257, 4, 1, side},  {258, 3, 3, dataAt - 6},
        {259, 3, 1, COMPRESSION_ADOBE_DEFLATE}, {262, 3, 1, PHOTOMETRIC_RGB}, {273, 4, 1, dataAt},
        {277, 3, 1, 3},    {278, 4, 1, side}, {279, 4, 1, static_cast<uint32_t>(data.size())},
        {284, 3, 1, PLANARCONFIG_CONTIG}};
    for (const auto& f : fields) {
        Put16(b, static_cast<uint16_t>(f[0]));
        Put16(b, static_cast<uint16_t>(f[1]));
        Put32(b, f[2]);
        Put32(b, f[3]);  // a short fits in the low half
    }
    // No further directory; then come the three 8s of BitsPerSample at dataAt - 6, then the strip.
    Put32(b, 0);
    for (int i = 0; i < 3; ++i) Put16(b, 8);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

}  // namespace

// Small files that declare big pictures: each costs at most about the picture it declares,
// and one whose data cannot fill what it declares keeps nothing once refused.
TEST_F(RealPlugins, SmallFilesCostNoMoreThanThePictureTheyDeclare) {
    const std::vector<uint8_t> tiff = ShortDeflateTiff();
    ASSERT_LT(tiff.size(), 33000u);
    // Measured in a child: the change in resident memory from before the read to after the
    // refusal, or -1 if the read does not throw.
    const PeakMemory refused = MeasurePeak([&]() -> long long {
        const long long start = peak_memory_detail::StatusBytes("VmRSS");
        try {
            Read("short.tif", tiff);
            return -1;
        } catch (const ESPIUnsupportedPicture&) {
        }
        // The bitmap readied while the plug-in decoded is let go with the picture.
        while (PreparingSpareBlock()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return peak_memory_detail::StatusBytes("VmRSS") - start;
    });
    ASSERT_TRUE(refused.ran);
    EXPECT_GE(refused.result, 0);
    // Under 16 MB may stay resident after the refusal, far below the 805306368 bytes of the
    // declared 16384 x 16384 x 3 picture.
    EXPECT_LT(refused.result, 16e6);
    // The peak may reach about 1.3 times that declared picture plus 64 MB: room for one full
    // buffer, not two.
    EXPECT_LE(refused.peakAboveStart, 1.3 * 16384.0 * 16384 * 3 + 64e6);

    // 35 bytes: a 16384 x 16384 screen around a single pixel. The screen is the picture.
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0x40, 0, 0x40, 0x80, 0, 0,
                                      0, 0, 0, 0xFF, 0xFF, 0xFF, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0,
                                      2, 2, 0x44, 1, 0, ';'};
    // Measures ifgif.spi alone on the 35 bytes, so the bound applies to the plug-in's own
    // allocation.
    const PeakMemory screen = PluginPeak("ifgif.spi", gif);
    ASSERT_TRUE(screen.ran);
    // One byte per screen pixel: 16384 * 16384 = 268435456.
    EXPECT_EQ(screen.result, 16384LL * 16384);
    EXPECT_LE(screen.peakAboveStart, 1.3 * screen.result + 64e6);
}

// Tall strips and whole PNG streams are decoded into the picture as they come: never a second
// copy of it in the plug-in.
TEST_F(RealPlugins, PluginsHoldOnePictureWhileDecoding) {
    const uint32_t side = 4096;
    std::vector<uint8_t> pixels(size_t{side} * side * 3);
    // Values cycle with period 251, which does not divide the 12288-byte row, so rows differ from
    // one another.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 251);
    std::vector<std::vector<uint8_t>> files;
    // One strip holding all 4096 rows, written by Tiff and read back as bytes.
    files.push_back(ReadAllBytes(Tiff(dir_ / "tall.tif", side, side, 3, PHOTOMETRIC_RGB, pixels)));
    PngImage png;
    png.width = png.height = side;
    for (uint32_t y = 0; y < side; ++y)
        png.rows.emplace_back(pixels.begin() + y * side * 3, pixels.begin() + (y + 1) * side * 3);
    files.push_back(Png(png));
    png.interlaced = true;
    files.push_back(Png(png));
    const char* plugins[] = {"iftiff.spi", "ifpng.spi", "ifpng.spi"};
    for (size_t i = 0; i < files.size(); ++i) {
        const PeakMemory m = PluginPeak(plugins[i], files[i]);
        ASSERT_TRUE(m.ran);
        EXPECT_EQ(m.result, static_cast<long long>(pixels.size())) << i;
        // The bound of about 74 MB leaves room for one 50331648-byte picture and working buffers,
        // but not a second copy.
        EXPECT_LE(m.peakAboveStart, 1.15 * m.result + 16e6) << i;
    }
}

// Given a file name, a plug-in reads only a regular file: a FIFO neither hangs it nor is read.
TEST_F(RealPlugins, PluginsGivenAFifoByNameRefuseIt) {
    const std::string fifo = dir_ / "x.png";
    // Creates a FIFO with a .png name; opening it for reading would block until a writer appears.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    alarm(20);  // a plug-in waiting on the FIFO fails here instead of hanging the run
    for (const char* plugin : {"ifpng.spi", "ifgif.spi", "iftiff.spi"}) {
        // Each plug-in is called directly in this process, not through the registry.
        void* library = dlopen((kRuntimeDir + "/" + plugin).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << plugin;
        auto* info = reinterpret_cast<SpiGetPictureInfoFn>(dlsym(library, "GetPictureInfo"));
        ASSERT_NE(info, nullptr) << plugin;
        PictureInfo out{};
        // A file name that is not a regular file must give SPI_FILE_READ_ERROR.
        EXPECT_EQ(info(fifo.c_str(), 0, SPI_INPUT_FILE, &out), SPI_FILE_READ_ERROR) << plugin;
        dlclose(library);
    }
    // Cancels the pending alarm so it cannot fire later in the run.
    alarm(0);
}
