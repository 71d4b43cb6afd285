#pragma once

#include "canvas/view_window.h"
#include "platform/bitmap.h"
#include "platform/rect.h"

// Draws `source` scaled into `frame` (view pixels) on the 24 bpp display that holds `window`, only
// where the frame meets `clip` and the window. Per axis, target pixel k, counted from the frame's
// edge, covers the source pixels from k * S / T up to (k + 1) * S / T (at least one), where S and
// T are the source and frame extents. Smooth drawing averages the covered pixels, so a picture
// shown smaller keeps its detail; otherwise the first is taken, as the stretch copy does, and an
// enlarged picture shows each pixel as a crisp square. A pixel depends only on its own position,
// so drawing a part gives exactly what drawing the whole gives there.
// `also`, when given, is a second bitmap of the display's size that takes the same pixels.
void DrawScaled(Bitmap& display, const ViewWindow& window, const Bitmap& source, Rect frame,
                const Rect& clip, bool smooth, Bitmap* also = nullptr);
