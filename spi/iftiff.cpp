// iftiff.spi: the first picture of a TIFF through libtiff's RGBA interface, as a 24-bit DIB with
// any alpha composed over white.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>

#include "spi_support.h"

namespace {

// Four strings, matching the count 4 passed to kFormat below.
const char* const kInfo[] = {"00IN", "VORNIX TIFF plug-in (libtiff)", "*.tif;*.tiff", "TIFF 画像"};

// The in-memory file libtiff reads through; position may lie past size after a seek, which
// ReadProc treats as end of file.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint64_t position;
};

// Returns fewer bytes than asked at the end of the data and 0 past it, so nothing beyond size is
// ever read.
tmsize_t ReadProc(thandle_t h, void* out, tmsize_t length) {
    auto* r = static_cast<Reader*>(h);
    if (length <= 0 || r->position >= r->size) return 0;
    const size_t n = std::min(static_cast<uint64_t>(length), r->size - r->position);
    std::memcpy(out, r->data + r->position, n);
    r->position += n;
    return static_cast<tmsize_t>(n);
}
// The file is opened read-only, so any write fails.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    auto* r = static_cast<Reader*>(h);
    uint64_t base = whence == SEEK_CUR ? r->position : whence == SEEK_END ? r->size : 0;
    r->position = base + offset;  // wraps for negative offsets, as libtiff intends
    return r->position;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<Reader*>(h)->size; }
// Returning 0 declines mapping, so every read goes through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// The host has no console for libtiff's complaints; 1 keeps the global handlers out too.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// II marks little-endian and MM big-endian; 42 is classic TIFF and 43 BigTIFF, with the 16-bit
// number stored in the matching byte order.
bool IsTiff(const uint8_t* p, size_t size) {
    return size >= 4 && ((p[0] == 'I' && p[1] == 'I' && p[3] == 0 && (p[2] == 42 || p[2] == 43)) ||
                         (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && (p[3] == 42 || p[3] == 43)));
}

