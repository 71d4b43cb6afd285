#pragma once

// ICC profiles built from the other ways files describe colour. Only the colour library is
// needed, so plug-ins link this alone. Each returns an empty profile for sRGB itself and for
// descriptions it cannot express or takes for lies.

#include <cstdint>
#include <vector>

// cICP (PNG) and nclx (HEIF, AVIF): ITU-T H.273 colour primaries and transfer characteristics.
std::vector<uint8_t> IccFromCodePoints(int primaries, int transfer);
// PNG's gAMA (file gamma times 100000; 0 for none) and cHRM (white, red, green, blue x and y
// times 100000; null for none, which means sRGB's).
std::vector<uint8_t> IccFromGammaAndChromaticities(uint32_t gamma, const uint32_t* chrm);
// Calibrated RGB as a BMP header gives it: the red, green and blue end points (CIE XYZ) and
// each channel's gamma.
std::vector<uint8_t> IccFromCalibratedRgb(const double (&endpoints)[3][3], const double (&gamma)[3]);
