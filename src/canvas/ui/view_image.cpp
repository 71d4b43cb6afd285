#include "canvas/ui/view_image.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "canvas/scroll_bars.h"
#include "platform/worker_threads.h"

namespace {

ViewImage::Button ButtonOf(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton: return ViewImage::Button::Left;
        case Qt::RightButton: return ViewImage::Button::Right;
        default: return ViewImage::Button::Middle;
    }
}

// A wheel notch or an arrow click scrolls this many logical pixels, as a scroll area does.
constexpr int kLogicalScrollStep = 20;

}  // namespace

ViewImage::ViewImage(const Bitmap& display, const ViewWindow& window, const ColourTransform& colour,
                     QMenu* popup, QWidget* parent)
    : QAbstractScrollArea(parent), display_(display), window_(window), colour_(colour), popup_(popup) {
    viewport()->setObjectName(QStringLiteral("view_image"));
    viewport()->setMouseTracking(true);  // hover positions for the status bar and corner pointer
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
}

DeviceGrid ViewImage::Grid() const {
    const QPoint place = viewport()->mapTo(viewport()->window(), QPoint(0, 0));
    return DeviceGrid{viewport()->devicePixelRatioF(), Point{place.x(), place.y()}};
}

void ViewImage::SetViewSize(int width, int height) {
    viewWidth_ = width;
    viewHeight_ = height;
    UpdateScrollRanges();
    viewport()->update();
}

Point ViewImage::ScrollPosition() const {
    return Point{horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void ViewImage::SetScrollPosition(Point p) {
    horizontalScrollBar()->setValue(p.X);
    verticalScrollBar()->setValue(p.Y);
}

Point ViewImage::ClientSize() const { return Grid().DeviceSize(viewport()->width(), viewport()->height()); }

void ViewImage::UpdateScrollRanges() {
    if (layingOut_) return;
    layingOut_ = true;
    // The bars are placed here rather than when the scroll box gets round to it, so that the
    // client size is right as soon as the view has its size.
    const DeviceGrid grid = Grid();
    const QSize full = maximumViewportSize();
    const ScrollBars bars = ScrollBarsFor(
        Point{viewWidth_, viewHeight_}, grid.DeviceSize(full.width(), full.height()),
        grid.DeviceSize(full.width() - verticalScrollBar()->sizeHint().width(),
                        full.height() - horizontalScrollBar()->sizeHint().height()));
    setHorizontalScrollBarPolicy(bars.horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(bars.vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const Point client = ClientSize();
    const int step = static_cast<int>(std::lround(kLogicalScrollStep * viewport()->devicePixelRatioF()));
    QScrollBar* scrollBars[2] = {horizontalScrollBar(), verticalScrollBar()};
    const int view[2] = {viewWidth_, viewHeight_}, page[2] = {client.X, client.Y};
    for (int i = 0; i < 2; ++i) {
        scrollBars[i]->setSingleStep(step);
        scrollBars[i]->setPageStep(std::max(1, page[i]));
        scrollBars[i]->setRange(0, std::max(0, view[i] - page[i]));
    }
    layingOut_ = false;
}

void ViewImage::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    UpdateScrollRanges();
}

void ViewImage::moveEvent(QMoveEvent* e) {
    // At a fractional ratio the client area's device pixels depend on where it lies.
    QAbstractScrollArea::moveEvent(e);
    UpdateScrollRanges();
    viewport()->update();
}

void ViewImage::scrollContentsBy(int dx, int dy) {
    // At a whole ratio the pixels on the screen can be moved as they are; otherwise a device
    // pixel step is no logical step, and the client area is drawn anew.
    const double r = viewport()->devicePixelRatioF();
    const int whole = static_cast<int>(r);
    if (whole == r && dx % whole == 0 && dy % whole == 0)
        viewport()->scroll(dx / whole, dy / whole);
    else
        viewport()->update();
}

void ViewImage::ViewChanged(const Rect& area) {
    const Rect r = Grid().LogicalCover(area, ScrollPosition());
    viewport()->update(QRect(r.Left, r.Top, r.width(), r.height()));
}

void ViewImage::paintEvent(QPaintEvent* e) {
    QPainter painter(viewport());
    const QTransform toDevice = painter.deviceTransform();
    const double ratio = toDevice.m11();
    // Drawn in device pixels, where the client area's edges fall on the screen.
    painter.setWorldTransform(toDevice.inverted());
    const DeviceGrid grid{ratio, Point{static_cast<int32_t>(std::lround(toDevice.dx() / ratio)),
                                       static_cast<int32_t>(std::lround(toDevice.dy() / ratio))}};
    const Point origin = grid.Origin();
    const Point scroll = ScrollPosition();
    const QRect exposed = e->rect();
    const Rect client = grid.DeviceArea(Rect{exposed.left(), exposed.top(), exposed.right() + 1, exposed.bottom() + 1});
    const Rect asked{client.Left + scroll.X, client.Top + scroll.Y, client.Right + scroll.X, client.Bottom + scroll.Y};
    // What the display does not hold yet (it follows the scroll position at once, so this is
    // only ever a passing gap) and what lies beside the view show the window's background.
    const std::vector<ViewWindow::Piece> pieces =
        display_.empty() ? std::vector<ViewWindow::Piece>{} : window_.Pieces(asked);
    int64_t covered = 0;
    for (const ViewWindow::Piece& p : pieces) covered += int64_t{p.view.width()} * p.view.height();
    if (covered < int64_t{asked.width()} * asked.height())
        painter.fillRect(QRect(origin.X + client.Left, origin.Y + client.Top, client.width(), client.height()),
                         palette().window());
    // 24-bit rows are blue, green, red: Qt's BGR888, read in place, piece by piece.
    for (const ViewWindow::Piece& p : pieces) {
        const QImage image(display_.scanLine(p.displayY) + 3 * static_cast<size_t>(p.displayX),
                           p.view.width(), p.view.height(),
                           static_cast<qsizetype>(display_.stride()), QImage::Format_BGR888);
        const QPoint at(origin.X + p.view.Left - scroll.X, origin.Y + p.view.Top - scroll.Y);
        if (colour_.Identity()) {
            painter.drawImage(at, image);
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
        painter.drawImage(at, shown);
    }
}

Point ViewImage::PixelAt(const QSinglePointEvent& e, Point scroll) const {
    const DeviceGrid grid = Grid();
    const QPointF local = e.position();
    const QPointF inWindow = e.scenePosition() - QPointF(grid.place.X, grid.place.Y);
    const QPointF onScreen = e.globalPosition() - QPointF(viewport()->mapToGlobal(QPoint(0, 0)));
    return grid.PointerPixel(DeviceGrid::PointerCoordinate(local.x(), inWindow.x(), onScreen.x()),
                             DeviceGrid::PointerCoordinate(local.y(), inWindow.y(), onScreen.y()), scroll);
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
    const Point at = PixelAt(*e, ScrollPosition());
    if (onMouseDown) onMouseDown(ButtonOf(e->button()), at.X, at.Y);
}

void ViewImage::mouseMoveEvent(QMouseEvent* e) {
    const Point at = PixelAt(*e, ScrollPosition());
    if (onMouseMove) onMouseMove(at.X, at.Y);
}

void ViewImage::mouseReleaseEvent(QMouseEvent* e) {
    dragHeld_ = false;  // the release of any button ends the drag
    const Point at = PixelAt(*e, ScrollPosition());
    if (onMouseUp) onMouseUp(ButtonOf(e->button()), at.X, at.Y);
}
