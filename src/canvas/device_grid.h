#pragma once

#include <cstdint>

#include "platform/rect.h"

// The view is drawn, scrolled and pointed at in device pixels, the screen's own. Widgets are
// placed in logical pixels of `ratio` device pixels each, so a widget's edge may fall inside a
// device pixel; the window system moves it to the nearest device pixel edge, a half going up.
// Drawing and pointing both follow that rule, so that the pixel drawn is the pixel picked.

// The device pixel edge for a place between two (in device pixels).
int32_t DeviceEdge(double device);

// The view's client area on the screen.
struct DeviceGrid {
    double ratio = 1.0;
    Point place;  // the client area's top left in its window, logical pixels

    // The client area's first device pixel, counted from the window's edge.
    Point Origin() const;
    // The device pixels that a logical rectangle of the client area covers, counted from the
    // client area's first device pixel.
    Rect DeviceArea(const Rect& logical) const;
    Point DeviceSize(int32_t logicalWidth, int32_t logicalHeight) const;
    // The view pixel under the pointer at a logical position in the client area, with the view
    // scrolled by `scroll` device pixels: the fraction dropped, never rounded. A position off a
    // device pixel's edge by no more than float error is on it.
    Point PointerPixel(double x, double y, Point scroll) const;
    // A pointer's logical position in the client area along one axis. Qt hands a widget the
    // position rounded to whole logical pixels; the fraction survives in the position in the
    // window (mouse events) or on the screen (wheel events), both given here counted from the
    // client area. A whole position takes the first of them that is the same position.
    static double PointerCoordinate(double inClient, double fromWindow, double fromScreen);
    // The logical rectangle of the client area that holds the view pixels of `area`.
    Rect LogicalCover(const Rect& area, Point scroll) const;
};
