#include "canvas/ui/view_image.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "platform/worker_threads.h"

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

ViewImage::ViewImage(const Bitmap& display, const ViewWindow& window, const ColourTransform& colour,
                     int width, int height, QMenu* popup, QWidget* parent)
    : QWidget(parent), display_(display), window_(window), colour_(colour), popup_(popup) {
    setObjectName(QStringLiteral("view_image"));
    setMouseTracking(true);  // hover positions for the status bar and corner pointer
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(width, height);
}

void ViewImage::paintEvent(QPaintEvent* e) {
    QPainter painter(this);
    const QRect exposed = e->rect();
    const Rect asked{exposed.left(), exposed.top(), exposed.right() + 1, exposed.bottom() + 1};
    // What the display does not hold yet (it follows the scroll position at once, so this is
    // only ever a passing gap) shows the window's background.
    const std::vector<ViewWindow::Piece> pieces =
        display_.empty() ? std::vector<ViewWindow::Piece>{} : window_.Pieces(asked);
    int64_t covered = 0;
    for (const ViewWindow::Piece& p : pieces) covered += int64_t{p.view.width()} * p.view.height();
    if (covered < int64_t{asked.width()} * asked.height()) painter.fillRect(exposed, palette().window());
    // 24-bit rows are blue, green, red: Qt's BGR888, read in place, piece by piece.
    for (const ViewWindow::Piece& p : pieces) {
        const QImage image(display_.scanLine(p.displayY) + 3 * static_cast<size_t>(p.displayX),
                           p.view.width(), p.view.height(),
                           static_cast<qsizetype>(display_.stride()), QImage::Format_BGR888);
        if (colour_.Identity()) {
            painter.drawImage(QPoint(p.view.Left, p.view.Top), image);
            continue;
        }
        // Only what is drawn is converted, into a piece of the same size; a big piece on both
        // cores.
        QImage shown(image.width(), image.height(), QImage::Format_BGR888);
        uchar* to = shown.bits();  // detached here, once, not from the bands
        const uchar* from = image.constBits();
        const qsizetype toStride = shown.bytesPerLine(), fromStride = image.bytesPerLine();
        const int rowsPerBand = std::max(1, 65536 / std::max(1, image.width()));
        ForEachBand(image.height(), rowsPerBand, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                colour_.ConvertBgr(from + y * fromStride, to + y * toStride,
                                   static_cast<size_t>(image.width()));
        });
        painter.drawImage(QPoint(p.view.Left, p.view.Top), shown);
    }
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
