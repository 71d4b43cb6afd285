/*
 * Editor code for a rectangular selection over the document, with all its state in `sel`. Pointer
 * moves without a drag hit-test the frame, and the hit chosen there decides what the next press
 * does: a corner resizes, the inside moves, anywhere else starts a new rectangle. The frame is a
 * dotted outline inverted straight into the wrapped display, so showing and hiding are the same
 * toggle, and `sel.shown` must match what the display holds. In whole-move mode the pixels are cut
 * into `sel.floating` when a move starts and stretched back into the document on the next press
 * outside.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "settings/settings.h"
#include "canvas/editor.h"
#include "canvas/editor_geometry.h"
#include "platform/stretch_copy.h"

using editing::Clip;
using editing::Normalised;
using editing::Trunc;

namespace {

// Snap parameters: grid origin 0 and every step 1, fixed for the life of the window.
constexpr int32_t kGridOrigin = 0;
constexpr int32_t kGridStep = 1;
constexpr int32_t kSizeStep = 1;
constexpr int32_t kMoveStep = 1;
// Half the side of the square around each corner in which the pointer counts as being on that
// corner.
constexpr int32_t kCornerReach = 3;

// Round half to even, as the arithmetic of the selection wants it.
int32_t RoundEven(long double v) { return static_cast<int32_t>(std::nearbyintl(v)); }

// Each of the pixel's three bytes is complemented, so inverting a pixel twice restores it exactly;
// the outline drawing depends on this.
void InvertPixel(Bitmap& b, int32_t x, int32_t y) {
    uint8_t* p = b.scanLine(y) + 3 * static_cast<size_t>(x);
    p[0] = static_cast<uint8_t>(~p[0]);
    p[1] = static_cast<uint8_t>(~p[1]);
    p[2] = static_cast<uint8_t>(~p[2]);
}

}  // namespace

// Byte 0 of each pixel gets the value's lowest byte, byte 1 the next and byte 2 the third. An area
// lying wholly outside the bitmap clips to nothing and leaves it unchanged.
void FillRect(Bitmap& b, const Rect& area, uint32_t rgb) {
    const Rect r = Clip(area, b.width(), b.height());
    if (r.width() <= 0 || r.height() <= 0) return;
    Bitmap patch(r.width(), 1, pf24bit);
    uint8_t* row = patch.scanLine(0);
    for (int32_t x = 0; x < r.width(); ++x) {
        row[3 * x] = static_cast<uint8_t>(rgb);
        row[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(rgb >> 16);
    }
    // Through the stretch copy, so indexed documents take the nearest palette entry; every row
    // of the area takes the patch's one row.
    StretchCopyRect(b, r, patch, Rect{0, 0, r.width(), 1});
}

// The corners are tried in the listed order, so on a selection small enough for their squares to
// overlap, the top-left one wins. The inside test includes the Right and Bottom edges.
void Editor::HitTestSelection(int32_t x, int32_t y) {
    host_.SetViewPointer(PointerShape::Arrow);
    sel.hit = kHitNone;
    if (!sel.shown) return;
    const Rect& r = sel.rect;
    const struct {
        int32_t cx, cy;
        int code;
    } corners[] = {{r.Left, r.Top, kHitTopLeft},
                   {r.Right, r.Top, kHitTopRight},
                   {r.Left, r.Bottom, kHitBottomLeft},
                   {r.Right, r.Bottom, kHitBottomRight}};
    for (const auto& c : corners) {
        const Rect square{c.cx - kCornerReach, c.cy - kCornerReach, c.cx + kCornerReach,
                          c.cy + kCornerReach};
        if (PointInRect(square, Point{x, y})) {
            sel.hit = c.code;
            host_.SetViewPointer(PointerShape::Cross);
            return;
        }
    }
    sel.hit = (r.Top <= y && y <= r.Bottom && r.Left <= x && x <= r.Right) ? kHitInside : kHitOutside;
}

// L, T, R and B cut the outline to both the window's area and `clip`. Each pixel is mapped into
// the display modulo the wrap size. Only pixels where x + y is even are touched.
void Editor::InvertFrameOutline(const Rect& n, const Rect& clip) {
    if (n.width() <= 0 || n.height() <= 0) return;
    const Rect& a = window.area;
    const int32_t L = std::max({a.Left, clip.Left}), T = std::max({a.Top, clip.Top});
    const int32_t R = std::min({a.Right, clip.Right}), B = std::min({a.Bottom, clip.Bottom});
    const int32_t wrapW = window.wrapWidth, wrapH = window.wrapHeight;
    // A dotted outline: every other pixel, each pixel of the outline once, so a second
    // drawing restores it exactly.
    auto dot = [&](int32_t x, int32_t y) {
        if (x >= L && y >= T && x < R && y < B && ((x + y) & 1) == 0)
            InvertPixel(display, x % wrapW, y % wrapH);
    };
    // The side loops start one row below the top and end one row above the bottom, so corner
    // pixels are inverted only once. For n = {10,10,13,11}, bottom equals Top, so only the top row
    // is drawn and the side loop runs from 11 to 9, which is empty.
    const int32_t right = n.Right - 1, bottom = n.Bottom - 1;
    for (int32_t x = std::max(n.Left, L); x <= std::min(right, R - 1); ++x) {
        dot(x, n.Top);
        if (bottom > n.Top) dot(x, bottom);
    }
    for (int32_t y = std::max(n.Top + 1, T); y <= std::min(bottom - 1, B - 1); ++y) {
        dot(n.Left, y);
        if (right > n.Left) dot(right, y);
    }
}

// `sel.shown` flips even when the outline is empty and nothing is drawn. `frameStrips_` holds the
// four strips while the outline is on the display and is emptied when it is taken off.
void Editor::ToggleSelectionFrame() {
    if (!state.pictureLoaded) return;
    const Rect n = Normalised(ViewFrame(sel.rect));
    if (n.width() > 0 && n.height() > 0) {
        InvertFrameOutline(n, n);
        const int32_t right = n.Right - 1, bottom = n.Bottom - 1;
        // Only the outline changed: four thin strips.
        const Rect strips[] = {{n.Left, n.Top, n.Right, n.Top + 1},
                               {n.Left, bottom, n.Right, n.Bottom},
                               {n.Left, n.Top, n.Left + 1, n.Bottom},
                               {right, n.Top, n.Right, n.Bottom}};
        for (const Rect& strip : strips) host_.ViewChanged(strip);
        // Drawn twice, the outline is gone again.
        if (sel.shown)
            frameStrips_.clear();
        else
            frameStrips_.assign(std::begin(strips), std::end(strips));
        frameOnDisplay_ = !sel.shown;
        frameDrawn_ = n;
    }
    sel.shown = !sel.shown;
}

void Editor::ShowSelectionFrame() {
    if (!sel.shown) ToggleSelectionFrame();
}

void Editor::HideSelectionFrame() {
    if (sel.shown) ToggleSelectionFrame();
}

// This forgets that the frame is shown, so the toggle inverts it once more instead of erasing it.
// Each caller here calls it right after repainting the area beneath.
void Editor::RedrawSelectionFrame() {
    sel.shown = false;
    ShowSelectionFrame();
}

// This sets corner to top-left and anchor to bottom-right, the same state a button release leaves
// behind.
void Editor::SetSelectionRect(const Rect& r) {
    sel.rect = r;
    sel.corner = Point{r.Left, r.Top};
    sel.anchor = Point{r.Right, r.Bottom};
    ShowSelectionFrame();
    ShowSelectionStatus();
}

void Editor::ClearSelection() {
    HideSelectionFrame();
    sel.lifted = false;
    RepaintView();
    ShowSelectionStatus();
}

// Mode 0 derives w from h and mode 1 derives h from w; any other mode only applies the fit to the
// image. signRule restores the sign the value had before, which keeps the drag direction.
void Editor::ConstrainAspect(int32_t& w, int32_t& h, int mode) const {
    if (!state.pictureLoaded) return;
    auto signRule = [](int32_t old, int32_t& v) {
        if (SignOf(old) != SignOf(v)) v = -v;
    };
    if (mode == 0) {
        const int32_t old = w;
        w = RoundEven(h * sel.aw / sel.ah);
        signRule(old, w);
    } else if (mode == 1) {
        const int32_t old = h;
        h = RoundEven(w * sel.ah / sel.aw);
        signRule(old, h);
    }
    // The side that limits the fit is the only one capped. For a 400×300 image at 1:1, 300/1 <
    // 400/1, so an h over 300 becomes 300 and w is then derived as 300.
    const long double W = imageWidth, H = imageHeight;
    if (H / sel.ah < W / sel.aw) {
        if (h > imageHeight) {
            h = imageHeight;
            const int32_t old = w;
            w = RoundEven(h * sel.aw / sel.ah);
            signRule(old, w);
        }
    } else if (w > imageWidth) {
        w = imageWidth;
        const int32_t old = h;
        h = RoundEven(w * sel.ah / sel.aw);
        signRule(old, h);
    }
}

// With aspect mode -1 the rectangle is returned as soon as it is snapped. Otherwise an edge that
// passes 0 or the limits is cut, and the other extent is derived again, so the ratio holds after
// the cut.
Rect Editor::FitDragRect(Rect r) {
    RecomputeLimits();
    auto sizeSnap = [](int32_t v) { return Trunc(Trunc(static_cast<long double>(v) / kSizeStep) * kSizeStep); };
    int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
    ConstrainAspect(w, h, sel.aspectMode);
    w = sizeSnap(w);
    h = sizeSnap(h);
    r.Right = r.Left + w;
    r.Bottom = r.Top + h;
    if (sel.aspectMode == -1) return r;
    // Cutting one edge derives the other extent again from the one that was cut.
    auto cutRight = [&](int32_t edge) {
        r.Right = edge;
        w = r.Right - r.Left;
        ConstrainAspect(w, h, 1);
        h = sizeSnap(h);
        r.Bottom = r.Top + h;
    };
    auto cutBottom = [&](int32_t edge) {
        r.Bottom = edge;
        h = r.Bottom - r.Top;
        ConstrainAspect(w, h, 0);
        w = sizeSnap(w);
        r.Right = r.Left + w;
    };
    if (r.Right < 0) cutRight(0);
    if (r.Bottom < 0) cutBottom(0);
    if (r.Right > limitX) cutRight(limitX);
    if (r.Bottom > limitY) cutBottom(limitY);
    return r;
}

// A zero side becomes 0.0001, because ConstrainAspect divides by both sides.
void Editor::SetAspect(int mode, long double aw, long double ah) {
    sel.aw = aw == 0 ? 0.0001L : aw;
    sel.ah = ah == 0 ? 0.0001L : ah;
    sel.aspectMode = mode;
}

// Setting 1 gives a square. Setting 2 uses the picture's own ratio and derives the shorter side
// from the longer one: a wider picture gets mode 1. Any other setting leaves the ratio free.
void Editor::ApplyAspectMode() {
    if (settings.val_whraito == 1) {
        SetAspect(0, 1.0L, 1.0L);
    } else if (settings.val_whraito == 2 && state.pictureLoaded) {
        SetAspect(imageWidth > imageHeight ? 1 : 0, imageWidth, imageHeight);
    } else {
        SetAspect(-1, 1.0L, 1.0L);
    }
    host_.ShowModeChecks();
}

void Editor::ApplyMoveMode() {
    undo.available = false;
    const int m = settings.val_fldmode;
    sel.wholeMove = (m == 1 || m == 2 || m == 3) ? 1 : 0;
    host_.ShowModeChecks();
    UpdateCommandState();
}

// For move settings 1, 2 and 3 this gives 0, 1 and 2: ExtractSelectionByMode treats 0 as copy
// without clearing, 1 as clear to white and 2 as clear to black.
int Editor::ClearingKind() const { return settings.val_fldmode - 1; }

// This returns nothing while the frame is hidden. Documents of 1 or 4 bits a pixel are never
// counted as inside, so they always take the stretch-copy path.
std::optional<Bitmap> Editor::CutOutSelection(uint32_t colorRgb, bool clear) {
    if (!sel.shown) return std::nullopt;
    const Rect& r = sel.rect;
    const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
    // An area inside the document is copied whole; any part outside it stays zero.
    const bool inside = SameRect(Clip(r, document.width(), document.height()), r) && w > 0 &&
                        h > 0 && document.format() != pf1bit && document.format() != pf4bit;
    // Here the document's bitmap itself is moved into the result, and a new one of the same size
    // and palette replaces it.
    if (inside && clear && SelectsWholeDocument()) {
        // The whole picture is cut out: its block becomes the piece, and the document gets a
        // block filled with the colour, instead of a copy and a fill.
        Bitmap rest = Bitmap::ForOverwrite(w, h, document.format());
        rest.setPalette(document.palette());
        FillRect(rest, r, colorRgb);
        Bitmap piece = std::move(document);
        document = std::move(rest);
        return piece;
    }
    Bitmap piece = inside ? Bitmap::ForOverwrite(w, h, document.format())
                          : Bitmap(w, h, document.format());
    piece.setPalette(document.palette());
    StretchCopyRect(piece, Rect{0, 0, piece.width(), piece.height()}, document, r);
    if (clear) FillRect(document, r, colorRgb);
    return piece;
}

bool Editor::SelectsWholeDocument() const {
    return SameRect(sel.rect, Rect{0, 0, document.width(), document.height()});
}

std::optional<Bitmap> Editor::ExtractSelectionByMode(int kind) {
    return CutOutSelection(kind == 2 ? kBlackRgb : kWhiteRgb, kind != 0);
}

// A second lift before a drop does nothing. If nothing could be cut out, `floating` stays empty
// while `lifted` is still set.
void Editor::LiftSelection(int kind) {
    if (sel.lifted) return;
    sel.floating = Bitmap();
    if (auto piece = ExtractSelectionByMode(kind)) sel.floating = std::move(*piece);
    sel.lifted = true;
    // The view still shows the area's old pixels, which the document may no longer hold; the
    // next step shows what it holds now.
    const Rect area = ViewArea(Normalised(sel.rect));
    RenderBackdrop(area);
    stale_.push_back(area);
}

// Unlike LiftSelection, this leaves the document as it is. The cleared picture is filled in a copy
// of it, and only when kind is not 0.
Editor::PreparedLift Editor::PrepareLift(int kind) {
    PreparedLift lift;
    if (auto piece = CutOutSelection(kWhiteRgb, false)) lift.contents = std::move(*piece);
    if (kind != 0) {
        lift.cleared = document;
        FillRect(*lift.cleared, sel.rect, kind == 2 ? kBlackRgb : kWhiteRgb);
    }
    return lift;
}

// The floating piece is stretched into the current `sel.rect`, which may differ from where it was
// cut once it has been moved.
void Editor::DropSelection() {
    if (!sel.lifted) return;
    StretchCopyRect(document, sel.rect, sel.floating,
                    Rect{0, 0, sel.floating.width(), sel.floating.height()});
    RepaintView();
    RedrawSelectionFrame();
    sel.lifted = false;
    sel.floating = Bitmap();
    state.modified = true;
}

// A selection with no width or no height is dropped first. Pointer positions are divided by the
// zoom to get document pixels before anything else uses them.
void Editor::ViewMouseDown(MouseButton button, int32_t x, int32_t y) {
    if (!state.pictureLoaded) return;
    if (sel.rect.Left == sel.rect.Right || sel.rect.Top == sel.rect.Bottom) {
        HideSelectionFrame();
        sel.lifted = false;
    }
    x = Trunc(x / scaleX);
    y = Trunc(y / scaleY);
    RecomputeLimits();
    if (button != MouseButton::Left) return;
    sel.moving = false;
    const bool onCorner = sel.hit >= kHitTopLeft && sel.hit <= kHitBottomRight;
    if (onCorner) {
        ShowSelectionStatus();
    } else {
        if (sel.shown) {
            sel.rect = RectFromCorners(sel.anchor.X, sel.anchor.Y, sel.corner.X, sel.corner.Y);
            if (sel.hit == kHitInside) {
                host_.SetScreenPointer(PointerShape::PointingHand);
                sel.moving = true;
                // moveArea keeps the left and top edges on the same remainder modulo the move
                // step, with the far edge within the limits. With s = 4, Left = 6, w = 10 and
                // limitX = 37: ax = 2 and bx = 24 + 2 + 10 = 36.
                const int32_t w = sel.rect.width(), h = sel.rect.height(), s = kMoveStep;
                const int32_t ax = sel.rect.Left % s, ay = sel.rect.Top % s;
                int32_t bx = ((limitX - w) / s) * s + ax + w;
                int32_t by = ((limitY - h) / s) * s + ay + h;
                if (bx > limitX) bx -= s;
                if (by > limitY) by -= s;
                sel.moveArea = Rect{ax, ay, bx, by};
                ShowSelectionStatus();
                TakeUndoSnapshot();
                if (sel.wholeMove == 1) LiftSelection(ClearingKind());
            } else {
                TakeUndoSnapshot();
                if (sel.wholeMove == 1) DropSelection();
                ClearPointerStatus();
                HideSelectionFrame();
            }
        }
        if (!sel.shown) ShowPointerStatus(x, y);
        // With origin 0 and step 1, the snap leaves a coordinate as it is and only lifts negative
        // values to 0.
        auto snap = [](int32_t v) {
            v = RoundEven(static_cast<long double>(v - kGridOrigin) / kGridStep) * kGridStep;
            return (v < 0 ? 0 : v) + kGridOrigin;
        };
        x = snap(x);
        y = snap(y);
    }
    sel.dragActive = true;
    sel.anchor = Point{x, y};
    sel.corner = Point{x, y};
}

// The flag refuses a nested call while one is running. The Release destructor clears it again on
// every return.
void Editor::ViewMouseMove(int32_t x, int32_t y) {
    if (!state.pictureLoaded || sel.moveBusy) return;
    sel.moveBusy = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{sel.moveBusy};

    x = Trunc(x / scaleX);
    y = Trunc(y / scaleY);
    RecomputeLimits();
    if (!sel.dragActive) {
        HitTestSelection(x, y);
        ShowPointerStatus(x, y);
        return;
    }
    if (sel.hit >= kHitTopLeft && sel.hit <= kHitBottomRight) {
        sel.moving = false;
        const Rect& r = sel.rect;
        // The grabbed corner becomes `corner` and the opposite one `anchor`, so the drag moves
        // only the grabbed corner.
        switch (sel.hit) {
            case kHitTopLeft: sel.corner = {r.Left, r.Top}, sel.anchor = {r.Right, r.Bottom}; break;
            case kHitTopRight: sel.corner = {r.Right, r.Top}, sel.anchor = {r.Left, r.Bottom}; break;
            case kHitBottomLeft: sel.corner = {r.Left, r.Bottom}, sel.anchor = {r.Right, r.Top}; break;
            default: sel.corner = {r.Right, r.Bottom}, sel.anchor = {r.Left, r.Top}; break;
        }
        HitTestSelection(x, y);
    }
    if (sel.moving) {
        int32_t dx = x - sel.anchor.X, dy = y - sel.anchor.Y;
        dx = RoundEven(RoundEven(static_cast<long double>(dx) / kMoveStep) * static_cast<long double>(kMoveStep));
        dy = RoundEven(RoundEven(static_cast<long double>(dy) / kMoveStep) * static_cast<long double>(kMoveStep));
        x = sel.anchor.X + dx;
        y = sel.anchor.Y + dy;
        sel.rect = Normalised(sel.rect);
        if (sel.wholeMove != 1) HideSelectionFrame();
        AutoScrollForDrag(sel.anchor, x, y);
        Rect& r = sel.rect;
        // These bounds keep the moved rectangle inside moveArea. With moveArea.Left = 0, r.Left =
        // 5 and anchor.X = 8, x can go no lower than 3, which puts the new Left at 0.
        x = std::max(x, sel.moveArea.Left + sel.anchor.X - r.Left);
        x = std::min(x, sel.moveArea.Right - (r.Right - sel.anchor.X));
        y = std::max(y, sel.moveArea.Top + sel.anchor.Y - r.Top);
        y = std::min(y, sel.moveArea.Bottom - (r.Bottom - sel.anchor.Y));
        r.Left += x - sel.anchor.X;
        r.Right += x - sel.anchor.X;
        r.Top += y - sel.anchor.Y;
        r.Bottom += y - sel.anchor.Y;
        sel.anchor = Point{x, y};
        r = Normalised(r);
        if (sel.wholeMove == 1) {
            state.modified = true;
            RepaintDragStep();
            RedrawSelectionFrame();
        } else {
            ShowSelectionFrame();
        }
        ShowSelectionStatus();
    } else {
        sel.rect = RectFromCorners(sel.anchor.X, sel.anchor.Y, sel.corner.X, sel.corner.Y);
        if (sel.wholeMove != 1) HideSelectionFrame();
        // Resizing or drawing clamps the pointer to [0, limit]. The max with 0 keeps the range
        // valid when a limit is negative.
        x = std::clamp(x, 0, std::max(limitX, 0));
        y = std::clamp(y, 0, std::max(limitY, 0));
        AutoScrollForDrag(sel.corner, x, y);
        sel.corner = Point{x, y};
        const Rect fitted = FitDragRect(Rect{sel.anchor.X, sel.anchor.Y, x, y});
        sel.corner = Point{fitted.Right, fitted.Bottom};
        sel.rect = RectFromCorners(sel.anchor.X, sel.anchor.Y, sel.corner.X, sel.corner.Y);
        if (sel.wholeMove == 1) {
            state.modified = true;
            RepaintDragStep();
            RedrawSelectionFrame();
        } else {
            ShowSelectionFrame();
        }
        ShowRangeStatus(sel.anchor.X, sel.anchor.Y, sel.corner.X, sel.corner.Y);
    }
}

// This leaves the same corner and anchor state as SetSelectionRect, which the next corner drag
// rebuilds from `sel.rect` anyway.
void Editor::ViewMouseUp(MouseButton /*button*/, int32_t /*x*/, int32_t /*y*/) {
    if (!state.pictureLoaded) return;
    if (sel.moving) host_.RestoreScreenPointer();
    sel.moving = false;
    sel.corner = Point{sel.rect.Left, sel.rect.Top};
    sel.anchor = Point{sel.rect.Right, sel.rect.Bottom};
    sel.dragActive = false;
    if (sel.rect.Left == sel.rect.Right || sel.rect.Top == sel.rect.Bottom) {
        HideSelectionFrame();
        sel.lifted = false;
    }
    UpdateCommandState();
}

// When `keepOnResize` is 0, the shown selection is moved to the origin with its size kept, and the
// scroll position is reset.
void Editor::WindowResized() {
    if (!sel.shown || sel.keepOnResize != 0) return;
    ResetScroll();
    HideSelectionFrame();
    sel.corner = Point{0, 0};
    sel.anchor = Point{sel.rect.Right - sel.rect.Left, sel.rect.Bottom - sel.rect.Top};
    sel.rect = RectFromCorners(sel.corner.X, sel.corner.Y, sel.anchor.X, sel.anchor.Y);
    ShowSelectionFrame();
    ShowSelectionStatus();
    sel.dragActive = false;
}

// The aspect becomes free each time the window is shown. A true argument makes WindowResized move
// the selection.
void Editor::WindowShown(bool irfrp) {
    SetAspect(-1, 1.0L, 1.0L);
    sel.keepOnResize = irfrp ? 0 : 1;
}

