// ifwebp.spi: WebP through libwebp, lossy and lossless, as a 24-bit picture. Alpha is composed
// over white; an animation gives its first frame as shown on its canvas. libwebp runs here
// without threads.
#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

#include "spi_support.h"

namespace {

// The entries follow Format::info's order (version, name, then a mask and description pair), and
// the 4 given with them in kFormat must equal their count.
const char* const kInfo[] = {"00IN", "VORNIX WebP plug-in (libwebp)", "*.webp", "WebP 画像"};

// IsSupported calls this with at most 2048 head bytes and Describe with the whole input. Both need
// 16 bytes: RIFF at 0, WEBP at 8, and one of the three chunk tags at 12. The RIFF size field is
// not read.
bool Sniff(const uint8_t* data, size_t size) {
    if (size < 16 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0)
        return false;
    const uint8_t* chunk = data + 12;
    return std::memcmp(chunk, "VP8 ", 4) == 0 || std::memcmp(chunk, "VP8L", 4) == 0 ||
           std::memcmp(chunk, "VP8X", 4) == 0;
}

// Size and kind from the headers, checked against our limit.
int Describe(const uint8_t* data, size_t size, WebPBitstreamFeatures& features) {
    if (!Sniff(data, size)) return SPI_UNKNOWN_FORMAT;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) return SPI_BROKEN_DATA;
    // Fits rejects a zero side or more than 2^28 pixels, so 20000 x 20000 (400,000,000) fails here
    // before anything is allocated.
    if (!spi::Fits(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height)))
        return SPI_BROKEN_DATA;
    return SPI_SUCCESS;
}

// The helpers take this in place of separate arguments. data points into the spi::Input, which
// outlives the decode.
struct Call {
    const uint8_t* data;
    size_t size;
    SpiProgressCallback progress;
    intptr_t lData;
};

// The first frame composed on the canvas, which starts transparent.
int DecodeAnimation(const Call& call, spi::Dib& dib) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return SPI_INTERNAL_ERROR;
    // RGBA gives tight rows of width*4 bytes, the layout RgbaOverWhite reads.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData webp = {call.data, call.size};
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
        WebPAnimDecoderNew(&webp, &options), WebPAnimDecoderDelete);
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) return SPI_BROKEN_DATA;
    if (!spi::Fits(info.canvas_width, info.canvas_height)) return SPI_BROKEN_DATA;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    // Only one frame is taken. The canvas buffer belongs to the decoder and is copied out below
    // before the unique_ptr deletes it.
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) return SPI_BROKEN_DATA;
    if (!dib.Create(info.canvas_width, info.canvas_height, 24, 0)) return SPI_NO_MEMORY;
    for (uint32_t y = 0; y < info.canvas_height; ++y)
        spi::RgbaOverWhite(canvas + static_cast<size_t>(y) * info.canvas_width * 4, dib.Row(y),
                           info.canvas_width);
    return SPI_SUCCESS;
}

