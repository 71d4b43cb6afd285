// ifpng.spi: PNG through libpng. Palette pictures keep their depth (2-bit ones become 8-bit),
// grey ones become 8-bit with a grey table, colour ones 24-bit; 16-bit samples are scaled to
// 8 bits, and any transparency is composed over white.
#include <png.h>

#include <csetjmp>
#include <cstdlib>

#include "formats/colour_descriptions.h"
#include "spi_support.h"

namespace {

const char* const kInfo[] = {"00IN", "VORNIX PNG plug-in (libpng " PNG_LIBPNG_VER_STRING ")",
                             "*.png", "PNG 画像"};
const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Everything the decoding touches lives here, outside the function that calls setjmp, so it
// keeps its value when libpng jumps back.
struct Job {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    bool infoOnly = false;
    SpiProgressCallback progress = nullptr;
    intptr_t lData = 0;

    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep pixels = nullptr;  // the decoded rows, top first
    png_bytepp rows = nullptr;
    spi::Dib* dib = nullptr;  // none when only measuring

    uint32_t width = 0, height = 0;
    int bpp = 0;
    uint16_t xDpi = 0, yDpi = 0;
    int result = SPI_SUCCESS;

    ~Job() {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(rows);
        std::free(pixels);
    }
};

void ReadData(png_structp png, png_bytep out, size_t length) {
    Job* job = static_cast<Job*>(png_get_io_ptr(png));
    if (length > job->size - job->position) png_error(png, "truncated");
    std::memcpy(out, job->data + job->position, length);
    job->position += length;
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// Sets up the transforms for the output depth; returns that depth.
int ChooseOutput(Job& job) {
    png_structp png = job.png;
    png_infop info = job.info;
    const int type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (depth == 16) png_set_scale_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        if (transparency) {
            png_set_palette_to_rgb(png);
            png_set_tRNS_to_alpha(png);
            png_set_bgr(png);
            return 24;
        }
        if (depth == 2) {
            png_set_packing(png);
            return 8;
        }
        return depth;
    }
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (transparency) png_set_tRNS_to_alpha(png);
        return 8;
    }
    if (transparency) png_set_tRNS_to_alpha(png);
    png_set_bgr(png);  // the DIB's order
    return 24;
}

// One row from libpng's output layout (blue first) into the DIB.
void ConvertRow(const Job& job, png_const_bytep src, uint8_t* dst) {
    const int channels = png_get_channels(job.png, job.info);
    const bool alpha = channels == 2 || channels == 4;
    if (job.bpp <= 8 && channels == 1) {
        std::memcpy(dst, src, (static_cast<size_t>(job.width) * job.bpp + 7) / 8);
    } else if (job.bpp == 8) {  // grey and alpha
        for (uint32_t x = 0; x < job.width; ++x) dst[x] = spi::OverWhite(src[2 * x], src[2 * x + 1]);
    } else {
        for (uint32_t x = 0; x < job.width; ++x) {
            const png_const_bytep p = src + static_cast<size_t>(x) * channels;
            const unsigned a = alpha ? p[3] : 255;
            dst[3 * x] = spi::OverWhite(p[0], a);
            dst[3 * x + 1] = spi::OverWhite(p[1], a);
            dst[3 * x + 2] = spi::OverWhite(p[2], a);
        }
    }
}

void FillTable(Job& job) {
    if (job.bpp > 8) return;
    const int type = png_get_color_type(job.png, job.info);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        png_get_PLTE(job.png, job.info, &palette, &count);
        for (int i = 0; i < count && i < (1 << job.bpp); ++i)
            job.dib->SetColour(i, palette[i].red, palette[i].green, palette[i].blue);
    } else {
        for (int i = 0; i < 256; ++i)
            job.dib->SetColour(i, static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                              static_cast<uint8_t>(i));
    }
}

