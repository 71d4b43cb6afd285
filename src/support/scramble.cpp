/*
 * Scrambles bytes reversibly by reversing each byte's bits and chaining each byte to the one after
 * it.
 */
#include "support/scramble.h"

namespace {

uint8_t ReverseBits(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

}  // namespace

void ScrambleText(uint8_t* b, size_t n, int mode) {
    if (n < 1 || n > 60000) return;
    if (mode == 1) {
        for (size_t i = 0; i < n; ++i) b[i] = ReverseBits(b[i]);
        // Runs from the second-last byte down, so each byte adds the already scrambled byte after
        // it.
        for (size_t i = n - 1; i-- > 0;) b[i] = static_cast<uint8_t>(b[i] + b[i + 1]);
    } else if (mode == 0) {
        // Going forward, b[i + 1] is still scrambled when it is subtracted, which exactly undoes
        // the backward chaining.
        for (size_t i = 0; i + 1 < n; ++i) b[i] = static_cast<uint8_t>(b[i] - b[i + 1]);
        for (size_t i = 0; i < n; ++i) b[i] = ReverseBits(b[i]);
    }
}
