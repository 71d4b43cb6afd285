#pragma once

#include <cstdint>

#include "settings/settings.h"

struct WindowGeometry {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

constexpr int32_t kMaxTitleWait = 10000;

// Clamps val_titlewait (it is saved that way) and the stored position into the screen. A window
// larger than the screen ends with a negative top or left; its size is kept.
WindowGeometry ClampWindowPlacement(Settings& s, int32_t screenWidth, int32_t screenHeight);
