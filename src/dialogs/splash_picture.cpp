/*
 * Builds the splash image row by row in 32-bit pixels. Each row fills a work buffer from the
 * background, clears it under white mask pixels, and ORs it into a converted copy of the picture.
 */
#include "dialogs/splash_picture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

Bitmap As32Bit(const Bitmap& b) {
    Bitmap copy = b;
    if (copy.format() != pf32bit) copy.setPixelFormat(pf32bit);
    return copy;
}

// memcpy reads the four bytes without an unaligned or type-punned access to the scan line.
uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

Bitmap CombineSplashPicture(const Bitmap& picture, const Bitmap& background, const Bitmap& mask) {
    Bitmap result = As32Bit(picture);
    const Bitmap back = As32Bit(background);
    const Bitmap monoSource = As32Bit(mask);
    const int w = result.width();
    const int h = result.height();
    std::vector<uint32_t> work(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        // Work copy: the background where there is one, black elsewhere.
        std::fill(work.begin(), work.end(), 0u);
        // Rows and columns past the background's size stay zero, so the OR leaves the picture's
        // pixel unchanged there.
        if (y < back.height())
            std::memcpy(work.data(), back.scanLine(y),
                        static_cast<size_t>(std::min(w, back.width())) * 4);
        // Work AND NOT mask: white mask pixels (all ones) blacken it, black ones keep it.
        const int maskWidth = y < monoSource.height() ? std::min(w, monoSource.width()) : 0;
        const uint8_t* m = maskWidth ? monoSource.scanLine(y) : nullptr;
        for (int x = 0; x < maskWidth; ++x)
            if ((Load32(m + 4 * x) & 0xFFFFFFu) == 0xFFFFFFu) work[static_cast<size_t>(x)] = 0;
        // Result := picture OR work.
        uint8_t* row = result.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // The & 0xFFFFFF clears the top byte of each 32-bit value written back.
            const uint32_t v = (Load32(row + 4 * x) | work[static_cast<size_t>(x)]) & 0xFFFFFFu;
            std::memcpy(row + 4 * x, &v, 4);
        }
    }
    return result;
}