// A still picture, fed to the decoder in pieces so that the host may stop it. Without alpha the
// rows land in the DIB directly (flipped: the DIB is stored bottom row first).
int DecodeStill(const Call& call, const WebPBitstreamFeatures& features, spi::Dib& dib) {
    const auto width = static_cast<uint32_t>(features.width);
    const auto height = static_cast<uint32_t>(features.height);
    if (!dib.Create(width, height, 24, 0)) return SPI_NO_MEMORY;
    const bool alpha = features.has_alpha != 0;
    std::vector<uint8_t> rgba;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return SPI_INTERNAL_ERROR;
    config.options.use_threads = 0;
    // libwebp writes into the buffers set below and does not free them.
    config.output.is_external_memory = 1;
    if (alpha) {
        rgba.resize(static_cast<size_t>(width) * height * 4);
        config.output.colorspace = MODE_RGBA;
        config.output.u.RGBA.rgba = rgba.data();
        config.output.u.RGBA.stride = static_cast<int>(width * 4);
        config.output.u.RGBA.size = rgba.size();
    } else {
        // This matches Dib::Create's 24-bit stride: width 5 gives (120+31)/32*4 = 16 bytes, 15 of
        // pixels and 1 of padding.
        const size_t stride = (static_cast<size_t>(width) * 24 + 31) / 32 * 4;
        config.options.flip = 1;
        config.output.colorspace = MODE_BGR;
        // Row(height - 1) is the start of the bits block. With flip, libwebp writes picture row 0
        // at the block's end, which is where Row(0) lies.
        config.output.u.RGBA.rgba = dib.Row(height - 1);
        config.output.u.RGBA.stride = static_cast<int>(stride);
        config.output.u.RGBA.size = stride * height;
    }
    std::unique_ptr<WebPIDecoder, void (*)(WebPIDecoder*)> decoder(
        WebPIDecode(nullptr, 0, &config), WebPIDelete);
    if (!decoder) return SPI_NO_MEMORY;
    // Each piece is a sixteenth of the file but at least 256 KB. An 8 MB file goes in 16 steps of
    // 512 KB, while a 1 MB file goes in 4.
    const size_t piece = std::max<size_t>(call.size / 16, 256 * 1024);
    size_t given = 0;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    while (status == VP8_STATUS_SUSPENDED && given < call.size) {
        given = std::min(call.size, given + piece);
        // Each call passes the whole prefix read so far, from the start of the input, not just the
        // new piece.
        status = WebPIUpdate(decoder.get(), call.data, given);
        int rows = 0;
        // The count of rows decoded so far is the progress value. On a stop the partly filled DIB
        // is freed by its destructor in GetPictureOf.
        WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr);
        if (spi::Cancelled(call.progress, rows, static_cast<int>(height), call.lData))
            return SPI_ABORT;
    }
    // Input that is still SUSPENDED after every byte has been given was cut short, and counts as
    // broken data.
    if (status != VP8_STATUS_OK) return status == VP8_STATUS_OUT_OF_MEMORY ? SPI_NO_MEMORY
                                                                          : SPI_BROKEN_DATA;
    if (alpha)
        for (uint32_t y = 0; y < height; ++y)
            spi::RgbaOverWhite(rgba.data() + static_cast<size_t>(y) * width * 4, dib.Row(y), width);
    return SPI_SUCCESS;
}

int Measure(const spi::Input& in, spi::Measure& out) {
    WebPBitstreamFeatures features;
    if (const int result = Describe(in.data, in.size, features); result != SPI_SUCCESS)
        return result;
    out.width = static_cast<uint32_t>(features.width);
    out.height = static_cast<uint32_t>(features.height);
    return SPI_SUCCESS;
}

// The ICCP chunk of an extended file; empty for none.
std::vector<uint8_t> Profile(const uint8_t* data, size_t size) {
    const WebPData webp = {data, size};
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&webp), WebPDemuxDelete);
    // Only an extended file carries format flags, so a simple VP8 or VP8L file yields no profile.
    if (!demux || !(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG)) return {};
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) return {};
    // The chunk bytes point into the input, so they are copied before the iterator is released.
    std::vector<uint8_t> icc(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return icc;
}

int DecodeInto(const spi::Input& in, spi::Dib& dib, SpiProgressCallback progress, intptr_t lData) {
    WebPBitstreamFeatures features;
    if (const int result = Describe(in.data, in.size, features); result != SPI_SUCCESS)
        return result;
    // This must come before the decoders call Create, which sizes the header by the profile.
    dib.SetProfile(Profile(in.data, in.size));
    // The host gets one chance to stop before any pixel work. An animation reports progress only
    // here.
    if (spi::Cancelled(progress, 0, features.height, lData)) return SPI_ABORT;
    const Call call{in.data, in.size, progress, lData};
    return features.has_animation ? DecodeAnimation(call, dib) : DecodeStill(call, features, dib);
}

const spi::Format kFormat{kInfo, 4, Sniff, Measure, DecodeInto};

}  // namespace

// This defines the four exported entry points, each passing kFormat to its spi helper.
VORNIX_SPI_ENTRY_POINTS(kFormat)
