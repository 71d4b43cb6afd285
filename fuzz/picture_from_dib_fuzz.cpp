// A device-independent bitmap as a plug-in might hand it over: the first two bytes give the
// size of the BITMAPINFO block (little-endian), the rest of that many bytes is the block and what
// follows is the bits block. Each block sits in a buffer of exactly its size, so a read past
// either is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/graphic_error.h"
#include "plugins/spi_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t infoSize = std::min<size_t>(data[0] | data[1] << 8, size - 2);
    const std::vector<uint8_t> info(data + 2, data + 2 + infoSize);
    const std::vector<uint8_t> bits(data + 2 + infoSize, data + size);
    TSPIBitmap b;
    bool done = false;
    try {
        b.PictureFromDIB(info.data(), info.size(), bits.data(), bits.size(), done, {});
    } catch (const EInvalidGraphic&) {
        if (done) std::abort();
        return 0;
    }
    if (!done) return 0;
    // What was read must be what the header says.
    int32_t width;
    std::memcpy(&width, info.data() + 4, 4);
    if (b.empty() || b.width() != width) std::abort();
    return 0;
}
