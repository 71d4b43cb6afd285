#include "formats/jpeg_codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <optional>

extern "C" {
#include <jpeglib.h>
// jpeglib.h first: jerror.h uses its types.
#include <jerror.h>
}

#include "platform/atomic_file.h"
#include "formats/colour_transform.h"
#include "formats/exif_block.h"
#include "formats/jpeg_preview.h"
#include "platform/graphic_error.h"
#include "platform/regular_file.h"

// The library reports a fatal error by calling error_exit, which must not return. Ours longjmps
// back into RunGuarded. Everything the jump can cross (RunGuarded, the Step* functions, the
// source, destination and progress callbacks, the library itself) holds no object with a
// destructor and throws nothing, so no destructor is skipped; the C++ callers turn the failure
// into an exception after destroying the library object.

namespace {

constexpr size_t kFileBufferBytes = 64 * 1024;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings (level -1) are counted, trace messages dropped; nothing is printed.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0) ++cinfo->err->num_warnings;
}

void OutputMessage(j_common_ptr) {}

void InitErrorManager(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
}

[[noreturn]] void Fail(j_common_ptr cinfo, int code) {
    cinfo->err->msg_code = code;
    cinfo->err->error_exit(cinfo);
    std::abort();  // error_exit never returns
}

bool RunGuarded(ErrorManager* err, void (*step)(void*), void* context) {
    if (setjmp(err->jump)) return false;
    step(context);
    return true;
}

// ---- Reading ----

struct FileSource {
    jpeg_source_mgr pub;
    int fd;
    bool atStart;
    JOCTET buffer[kFileBufferBytes];
};

void InitFileSource(j_decompress_ptr) {}
void TermFileSource(j_decompress_ptr) {}

boolean FillFileBuffer(j_decompress_ptr cinfo) {
    auto* s = reinterpret_cast<FileSource*>(cinfo->src);
    ssize_t got;
    do {
        got = ::read(s->fd, s->buffer, sizeof s->buffer);
    } while (got < 0 && errno == EINTR);
    if (got < 0) Fail(reinterpret_cast<j_common_ptr>(cinfo), JERR_FILE_READ);
    if (got == 0) {
        if (s->atStart) Fail(reinterpret_cast<j_common_ptr>(cinfo), JERR_INPUT_EMPTY);
        // Cut short: end the picture here, as the library's own sources do.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        got = 2;
    }
    s->atStart = false;
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

void SkipFileData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    auto left = static_cast<size_t>(count);
    while (left > src->bytes_in_buffer) {
        left -= src->bytes_in_buffer;
        FillFileBuffer(cinfo);
    }
    src->next_input_byte += left;
    src->bytes_in_buffer -= left;
}

// Stops a file with too many scans. Progressive decoding calls this at least once per scan.
void CheckScanCount(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kJpegMaxScans)
        Fail(cinfo, kJpegErrorTooManyScans);
}

// Plain data only: see the note at the top.
struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    const uint8_t* data;
    size_t size;
    FileSource* file;  // null: read `data`
    // Non-zero: a picture that fills a box of this size is enough.
    int boxWidth;
    int boxHeight;
    // Filled in before StepReadRows.
    JSAMPROW* rows;
    JSAMPROW* cmykRows;  // non-null: decode CMYK into these, convert into `rows`
    int cmykBatch;
    bool cmykInverted;
    // Non-null: rows come in batches of `batch` through `batchRows` and `turn` puts each batch
    // where it belongs in the turned picture, which is made once, at its final size.
    JSAMPROW* batchRows;
    int batch;
    void (*turn)(void* context, JSAMPROW* rows, JDIMENSION first, JDIMENSION count);
    void* turnContext;
    std::vector<uint8_t>* icc;  // non-null: the file's ICC profile goes here
    PhotoMetadata* metadata;    // non-null: the file's Exif, XMP and IPTC blocks go here
};

