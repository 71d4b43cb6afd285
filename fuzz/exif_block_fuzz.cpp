// Arbitrary bytes as an Exif block: the readings stay inside it, the orientation in range, and
// the block made true for a save is no larger, upright and without a thumbnail.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/exif_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int orientation = ExifOrientation(data, size);
    if (orientation < 1 || orientation > 8) std::abort();
    size_t offset = 0, length = 0;
    if (ExifThumbnail(data, size, offset, length) && (offset > size || length > size - offset))
        std::abort();
    const std::vector<uint8_t> saved = ExifMadeTrue(data, size, 4000, 3000);
    if (!saved.empty() &&
        (saved.size() > size || std::memcmp(saved.data(), data, 6) != 0 ||
         ExifOrientation(saved.data(), saved.size()) != 1 ||
         ExifThumbnail(saved.data(), saved.size(), offset, length)))
        std::abort();
    return 0;
}
