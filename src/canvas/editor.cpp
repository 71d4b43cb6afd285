#include "canvas/editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "settings/handoff.h"
#include "settings/startup_values.h"
#include "canvas/editor_geometry.h"
#include "canvas/scaled_drawing.h"
#include "canvas/zoom_steps.h"

using editing::Clip;
using editing::Normalised;
using editing::Trunc;

namespace {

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

Bitmap BackdropBitmap(int32_t wrapWidth, int32_t wrapHeight) {
    // The backdrop is first drawn when contents are first lifted. A fresh block's pages can take
    // the system milliseconds each to supply after the machine idled: they are taken now, while
    // the view is set up, rather than inside that command.
    Bitmap b(wrapWidth, wrapHeight, pf24bit);
    for (int32_t y = 0; y < b.height(); ++y) std::memset(b.scanLine(y), 0, b.stride());
    return b;
}

// ---- view -----------------------------------------------------------------------------------

void Editor::LoadPicture(Bitmap picture, ColourProfile profile) {
    // Everything that can fail comes first: a load that fails leaves the old picture showing.
    // Every picture starts at full size.
    const int32_t width = picture.width();
    const int32_t height = picture.height();
    const Point client = host_.ClientSize();
    const ViewWindow fresh = WindowFor(width, height, Rect{0, 0, client.X, client.Y});
    Bitmap pixels(DisplayBitmapWidth(fresh.wrapWidth, fresh.wrapHeight), fresh.wrapHeight, pf24bit);
    Bitmap back = BackdropBitmap(fresh.wrapWidth, fresh.wrapHeight);
    ColourTransform shown(profile, host_.DisplayProfile());
    // The new view is not painted before the display below is its own.
    host_.ShowNewView(width, height);
    ResetScroll();
    state.pictureLoaded = false;
    scaleX = scaleY = 1.0L;
    viewWidth = imageWidth = width;
    viewHeight = imageHeight = height;
    document = std::move(picture);
    state.profile = std::move(profile);
    state.metadata = {};
    displayColour = std::move(shown);
    display = std::move(pixels);
    backdrop_ = std::move(back);
    backdropCurrent_ = false;
    window = fresh;
    state.pictureLoaded = true;
    sel.shown = false;
    frameOnDisplay_ = false;
    RepaintView();
    ShowScaleStatus();
    // After the view is drawn: the blocks' pages would compete with drawing it.
    PrepareBlocksForNextEffect();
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
    return ViewFrame(sel.rect);
}

Rect Editor::ViewFrame(const Rect& r) const {
    return Rect{Trunc(r.Left * scaleX), Trunc(r.Top * scaleY), Trunc(r.Right * scaleX),
                Trunc(r.Bottom * scaleY)};
}

Rect Editor::ViewArea(const Rect& r) const {
    const Rect f = ViewFrame(r);
    // A smoothed view pixel averages a box that may start a pixel before the truncated edge
    // and end in the pixel after it.
    const int32_t grow = Smooth() ? 1 : 0;
    return Rect{f.Left - grow, f.Top - grow, f.Right + grow, f.Bottom + grow};
}

void Editor::DrawFloating() {
    const Rect frame = FloatingArea();
    if (frame.width() == 0 || frame.height() == 0) return;
    DrawScaled(display, window, sel.floating, frame, frame, Smooth());
    floatingDrawn_ = Normalised(frame);
    stale_.push_back(floatingDrawn_);
}

void Editor::RenderBackdrop(const Rect& area, bool show) {
    // Without the display's spare columns: only the window's columns are ever read from it.
    if (backdrop_.width() != window.wrapWidth || backdrop_.height() != window.wrapHeight) {
        backdrop_ = Bitmap(window.wrapWidth, window.wrapHeight, pf24bit);
        backdropCurrent_ = false;
    }
    // Only drag steps read the backdrop. Kept up to date while nothing is lifted or dragged,
    // it would double what every scroll step writes; it is drawn whole again when next needed.
    if (!sel.lifted && !sel.dragActive) backdropCurrent_ = false;
    if (!show && !backdropCurrent_) {
        RenderDocument(window.area, &backdrop_, nullptr);
        backdropCurrent_ = true;
        return;
    }
    RenderDocument(area, show ? &display : nullptr, backdropCurrent_ ? &backdrop_ : nullptr);
}

void Editor::RenderDocument(const Rect& area, Bitmap* first, Bitmap* second) {
    if (!first) std::swap(first, second);
    if (!first) return;
    // Unscaled documents of another size than the view's come back with an undo; the frame is
    // the document's own size at the display scale.
    const Rect picture{0, 0, Trunc(document.width() * scaleX), Trunc(document.height() * scaleY)};
    DrawScaled(*first, window, document, picture, area, Smooth(), second);
    for (const Rect& rest : SubtractRect(area, picture))
        for (const ViewWindow::Piece& p : window.Pieces(rest))
            for (int32_t y = 0; y < p.view.height(); ++y)
                for (Bitmap* b : {first, second})
                    if (b)
                        std::memset(b->scanLine(p.displayY + y) + 3 * static_cast<size_t>(p.displayX),
                                    0, 3 * static_cast<size_t>(p.view.width()));
}

void Editor::ShowBackdrop(const Rect& area) {
    if (!backdropCurrent_) {
        RenderDocument(window.area, &backdrop_, nullptr);
        backdropCurrent_ = true;
    }
    for (const ViewWindow::Piece& p : window.Pieces(area))
        for (int32_t y = 0; y < p.view.height(); ++y) {
            const size_t offset = 3 * static_cast<size_t>(p.displayX);
            std::memcpy(display.scanLine(p.displayY + y) + offset,
                        backdrop_.scanLine(p.displayY + y) + offset,
                        3 * static_cast<size_t>(p.view.width()));
        }
}

void Editor::DrawDocument(const Rect& area) { RenderBackdrop(area, true); }

void Editor::ComposeArea(const Rect& area) {
    DrawDocument(area);
    if (floatingDrawn_.width() > 0 && floatingDrawn_.height() > 0 && !sel.floating.empty())
        DrawScaled(display, window, sel.floating, floatingDrawn_, area, Smooth());
    if (frameOnDisplay_) InvertFrameOutline(frameDrawn_, area);
}

void Editor::RepaintView() {
    if (!state.pictureLoaded) return;
    DrawDocument(window.area);
    frameStrips_.clear();
    frameOnDisplay_ = false;
    stale_.clear();
    floatingDrawn_ = Rect{};
    DrawFloating();
    host_.ViewChanged(window.area);
}

void Editor::RepaintDragStep() {
    if (!state.pictureLoaded) return;
    const Rect next = Normalised(FloatingArea());
    const bool covers = next.width() > 0 && next.height() > 0;
    std::vector<Rect> stale = frameStrips_;
    stale.insert(stale.end(), stale_.begin(), stale_.end());
    for (const Rect& d : stale) {
        // What the new lifted contents will cover need not be restored first.
        for (const Rect& piece : covers ? SubtractRect(d, next) : std::vector<Rect>{d}) {
            const Rect r = Clip(piece, viewWidth, viewHeight);
            if (r.width() <= 0 || r.height() <= 0) continue;
            ShowBackdrop(r);
            host_.ViewChanged(r);
        }
    }
    frameStrips_.clear();
    frameOnDisplay_ = false;
    stale_.clear();
    floatingDrawn_ = Rect{};
    DrawFloating();
    if (covers) host_.ViewChanged(next);
}

void Editor::ResetScroll() {
    host_.SetScrollPosition(Point{0, 0});
    ViewScrolled();
}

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

// The rule works in image pixels: the scroll position and the client size are converted as the
// pointer is, and a changed position goes back to view pixels.
void Editor::AutoScrollForDrag(Point ref, int32_t& x, int32_t& y) {
    const Point view = host_.ScrollPosition();
    const Point clientView = host_.ClientSize();
    Point scroll{Trunc(view.X / scaleX), Trunc(view.Y / scaleY)};
    const Point client{Trunc(clientView.X / scaleX), Trunc(clientView.Y / scaleY)};
    const Point start = scroll;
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
    if (scroll == start) return;
    const Point next{scroll.X == start.X ? view.X : Trunc(scroll.X * scaleX),
                     scroll.Y == start.Y ? view.Y : Trunc(scroll.Y * scaleY)};
    host_.SetScrollPosition(next);
    ViewScrolled();
}
