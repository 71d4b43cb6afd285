/*
 * Builds ColourProfile values from ICC bytes, keeping only profiles the colour library accepts as
 * non-sRGB RGB sources.
 */
#include "formats/colour_profile.h"

#include <lcms2.h>

#include "formats/colour_library.h"

const std::vector<uint8_t>& ColourProfile::Icc() const {
    static const std::vector<uint8_t> kNone;
    return icc_ ? *icc_ : kNone;
}

ColourProfile ColourProfile::FromIcc(const uint8_t* icc, size_t size) {
    ColourProfile out;
    // 132 bytes is the ICC header plus its tag count, the least a profile can hold.
    if (!icc || size < 132 || size > kMaxProfileBytes) return out;
    const ProfileHandle profile = OpenRgbProfile(icc, size);
    if (!profile || IsSrgbEquivalent(profile.get())) return out;
    out.icc_ = std::make_shared<const std::vector<uint8_t>>(icc, icc + size);
    return out;
}
