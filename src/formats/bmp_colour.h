#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "formats/colour_profile.h"

// The colour space a BMP info header declares. `header` holds `size` bytes of the info header
// from its size field on. A version 4 or 5 header may declare calibrated RGB, sRGB or the
// system's space (sRGB here); a version 5 header may embed a profile, which `readProfile` is
// asked for by its offset from the header's start and its size (the size already checked
// against kMaxProfileBytes); it returns what it could read. A linked profile names a file, and
// a file is no business of a picture's: it gives sRGB, as does everything damaged or unknown.
ColourProfile BmpHeaderProfile(
    const uint8_t* header, size_t size,
    const std::function<std::vector<uint8_t>(uint64_t offset, uint32_t size)>& readProfile);

// BITMAPV5HEADER values the plug-ins and the host share.
inline constexpr uint32_t kBitmapV5HeaderSize = 124;
inline constexpr uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
inline constexpr int kBv5CsType = 56;
inline constexpr int kBv5Intent = 108;
inline constexpr int kBv5ProfileData = 112;
inline constexpr int kBv5ProfileSize = 116;