void StepReadHeader(void* context) {
    auto* d = static_cast<Decoder*>(context);
    jpeg_create_decompress(&d->cinfo);
    d->cinfo.mem->max_memory_to_use = kJpegMaxLibraryMemory;
    d->progress.progress_monitor = CheckScanCount;
    d->cinfo.progress = &d->progress;
    if (d->file) {
        FileSource* s = d->file;
        s->pub.init_source = InitFileSource;
        s->pub.fill_input_buffer = FillFileBuffer;
        s->pub.skip_input_data = SkipFileData;
        s->pub.resync_to_restart = jpeg_resync_to_restart;
        s->pub.term_source = TermFileSource;
        s->pub.bytes_in_buffer = 0;
        s->pub.next_input_byte = nullptr;
        s->atStart = true;
        d->cinfo.src = &s->pub;
    } else {
        jpeg_mem_src(&d->cinfo, d->data, static_cast<unsigned long>(d->size));
    }
    jpeg_save_markers(&d->cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (d->icc) jpeg_save_markers(&d->cinfo, JPEG_APP0 + 2, 0xFFFF);
    if (d->metadata) jpeg_save_markers(&d->cinfo, JPEG_APP0 + 13, 0xFFFF);
    jpeg_read_header(&d->cinfo, TRUE);
}

// The ICC profile from the APP2 segments, however many; a damaged or oversized one is left out.
void StepReadIcc(void* context) {
    auto* d = static_cast<Decoder*>(context);
    JOCTET* icc = nullptr;
    unsigned int length = 0;
    if (jpeg_read_icc_profile(&d->cinfo, &icc, &length) && icc && length <= kMaxProfileBytes)
        d->icc->assign(icc, icc + length);
    std::free(icc);
}

void StepStart(void* context) { jpeg_start_decompress(&static_cast<Decoder*>(context)->cinfo); }

// x * y / 255, rounded.
inline uint8_t MulDiv255(uint32_t x, uint32_t y) {
    const uint32_t v = x * y + 128;
    return static_cast<uint8_t>((v + (v >> 8)) >> 8);
}

// Adobe files hold CMYK inverted (255 = no ink); plain CMYK holds ink amounts.
void CmykRowToBgr(const uint8_t* cmyk, uint8_t* bgr, JDIMENSION width, bool inverted) {
    const uint32_t flip = inverted ? 0 : 255;
    for (JDIMENSION i = 0; i < width; ++i) {
        const uint32_t c = cmyk[4 * i] ^ flip, m = cmyk[4 * i + 1] ^ flip;
        const uint32_t y = cmyk[4 * i + 2] ^ flip, k = cmyk[4 * i + 3] ^ flip;
        bgr[3 * i] = MulDiv255(y, k);
        bgr[3 * i + 1] = MulDiv255(m, k);
        bgr[3 * i + 2] = MulDiv255(c, k);
    }
}

// Fills `rows` with up to `count` scanlines; fewer only at the end of the picture.
JDIMENSION ReadBatch(jpeg_decompress_struct& cinfo, JSAMPROW* rows, JDIMENSION count) {
    JDIMENSION have = 0;
    while (have < count && cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows + have, count - have);
        if (got == 0) break;  // only a suspending source returns nothing; ours never do
        have += got;
    }
    return have;
}

void StepReadRows(void* context) {
    auto* d = static_cast<Decoder*>(context);
    jpeg_decompress_struct& cinfo = d->cinfo;
    if (d->turn) {
        const auto batch = static_cast<JDIMENSION>(d->batch);
        while (cinfo.output_scanline < cinfo.output_height) {
            const JDIMENSION first = cinfo.output_scanline;
            JDIMENSION got;
            if (!d->cmykRows) {
                got = ReadBatch(cinfo, d->batchRows, batch);
            } else {
                got = ReadBatch(cinfo, d->cmykRows, batch);
                for (JDIMENSION i = 0; i < got; ++i)
                    CmykRowToBgr(d->cmykRows[i], d->batchRows[i], cinfo.output_width,
                                 d->cmykInverted);
            }
            if (got == 0) break;
            d->turn(d->turnContext, d->batchRows, first, got);
        }
        return;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        JDIMENSION got;
        if (!d->cmykRows) {
            got = jpeg_read_scanlines(&cinfo, d->rows + first, cinfo.output_height - first);
        } else {
            got = jpeg_read_scanlines(&cinfo, d->cmykRows, static_cast<JDIMENSION>(d->cmykBatch));
            for (JDIMENSION i = 0; i < got; ++i)
                CmykRowToBgr(d->cmykRows[i], d->rows[first + i], cinfo.output_width,
                             d->cmykInverted);
        }
        if (got == 0) break;  // only a suspending source returns nothing; ours never do
    }
}

// Runs a step; on failure destroys the library object and throws.
template <class Job>
void Run(Job& job, void (*step)(void*)) {
    if (RunGuarded(&job.err, step, &job)) return;
    const int code = job.err.pub.msg_code;
    job.destroy();
    throw EJpegError(code);
}

