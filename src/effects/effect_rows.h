#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bitmap.h"
#include "platform/row_clones.h"

// Shared by the effect routines; not part of the unit's interface.

// Rows below this many are not worth another thread.
inline constexpr int kEffectBand = 64;

// Raises the effects' errors for a missing or empty source or one in a layout we cannot read.
void CheckEffectSource(const Bitmap* source);

// Rows of a bitmap as B,G,R bytes. A 24-bit source is read in place; any other format is decoded
// one row at a time into a private buffer, which gives the same bytes as converting a copy of the
// whole bitmap to 24 bits without touching the memory of such a copy.
class BgrRows {
  public:
    explicit BgrRows(const Bitmap& source);
    // Valid until the next call.
    const uint8_t* row(int y);

  private:
    const Bitmap& source_;
    std::array<uint32_t, 256> palette_{};
    std::vector<uint8_t> buffer_;
};

// Byte shuffles of three-byte pixels vectorise only with SSSE3 or better; the baseline x86-64
// build gets an AVX2 clone of each row loop, picked at load time.
#define VORNIX_EFFECT_ROW_LOOP VORNIX_AVX2_CLONES