int TableSize(Job& job) {
    if (job.bpp > 8) return 0;
    if (png_get_color_type(job.png, job.info) != PNG_COLOR_TYPE_PALETTE) return 256;
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(job.png, job.info, &palette, &count);
    return std::min(count, 1 << job.bpp);
}

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The cICP chunk's colour primaries and transfer characteristics, which this libpng does not
// read: the chunks before the first IDAT are walked.
bool CodePoints(const Job& job, int& primaries, int& transfer) {
    size_t at = sizeof kSignature;
    while (at <= job.size && job.size - at >= 12) {
        const uint32_t length = BigEndian32(job.data + at);
        const uint8_t* type = job.data + at + 4;
        if (std::memcmp(type, "IDAT", 4) == 0 || length > job.size - at - 12) return false;
        if (std::memcmp(type, "cICP", 4) == 0 && length == 4) {
            primaries = job.data[at + 8];
            transfer = job.data[at + 9];
            return true;
        }
        at += 12 + size_t{length};
    }
    return false;
}

// What the picture's values mean, in the order of precedence PNG gives its chunks: cICP, iCCP,
// sRGB, then gAMA and cHRM. Empty: sRGB.
std::vector<uint8_t> Profile(const Job& job) {
    int primaries = 0, transfer = 0;
    if (CodePoints(job, primaries, transfer)) {
        const bool srgb = (primaries == 1 || primaries == 2) && (transfer == 13 || transfer == 2);
        std::vector<uint8_t> icc = srgb ? std::vector<uint8_t>() : IccFromCodePoints(primaries, transfer);
        if (srgb || !icc.empty()) return icc;  // else one we cannot express: the next says more
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep icc = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(job.png, job.info, &name, &compression, &icc, &length) && icc)
        return std::vector<uint8_t>(icc, icc + length);
    int intent = 0;
    if (png_get_sRGB(job.png, job.info, &intent)) return {};
    png_fixed_point gamma = 0;
    if (!png_get_gAMA_fixed(job.png, job.info, &gamma) || gamma <= 0) gamma = 0;
    png_fixed_point c[8];
    const bool chrm = png_get_cHRM_fixed(job.png, job.info, &c[0], &c[1], &c[2], &c[3], &c[4],
                                         &c[5], &c[6], &c[7]) != 0;
    if (!gamma && !chrm) return {};
    uint32_t values[8];
    for (int i = 0; i < 8; ++i) values[i] = c[i] > 0 ? static_cast<uint32_t>(c[i]) : 0;
    return IccFromGammaAndChromaticities(static_cast<uint32_t>(gamma), chrm ? values : nullptr);
}