struct DecoderJob : Decoder {
    DecoderJob() : Decoder{} {}
    // The profile checked on the other core while this one decodes.
    std::future<ColourProfile> profile;
    ~DecoderJob() { destroy(); }
    DecoderJob(const DecoderJob&) = delete;
    DecoderJob& operator=(const DecoderJob&) = delete;
    void destroy() { jpeg_destroy_decompress(&cinfo); }
};

bool Starts(const jpeg_saved_marker_ptr m, const char* signature, size_t length) {
    return m->data_length > length && std::memcmp(m->data, signature, length) == 0;
}

// The first block of each kind, whole; the markers were saved up to their full length.
void TakeMetadata(const jpeg_decompress_struct& cinfo, PhotoMetadata& out) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        std::vector<uint8_t>* into = nullptr;
        if (m->marker == JPEG_APP0 + 1 && Starts(m, "Exif\0\0", 6)) into = &out.exif;
        if (m->marker == JPEG_APP0 + 1 && Starts(m, kXmpSignature, sizeof kXmpSignature)) into = &out.xmp;
        if (m->marker == JPEG_APP0 + 13 && Starts(m, kPhotoshopSignature, sizeof kPhotoshopSignature))
            into = &out.iptc;
        if (into && into->empty()) into->assign(m->data, m->data + m->data_length);
    }
}

int OrientationOf(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return ExifOrientation(m->data, m->data_length);
    return 1;
}

// ---- Orientation ----

template <int kBytes>
void ReverseRows(Bitmap& b) {
    for (int y = 0; y < b.height(); ++y) {
        uint8_t* row = b.scanLine(y);
        for (int l = 0, r = b.width() - 1; l < r; ++l, --r)
            std::swap_ranges(row + l * kBytes, row + (l + 1) * kBytes, row + r * kBytes);
    }
}

void FlipVertically(Bitmap& b) {
    for (int t = 0, u = b.height() - 1; t < u; ++t, --u)
        std::swap_ranges(b.scanLine(t), b.scanLine(t) + b.stride(), b.scanLine(u));
}

// Puts decoded rows first..first+count-1 where orientation 5 to 8 wants them in `dst`: source
// row r becomes column r (5, 8) or H-1-r (6, 7), source column c row c (5, 6) or W-1-c (7, 8).
// A batch of rows lands as a short run in every destination row, so the writes stay close.
template <int kBytes>
void TurnBatch(Bitmap& dst, int orientation, JSAMPROW* rows, int first, int count) {
    const int W = dst.height(), H = dst.width();
    const bool flipColumn = orientation == 7 || orientation == 8;
    const bool flipRow = orientation == 6 || orientation == 7;
    for (int y = 0; y < W; ++y) {
        const ptrdiff_t column = static_cast<ptrdiff_t>(flipColumn ? W - 1 - y : y) * kBytes;
        uint8_t* out = dst.scanLine(y);
        for (int i = 0; i < count; ++i) {
            const int x = flipRow ? H - 1 - (first + i) : first + i;
            const uint8_t* s = rows[i] + column;
            uint8_t* o = out + static_cast<ptrdiff_t>(x) * kBytes;
            for (int k = 0; k < kBytes; ++k) o[k] = s[k];
        }
    }
}

struct Turning {
    Bitmap* dst;
    int orientation;
    int bytes;
};

void TurnRows(void* context, JSAMPROW* rows, JDIMENSION first, JDIMENSION count) {
    const auto* t = static_cast<const Turning*>(context);
    if (t->bytes == 1)
        TurnBatch<1>(*t->dst, t->orientation, rows, static_cast<int>(first), static_cast<int>(count));
    else
        TurnBatch<3>(*t->dst, t->orientation, rows, static_cast<int>(first), static_cast<int>(count));
}

bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The orientations that keep the sides, in place.
template <int kBytes>
Bitmap Orient(Bitmap b, int orientation) {
    switch (orientation) {
        case 2:
            ReverseRows<kBytes>(b);
            return b;
        case 3:
            ReverseRows<kBytes>(b);
            FlipVertically(b);
            return b;
        case 4:
            FlipVertically(b);
            return b;
        default:
            return b;
    }
}

std::vector<RgbQuad> GreyPalette() {
    std::vector<RgbQuad> palette(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        palette[i] = RgbQuad{v, v, v, 0};
    }
    return palette;
}

