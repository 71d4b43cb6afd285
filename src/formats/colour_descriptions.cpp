/*
 * Builds ICC RGB profiles through the colour library from H.273 code points, PNG gamma and
 * chromaticities, or BMP calibrated RGB. Each public function first maps its input to a
 * Chromaticities set and three owned tone curves, then hands them to BuildRgbProfile, which
 * creates the profile and serialises it to bytes. Any input outside the tables or the accepted
 * ranges, and any library failure, yields an empty vector, which callers take as sRGB.
 */
#include "formats/colour_descriptions.h"

#include <lcms2.h>

#include <memory>

namespace {

// Building profiles reports nothing worth a context of its own: the library's default serves.
cmsContext ColourContext() { return nullptr; }

struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileClose>;

// White point, then red, green and blue, each as CIE x and y.
struct Chromaticities {
    double wx, wy, rx, ry, gx, gy, bx, by;
};

// Also the primaries assumed when PNG gives no cHRM.
constexpr Chromaticities kBt709 = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

// H.273 colour primaries we can describe; false for the rest.
bool PrimariesOf(int code, Chromaticities& c) {
    switch (code) {
        case 1: c = kBt709; return true;
        case 4: c = {0.310, 0.316, 0.67, 0.33, 0.21, 0.71, 0.14, 0.08}; return true;
        case 5: c = {0.3127, 0.3290, 0.64, 0.33, 0.29, 0.60, 0.15, 0.06}; return true;
        case 6:
        case 7: c = {0.3127, 0.3290, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070}; return true;
        case 9: c = {0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046}; return true;
        case 11: c = {0.314, 0.351, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}; return true;
        case 12: c = {0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}; return true;
        case 22: c = {0.3127, 0.3290, 0.630, 0.340, 0.295, 0.605, 0.155, 0.077}; return true;
        default: return false;
    }
}

using Curve = std::unique_ptr<cmsToneCurve, decltype(&cmsFreeToneCurve)>;

// Parametric type 4: Y = (aX + b)^g where X >= d, else cX, with g, a, b, c, d in this order; X = 1
// gives (1.055 / 1.055)^2.4 = 1.
Curve SrgbCurve(cmsContext context) {
    const double p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return Curve(cmsBuildParametricToneCurve(context, 4, p), cmsFreeToneCurve);
}

// H.273 transfer characteristics as the curve from code values to linear light; null for the
// ones without an ICC equivalent here (PQ and HLG among them).
Curve TransferOf(cmsContext context, int code) {
    switch (code) {
        case 1:
        case 6:
        case 14:
        case 15: {
            // The same two-piece form with exponent 1/0.45 and a linear part below 0.081.
            const double p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
            return Curve(cmsBuildParametricToneCurve(context, 4, p), cmsFreeToneCurve);
        }
        case 4: return Curve(cmsBuildGamma(context, 2.2), cmsFreeToneCurve);
        case 5: return Curve(cmsBuildGamma(context, 2.8), cmsFreeToneCurve);
        case 8: return Curve(cmsBuildGamma(context, 1.0), cmsFreeToneCurve);
        case 13: return SrgbCurve(context);
        // A null curve makes BuildRgbProfile return an empty profile.
        default: return Curve(nullptr, cmsFreeToneCurve);
    }
}

std::vector<uint8_t> BuildRgbProfile(cmsContext context, const cmsCIExyY& white,
                                     const cmsCIExyYTRIPLE& primaries, cmsToneCurve* const (&curves)[3]) {
    if (!curves[0] || !curves[1] || !curves[2]) return {};
    cmsToneCurve* c[3] = {curves[0], curves[1], curves[2]};
    const ProfileHandle profile(cmsCreateRGBProfileTHR(context, &white, &primaries, c));
    if (!profile) return {};
    cmsUInt32Number size = 0;
    // The first call, with a null buffer, only reports the size needed.
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
    std::vector<uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
    // Trims to the size the second call reports writing.
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> BuildRgbProfile(const Chromaticities& c, Curve (&curves)[3]) {
    const cmsCIExyY white = {c.wx, c.wy, 1.0};
    const cmsCIExyYTRIPLE primaries = {{c.rx, c.ry, 1.0}, {c.gx, c.gy, 1.0}, {c.bx, c.by, 1.0}};
    cmsToneCurve* const raw[3] = {curves[0].get(), curves[1].get(), curves[2].get()};
    return BuildRgbProfile(ColourContext(), white, primaries, raw);
}

// Every coordinate must lie strictly between 0 and 1; NaN fails too, since each comparison with it
// is false.
bool Plausible(const Chromaticities& c) {
    for (const double v : {c.wx, c.wy, c.rx, c.ry, c.gx, c.gy, c.bx, c.by})
        if (!(v > 0.0 && v < 1.0)) return false;
    return true;
}

}  // namespace

std::vector<uint8_t> IccFromCodePoints(int primaries, int transfer) {
    // 2 is "unspecified": what a picture without a description means, sRGB's.
    if (primaries == 2) primaries = 1;
    if (transfer == 2) transfer = 13;
    // sRGB is the empty profile, so nothing is built for it, unspecified codes included.
    if (primaries == 1 && transfer == 13) return {};
    Chromaticities c;
    if (!PrimariesOf(primaries, c)) return {};
    // Each channel owns its own curve; an unknown transfer leaves all three null.
    Curve curves[3] = {TransferOf(ColourContext(), transfer),
                       TransferOf(ColourContext(), transfer),
                       TransferOf(ColourContext(), transfer)};
    return BuildRgbProfile(c, curves);
}

std::vector<uint8_t> IccFromGammaAndChromaticities(uint32_t gamma, const uint32_t* chrm) {
    Chromaticities c = kBt709;
    if (chrm) {
        // Values are hundred-thousandths: 31270 becomes 0.3127.
        const Chromaticities given = {chrm[0] / 1e5, chrm[1] / 1e5, chrm[2] / 1e5, chrm[3] / 1e5,
                                      chrm[4] / 1e5, chrm[5] / 1e5, chrm[6] / 1e5, chrm[7] / 1e5};
        // Implausible chromaticities give no profile rather than the kBt709 fallback.
        if (!Plausible(given)) return {};
        c = given;
    }
    cmsContext context = ColourContext();
    Curve curves[3] = {Curve(nullptr, cmsFreeToneCurve), Curve(nullptr, cmsFreeToneCurve),
                       Curve(nullptr, cmsFreeToneCurve)};
    // No gAMA means the sRGB curve over whichever primaries were chosen.
    if (gamma == 0) {
        for (Curve& curve : curves) curve = SrgbCurve(context);
    } else {
        // The file gamma is the encoding exponent; the curve decodes. Beyond these it is a lie.
        const double exponent = 1e5 / gamma;
        // For example gamma 45455 gives 1e5 / 45455, about 2.2; the range admits file gammas from
        // 20000 to 500000.
        if (!(exponent >= 0.2 && exponent <= 5.0)) return {};
        for (Curve& curve : curves) curve = Curve(cmsBuildGamma(context, exponent), cmsFreeToneCurve);
    }
    return BuildRgbProfile(c, curves);
}

std::vector<uint8_t> IccFromCalibratedRgb(const double (&endpoints)[3][3],
                                          const double (&gamma)[3]) {
    cmsCIExyY xyY[3];
    cmsCIEXYZ white = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        // Each end point must be non-negative XYZ with a sum between 1e-6 and 1e3, so the xyY
        // conversion has no zero to divide by and absurd values are refused.
        const cmsCIEXYZ xyz = {endpoints[i][0], endpoints[i][1], endpoints[i][2]};
        const double sum = xyz.X + xyz.Y + xyz.Z;
        if (!(xyz.X >= 0 && xyz.Y >= 0 && xyz.Z >= 0 && sum > 1e-6 && sum < 1e3)) return {};
        cmsXYZ2xyY(&xyY[i], &xyz);
        // White is the sum of the three end points, the colour of full red, green and blue
        // together.
        white.X += xyz.X;
        white.Y += xyz.Y;
        white.Z += xyz.Z;
    }
    cmsCIExyY whiteXyY;
    cmsXYZ2xyY(&whiteXyY, &white);
    const Chromaticities c = {whiteXyY.x, whiteXyY.y, xyY[0].x, xyY[0].y,
                              xyY[1].x,   xyY[1].y,   xyY[2].x, xyY[2].y};
    // Checked after conversion, since a zero component gives an x or y of 0, which Plausible
    // refuses.
    if (!Plausible(c)) return {};
    cmsContext context = ColourContext();
    Curve curves[3] = {Curve(nullptr, cmsFreeToneCurve), Curve(nullptr, cmsFreeToneCurve),
                       Curve(nullptr, cmsFreeToneCurve)};
    for (int i = 0; i < 3; ++i) {
        // Each channel's gamma must lie in the same 0.2 to 5 range as PNG's.
        if (!(gamma[i] >= 0.2 && gamma[i] <= 5.0)) return {};
        curves[i] = Curve(cmsBuildGamma(context, gamma[i]), cmsFreeToneCurve);
    }
    return BuildRgbProfile(c, curves);
}
