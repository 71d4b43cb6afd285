// ifgif.spi: the first picture of a GIF through giflib, as an 8-bit DIB the size of the logical
// screen. The transparent colour, and the screen outside the picture when there is one, show
// white.
#include <gif_lib.h>

#include "spi_support.h"

namespace {

// Information strings in the order the plug-in hands them out; the 4 given to kFormat below must
// equal their count.
const char* const kInfo[] = {"00IN", "VORNIX GIF plug-in (giflib)", "*.gif", "GIF 画像"};

// A cursor over the in-memory file that giflib reads through ReadData; position never passes size.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

// Copies at most length bytes from the cursor, fewer at the end of the data and none for a
// negative length; the short count lets giflib see truncation as an error instead of reading past
// the buffer.
int ReadData(GifFileType* gif, GifByteType* out, int length) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(length < 0 ? 0 : length), r->size - r->position);
    std::memcpy(out, r->data + r->position, n);
    r->position += n;
    return static_cast<int>(n);
}

bool IsGif(const uint8_t* p, size_t size) {
    return size >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0);
}

class Gif {
  public:
    // DGifOpen reads the header and screen descriptor; if it fails, gif_ stays null and
    // FindPicture reports broken data.
    explicit Gif(const spi::Input& in) : reader_{in.data, in.size, 0} {
        int error = 0;
        gif_ = DGifOpen(&reader_, ReadData, &error);
    }
    ~Gif() {
        int error = 0;
        if (gif_) DGifCloseFile(gif_, &error);
    }
    Gif(const Gif&) = delete;
    Gif& operator=(const Gif&) = delete;

    // Reads up to the first picture's descriptor, noting a transparent colour on the way.
    int FindPicture() {
        if (!gif_) return SPI_BROKEN_DATA;
        for (;;) {
            GifRecordType type;
            // Reaching the terminator before any picture descriptor counts as broken data.
            if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return SPI_BROKEN_DATA;
            if (type == TERMINATE_RECORD_TYPE) return SPI_BROKEN_DATA;
            if (type == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(gif_) == GIF_ERROR) return SPI_BROKEN_DATA;
                return Measure();
            }
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return SPI_BROKEN_DATA;
                // block[0] is the sub-block length, and a graphics control block needs at least 4
                // bytes; if several come before the picture, the last one's transparent colour is
                // kept.
                if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                    GraphicsControlBlock gcb;
                    if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                        transparent_ = gcb.TransparentColor;
                }
                // The remaining sub-blocks are skipped until giflib returns null, so the next
                // record type is read from the right place.
                while (block)
                    if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return SPI_BROKEN_DATA;
            }
        }
    }

    // Needs a successful FindPicture first: map_, width_ and height_ come from Measure.
    int Decode(spi::Dib& dib, SpiProgressCallback progress, intptr_t lData) {
        const GifImageDesc& d = gif_->Image;
        const int count = map_->ColorCount;
        if (!dib.Create(width_, height_, 8, count)) return SPI_NO_MEMORY;
        for (int i = 0; i < count; ++i)
            dib.SetColour(i, map_->Colors[i].Red, map_->Colors[i].Green, map_->Colors[i].Blue);
        // A background index outside the map falls back to 0; a valid transparent index then
        // replaces both the fill and its palette entry with white.
        int fill = gif_->SBackGroundColor < count ? gif_->SBackGroundColor : 0;
        if (transparent_ >= 0 && transparent_ < count) {
            dib.SetColour(transparent_, 255, 255, 255);
            fill = transparent_;
        }
        for (uint32_t y = 0; y < height_; ++y) std::memset(dib.Row(y), fill, width_);

        std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
        // Interlaced pictures come as every 8th row from 0, every 8th from 4, every 4th from 2,
        // every 2nd from 1.
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        const int passes = d.Interlace ? 4 : 1;
        int done = 0;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
            // done counts rows across all passes, so progress runs from 0 to Height once even when
            // interlaced, and is checked every 32 rows.
            for (int row = start; row < d.Height; row += step, ++done) {
                if ((done & 31) == 0 && spi::Cancelled(progress, done, d.Height, lData))
                    return SPI_ABORT;
                if (DGifGetLine(gif_, line.data(), d.Width) == GIF_ERROR) return SPI_BROKEN_DATA;
                // Measure grew the screen to cover Left + Width and Top + Height, so this row and
                // offset stay inside the DIB.
                uint8_t* dst = dib.Row(static_cast<uint32_t>(d.Top + row)) + d.Left;
                for (int x = 0; x < d.Width; ++x)
                    if (static_cast<int>(line[x]) != transparent_) dst[x] = line[x];
            }
        }
        return SPI_SUCCESS;
    }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

  private:
    // The screen, grown to hold the picture if it lies outside.
    int Measure() {
        const GifImageDesc& d = gif_->Image;
        map_ = d.ColorMap ? d.ColorMap : gif_->SColorMap;
        if (!map_ || map_->ColorCount <= 0 || map_->ColorCount > 256) return SPI_BROKEN_DATA;
        if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0) return SPI_BROKEN_DATA;
        width_ = static_cast<uint32_t>(std::max(gif_->SWidth, d.Left + d.Width));
        height_ = static_cast<uint32_t>(std::max(gif_->SHeight, d.Top + d.Height));
        // The product is taken in 64 bits, so the limit check cannot overflow.
        if (static_cast<uint64_t>(width_) * height_ > spi::kMaxPixels) return SPI_BROKEN_DATA;
        return SPI_SUCCESS;
    }

    Reader reader_;
    GifFileType* gif_ = nullptr;
    ColorMapObject* map_ = nullptr;
    int transparent_ = NO_TRANSPARENT_COLOR;
    uint32_t width_ = 0, height_ = 0;
};

// Reads only up to the picture descriptor and reports the grown screen size at 8 bits.
int Measure(const spi::Input& in, spi::Measure& out) {
    if (!IsGif(in.data, in.size)) return SPI_UNKNOWN_FORMAT;
    Gif gif(in);
    if (const int result = gif.FindPicture(); result != SPI_SUCCESS) return result;
    out.width = gif.width();
    out.height = gif.height();
    out.colorDepth = 8;
    return SPI_SUCCESS;
}

// Parses again on a fresh Gif, since each call starts from the beginning of the data.
int DecodeInto(const spi::Input& in, spi::Dib& dib, SpiProgressCallback progress, intptr_t lData) {
    if (!IsGif(in.data, in.size)) return SPI_UNKNOWN_FORMAT;
    Gif gif(in);
    if (const int result = gif.FindPicture(); result != SPI_SUCCESS) return result;
    return gif.Decode(dib, progress, lData);
}

// Binds the signature test, measuring and decoding into the table the entry-point macro exports.
const spi::Format kFormat{kInfo, 4, IsGif, Measure, DecodeInto};

}  // namespace

VORNIX_SPI_ENTRY_POINTS(kFormat)
