#include "canvas/scroll_bars.h"

ScrollBars ScrollBarsFor(Point view, Point full, Point reduced) {
    ScrollBars bars{view.X > full.X, view.Y > full.Y};
    // One bar takes room from the other direction, which may then need its bar too.
    for (int pass = 0; pass < 2; ++pass) {
        if (bars.horizontal && !bars.vertical) bars.vertical = view.Y > reduced.Y;
        if (bars.vertical && !bars.horizontal) bars.horizontal = view.X > reduced.X;
    }
    return bars;
}
