#pragma once

#include <cstdint>
#include <vector>

#include "platform/rect.h"

// The part of the view that the display bitmap holds: the visible part of the scroll box plus a
// margin. View pixel (x, y) is kept at display pixel (x mod wrapWidth, y mod wrapHeight), so
// when the window follows the scroll position the pixels it keeps stay where they are and only
// the newly covered strips are drawn.
struct ViewWindow {
    Rect area;  // view pixels held; never wider than wrapWidth nor taller than wrapHeight
    int32_t wrapWidth = 0;
    int32_t wrapHeight = 0;

    // A part of a view rectangle that lies in one piece in the display.
    struct Piece {
        Rect view;
        int32_t displayX, displayY;
    };
    // The parts of r inside the area, each contiguous in the display (at most four).
    std::vector<Piece> Pieces(const Rect& r) const;
};

// Columns and rows of view kept beyond the visible part on each side: at most 32, less in a
// small client area, so that the display stays well below twice the visible area's bytes.
int32_t ViewWindowMargin(const Rect& visible);

// The window for a view of that size and the visible rectangle of the scroll box, of the size
// the visible part needs.
ViewWindow WindowFor(int32_t viewWidth, int32_t viewHeight, const Rect& visible);

// Moves the area as little as it takes to hold the visible rectangle again; returns the view
// rectangles that the display does not hold yet.
std::vector<Rect> FollowVisible(ViewWindow& window, int32_t viewWidth, int32_t viewHeight,
                                const Rect& visible);

// The parts of a that lie outside b: up to four bands.
std::vector<Rect> SubtractRect(const Rect& a, const Rect& b);