// Measure must run before Decode: it fills the size and resolution that Decode relies on. Copies
// are deleted because libtiff holds a pointer to reader_.
class Tiff {
  public:
    explicit Tiff(const spi::Input& in) : reader_{in.data, in.size, 0} {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options) {
            // No single allocation made by libtiff may exceed 1 GiB.
            TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t{1} << 30);
            TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
            TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
        }
        // r opens for reading; m turns off memory-mapping. If options could not be allocated, the
        // file is still opened with libtiff's defaults.
        tiff_ = TIFFClientOpenExt("memory", "rm", &reader_, ReadProc, WriteProc, SeekProc,
                                  CloseProc, SizeProc, MapProc, UnmapProc, options);
        if (options) TIFFOpenOptionsFree(options);
    }
    ~Tiff() {
        if (tiff_) TIFFClose(tiff_);
    }
    Tiff(const Tiff&) = delete;
    Tiff& operator=(const Tiff&) = delete;

    int Measure() {
        if (!tiff_) return SPI_BROKEN_DATA;
        if (!TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width_) ||
            !TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height_) || width_ == 0 || height_ == 0)
            return SPI_BROKEN_DATA;
        // The product is taken in 64 bits, so two large sides cannot wrap around before the check.
        if (static_cast<uint64_t>(width_) * height_ > spi::kMaxPixels) return SPI_BROKEN_DATA;
        char message[1024];
        // Layouts the RGBA interface cannot convert are reported as an unknown format, not a
        // broken one.
        if (!TIFFRGBAImageOK(tiff_, message)) return SPI_UNKNOWN_FORMAT;
        float x = 0, y = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_RESOLUTIONUNIT, &unit);
        if (TIFFGetField(tiff_, TIFFTAG_XRESOLUTION, &x) &&
            TIFFGetField(tiff_, TIFFTAG_YRESOLUTION, &y) && unit != RESUNIT_NONE) {
            // Inches convert by 1 / 0.0254: 300 per inch gives about 11811 per metre; centimetres
            // multiply by 100.
            const double toMetre = unit == RESUNIT_CENTIMETER ? 100.0 : 1 / 0.0254;
            xPerMetre_ = x * toMetre;
            yPerMetre_ = y * toMetre;
        }
        return SPI_SUCCESS;
    }

    int Decode(spi::Dib& dib, SpiProgressCallback progress, intptr_t lData) {
        if (spi::Cancelled(progress, 0, static_cast<int>(height_), lData)) return SPI_ABORT;
        // Checked before the raster or DIB is allocated, so a tiny file cannot make either one
        // large.
        if (!FitsInFile()) return SPI_BROKEN_DATA;
        char message[1024];
        TIFFRGBAImage image;
        // The third argument, 1, stops at the first error instead of going on.
        if (!TIFFRGBAImageBegin(&image, tiff_, 1, message)) return SPI_BROKEN_DATA;
        image.req_orientation = ORIENTATION_TOPLEFT;
        // The file's rows go into the DIB a band at a time: the whole picture exists once.
        const uint32_t band = BandRows();
        // One band of 32-bit pixels: 4000 columns and 16-row strips take 256,000 bytes.
        auto* raster = static_cast<uint32_t*>(
            _TIFFmalloc(static_cast<tmsize_t>(static_cast<size_t>(width_) * band * 4)));
        int result = raster ? SPI_SUCCESS : SPI_NO_MEMORY;
        uint32_t iccSize = 0;
        const uint8_t* icc = nullptr;
        // The profile is given to the DIB before Create, as in the other formats.
        if (TIFFGetField(tiff_, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc)
            dib.SetProfile(std::vector<uint8_t>(icc, icc + iccSize));
        if (result == SPI_SUCCESS && !dib.Create(width_, height_, 24, 0)) result = SPI_NO_MEMORY;
        // Adding 0.5 rounds to the nearest whole number per metre.
        if (result == SPI_SUCCESS)
            dib.SetResolution(static_cast<uint32_t>(xPerMetre_ + 0.5),
                              static_cast<uint32_t>(yPerMetre_ + 0.5));
        // Orientations stored bottom first come out of a band last row first.
        const bool bottomFirst =
            image.orientation == ORIENTATION_BOTLEFT || image.orientation == ORIENTATION_BOTRIGHT ||
            image.orientation == ORIENTATION_LEFTBOT || image.orientation == ORIENTATION_RIGHTBOT;
        // The scanline path frees the image and raster itself and returns here.
        if (result == SPI_SUCCESS && ByScanline(image)) {
            result = DecodeScanlines(image, dib, raster, bottomFirst, progress, lData);
            TIFFRGBAImageEnd(&image);
            _TIFFfree(raster);
            return result;
        }
        // row_offset tells TIFFRGBAImageGet where in the picture each band starts.
        for (uint32_t first = 0; result == SPI_SUCCESS && first < height_; first += band) {
            const uint32_t rows = std::min(band, height_ - first);
            image.row_offset = static_cast<int>(first);
            image.col_offset = 0;
            if (!TIFFRGBAImageGet(&image, raster, width_, rows)) {
                result = SPI_BROKEN_DATA;
            } else {
                // Bottom-first bands fill the DIB from its end: with height 100 and 16-row bands,
                // the first band lands at rows 84 to 99 and the last four rows at 0 to 3.
                const uint32_t top = bottomFirst ? height_ - first - rows : first;
                for (uint32_t row = 0; row < rows; ++row)
                    ToDibRow(raster + static_cast<size_t>(row) * width_, dib.Row(top + row));
                if (spi::Cancelled(progress, static_cast<int>(first + rows),
                                   static_cast<int>(height_), lData))
                    result = SPI_ABORT;
            }
        }
        // Reached on success and on every failure inside the loop, so the image and raster are
        // always released.
        TIFFRGBAImageEnd(&image);
        _TIFFfree(raster);
        return result;
    }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    double xPerMetre() const { return xPerMetre_; }
    double yPerMetre() const { return yPerMetre_; }

  private:
    // The RGBA interface hands alpha premultiplied: over white is c + 255 - a.
    void ToDibRow(const uint32_t* src, uint8_t* dst) const {
        // Written blue first, as the DIB stores it; min holds the value at 255 if a colour exceeds
        // its alpha. Colour 128 at alpha 128 gives 128 + 127 = 255, and a fully clear pixel gives
        // white.
        for (uint32_t col = 0; col < width_; ++col) {
            const uint32_t p = src[col];
            const unsigned back = 255 - TIFFGetA(p);
            dst[3 * col] = static_cast<uint8_t>(std::min(255u, TIFFGetB(p) + back));
            dst[3 * col + 1] = static_cast<uint8_t>(std::min(255u, TIFFGetG(p) + back));
            dst[3 * col + 2] = static_cast<uint8_t>(std::min(255u, TIFFGetR(p) + back));
        }
    }

    // Rows a band holds: whole tiles, or one row when the file is read a scanline at a time.
    uint32_t BandRows() const {
        uint32_t rows = 1;
        // Tiles band by their height, strips by rows per strip, and the scanline path by one row,
        // since it decodes rows itself.
        if (TIFFIsTiled(tiff_)) TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &rows);
        else if (!ByScanline()) TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rows);
        // A zero becomes 1, and rows per strip larger than the picture becomes its height.
        return std::clamp<uint32_t>(rows, 1, height_);
    }

    // Strips of interleaved samples are decoded a row at a time, so no strip, however tall, is
    // ever held whole; subsampled YCbCr outside JPEG comes only in blocks of rows.
    bool ByScanline() const {
        uint16_t planar = PLANARCONFIG_CONTIG, photometric = 0, compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
        return !TIFFIsTiled(tiff_) && planar == PLANARCONFIG_CONTIG &&
               (photometric != PHOTOMETRIC_YCBCR || compression == COMPRESSION_JPEG);
    }
    // It also needs libtiff to have picked a routine for contiguous samples; otherwise the band
    // path is used, with one-row bands because BandRows already chose 1.
    bool ByScanline(const TIFFRGBAImage& image) const {
        return ByScanline() && image.put.contig != nullptr;
    }

    // row is the raster, which holds exactly one row here because BandRows returned 1.
    int DecodeScanlines(TIFFRGBAImage& image, spi::Dib& dib, uint32_t* row, bool bottomFirst,
                        SpiProgressCallback progress, intptr_t lData) {
        // The put routine keeps the file's column order, so mirrored orientations are reversed row
        // by row.
        const bool mirrored =
            image.orientation == ORIENTATION_TOPRIGHT || image.orientation == ORIENTATION_BOTRIGHT ||
            image.orientation == ORIENTATION_RIGHTTOP || image.orientation == ORIENTATION_RIGHTBOT;
        const tmsize_t size = TIFFScanlineSize(tiff_);
        if (size <= 0) return SPI_BROKEN_DATA;
        auto* line = static_cast<uint8_t*>(_TIFFmalloc(size));
        if (!line) return SPI_NO_MEMORY;
        int result = SPI_SUCCESS;
        for (uint32_t y = 0; y < height_ && result == SPI_SUCCESS; ++y) {
            // Rows are read in order, from 0 upward.
            if (TIFFReadScanline(tiff_, line, y, 0) < 0) {
                result = SPI_BROKEN_DATA;
                break;
            }
            (*image.put.contig)(&image, row, 0, y, width_, 1, 0, 0, line);
            if (mirrored) std::reverse(row, row + width_);
            ToDibRow(row, dib.Row(bottomFirst ? height_ - 1 - y : y));
            // Asks the host every 256 rows, after rows 255, 511 and so on.
            if ((y & 255) == 255 &&
                spi::Cancelled(progress, static_cast<int>(y), static_cast<int>(height_), lData))
                result = SPI_ABORT;
        }
        _TIFFfree(line);
        return result;
    }

    // Where the compression bounds how far data expands, a file too short to hold the picture
    // it declares is broken: found before memory is set aside for the picture.
    bool FitsInFile() const {
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
        uint64_t ratio;
        // Each ratio is how far the scheme can expand the data; any other compression is not
        // checked.
        switch (compression) {
            case COMPRESSION_NONE: ratio = 1; break;
            case COMPRESSION_PACKBITS: ratio = 64; break;  // 2 bytes give at most 128
            case COMPRESSION_LZW: ratio = 1400; break;     // 12-bit codes, strings up to 4 KB
            case COMPRESSION_ADOBE_DEFLATE:
            case COMPRESSION_DEFLATE: ratio = 1032; break;
            default: return true;
        }
        uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
        // Separate planes store one scanline per sample, so the total is multiplied by the sample
        // count.
        const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
        const uint64_t needed = static_cast<uint64_t>(TIFFScanlineSize64(tiff_)) * height_ * planes;
        // LZW at 1000 × 1000 RGB needs 3,000,000 bytes, so a file under about 2143 bytes is
        // rejected.
        return needed <= ratio * static_cast<uint64_t>(reader_.size);
    }

    Reader reader_;
    TIFF* tiff_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
    double xPerMetre_ = 0, yPerMetre_ = 0;
};

// The signature is checked before libtiff is given the data.
int Measure(const spi::Input& in, spi::Measure& out) {
    if (!IsTiff(in.data, in.size)) return SPI_UNKNOWN_FORMAT;
    Tiff tiff(in);
    if (const int result = tiff.Measure(); result != SPI_SUCCESS) return result;
    out.width = tiff.width();
    out.height = tiff.height();
    out.xDpi = spi::PerInch(tiff.xPerMetre());
    out.yDpi = spi::PerInch(tiff.yPerMetre());
    return SPI_SUCCESS;
}

// Measure runs first because Decode uses the size it reads.
int DecodeInto(const spi::Input& in, spi::Dib& dib, SpiProgressCallback progress, intptr_t lData) {
    if (!IsTiff(in.data, in.size)) return SPI_UNKNOWN_FORMAT;
    Tiff tiff(in);
    if (const int result = tiff.Measure(); result != SPI_SUCCESS) return result;
    return tiff.Decode(dib, progress, lData);
}

// IsTiff serves as the sniffer, so the host and these functions test the same signature.
const spi::Format kFormat{kInfo, 4, IsTiff, Measure, DecodeInto};

}  // namespace

VORNIX_SPI_ENTRY_POINTS(kFormat)
