#pragma once

// Profiles made with the colour library itself, and its own conversion as the reference a
// converted picture is held against.

#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bitmap.h"

namespace colour_fixtures {

struct Space {
    double wx, wy, rx, ry, gx, gy, bx, by;
    double gamma;  // 0: the sRGB curve
};

inline constexpr Space kAdobeRgb = {0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 563 / 256.0};
inline constexpr Space kDisplayP3 = {0.3127, 0.3290, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0};
inline constexpr Space kProPhoto = {0.3457, 0.3585, 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 1.8};
inline constexpr Space kSrgb = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0};

// A profile's bytes; the profile is closed.
inline std::vector<uint8_t> Saved(cmsHPROFILE p) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<uint8_t> out(size);
    cmsSaveProfileToMem(p, out.data(), &size);
    cmsCloseProfile(p);
    return out;
}

inline std::vector<uint8_t> Icc(const Space& s) {
    const cmsCIExyY white = {s.wx, s.wy, 1};
    const cmsCIExyYTRIPLE primaries = {{s.rx, s.ry, 1}, {s.gx, s.gy, 1}, {s.bx, s.by, 1}};
    const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = s.gamma > 0 ? cmsBuildGamma(nullptr, s.gamma)
                                      : cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return Saved(p);
}

// The library's own conversion of B,G,R pixels from one profile to another (empty: sRGB),
// relative colorimetric with black-point compensation.
inline std::vector<uint8_t> LibraryConversion(const std::vector<uint8_t>& fromIcc,
                                              const std::vector<uint8_t>& toIcc,
                                              const std::vector<uint8_t>& bgr) {
    const auto open = [](const std::vector<uint8_t>& icc) {
        return icc.empty() ? cmsCreate_sRGBProfile()
                           : cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    };
    cmsHPROFILE from = open(fromIcc), to = open(toIcc);
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_BGR_8, to, TYPE_BGR_8,
                                         INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION);
    std::vector<uint8_t> out(bgr.size());
    cmsDoTransform(t, bgr.data(), out.data(), static_cast<cmsUInt32Number>(bgr.size() / 3));
    cmsDeleteTransform(t);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return out;
}

inline std::vector<uint8_t> LibraryToSrgb(const std::vector<uint8_t>& icc,
                                          const std::vector<uint8_t>& bgr) {
    return LibraryConversion(icc, {}, bgr);
}

// A 24-bit bitmap's pixels as B,G,R triples without row padding.
inline std::vector<uint8_t> Pixels(const Bitmap& b) {
    std::vector<uint8_t> out;
    for (int y = 0; y < b.height(); ++y)
        out.insert(out.end(), b.scanLine(y), b.scanLine(y) + 3 * static_cast<size_t>(b.width()));
    return out;
}

// A smooth picture with saturated corners: lossy coding keeps it close, and a wide space
// shows its difference from sRGB in it.
inline Bitmap Gradient(int width, int height) {
    Bitmap b(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixelRgb(x, y, static_cast<uint32_t>(255 * x / (width - 1)) << 16 |
                                    static_cast<uint32_t>(255 * y / (height - 1)) << 8 |
                                    static_cast<uint32_t>(255 - 255 * (x + y) / (width + height - 2)));
    return b;
}

struct Difference {
    double mean = 0;
    int max = 0;
};

inline Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    if (a.size() != b.size() || a.empty()) return {1e9, 255};
    long long sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(int{a[i]} - int{b[i]});
        sum += e;
        d.max = std::max(d.max, e);
    }
    d.mean = static_cast<double>(sum) / static_cast<double>(a.size());
    return d;
}

// The profile stored in a PNG's iCCP chunk; empty without one.
inline std::vector<uint8_t> PngProfile(const std::vector<uint8_t>& png) {
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 |
                                uint32_t{png[at + 2]} << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "iCCP", 4) == 0) {
            const uint8_t* data = &png[at + 8];
            const size_t name = std::strlen(reinterpret_cast<const char*>(data)) + 2;
            std::vector<uint8_t> out(size_t{8} << 20);
            uLongf size = out.size();
            if (uncompress(out.data(), &size, data + name, length - name) != Z_OK) return {};
            out.resize(size);
            return out;
        }
        at += 12 + size_t{length};
    }
    return {};
}

}  // namespace colour_fixtures