// The Exif thumbnail upright, when it can stand in for the picture in the job's box. Only
// orientations that keep the sides are turned here; the others leave it to the picture.
std::optional<Bitmap> PreviewThumbnail(const DecoderJob& job, int orientation) {
    const jpeg_decompress_struct& cinfo = job.cinfo;
    if (SwapsSides(orientation)) return std::nullopt;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        size_t offset = 0, length = 0;
        if (m->marker != JPEG_APP0 + 1 || !ExifThumbnail(m->data, m->data_length, offset, length))
            continue;
        Bitmap thumbnail;
        try {
            thumbnail = ReadJpeg(m->data + offset, length);
        } catch (const EJpegError&) {
            return std::nullopt;
        }
        if (!ThumbnailServesPreview(thumbnail.width(), thumbnail.height(),
                                    static_cast<int>(cinfo.image_width),
                                    static_cast<int>(cinfo.image_height), job.boxWidth,
                                    job.boxHeight))
            return std::nullopt;
        return thumbnail.format() == pf8bit ? Orient<1>(std::move(thumbnail), orientation)
                                            : Orient<3>(std::move(thumbnail), orientation);
    }
    return std::nullopt;
}

Bitmap Decode(DecoderJob& job) {
    jpeg_decompress_struct& cinfo = job.cinfo;
    Run(job, StepReadHeader);
    if (job.metadata) TakeMetadata(cinfo, *job.metadata);
    if (job.icc) {
        Run(job, StepReadIcc);
        if (!job.icc->empty())
            job.profile = std::async(std::launch::async,
                                     [icc = *job.icc] { return ProfileReadyForSrgb(icc); });
    }

    if (static_cast<int64_t>(cinfo.image_width) * cinfo.image_height > kMaxBitmapPixels)
        throw EJpegError(JERR_IMAGE_TOO_BIG);
    const int orientation = OrientationOf(cinfo);
    PixelFormat format = pf24bit;
    bool cmyk = false;
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            cinfo.out_color_space = JCS_GRAYSCALE;
            format = pf8bit;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            cinfo.out_color_space = JCS_CMYK;
            cmyk = true;
            break;
        default:
            // Anything else with three components; the rest fail in the library.
            cinfo.out_color_space = JCS_EXT_BGR;
    }
    job.cmykInverted = cinfo.saw_Adobe_marker;
    if (job.boxWidth > 0) {
        if (std::optional<Bitmap> thumbnail = PreviewThumbnail(job, orientation)) {
            job.destroy();
            return std::move(*thumbnail);
        }
        const bool swapped = SwapsSides(orientation);
        cinfo.scale_num = 1;
        cinfo.scale_denom = static_cast<unsigned>(JpegPreviewDenominator(
            static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height),
            swapped ? job.boxHeight : job.boxWidth, swapped ? job.boxWidth : job.boxHeight));
    }

    Run(job, StepStart);

    // Turned pictures are made at their final size and filled while reading: never two copies.
    const bool turned = SwapsSides(orientation);
    const auto width = static_cast<int>(cinfo.output_width);
    const auto height = static_cast<int>(cinfo.output_height);
    Bitmap bitmap;
    try {
        bitmap = Bitmap::ForSlowFill(turned ? height : width, turned ? width : height, format);
    } catch (const std::bad_alloc&) {
        throw EJpegError(JERR_OUT_OF_MEMORY);
    }
    if (format == pf8bit) bitmap.setPalette(GreyPalette());
    std::vector<JSAMPROW> rows;
    std::vector<uint8_t> batchPixels;
    Turning turning{&bitmap, orientation, format == pf8bit ? 1 : 3};
    if (!turned) {
        rows.resize(cinfo.output_height);
        for (int y = 0; y < bitmap.height(); ++y) rows[y] = bitmap.scanLine(y);
    } else {
        constexpr int kBatch = 64;
        const size_t rowBytes = static_cast<size_t>(turning.bytes) * cinfo.output_width;
        batchPixels.resize(rowBytes * kBatch);
        for (int i = 0; i < kBatch; ++i) rows.push_back(batchPixels.data() + i * rowBytes);
        job.batchRows = rows.data();
        job.batch = kBatch;
        job.turn = TurnRows;
        job.turnContext = &turning;
    }
    job.rows = rows.data();

    std::vector<uint8_t> cmykPixels;
    std::vector<JSAMPROW> cmykRows;
    if (cmyk) {
        job.cmykBatch = turned ? job.batch : std::max(cinfo.rec_outbuf_height, 16);
        const size_t rowBytes = size_t{4} * cinfo.output_width;
        cmykPixels.resize(rowBytes * job.cmykBatch);
        for (int i = 0; i < job.cmykBatch; ++i)
            cmykRows.push_back(cmykPixels.data() + i * rowBytes);
        job.cmykRows = cmykRows.data();
    }

    Run(job, StepReadRows);
    job.destroy();  // the rest of the file is not needed

    if (orientation == 1 || turned) return bitmap;
    return format == pf8bit ? Orient<1>(std::move(bitmap), orientation)
                            : Orient<3>(std::move(bitmap), orientation);
}

