/*
 * Wraps the colour library for profile handling: one process-wide context whose errors are
 * discarded, and the checks that decide whether an ICC profile is kept. OpenRgbProfile accepts
 * only RGB profiles of a source-capable class from which a trial transform to sRGB can be built;
 * IsSrgbEquivalent then runs a grid of colours through a real transform to see whether the profile
 * changes anything.
 */
#include "formats/colour_library.h"

#include <array>
#include <cstdlib>

namespace {

void Silent(cmsContext, cmsUInt32Number, const char*) {}

struct TransformDelete {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};

}  // namespace

cmsContext QuietColourContext() {
    // Created once on first use and never freed, so every caller shares it.
    static const cmsContext context = [] {
        cmsContext c = cmsCreateContext(nullptr, nullptr);
        cmsSetLogErrorHandlerTHR(c, Silent);
        return c;
    }();
    return context;
}

ProfileHandle OpenSrgbProfile() { return ProfileHandle(cmsCreate_sRGBProfileTHR(QuietColourContext())); }

ProfileHandle OpenRgbProfile(const uint8_t* icc, size_t size) {
    ProfileHandle profile(cmsOpenProfileFromMemTHR(QuietColourContext(), icc,
                                                   static_cast<cmsUInt32Number>(size)));
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData) return nullptr;
    // Input, display, output and colour-space classes can serve as a transform's source; other
    // classes return null.
    switch (cmsGetDeviceClass(profile.get())) {
        case cmsSigInputClass:
        case cmsSigDisplayClass:
        case cmsSigOutputClass:
        case cmsSigColorSpaceClass: break;
        default: return nullptr;
    }
    // Only a profile a transform can actually be built from is any use; unoptimised, the
    // check costs a quarter of a real one.
    const ProfileHandle srgb = OpenSrgbProfile();
    // A trial transform with the same intent real conversion uses; if the library cannot build it,
    // the profile is refused.
    const std::unique_ptr<void, TransformDelete> probe(cmsCreateTransformTHR(
        QuietColourContext(), profile.get(), TYPE_BGR_8, srgb.get(), TYPE_BGR_8,
        IntentFor(profile.get()),
        cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE | cmsFLAGS_BLACKPOINTCOMPENSATION));
    return probe ? std::move(profile) : nullptr;
}

bool IsSrgbEquivalent(cmsHPROFILE profile) {
    const ProfileHandle srgb = OpenSrgbProfile();
    const std::unique_ptr<void, TransformDelete> transform(cmsCreateTransformTHR(
        QuietColourContext(), profile, TYPE_RGB_8, srgb.get(), TYPE_RGB_8,
        INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
    if (!transform) return false;
    // Every channel at nine levels, and the greys in between.
    constexpr int kSteps = 9;
    // 729 grid colours plus 256 greys, three bytes each: 2955 bytes.
    std::array<uint8_t, 3 * (kSteps * kSteps * kSteps + 256)> in{}, out{};
    size_t n = 0;
    for (int r = 0; r < kSteps; ++r)
        for (int g = 0; g < kSteps; ++g)
            for (int b = 0; b < kSteps; ++b) {
                // Steps of 32 reach 256 at r = 8, clamped to 255 so both ends of the range are
                // tested.
                in[n++] = static_cast<uint8_t>(std::min(255, r * 32));
                in[n++] = static_cast<uint8_t>(std::min(255, g * 32));
                in[n++] = static_cast<uint8_t>(std::min(255, b * 32));
            }
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 3; ++c) in[n++] = static_cast<uint8_t>(v);
    cmsDoTransform(transform.get(), in.data(), out.data(), static_cast<cmsUInt32Number>(n / 3));
    for (size_t i = 0; i < n; ++i)
        if (std::abs(int{in[i]} - int{out[i]}) > 1) return false;
    return true;
}

cmsUInt32Number IntentFor(cmsHPROFILE source) {
    return cmsIsCLUT(source, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT) ? INTENT_PERCEPTUAL
                                                                    : INTENT_RELATIVE_COLORIMETRIC;
}
