#pragma once

#include <QWidget>
#include <functional>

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

    // The display may be wider than the view; only width x height of it is shown.
    ViewImage(const Bitmap& display, int width, int height, QMenu* popup, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    const Bitmap& display_;
    QMenu* popup_;
    bool dragHeld_ = false;  // a left press has not been followed by any release yet
};
