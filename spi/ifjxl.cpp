// ifjxl.spi: JPEG XL through libjxl, lossy and lossless, the first frame as a 24-bit picture.
// The stored orientation is applied, deeper samples come down to 8 bits and alpha is composed
// over white. No parallel runner is set, so libjxl decodes on the calling thread.
#include <jxl/decode.h>
#include <jxl/version.h>

#include <memory>

#include "spi_support.h"

namespace {

// Two levels are needed so the version macros expand to their numbers before # turns them into
// strings; a single level would quote the macro names themselves.
#define VORNIX_STR2(x) #x
#define VORNIX_STR(x) VORNIX_STR2(x)
// Four strings, and the count passed with them in kFormat below is 4; adding a pair of extensions
// means changing both.
const char* const kInfo[] = {
    "00IN",
    "VORNIX JPEG XL plug-in (libjxl " VORNIX_STR(JPEGXL_MAJOR_VERSION) "." VORNIX_STR(
        JPEGXL_MINOR_VERSION) ")",
    "*.jxl", "JPEG XL 画像"};

// Accepts either a bare codestream, which starts with the two bytes FF 0A, or the 12-byte
// signature box that opens the container form.
bool Sniff(const uint8_t* data, size_t size) {
    static const uint8_t kContainer[12] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return (size >= 2 && data[0] == 0xFF && data[1] == 0x0A) ||
           (size >= 12 && std::memcmp(data, kContainer, 12) == 0);
}

// Shared by Decode and the TakePixels callback, which reaches it through the opaque pointer; it
// must outlive the decoder's use of that callback.
struct Job {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool infoOnly = false;
    SpiProgressCallback progress = nullptr;
    intptr_t lData = 0;

    uint32_t width = 0, height = 0;  // as shown, after the orientation
    bool alpha = false;
    spi::Dib* dib = nullptr;  // none when only measuring
};

// Rows as libjxl gives them, on this thread (no parallel runner).
void TakePixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
    Job* job = static_cast<Job*>(opaque);
    // Runs reaching outside the picture are dropped; comparing count with width - x instead of x +
    // count with width cannot overflow.
    if (y >= job->height || x >= job->width || count > job->width - x) return;
    // The DIB row holds 3 bytes per pixel, so column x starts at byte 3 * x.
    uint8_t* out = job->dib->Row(static_cast<uint32_t>(y)) + 3 * x;
    const auto* in = static_cast<const uint8_t*>(pixels);
    if (job->alpha)
        spi::RgbaOverWhite(in, out, static_cast<uint32_t>(count));
    else
        spi::RgbToBgr(in, out, static_cast<uint32_t>(count));
}

