#pragma once

#include <QAbstractScrollArea>
#include <QSinglePointEvent>
#include <functional>

#include "canvas/device_grid.h"
#include "canvas/view_window.h"
#include "formats/colour_transform.h"
#include "platform/bitmap.h"

class QMenu;

// The scroll box with the view image: draws the display bitmap it is given and forwards the
// pointer to the selection logic. The view, the scroll position and the client area are counted
// in device pixels, so that a view pixel is one screen pixel at any device pixel ratio. While a
// button is held the pointer is captured, so positions outside the view arrive too.
class ViewImage : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Button { Left, Right, Middle };
    // Positions in view pixels.
    std::function<void(Button, int, int)> onMouseDown;
    std::function<void(int, int)> onMouseMove;
    std::function<void(Button, int, int)> onMouseUp;

    // The display holds the part of the view in `window`, wrapped around (see ViewWindow), in
    // the document's colours, which `colour` turns into the screen's as they are drawn.
    ViewImage(const Bitmap& display, const ViewWindow& window, const ColourTransform& colour,
              QMenu* popup, QWidget* parent = nullptr);

    void SetViewSize(int width, int height);
    Point ScrollPosition() const;
    void SetScrollPosition(Point p);
    Point ClientSize() const;
    // The display changed inside the view rectangle.
    void ViewChanged(const Rect& area);
    // The client area's device pixel under the pointer of an event on it.
    Point ClientPixelAt(const QSinglePointEvent& e) const { return PixelAt(e, Point{}); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    DeviceGrid Grid() const;
    // The pointer's device pixel from the client area's first, plus `scroll`.
    Point PixelAt(const QSinglePointEvent& e, Point scroll) const;
    void UpdateScrollRanges();

    const Bitmap& display_;
    const ViewWindow& window_;
    const ColourTransform& colour_;
    QMenu* popup_;
    int viewWidth_ = 0, viewHeight_ = 0;
    bool layingOut_ = false;
    bool dragHeld_ = false;  // a left press has not been followed by any release yet
};
