#pragma once

#include <cstddef>
#include <cstdint>

// Reversible byte scrambling of short stored texts. Mode 1 scrambles, mode 0 unscrambles;
// other modes and lengths outside 1..60000 leave the buffer alone.
void ScrambleText(uint8_t* buffer, size_t length, int mode);
