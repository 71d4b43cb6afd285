#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The colour profile desktop colour managers put on the X screen's root window (_ICC_PROFILE,
// or _ICC_PROFILE_<n> for screen n), up to `maxBytes`; empty without an X server or a profile.
std::vector<uint8_t> ScreenIccProfile(size_t maxBytes);