int Decode(Job& job) {
    if (!Sniff(job.data, job.size)) return SPI_UNKNOWN_FORMAT;
    std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> owner(JxlDecoderCreate(nullptr),
                                                             JxlDecoderDestroy);
    JxlDecoder* decoder = owner.get();
    if (!decoder) return SPI_NO_MEMORY;
    // When only measuring, colour and pixel events are never requested, so the null dib is never
    // touched.
    const int events =
        JXL_DEC_BASIC_INFO | (job.infoOnly ? 0 : JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
    // TakePixels composes over white from straight alpha, so premultiplied samples must be undone
    // by the decoder.
    if (JxlDecoderSubscribeEvents(decoder, events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE) != JXL_DEC_SUCCESS)
        return SPI_INTERNAL_ERROR;

    // The data goes in in pieces, so that the host may stop a long decode between them.
    const size_t piece = std::max<size_t>(job.size / 16, 256 * 1024);
    // The piece is a sixteenth of the file but at least 256 KiB: a 64 MiB file goes in 4 MiB
    // steps, and a 300 KiB file in two.
    size_t offered = std::min(job.size, piece);
    JxlDecoderSetInput(decoder, job.data, offered);
    // Once all bytes are offered the input is closed, so a later request for more means the file
    // is cut short.
    if (offered == job.size) JxlDecoderCloseInput(decoder);
    // num_channels 0 is filled in when the output buffer is requested, after the basic info has
    // said whether there is alpha.
    const JxlPixelFormat format{0, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlPixelFormat wanted = format;
    for (;;) {
        switch (JxlDecoderProcessInput(decoder)) {
            case JXL_DEC_NEED_MORE_INPUT: {
                if (offered == job.size) return SPI_BROKEN_DATA;
                // Bytes not yet consumed are offered again from where they start: with 512 KiB
                // offered and 10 KiB unused, the next call covers 502 KiB up to 768 KiB.
                const size_t start = offered - JxlDecoderReleaseInput(decoder);
                offered = std::min(job.size, offered + piece);
                JxlDecoderSetInput(decoder, job.data + start, offered - start);
                if (offered == job.size) JxlDecoderCloseInput(decoder);
                // Progress is counted in KiB; the +1 keeps the total above zero for files under 1
                // KiB.
                if (spi::Cancelled(job.progress, static_cast<int>(offered / 1024),
                                   static_cast<int>(job.size / 1024 + 1), job.lData))
                    return SPI_ABORT;
                break;
            }
            case JXL_DEC_BASIC_INFO: {
                JxlBasicInfo info;
                if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS)
                    return SPI_BROKEN_DATA;
                // The transposing orientations and all after them swap the axes, so the shown
                // width is the stored height.
                const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
                job.width = turned ? info.ysize : info.xsize;
                job.height = turned ? info.xsize : info.ysize;
                job.alpha = info.alpha_bits > 0;
                if (!spi::Fits(job.width, job.height)) return SPI_BROKEN_DATA;
                if (job.infoOnly) return SPI_SUCCESS;
                break;
            }
            case JXL_DEC_COLOR_ENCODING: {
                // What the decoded values mean, whether the file encodes its space or embeds it.
                size_t size = 0;
                // TARGET_DATA describes the pixels as they will be delivered, after any conversion
                // by the decoder.
                if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                                &size) == JXL_DEC_SUCCESS &&
                    size > 0 && size <= kMaxProfileBytes) {
                    std::vector<uint8_t> icc(size);
                    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr,
                                                       JXL_COLOR_PROFILE_TARGET_DATA, icc.data(),
                                                       size) == JXL_DEC_SUCCESS)
                        job.dib->SetProfile(std::move(icc));
                }
                // The colour event comes before the output-buffer event, so rows exist before
                // TakePixels writes any.
                if (!job.dib->Create(job.width, job.height, 24, 0)) return SPI_NO_MEMORY;
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
                // Four channels with alpha matches the test TakePixels makes on job.alpha.
                wanted.num_channels = job.alpha ? 4 : 3;
                if (JxlDecoderSetImageOutCallback(decoder, &wanted, TakePixels, &job) !=
                    JXL_DEC_SUCCESS)
                    return SPI_BROKEN_DATA;
                break;
            case JXL_DEC_FULL_IMAGE:  // the first frame is all we want
                return SPI_SUCCESS;
            case JXL_DEC_SUCCESS:  // ended before a frame
                return SPI_BROKEN_DATA;
            default:
                return SPI_BROKEN_DATA;
        }
    }
}

// Width and height are copied even on failure; they stay 0 if the basic info was never read.
int Measure(const spi::Input& in, spi::Measure& out) {
    Job job;
    job.data = in.data;
    job.size = in.size;
    job.infoOnly = true;
    const int result = Decode(job);
    out.width = job.width;
    out.height = job.height;
    return result;
}

int DecodeInto(const spi::Input& in, spi::Dib& dib, SpiProgressCallback progress, intptr_t lData) {
    // Lets the host cancel before any decoding work begins.
    if (spi::Cancelled(progress, 0, 1, lData)) return SPI_ABORT;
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
