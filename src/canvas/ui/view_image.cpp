#include "canvas/ui/view_image.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

ViewImage::Button ButtonOf(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton: return ViewImage::Button::Left;
        case Qt::RightButton: return ViewImage::Button::Right;
        default: return ViewImage::Button::Middle;
    }
}

// A pointer position becomes a pixel by dropping its fraction, never by rounding.
int Trunc(qreal v) { return static_cast<int>(v); }

}  // namespace

ViewImage::ViewImage(const Bitmap& display, int width, int height, QMenu* popup, QWidget* parent)
    : QWidget(parent), display_(display), popup_(popup) {
    setObjectName(QStringLiteral("view_image"));
    setMouseTracking(true);  // hover positions for the status bar and corner pointer
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(width, height);
}

void ViewImage::paintEvent(QPaintEvent* e) {
    if (display_.empty()) return;
    // 24-bit rows are blue, green, red: Qt's BGR888, read in place. Only the exposed part is
    // wrapped, so that whatever conversion drawing needs stays the size of that part.
    const QRect shown = e->rect().intersected(
        QRect(0, 0, std::min(width(), display_.width()), std::min(height(), display_.height())));
    if (shown.isEmpty()) return;
    const QImage image(display_.scanLine(shown.top()) + 3 * static_cast<size_t>(shown.left()),
                       shown.width(), shown.height(), static_cast<qsizetype>(display_.stride()),
                       QImage::Format_BGR888);
    QPainter painter(this);
    painter.drawImage(shown.topLeft(), image);
}

void ViewImage::contextMenuEvent(QContextMenuEvent* e) {
    // During a left drag the menu would take the pointer and with it the release that ends the
    // drag; the right button's own release ends the drag instead.
    if (dragHeld_) {
        e->accept();
        return;
    }
    if (popup_) popup_->exec(e->globalPos());
}

void ViewImage::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) dragHeld_ = true;
    if (onMouseDown)
        onMouseDown(ButtonOf(e->button()), Trunc(e->position().x()), Trunc(e->position().y()));
}

void ViewImage::mouseMoveEvent(QMouseEvent* e) {
    if (onMouseMove) onMouseMove(Trunc(e->position().x()), Trunc(e->position().y()));
}

void ViewImage::mouseReleaseEvent(QMouseEvent* e) {
    dragHeld_ = false;  // the release of any button ends the drag
    if (onMouseUp)
        onMouseUp(ButtonOf(e->button()), Trunc(e->position().x()), Trunc(e->position().y()));
}
