#pragma once

#include <QWidget>
#include <functional>

#include "canvas/view_window.h"
#include "formats/colour_transform.h"
#include "platform/bitmap.h"

class QMenu;

// The view image in the scroll box: draws the display bitmap it is given and forwards the
// pointer to the selection logic. While a button is held the pointer is captured, so positions
// outside the view arrive too.
class ViewImage : public QWidget {
    Q_OBJECT
public:
    enum class Button { Left, Right, Middle };
    std::function<void(Button, int, int)> onMouseDown;
    std::function<void(int, int)> onMouseMove;
    std::function<void(Button, int, int)> onMouseUp;

    // The display holds the part of the view in `window`, wrapped around (see ViewWindow), in
    // the document's colours, which `colour` turns into the screen's as they are drawn.
    ViewImage(const Bitmap& display, const ViewWindow& window, const ColourTransform& colour,
              int width, int height, QMenu* popup, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    const Bitmap& display_;
    const ViewWindow& window_;
    const ColourTransform& colour_;
    QMenu* popup_;
    bool dragHeld_ = false;  // a left press has not been followed by any release yet
};
