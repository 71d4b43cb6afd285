// Arbitrary bytes through the JPEG reader, its profile and metadata blocks included. A picture
// that decodes must be well formed and must encode, with what it carried, and decode again to
// the same size and format, its saved Exif upright.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/graphic_error.h"
#include "formats/exif_block.h"
#include "formats/jpeg_codec.h"

namespace {

// Width * height of the largest frame header anywhere in the data.
int64_t LargestFrame(const uint8_t* data, size_t size) {
    int64_t largest = 0;
    for (size_t i = 0; i + 9 <= size; ++i) {
        if (data[i] != 0xFF) continue;
        const uint8_t m = data[i + 1];
        if (m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
        const int64_t height = data[i + 5] << 8 | data[i + 6];
        const int64_t width = data[i + 7] << 8 | data[i + 8];
        largest = std::max(largest, width * height);
    }
    return largest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bitmap b;
    ColourProfile profile;
    PhotoMetadata metadata;
    try {
        b = ReadJpeg(data, size, &profile, &metadata);
    } catch (const EJpegError&) {
        return 0;
    }
    if (b.empty() || (b.format() != pf24bit && b.format() != pf8bit)) std::abort();
    if (b.format() == pf8bit && b.palette().size() != 256) std::abort();

    // Pictures up to the program's limit are decoded (memory is watched by -rss_limit_mb); the
    // round trip below is linear in the pixels and kept to small ones.
    if (LargestFrame(data, size) > (int64_t{1} << 20)) return 0;
    const bool grey = b.format() == pf8bit;
    const std::vector<uint8_t> file =
        WriteJpeg(b, static_cast<int>(size), grey, size & 1, profile, metadata);
    PhotoMetadata kept;
    const Bitmap back = ReadJpeg(file.data(), file.size(), nullptr, &kept);
    if (back.width() != b.width() || back.height() != b.height() || back.format() != b.format() ||
        kept.xmp != metadata.xmp || kept.iptc != metadata.iptc ||
        (!kept.exif.empty() && ExifOrientation(kept.exif.data(), kept.exif.size()) != 1))
        std::abort();
    return 0;
}
