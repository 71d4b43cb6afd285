#include "canvas/editor.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/handoff.h"
#include "app/startup_values.h"
#include "canvas/editor_geometry.h"
#include "platform/stretch_copy.h"

using editing::Clip;
using editing::Normalised;
using editing::Trunc;

namespace {

// The parts of a that lie outside b: up to four bands.
std::vector<Rect> Subtract(const Rect& a, const Rect& b) {
    if (a.width() <= 0 || a.height() <= 0) return {};
    const Rect i{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                 std::min(a.Bottom, b.Bottom)};
    if (i.width() <= 0 || i.height() <= 0) return {a};
    std::vector<Rect> out;
    if (a.Top < i.Top) out.push_back(Rect{a.Left, a.Top, a.Right, i.Top});
    if (i.Bottom < a.Bottom) out.push_back(Rect{a.Left, i.Bottom, a.Right, a.Bottom});
    if (a.Left < i.Left) out.push_back(Rect{a.Left, i.Top, i.Left, i.Bottom});
    if (i.Right < a.Right) out.push_back(Rect{i.Right, i.Top, a.Right, i.Bottom});
    return out;
}

std::string Format(const char* pattern, int32_t a, int32_t b, int32_t c = 0, int32_t d = 0) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

}  // namespace

// Rows a multiple of 4 KiB apart fall into the same cache sets, so a selection's rows would evict
// each other; a few spare columns break the pattern. The spare columns are never shown, so a
// picture at the pixel cap goes without them rather than failing.
int32_t DisplayBitmapWidth(int32_t viewWidth, int32_t viewHeight) {
    const size_t stride = RowStride(viewWidth, pf24bit);
    const size_t phase = stride % 4096;
    if (phase >= 512 && phase <= 4096 - 512) return viewWidth;
    const int64_t spare = int64_t{viewWidth} + 200;
    return spare * viewHeight <= kMaxBitmapPixels ? static_cast<int32_t>(spare) : viewWidth;
}

// ---- view -----------------------------------------------------------------------------------

void Editor::LoadPicture(Bitmap picture) {
    // Everything that can fail comes first: a load that fails leaves the old picture showing.
    const int32_t width = Trunc(picture.width() * scaleX);
    const int32_t height = Trunc(picture.height() * scaleY);
    Bitmap fresh(DisplayBitmapWidth(width, height), height, pf24bit);
    // The new view is not painted before the display below is its own.
    host_.ShowNewView(width, height);
    ResetScroll();
    state.pictureLoaded = false;
    viewWidth = width;
    viewHeight = height;
    document = std::move(picture);
    display = std::move(fresh);
    state.pictureLoaded = true;
    PrepareBlocksForNextEffect();
    sel.shown = false;
    RepaintView();
}

void Editor::UpdateCaption(const std::string& path) {
    host_.SetCaption(handoff.inPlaceMode ? startup.applicationTitle
                                         : startup.applicationTitle + " " + path);
}

void Editor::RecomputeLimits() {
    limitX = Trunc(viewWidth / scaleX);
    limitY = Trunc(viewHeight / scaleY);
}

Rect Editor::FloatingArea() const {
    if (!(sel.wholeMove == 1 && sel.lifted && sel.shown) || sel.floating.empty()) return Rect{};
    return Rect{Trunc(sel.rect.Left * scaleX), Trunc(sel.rect.Top * scaleY),
                Trunc(sel.rect.Right * scaleX), Trunc(sel.rect.Bottom * scaleY)};
}

void Editor::DrawFloating() {
    const Rect frame = FloatingArea();
    if (frame.width() == 0 || frame.height() == 0) return;
    StretchCopyRect(display, frame, sel.floating,
                    Rect{0, 0, sel.floating.width(), sel.floating.height()});
    stale_.push_back(Normalised(frame));
}

void Editor::RepaintView() {
    if (!state.pictureLoaded) return;
    const Rect all{0, 0, viewWidth, viewHeight};
    // Unscaled: an undo may bring back a picture of another size than the view's.
    const Rect picture{0, 0, document.width(), document.height()};
    StretchCopyRect(display, picture, document, picture);
    frameStrips_.clear();
    stale_.clear();
    DrawFloating();
    host_.ViewChanged(all);
}

void Editor::RepaintDragStep() {
    if (!state.pictureLoaded) return;
    const Rect next = Normalised(FloatingArea());
    const bool covers = next.width() > 0 && next.height() > 0;
    std::vector<Rect> stale = frameStrips_;
    stale.insert(stale.end(), stale_.begin(), stale_.end());
    for (const Rect& d : stale) {
        // What the new lifted contents will cover need not be restored first.
        for (const Rect& piece : covers ? Subtract(d, next) : std::vector<Rect>{d}) {
            const Rect r = Clip(piece, viewWidth, viewHeight);
            if (r.width() <= 0 || r.height() <= 0) continue;
            StretchCopyRect(display, r, document, r);
            host_.ViewChanged(r);
        }
    }
    frameStrips_.clear();
    stale_.clear();
    DrawFloating();
    if (covers) host_.ViewChanged(next);
}

void Editor::ResetScroll() { host_.SetScrollPosition(Point{0, 0}); }

void Editor::ShowPointerStatus(int32_t x, int32_t y) {
    host_.SetStatusText(Format("  (%d,%d)", x, y));
}

void Editor::ShowRangeStatus(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    host_.SetStatusText(Format("  (%d,%d)-(%d,%d)", x1, y1, x2, y2));
}

void Editor::ShowSelectionStatus() {
    ShowRangeStatus(sel.rect.Left, sel.rect.Top, sel.rect.Right, sel.rect.Bottom);
}

void Editor::ClearPointerStatus() { host_.SetStatusText(""); }

void Editor::AutoScrollForDrag(Point ref, int32_t& x, int32_t& y) {
    Point scroll = host_.ScrollPosition();
    const Point client = host_.ClientSize();
    const int32_t dx = x - ref.X;
    const int32_t dy = y - ref.Y;
    Rect& s = sel.rect;
    if (dx < 0 && scroll.X > s.Left) {
        const int32_t d = scroll.X - s.Left;
        s.Left += d, s.Right += d, scroll.X -= d, x += d;
    }
    if (dx > 0 && client.X + scroll.X - 1 < s.Right) {
        const int32_t d = s.Right - (client.X + scroll.X);
        s.Left -= d, s.Right -= d, scroll.X += d, x -= d;
    }
    if (dy < 0 && scroll.Y > s.Top) {
        const int32_t d = scroll.Y - s.Top;
        s.Top += d, s.Bottom += d, scroll.Y -= d, y += d;
    }
    // Zero counts downwards, unlike the horizontal test.
    if (dy >= 0 && client.Y + scroll.Y - 1 < s.Bottom) {
        const int32_t d = s.Bottom - (client.Y + scroll.Y);
        s.Top -= d, s.Bottom -= d, scroll.Y += d, y -= d;
    }
    const Point now = host_.ScrollPosition();
    if (now.X != scroll.X || now.Y != scroll.Y) host_.SetScrollPosition(scroll);
}

