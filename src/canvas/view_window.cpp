/*
 * Maps the scrolled view onto a wrapped display bitmap. WindowFor sizes a window from the visible
 * rectangle plus a margin and places it with Follow. FollowVisible later slides that same-sized
 * area with Follow and returns SubtractRect's bands of newly covered view. Pieces splits any view
 * rectangle at the wrap seams, so each part lands at one display position. The window's area and
 * wrap sizes are the state these calls share.
 */
#include "canvas/view_window.h"

#include <algorithm>

namespace {

// The remainder is never negative, so negative coordinates wrap too: Mod(-30, 100) is 70.
int32_t Mod(int32_t v, int32_t m) { return ((v % m) + m) % m; }

// Start of an extent of `size` that holds [lo, hi) where it can, moved as little as it takes
// from `start`, within [0, limit).
int32_t Follow(int32_t start, int32_t size, int32_t lo, int32_t hi, int32_t limit) {
    // Pulls back first, then forward, so when [lo, hi) is wider than size the end hi wins.
    // Example: start 90, size 100, lo 50, hi 120 gives 50. The clamp to [0, limit - size] keeps
    // the extent inside the view, and a limit smaller than size gives 0.
    if (lo < start) start = lo;
    if (hi > start + size) start = hi - size;
    return std::clamp(start, 0, std::max(0, limit - size));
}

Rect Intersect(const Rect& a, const Rect& b) {
    return Rect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                std::min(a.Bottom, b.Bottom)};
}

}  // namespace

std::vector<Rect> SubtractRect(const Rect& a, const Rect& b) {
    if (a.width() <= 0 || a.height() <= 0) return {};
    const Rect i = Intersect(a, b);
    if (i.width() <= 0 || i.height() <= 0) return {a};
    std::vector<Rect> out;
    // Top and bottom bands span a's full width, while the side bands take only the intersection's
    // rows, so the bands never overlap.
    if (a.Top < i.Top) out.push_back(Rect{a.Left, a.Top, a.Right, i.Top});
    if (i.Bottom < a.Bottom) out.push_back(Rect{a.Left, i.Bottom, a.Right, a.Bottom});
    if (a.Left < i.Left) out.push_back(Rect{a.Left, i.Top, i.Left, i.Bottom});
    if (i.Right < a.Right) out.push_back(Rect{i.Right, i.Top, a.Right, i.Bottom});
    return out;
}

std::vector<ViewWindow::Piece> ViewWindow::Pieces(const Rect& r) const {
    std::vector<Piece> out;
    const Rect c = Intersect(r, area);
    // Nothing comes back for a rectangle outside the area, or while a wrap size is not positive.
    if (c.width() <= 0 || c.height() <= 0 || wrapWidth <= 0 || wrapHeight <= 0) return out;
    const int32_t x0 = Mod(c.Left, wrapWidth), y0 = Mod(c.Top, wrapHeight);
    // Example: wrapWidth 100 and c.Left 250 give x0 50 and xSplit 300. Columns 250..299 go to
    // display 50..99, and any column from 300 on starts again at display 0. An area from WindowFor
    // is never wider than the wrap, so one split per axis suffices.
    const int32_t xSplit = c.Left + (wrapWidth - x0), ySplit = c.Top + (wrapHeight - y0);
    for (int row = 0; row < 2; ++row) {
        const int32_t top = row == 0 ? c.Top : ySplit;
        const int32_t bottom = row == 0 ? std::min(c.Bottom, ySplit) : c.Bottom;
        if (top >= bottom) continue;
        for (int col = 0; col < 2; ++col) {
            const int32_t left = col == 0 ? c.Left : xSplit;
            const int32_t right = col == 0 ? std::min(c.Right, xSplit) : c.Right;
            if (left >= right) continue;
            out.push_back(Piece{Rect{left, top, right, bottom}, Mod(left, wrapWidth),
                                Mod(top, wrapHeight)});
        }
    }
    return out;
}

int32_t ViewWindowMargin(const Rect& visible) {
    // Example: a 640 by 480 visible rectangle gives min(32, 40, 30) = 30; an empty one gives 0.
    return std::max(0, std::min({32, visible.width() / 16, visible.height() / 16}));
}

ViewWindow WindowFor(int32_t viewWidth, int32_t viewHeight, const Rect& visible) {
    ViewWindow w;
    const int32_t margin = ViewWindowMargin(visible);
    // Never larger than the view, and at least 1 so that Mod in Pieces has a nonzero divisor.
    w.wrapWidth = std::max(1, std::min(viewWidth, visible.width() + 2 * margin));
    w.wrapHeight = std::max(1, std::min(viewHeight, visible.height() + 2 * margin));
    // Starts the margin before the visible part; Follow then moves it only if the visible part
    // would not fit, and keeps it inside the view.
    const int32_t left =
        Follow(visible.Left - margin, w.wrapWidth, visible.Left, visible.Right, viewWidth);
    const int32_t top =
        Follow(visible.Top - margin, w.wrapHeight, visible.Top, visible.Bottom, viewHeight);
    w.area = Rect{left, top, left + std::min(w.wrapWidth, viewWidth),
                  top + std::min(w.wrapHeight, viewHeight)};
    return w;
}

std::vector<Rect> FollowVisible(ViewWindow& window, int32_t viewWidth, int32_t viewHeight,
                                const Rect& visible) {
    const Rect old = window.area;
    const int32_t w = old.width(), h = old.height();
    // The size stays, so the wrap is unchanged and only SubtractRect's strips need drawing; an
    // unmoved area gives no strips.
    const int32_t left = Follow(old.Left, w, visible.Left, visible.Right, viewWidth);
    const int32_t top = Follow(old.Top, h, visible.Top, visible.Bottom, viewHeight);
    window.area = Rect{left, top, left + w, top + h};
    return SubtractRect(window.area, old);
}
