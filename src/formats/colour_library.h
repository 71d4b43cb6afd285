#pragma once

// What the colour profile and transform share of the colour library: one quiet context, owned
// profile handles, and the checks a profile passes before it is used.

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <memory>

struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileClose>;

// A context whose errors go nowhere: a damaged profile is ours to refuse, not to print about.
cmsContext QuietColourContext();
// The profile if it is an RGB profile a picture can be converted from; null otherwise.
ProfileHandle OpenRgbProfile(const uint8_t* icc, size_t size);
ProfileHandle OpenSrgbProfile();
// Whether converting from the profile to sRGB changes no colour by more than a level.
bool IsSrgbEquivalent(cmsHPROFILE profile);
// Perceptual where the profile defines its own table for it, else relative colorimetric.
cmsUInt32Number IntentFor(cmsHPROFILE source);
