/*
 * Turns a BMP info header's colour-space fields into a ColourProfile: calibrated RGB is rebuilt as
 * ICC from its fixed-point end points and gammas, an embedded profile is fetched through the
 * caller's reader, and anything else gives sRGB.
 */
#include "formats/bmp_colour.h"

#include "formats/colour_descriptions.h"

namespace {

// Little-endian 32-bit read; the bytes 01 00 00 00 give 1.
uint32_t U32(const uint8_t* p) {
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

constexpr uint32_t kCalibratedRgb = 0;

}  // namespace

ColourProfile BmpHeaderProfile(
    const uint8_t* header, size_t size,
    const std::function<std::vector<uint8_t>(uint64_t offset, uint32_t size)>& readProfile) {
    // The reads below reach offset 107, so both the buffer and the header's own size field must
    // cover 108 bytes.
    if (!header || size < 108 || U32(header) < 108) return {};
    const uint32_t type = U32(header + kBv5CsType);
    if (type == kCalibratedRgb) {
        double endpoints[3][3], gamma[3];
        for (int i = 0; i < 9; ++i)  // 2.30 fixed point
            endpoints[i / 3][i % 3] = U32(header + 60 + 4 * i) / double(uint32_t{1} << 30);
        for (int i = 0; i < 3; ++i)  // 16.16 fixed point
            gamma[i] = U32(header + 96 + 4 * i) / 65536.0;
        return ColourProfile::FromIcc(IccFromCalibratedRgb(endpoints, gamma));
    }
    if (type != kProfileEmbedded || size < kBitmapV5HeaderSize || U32(header) < kBitmapV5HeaderSize)
        return {};
    const uint32_t offset = U32(header + kBv5ProfileData);
    const uint32_t length = U32(header + kBv5ProfileSize);
    // An offset below 124 would point into the header itself.
    if (length == 0 || length > kMaxProfileBytes || offset < kBitmapV5HeaderSize) return {};
    const std::vector<uint8_t> icc = readProfile(offset, length);
    if (icc.size() != length) return {};
    return ColourProfile::FromIcc(icc);
}