// Everything that libpng may jump out of; its locals are gone when it does.
[[gnu::noinline]] void Read(Job* job) {
    png_set_read_fn(job->png, job, ReadData);
    png_read_info(job->png, job->info);
    job->width = png_get_image_width(job->png, job->info);
    job->height = png_get_image_height(job->png, job->info);
    if (static_cast<uint64_t>(job->width) * job->height > spi::kMaxPixels) {
        job->result = SPI_BROKEN_DATA;
        return;
    }
    png_uint_32 xPerMetre = 0, yPerMetre = 0;
    int unit = 0;
    if (png_get_pHYs(job->png, job->info, &xPerMetre, &yPerMetre, &unit) &&
        unit == PNG_RESOLUTION_METER) {
        job->xDpi = spi::PerInch(xPerMetre);
        job->yDpi = spi::PerInch(yPerMetre);
    }
    job->bpp = ChooseOutput(*job);
    if (job->infoOnly) return;

    const int passes = png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);
    const size_t rowBytes = png_get_rowbytes(job->png, job->info);
    // Deflate expands at most 1032 times: rows that the data cannot hold mean a broken file,
    // found out before memory is set aside for them.
    const uint64_t bitsPerRow = static_cast<uint64_t>(job->width) *
                                png_get_channels(job->png, job->info) *
                                png_get_bit_depth(job->png, job->info);
    const uint64_t packedRow = (bitsPerRow + 7) / 8 + 1;  // and the filter byte
    if (packedRow * job->height > 1032 * static_cast<uint64_t>(job->size)) {
        job->result = SPI_BROKEN_DATA;
        return;
    }
    job->dib->SetProfile(Profile(*job));
    if (!job->dib->Create(job->width, job->height, job->bpp, TableSize(*job))) {
        job->result = SPI_NO_MEMORY;
        return;
    }
    FillTable(*job);
    if (job->xDpi)
        job->dib->SetResolution(static_cast<uint32_t>(xPerMetre), static_cast<uint32_t>(yPerMetre));
    // Rows go straight into the DIB where libpng's layout is the DIB's, else through one row;
    // only interlaced rows with alpha need every pass before they can be composed.
    const int channels = png_get_channels(job->png, job->info);
    const bool direct = channels == 1 || (channels == 3 && job->bpp == 24);
    const bool whole = passes > 1 && !direct;
    const size_t buffered = whole ? job->height : direct ? 0 : 1;
    if (buffered) {
        job->pixels = static_cast<png_bytep>(std::malloc(rowBytes * buffered));
        job->rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * buffered));
        if (!job->pixels || !job->rows) {
            job->result = SPI_NO_MEMORY;
            return;
        }
        for (size_t y = 0; y < buffered; ++y) job->rows[y] = job->pixels + rowBytes * y;
    }
    const int total = static_cast<int>(std::min<uint64_t>(
        static_cast<uint64_t>(passes) * job->height, static_cast<uint64_t>(INT32_MAX)));
    int done = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < job->height; ++y, ++done) {
            if ((done & 31) == 0 && spi::Cancelled(job->progress, done, total, job->lData)) {
                job->result = SPI_ABORT;
                return;
            }
            const png_bytep row = direct ? job->dib->Row(y) : job->rows[whole ? y : 0];
            png_read_row(job->png, row, nullptr);
            if (!direct && !whole) ConvertRow(*job, row, job->dib->Row(y));
        }
    }
    if (whole)
        for (uint32_t y = 0; y < job->height; ++y) ConvertRow(*job, job->rows[y], job->dib->Row(y));
}

void Run(Job* job) {
    if (setjmp(png_jmpbuf(job->png))) {
        job->result = SPI_BROKEN_DATA;
        return;
    }
    Read(job);
}

// Decodes the input; with infoOnly, only as far as the header.
int Decode(Job& job) {
    if (job.size < 8 || std::memcmp(job.data, kSignature, 8) != 0) return SPI_UNKNOWN_FORMAT;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (job.png) job.info = png_create_info_struct(job.png);
    if (!job.png || !job.info) return SPI_NO_MEMORY;
    // libpng's own limits: no side past what a picture may have, at most 128 ancillary chunks
    // kept and 8 MB for any one chunk (a compressed text or profile may claim far more).
    png_set_user_limits(job.png, static_cast<png_uint_32>(spi::kMaxPixels),
                        static_cast<png_uint_32>(spi::kMaxPixels));
    png_set_chunk_cache_max(job.png, 128);
    png_set_chunk_malloc_max(job.png, 8u << 20);
    Run(&job);
    return job.result;
}

bool Sniff(const uint8_t* head, size_t size) {
    return size >= 8 && std::memcmp(head, kSignature, 8) == 0;
}

int Measure(const spi::Input& in, spi::Measure& out) {
    Job job;
    job.data = in.data;
    job.size = in.size;
    job.infoOnly = true;
    const int result = Decode(job);
    out = {job.width, job.height, job.xDpi, job.yDpi, job.bpp};
    return result;
}

int DecodeInto(const spi::Input& in, spi::Dib& dib, SpiProgressCallback progress, intptr_t lData) {
    Job job;
    job.data = in.data;
    job.size = in.size;
    job.dib = &dib;
    job.progress = progress;
    job.lData = lData;
    return Decode(job);
}

const spi::Format kFormat{kInfo, 4, Sniff, Measure, DecodeInto};

}  // namespace

VORNIX_SPI_ENTRY_POINTS(kFormat)
