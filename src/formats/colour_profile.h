#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The largest profile taken from a file or a plug-in; real ones are a few kilobytes.
inline constexpr size_t kMaxProfileBytes = size_t{4} << 20;

// What a picture's pixel values mean: an RGB ICC profile, or sRGB (no profile). Whatever the
// colour library cannot take as an RGB profile to convert from, and sRGB itself in any of its
// profiles, is sRGB here, so untagged and sRGB-tagged pictures behave exactly alike.
class ColourProfile {
  public:
    ColourProfile() = default;  // sRGB

    static ColourProfile FromIcc(const uint8_t* icc, size_t size);
    static ColourProfile FromIcc(const std::vector<uint8_t>& icc) {
        return FromIcc(icc.data(), icc.size());
    }
    // The colour description of cICP (PNG) and nclx (HEIF, AVIF): ITU-T H.273 colour primaries
    // and transfer characteristics. Code points without an ICC equivalent here give sRGB.
    static ColourProfile FromCodePoints(int primaries, int transfer);
    // PNG's gAMA (file gamma times 100000; 0 for none) and cHRM (white, red, green, blue x and
    // y times 100000; null for none, which means sRGB's).
    static ColourProfile FromGammaAndChromaticities(uint32_t gamma, const uint32_t* chrm);
    // Calibrated RGB as a BMP header gives it: the red, green and blue end points (CIE XYZ)
    // and each channel's gamma.
    static ColourProfile FromCalibratedRgb(const double (&endpoints)[3][3],
                                           const double (&gamma)[3]);

    bool IsSrgb() const { return !icc_; }
    // The profile's bytes; empty for sRGB.
    const std::vector<uint8_t>& Icc() const;

    friend bool operator==(const ColourProfile& a, const ColourProfile& b) {
        return a.icc_ == b.icc_ || (a.icc_ && b.icc_ && *a.icc_ == *b.icc_);
    }

  private:
    std::shared_ptr<const std::vector<uint8_t>> icc_;
};

// The ICC bytes of a cICP/nclx description, for a plug-in to hand over; empty for sRGB and for
// code points without an equivalent.
std::vector<uint8_t> IccFromCodePoints(int primaries, int transfer);
