// Arbitrary bytes through the BMP reader, colour space included. A file that decodes must also
// write and read back to the same bytes, convert to 24 bpp, and stretch-copy into an indexed
// bitmap.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/bmp_codec.h"
#include "platform/graphic_error.h"
#include "platform/stretch_copy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bitmap b;
    ColourProfile profile;
    try {
        b = ReadBmp(data, size, &profile);
    } catch (const EInvalidGraphic&) {
        return 0;
    }
    if (b.empty()) std::abort();
    // The checks below are linear in the pixels; keep each run quick.
    if (static_cast<int64_t>(b.width()) * b.height() > (int64_t{1} << 20)) return 0;

    const std::vector<uint8_t> file = WriteBmp(b);
    const Bitmap back = ReadBmp(file.data(), file.size());
    if (back.format() != b.format() || WriteBmp(back) != file) std::abort();

    Bitmap full = b;
    full.setPixelFormat(pf24bit);
    Bitmap small(std::max(1, b.width() / 3), std::max(1, b.height() / 2), pf4bit);
    StretchCopyRect(small, {-1, small.height(), small.width() + 1, 0}, full,
                    {0, 0, b.width(), b.height()});
    return 0;
}