// ---- Writing ----

// Write errors are remembered and the rest of the output dropped, so the encoder runs to its
// end and the caller reports the failure.
struct FileDestination {
    jpeg_destination_mgr pub;
    int fd;
    bool failed;
    JOCTET buffer[kFileBufferBytes];
};

void InitFileDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
}

boolean FlushFileDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
    if (!d->failed && !WriteFully(d->fd, d->buffer, sizeof d->buffer)) d->failed = true;
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
    return TRUE;
}

void TermFileDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<FileDestination*>(cinfo->dest);
    const size_t left = sizeof d->buffer - d->pub.free_in_buffer;
    if (!d->failed && !WriteFully(d->fd, d->buffer, left)) d->failed = true;
}

// The library's memory destination: it starts in `first` and moves to blocks of its own, twice
// as large each time, when that is outgrown. Whatever it holds is freed here.
struct MemoryOutput {
    unsigned char* first = nullptr;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    ~MemoryOutput() {
        if (buffer != first) std::free(buffer);
        std::free(first);
    }
};

struct Encoder {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    jpeg_destination_mgr* dest;  // or, when null, memory
    MemoryOutput* memory;
    JSAMPROW* rows;
    JDIMENSION width;
    JDIMENSION height;
    int quality;
    bool grayscale;
    bool progressive;
    const std::vector<uint8_t>* icc;  // written when not empty
    const PhotoMetadata* metadata;   // its XMP and IPTC written when not empty
    const std::vector<uint8_t>* exif;  // made true of the saved picture; written when not empty
};

void WriteBlock(jpeg_compress_struct& cinfo, int marker, const std::vector<uint8_t>& block) {
    if (!block.empty() && block.size() <= 65533)
        jpeg_write_marker(&cinfo, marker, block.data(), static_cast<unsigned int>(block.size()));
}

void StepCompress(void* context) {
    auto* e = static_cast<Encoder*>(context);
    jpeg_compress_struct& cinfo = e->cinfo;
    jpeg_create_compress(&cinfo);
    if (e->dest) cinfo.dest = e->dest;
    else jpeg_mem_dest(&cinfo, &e->memory->buffer, &e->memory->size);
    cinfo.image_width = e->width;
    cinfo.image_height = e->height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, e->quality, TRUE);
    if (e->grayscale) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    if (e->progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    WriteBlock(cinfo, JPEG_APP0 + 1, *e->exif);
    WriteBlock(cinfo, JPEG_APP0 + 1, e->metadata->xmp);
    WriteBlock(cinfo, JPEG_APP0 + 13, e->metadata->iptc);
    if (!e->icc->empty())
        jpeg_write_icc_profile(&cinfo, e->icc->data(), static_cast<unsigned int>(e->icc->size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION next = cinfo.next_scanline;
        if (jpeg_write_scanlines(&cinfo, e->rows + next, cinfo.image_height - next) == 0) break;
    }
    jpeg_finish_compress(&cinfo);
}

struct EncoderJob : Encoder {
    EncoderJob() : Encoder{} {}
    ~EncoderJob() { destroy(); }
    EncoderJob(const EncoderJob&) = delete;
    EncoderJob& operator=(const EncoderJob&) = delete;
    void destroy() { jpeg_destroy_compress(&cinfo); }
};

void Encode(const Bitmap& bitmap, int quality, bool grayscale, bool progressive,
            const ColourProfile& profile, const PhotoMetadata& metadata,
            jpeg_destination_mgr* dest, MemoryOutput* memory = nullptr) {
    Bitmap converted;
    const Bitmap* source = &bitmap;
    // A grey file cannot carry an RGB profile: its greys are taken from the sRGB colours.
    const bool toSrgb = grayscale && !profile.IsSrgb();
    if (bitmap.format() != pf24bit || toSrgb) {
        converted = toSrgb ? ToSrgb(bitmap, profile) : bitmap;
        converted.setPixelFormat(pf24bit);
        source = &converted;
    }
    static const std::vector<uint8_t> kNoProfile;
    const std::vector<uint8_t>& icc = grayscale ? kNoProfile : profile.Icc();
    // The library reads the rows and never writes them.
    std::vector<JSAMPROW> rows(source->height());
    for (int y = 0; y < source->height(); ++y) rows[y] = const_cast<uint8_t*>(source->scanLine(y));

    EncoderJob job;
    InitErrorManager(job.err);
    job.cinfo.err = &job.err.pub;
    job.dest = dest;
    job.memory = memory;
    job.rows = rows.data();
    job.width = static_cast<JDIMENSION>(source->width());
    job.height = static_cast<JDIMENSION>(source->height());
    job.quality = quality & 0xFF;  // the stored quality is a byte
    job.grayscale = grayscale;
    job.progressive = progressive;
    job.icc = &icc;
    job.metadata = &metadata;
    // Made here: nothing that needs a destructor may live where the library jumps from.
    const std::vector<uint8_t> exif =
        metadata.exif.empty() ? std::vector<uint8_t>()
                              : ExifMadeTrue(metadata.exif.data(), metadata.exif.size(),
                                             static_cast<uint32_t>(source->width()),
                                             static_cast<uint32_t>(source->height()));
    job.exif = &exif;
    Run(job, StepCompress);
}

}  // namespace

