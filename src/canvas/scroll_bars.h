#pragma once

#include "platform/rect.h"

// Which scroll bars a view needs. `full` is the client area without scroll bars, `reduced` the
// client area beside both; all in device pixels. Decided at once rather than left to the scroll
// box, so that a zoom that lets the bars go sees the larger client area straight away.
struct ScrollBars {
    bool horizontal = false;
    bool vertical = false;
    friend bool operator==(const ScrollBars&, const ScrollBars&) = default;
};
ScrollBars ScrollBarsFor(Point view, Point full, Point reduced);
