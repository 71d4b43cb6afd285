// Arbitrary bytes as a picture's ICC profile. A profile that is taken must convert pictures of
// every depth both ways without failing, and keep their sizes and formats.
#include <cstdint>
#include <cstdlib>

#include "formats/colour_profile.h"
#include "formats/colour_transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ColourProfile profile = ColourProfile::FromIcc(data, size);
    if (profile.IsSrgb()) return 0;
    if (profile.Icc().size() != size) std::abort();
    for (const PixelFormat format : {pf8bit, pf16bit, pf24bit, pf32bit}) {
        Bitmap b(7, 3, pf24bit);
        for (int x = 0; x < 7; ++x) b.setPixelRgb(x, 1, 0x1F3F7Fu * static_cast<uint32_t>(x));
        b.setPixelFormat(format);
        const Bitmap shown = ToSrgb(b, profile);
        Bitmap back = shown;
        ColourTransform(ColourProfile(), profile).ConvertBitmap(back);
        const PixelFormat expected = format == pf16bit ? pf24bit : format;
        if (shown.width() != 7 || shown.height() != 3 || shown.format() != expected ||
            back.format() != expected)
            std::abort();
    }
    return 0;
}
