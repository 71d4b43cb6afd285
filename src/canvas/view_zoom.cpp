// The display scale and the part of the view the display holds.
#include <algorithm>
#include <cmath>

#include "canvas/editor.h"
#include "canvas/editor_geometry.h"
#include "canvas/zoom_steps.h"

Rect Editor::VisibleRect() {
    const Point scroll = host_.ScrollPosition();
    const Point client = host_.ClientSize();
    return Rect{std::clamp(scroll.X, 0, viewWidth), std::clamp(scroll.Y, 0, viewHeight),
                std::clamp(scroll.X + std::max(client.X, 0), 0, viewWidth),
                std::clamp(scroll.Y + std::max(client.Y, 0), 0, viewHeight)};
}

void Editor::ResetWindow() {
    const ViewWindow fresh = WindowFor(viewWidth, viewHeight, VisibleRect());
    if (fresh.wrapWidth != window.wrapWidth || fresh.wrapHeight != window.wrapHeight ||
        display.empty()) {
        // Only a display of another size is allocated; the old one goes first, so the two are
        // never held at once.
        display = Bitmap();
        backdrop_ = Bitmap();
        display = Bitmap(DisplayBitmapWidth(fresh.wrapWidth, fresh.wrapHeight), fresh.wrapHeight,
                         pf24bit);
        backdrop_ = BackdropBitmap(fresh.wrapWidth, fresh.wrapHeight);
    }
    window = fresh;
    backdropCurrent_ = false;
}

void Editor::ViewScrolled() {
    if (!state.pictureLoaded || zooming_) return;
    const Rect visible = VisibleRect();
    const ViewWindow wanted = WindowFor(viewWidth, viewHeight, visible);
    if (wanted.wrapWidth != window.wrapWidth || wanted.wrapHeight != window.wrapHeight) {
        // The client area changed size: a display of the new size, drawn whole.
        ResetWindow();
        ComposeArea(window.area);
        host_.ViewChanged(window.area);
        return;
    }
    for (const Rect& exposed : FollowVisible(window, viewWidth, viewHeight, visible)) {
        ComposeArea(exposed);
        host_.ViewChanged(exposed);
    }
}

void Editor::ZoomTo(long double scale, Point pointer) {
    if (!state.pictureLoaded || sel.dragActive || scale <= 0) return;
    // A view larger than a widget can be would not be the view the window shows: that scale is
    // refused, and the status keeps showing the one in force.
    if (!ViewFits(imageWidth, imageHeight, scale)) {
        ShowScaleStatus();
        return;
    }
    const Point scroll = host_.ScrollPosition();
    // The image point at the centre of the view pixel under the pointer.
    const long double ix = (scroll.X + pointer.X + 0.5L) / scaleX;
    const long double iy = (scroll.Y + pointer.Y + 0.5L) / scaleY;
    zooming_ = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{zooming_};
    scaleX = scaleY = scale;
    viewWidth = static_cast<int32_t>(ViewExtent(imageWidth, scaleX));
    viewHeight = static_cast<int32_t>(ViewExtent(imageHeight, scaleY));
    host_.ResizeView(viewWidth, viewHeight);
    const Point now = host_.ClientSize();
    const Point next{
        std::clamp(static_cast<int32_t>(std::floor(ix * scaleX)) - pointer.X, 0,
                   std::max(0, viewWidth - now.X)),
        std::clamp(static_cast<int32_t>(std::floor(iy * scaleY)) - pointer.Y, 0,
                   std::max(0, viewHeight - now.Y))};
    host_.SetScrollPosition(next);
    ResetWindow();
    zooming_ = false;
    RepaintView();
    if (sel.shown) RedrawSelectionFrame();
    ShowScaleStatus();
}

void Editor::ZoomIn(Point pointer) { ZoomTo(ZoomInStep(scaleX), pointer); }

void Editor::ZoomOut(Point pointer) { ZoomTo(ZoomOutStep(scaleX), pointer); }

void Editor::ZoomActual() { ZoomTo(1.0L, ClientCentre()); }

void Editor::ZoomFit() {
    // Scroll bars that go away leave a larger client area: fit again while that gains.
    for (int pass = 0; pass < 3; ++pass) {
        const Point client = host_.ClientSize();
        const long double scale = FitScale(imageWidth, imageHeight, client.X, client.Y, scaleX);
        if (pass > 0 && scale <= scaleX) break;
        ZoomTo(scale, Point{0, 0});
    }
}

Point Editor::ClientCentre() {
    const Point client = host_.ClientSize();
    return Point{client.X / 2, client.Y / 2};
}

void Editor::ShowScaleStatus() {
    host_.SetScaleText(state.pictureLoaded ? ZoomPercentText(scaleX) : std::string());
}