namespace {

// The job set up for memory (`data`) or a file (`source`), decoded; the profile taken when asked.
Bitmap DecodeJob(DecoderJob& job, ColourProfile* profile, PhotoMetadata* metadata = nullptr) {
    InitErrorManager(job.err);
    job.cinfo.err = &job.err.pub;
    job.metadata = metadata;
    std::vector<uint8_t> icc;
    if (profile) job.icc = &icc;
    Bitmap b = Decode(job);
    if (profile) *profile = job.profile.valid() ? job.profile.get() : ColourProfile();
    return b;
}

Bitmap DecodeFile(const std::string& path, int boxWidth, int boxHeight, ColourProfile* profile,
                  PhotoMetadata* metadata = nullptr) {
    const RegularFile file(path);
    auto source = std::make_unique<FileSource>();
    source->fd = file.fd();
    DecoderJob job;
    job.file = source.get();
    job.boxWidth = boxWidth;
    job.boxHeight = boxHeight;
    return DecodeJob(job, profile, metadata);
}

}  // namespace

Bitmap ReadJpegCountingWarnings(const uint8_t* data, size_t size, int* warnings) {
    DecoderJob job;
    job.data = data;
    job.size = size;
    Bitmap b = DecodeJob(job, nullptr);
    if (warnings) *warnings = static_cast<int>(job.err.pub.num_warnings);
    return b;
}

Bitmap ReadJpeg(const uint8_t* data, size_t size, ColourProfile* profile,
                PhotoMetadata* metadata) {
    DecoderJob job;
    job.data = data;
    job.size = size;
    return DecodeJob(job, profile, metadata);
}

Bitmap ReadJpegFile(const std::string& path, ColourProfile* profile, PhotoMetadata* metadata) {
    return DecodeFile(path, 0, 0, profile, metadata);
}

Bitmap ReadJpegFilePreview(const std::string& path, int boxWidth, int boxHeight) {
    return DecodeFile(path, boxWidth, boxHeight, nullptr);
}

std::vector<uint8_t> WriteJpeg(const Bitmap& bitmap, int quality, bool grayscale,
                               bool progressive, const ColourProfile& profile,
                               const PhotoMetadata& metadata) {
    MemoryOutput out;
    // A guess that is rarely outgrown; untouched pages cost nothing.
    out.size = 65536 + static_cast<unsigned long>(bitmap.width()) * bitmap.height();
    out.first = out.buffer = static_cast<unsigned char*>(std::malloc(out.size));
    if (!out.first) throw EJpegError(JERR_OUT_OF_MEMORY);
    Encode(bitmap, quality, grayscale, progressive, profile, metadata, nullptr, &out);
    return std::vector<uint8_t>(out.buffer, out.buffer + out.size);
}

void WriteJpegFile(const Bitmap& bitmap, const std::string& path, int quality, bool grayscale,
                   bool progressive, const ColourProfile& profile,
                   const PhotoMetadata& metadata) {
    ReplaceFileAtomically(path, [&](int fd) {
        auto d = std::make_unique<FileDestination>();
        d->fd = fd;
        d->pub.init_destination = InitFileDestination;
        d->pub.empty_output_buffer = FlushFileDestination;
        d->pub.term_destination = TermFileDestination;
        Encode(bitmap, quality, grayscale, progressive, profile, metadata, &d->pub);
        return !d->failed;
    });
}
