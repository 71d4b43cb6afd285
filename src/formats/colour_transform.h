#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/colour_profile.h"
#include "platform/bitmap.h"

// Pixel values from one profile into another: relative colorimetric with black-point
// compensation, or perceptual where the source profile defines it. Equal profiles, or a
// profile the library cannot pair, give the identity. Safe to use from several threads.
class ColourTransform {
  public:
    ColourTransform() = default;
    ColourTransform(const ColourProfile& from, const ColourProfile& to);

    bool Identity() const { return !transform_; }
    // `pixels` B,G,R triples; in and out may be the same.
    void ConvertBgr(const uint8_t* in, uint8_t* out, size_t pixels) const;
    // Every pixel of the bitmap: indexed bitmaps convert their palette, 15 and 16 bits become
    // 24 bits.
    void ConvertBitmap(Bitmap& bitmap) const;

  private:
    std::shared_ptr<void> transform_;
};

// ColourProfile::FromIcc, with the transform to sRGB (the usual screen's, and the clipboard's)
// made ready: a reader calls this on one core while it decodes on the other.
ColourProfile ProfileReadyForSrgb(const std::vector<uint8_t>& icc);

// The bitmap's colours as sRGB, for programs that take untagged pixels as sRGB.
Bitmap ToSrgb(const Bitmap& bitmap, const ColourProfile& profile);
