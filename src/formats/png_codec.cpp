#include "formats/png_codec.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <functional>

#include "formats/exif_block.h"
#include "platform/atomic_file.h"
#include "platform/graphic_error.h"

namespace {

using Sink = std::function<bool(const uint8_t*, size_t)>;

// What the encoder touches, outside the function that calls setjmp, so nothing that needs a
// destructor lives in a frame libpng jumps over.
struct Job {
    const Bitmap* source = nullptr;  // in a depth libpng takes: indexed or pf24bit
    const Sink* sink = nullptr;
    bool sinkFailed = false;
    std::vector<png_color> palette;
    const std::vector<uint8_t>* icc = nullptr;  // written as iCCP when not empty
    const std::vector<uint8_t>* exif = nullptr;  // the TIFF block, written as eXIf when not empty
    const std::vector<uint8_t>* xmp = nullptr;   // the packet, written as iTXt when not empty
    png_structp png = nullptr;
    png_infop info = nullptr;

    ~Job() { png_destroy_write_struct(&png, &info); }
};

void WriteData(png_structp png, png_bytep data, size_t length) {
    Job* job = static_cast<Job*>(png_get_io_ptr(png));
    if (!(*job->sink)(data, length)) {
        job->sinkFailed = true;
        png_error(png, "write");
    }
}
void Flush(png_structp) {}
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// The palette to store: the bitmap's, long enough for every index a pixel uses.
std::vector<png_color> PaletteFor(const Bitmap& b) {
    const int bpp = b.bitsPerPixel();
    int highest = 0;
    for (int y = 0; y < b.height(); ++y) {
        const uint8_t* row = b.scanLine(y);
        const size_t bytes = (static_cast<size_t>(b.width()) * bpp + 7) / 8;
        for (size_t i = 0; i < bytes; ++i) {
            const int byte = row[i];
            highest = std::max(highest, bpp == 8 ? byte : bpp == 4 ? std::max(byte >> 4, byte & 15)
                                                                   : (byte ? 1 : 0));
        }
    }
    // Padding bits of the last byte of a row are zero in our bitmaps, so they never raise this.
    std::vector<png_color> out;
    for (const RgbQuad& q : b.palette()) out.push_back(png_color{q.red, q.green, q.blue});
    if (out.size() < static_cast<size_t>(highest) + 1) out.resize(highest + 1, png_color{0, 0, 0});
    return out;
}

[[gnu::noinline]] void Encode(Job* job) {
    const Bitmap& b = *job->source;
    const bool indexed = IsIndexed(b.format());
    png_set_write_fn(job->png, job, WriteData, Flush);
    png_set_IHDR(job->png, job->info, static_cast<png_uint_32>(b.width()),
                 static_cast<png_uint_32>(b.height()), indexed ? b.bitsPerPixel() : 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed)
        png_set_PLTE(job->png, job->info, job->palette.data(),
                     static_cast<int>(job->palette.size()));
    if (!job->icc->empty()) {
        // A profile libpng finds fault with is left out rather than failing the save.
        png_set_benign_errors(job->png, 1);
        png_set_iCCP(job->png, job->info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     job->icc->data(), static_cast<png_uint_32>(job->icc->size()));
    }
    if (!job->exif->empty())
        png_set_eXIf_1(job->png, job->info, static_cast<png_uint_32>(job->exif->size()),
                       const_cast<png_bytep>(job->exif->data()));
    if (!job->xmp->empty()) {
        png_text text{};
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>("XML:com.adobe.xmp");
        text.text = reinterpret_cast<png_charp>(const_cast<uint8_t*>(job->xmp->data()));
        text.itxt_length = job->xmp->size();
        text.lang = const_cast<png_charp>("");
        text.lang_key = const_cast<png_charp>("");
        png_set_text(job->png, job->info, &text, 1);
    }
    png_write_info(job->png, job->info);
    if (!indexed) png_set_bgr(job->png);
    for (int y = 0; y < b.height(); ++y)
        png_write_row(job->png, const_cast<png_bytep>(b.scanLine(y)));
    png_write_end(job->png, job->info);
}

bool Run(Job* job) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    Encode(job);
    return true;
}

// False when the sink refused bytes; other libpng failures throw.
// What PNG keeps of the metadata: the Exif block made true of the saved picture, without its
// "Exif\0\0" (eXIf holds the TIFF block alone), and the XMP packet, NUL-ended for libpng.
struct PngMetadata {
    std::vector<uint8_t> exif, xmp;
    PngMetadata(const PhotoMetadata& m, const Bitmap& b) {
        if (!m.exif.empty()) {
            exif = ExifMadeTrue(m.exif.data(), m.exif.size(), static_cast<uint32_t>(b.width()),
                                static_cast<uint32_t>(b.height()));
            if (exif.size() > 6) exif.erase(exif.begin(), exif.begin() + 6);
            else exif.clear();
        }
        const size_t signature = sizeof kXmpSignature;
        if (m.xmp.size() > signature) {
            xmp.assign(m.xmp.begin() + signature, m.xmp.end());
            // A packet with a NUL of its own would be cut there: it is kept only whole.
            if (std::find(xmp.begin(), xmp.end(), 0) != xmp.end()) xmp.clear();
            else xmp.push_back(0);
        }
    }
};

bool EncodeTo(const Bitmap& bitmap, const ColourProfile& profile, const PhotoMetadata& metadata,
              const Sink& sink) {
    if (bitmap.empty()) throw EInvalidGraphic();
    Bitmap converted;
    const Bitmap* source = &bitmap;
    if (!IsIndexed(bitmap.format()) && bitmap.format() != pf24bit) {
        converted = bitmap;
        converted.setPixelFormat(pf24bit);
        source = &converted;
    }
    Job job;
    job.source = source;
    job.sink = &sink;
    job.icc = &profile.Icc();
    const PngMetadata kept(metadata, *source);
    job.exif = &kept.exif;
    job.xmp = &kept.xmp;
    if (IsIndexed(source->format())) job.palette = PaletteFor(*source);
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (job.png) job.info = png_create_info_struct(job.png);
    if (!job.png || !job.info) throw std::bad_alloc();
    if (Run(&job)) return true;
    if (job.sinkFailed) return false;
    throw EInvalidGraphic();
}

}  // namespace

std::vector<uint8_t> WritePng(const Bitmap& bitmap, const ColourProfile& profile,
                              const PhotoMetadata& metadata) {
    std::vector<uint8_t> out;
    EncodeTo(bitmap, profile, metadata, [&](const uint8_t* data, size_t size) {
        out.insert(out.end(), data, data + size);
        return true;
    });
    return out;
}

void WritePngFile(const Bitmap& bitmap, const std::string& path, const ColourProfile& profile,
                  const PhotoMetadata& metadata) {
    if (bitmap.empty()) throw EInvalidGraphic();
    ReplaceFileAtomically(path, [&](int fd) {
        // Whole buffers of compressed data, not libpng's many small pieces.
        std::vector<uint8_t> pending;
        bool ok = EncodeTo(bitmap, profile, metadata, [&](const uint8_t* data, size_t size) {
            pending.insert(pending.end(), data, data + size);
            if (pending.size() < (1u << 16)) return true;
            const bool written = WriteFully(fd, pending.data(), pending.size());
            pending.clear();
            return written;
        });
        return ok && WriteFully(fd, pending.data(), pending.size());
    });
}
