// ifheif.spi: HEIC and AVIF through libheif, the file's primary picture as a 24-bit picture.
// The stored rotation, mirroring and crop are applied as libheif does by default, deeper samples
// come down to 8 bits and alpha is composed over white. libheif decodes here without tile
// threads; its codecs' own threads end when the decoder is freed, before the call returns.
#include <libheif/heif.h>

#include <memory>

#include "formats/colour_descriptions.h"
#include "spi_support.h"

namespace {

const char* const kInfo[] = {"00IN", "VORNIX HEIF plug-in (libheif " LIBHEIF_VERSION ")",
                             "*.heic;*.heif", "HEIF 画像", "*.avif", "AVIF 画像"};
constexpr int kInfoCount = 6;

// An ISO media file whose type box names a still-picture brand of HEIF or AVIF.
bool Sniff(const uint8_t* data, size_t size) {
    static const char* const kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                          "mif1", "msf1", "avif", "avis", "mif2"};
    if (size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
    const uint32_t boxSize = static_cast<uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 |
                             data[3];
    if (boxSize < 16) return false;
    const size_t end = std::min<size_t>(boxSize, size);
    for (size_t at = 8; at + 4 <= end; at += 4) {
        if (at == 12) continue;  // the minor version
        for (const char* brand : kBrands)
            if (std::memcmp(data + at, brand, 4) == 0) return true;
    }
    return false;
}

int ResultOf(const heif_error& error) {
    switch (error.code) {
        case heif_error_Ok: return SPI_SUCCESS;
        case heif_error_Memory_allocation_error: return SPI_NO_MEMORY;
        case heif_error_Unsupported_filetype: return SPI_UNKNOWN_FORMAT;
        default: return SPI_BROKEN_DATA;
    }
}

// libheif set up for one call and put away at its end.
class Library {
  public:
    Library() { heif_init(nullptr); }
    ~Library() { heif_deinit(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

struct Release {
    void operator()(heif_context* c) const { heif_context_free(c); }
    void operator()(const heif_image_handle* h) const { heif_image_handle_release(h); }
    void operator()(const heif_image* i) const { heif_image_release(i); }
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// The file read as far as its primary picture's description.
struct Opened {
    std::unique_ptr<heif_context, Release> context;
    std::unique_ptr<const heif_image_handle, Release> handle;
    int width = 0, height = 0;
};

int Open(const uint8_t* data, size_t size, Opened& out) {
    if (!Sniff(data, size)) return SPI_UNKNOWN_FORMAT;
    out.context.reset(heif_context_alloc());
    if (!out.context) return SPI_NO_MEMORY;
    heif_context_set_max_decoding_threads(out.context.get(), 0);
    int result = ResultOf(
        heif_context_read_from_memory_without_copy(out.context.get(), data, size, nullptr));
    if (result != SPI_SUCCESS) return result;
    heif_image_handle* handle = nullptr;
    result = ResultOf(heif_context_get_primary_image_handle(out.context.get(), &handle));
    if (result != SPI_SUCCESS) return result;
    out.handle.reset(handle);
    out.width = heif_image_handle_get_width(handle);
    out.height = heif_image_handle_get_height(handle);
    if (out.width <= 0 || out.height <= 0 ||
        !spi::Fits(static_cast<uint64_t>(out.width), static_cast<uint64_t>(out.height)))
        return SPI_BROKEN_DATA;
    return SPI_SUCCESS;
}

// The file's ICC profile, or one made from its nclx description; empty for sRGB. The decoder
// has already applied the description's matrix and range.
std::vector<uint8_t> Profile(const heif_image_handle* handle) {
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size > 0 && size <= kMaxProfileBytes) {
        std::vector<uint8_t> icc(size);
        if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
            return icc;
    }
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx)
        return {};
    std::vector<uint8_t> icc =
        IccFromCodePoints(nclx->color_primaries, nclx->transfer_characteristics);
    heif_nclx_color_profile_free(nclx);
    return icc;
}

int Decode(const Opened& opened, spi::Dib& dib) {
    const bool alpha = heif_image_handle_has_alpha_channel(opened.handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, Release> options(heif_decoding_options_alloc());
    if (!options) return SPI_NO_MEMORY;
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    const int result = ResultOf(heif_decode_image(
        opened.handle.get(), &decoded, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()));
    std::unique_ptr<const heif_image, Release> image(decoded);
    if (result != SPI_SUCCESS) return result;
    if (!image) return SPI_BROKEN_DATA;
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // A picture of another size than the file described is not the one it describes.
    if (!plane || width != opened.width || height != opened.height ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8 ||
        stride < width * (alpha ? 4 : 3))
        return SPI_BROKEN_DATA;
    dib.SetProfile(Profile(opened.handle.get()));
    if (!dib.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 24, 0))
        return SPI_NO_MEMORY;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
        if (alpha)
            spi::RgbaOverWhite(row, dib.Row(static_cast<uint32_t>(y)), static_cast<uint32_t>(width));
        else
            spi::RgbToBgr(row, dib.Row(static_cast<uint32_t>(y)), static_cast<uint32_t>(width));
    }
    return SPI_SUCCESS;
}

int Measure(const spi::Input& in, spi::Measure& out) {
    Library library;
    Opened opened;
    if (const int result = Open(in.data, in.size, opened); result != SPI_SUCCESS) return result;
    out.width = static_cast<uint32_t>(opened.width);
    out.height = static_cast<uint32_t>(opened.height);
    return SPI_SUCCESS;
}

int DecodeInto(const spi::Input& in, spi::Dib& dib, SpiProgressCallback progress, intptr_t lData) {
    Library library;
    Opened opened;
    int result = Open(in.data, in.size, opened);
    if (result != SPI_SUCCESS) return result;
    if (spi::Cancelled(progress, 0, opened.height, lData)) return SPI_ABORT;
    result = Decode(opened, dib);
    if (result != SPI_SUCCESS) return result;
    return spi::Cancelled(progress, opened.height, opened.height, lData) ? SPI_ABORT : SPI_SUCCESS;
}

const spi::Format kFormat{kInfo, kInfoCount, Sniff, Measure, DecodeInto};

}  // namespace

VORNIX_SPI_ENTRY_POINTS(kFormat)
