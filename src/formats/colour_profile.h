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
    bool IsSrgb() const { return !icc_; }
    // The profile's bytes; empty for sRGB.
    const std::vector<uint8_t>& Icc() const;

    friend bool operator==(const ColourProfile& a, const ColourProfile& b) {
        return a.icc_ == b.icc_ || (a.icc_ && b.icc_ && *a.icc_ == *b.icc_);
    }

  private:
    std::shared_ptr<const std::vector<uint8_t>> icc_;
};
