#include "mainwindow/band_rows.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

std::vector<Rect> DropBand(std::vector<Rect> bands, size_t moved, Point at) {
    if (moved >= bands.size()) return bands;
    const Rect from = bands[moved];
    const int32_t w = from.width(), h = from.height();

    // The rows are the tops of the other bands, and one more below them all.
    std::vector<int32_t> tops;
    int32_t below = 0;
    for (size_t i = 0; i < bands.size(); ++i) {
        if (i == moved) continue;
        tops.push_back(bands[i].Top);
        below = std::max(below, bands[i].Bottom);
    }
    tops.push_back(below);
    int32_t top = tops.front();
    for (const int32_t t : tops)
        if (std::abs(at.Y - t) < std::abs(at.Y - top)) top = t;

    // Past every band of that row it would overlap, left to right.
    std::vector<Rect> row;
    for (size_t i = 0; i < bands.size(); ++i)
        if (i != moved && bands[i].Top == top) row.push_back(bands[i]);
    std::sort(row.begin(), row.end(), [](const Rect& a, const Rect& b) { return a.Left < b.Left; });
    int32_t left = std::max(at.X, 0);
    for (const Rect& r : row)
        if (left < r.Right && left + w > r.Left) left = r.Right;
    bands[moved] = Rect{left, top, left + w, top + h};

    // A row left without bands closes up.
    const bool rowEmptied =
        std::none_of(bands.begin(), bands.end(), [&](const Rect& r) { return r.Top == from.Top; });
    if (rowEmptied)
        for (Rect& r : bands)
            if (r.Top > from.Top) {
                r.Top -= h;
                r.Bottom -= h;
            }
    return bands;
}
