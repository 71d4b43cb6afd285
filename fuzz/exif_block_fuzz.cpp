// Arbitrary bytes as an Exif block: the readings stay inside it, and the orientation in range.
#include <cstdint>
#include <cstdlib>

#include "formats/exif_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int orientation = ExifOrientation(data, size);
    if (orientation < 1 || orientation > 8) std::abort();
    size_t offset = 0, length = 0;
    if (ExifThumbnail(data, size, offset, length) && (offset > size || length > size - offset))
        std::abort();
    return 0;
}
