/*
 * Lays out tool-bar bands in rows inside the bar and lets the user drag them by a grip at each
 * band's left edge. Each band gets a grip child and a left margin to hold it. Relayout walks the
 * bands in order, putting each at its stored place or next along the current row. A flagged band
 * starts a new row below the tallest band so far. A grip press starts a drag, moves make the band
 * follow the pointer, and release hands every band's rectangle to the free DropBand. After that,
 * every band keeps an explicit place.
 */
#include "mainwindow/ui/cool_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolBar>
#include <algorithm>

#include "mainwindow/band_rows.h"

namespace {

// The handle at a band's left edge by which the user moves it.
class BandGrip : public QWidget {
  public:
    BandGrip(CoolBar* bar, QToolBar* band) : QWidget(band), bar_(bar), band_(band) {
        setObjectName(band->objectName() + QStringLiteral("_grip"));
        setCursor(Qt::SizeAllCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 2, -1, -2);
        option.state |= QStyle::State_Horizontal;
        style()->drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &option, &painter, this);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        grabbed_ = e->position().toPoint();
        dragging_ = true;
        // Raised so the dragged band draws over the bands it passes.
        band_->raise();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (dragging_) bar_->DragBand(band_, Where(e));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!dragging_) return;
        dragging_ = false;
        bar_->DropBand(band_, Where(e));
    }

  private:
    // The band's new top-left: where the pointer is, less where on the grip it took hold.
    QPoint Where(QMouseEvent* e) const { return mapTo(bar_, e->position().toPoint()) - grabbed_; }
    CoolBar* bar_;
    QToolBar* band_;
    QPoint grabbed_;
    bool dragging_ = false;
};

// Right and bottom become one past the last pixel: a QRect at (0,0) sized 10×20 has right() 9 and
// bottom() 19, so Rect gets 10 and 20.
Rect RectOf(const QRect& r) { return Rect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }

}  // namespace

CoolBar::CoolBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CoolBar::AddBand(QToolBar* band, int minHeight, bool newRow) {
    band->setParent(this);
    // Room for the grip before the first button.
    band->setContentsMargins(kGripWidth, 0, 0, 0);
    bands_.push_back(Band{band, new BandGrip(this, band), minHeight, newRow, false, QPoint()});
    Relayout();
}

void CoolBar::PlaceBand(QToolBar* band, int left, int top) {
    for (auto& b : bands_) {
        if (b.bar != band) continue;
        b.placed = true;
        b.place = QPoint(left, top);
    }
    Relayout();
}

void CoolBar::DragBand(QToolBar* band, QPoint at) {
    // Clamped at zero, so a band cannot be dragged past the left or top edge.
    band->move(std::max(at.x(), 0), std::max(at.y(), 0));
}

void CoolBar::DropBand(QToolBar* band, QPoint at) {
    // Where the bands stood before the drag: the dragged one has been following the pointer.
    Relayout();
    std::vector<Rect> rects;
    size_t moved = bands_.size();
    for (size_t i = 0; i < bands_.size(); ++i) {
        rects.push_back(RectOf(bands_[i].bar->geometry()));
        if (bands_[i].bar == band) moved = i;
    }
    // A band that is not in this bar is ignored.
    if (moved == bands_.size()) return;
    // The free function from band_rows, not this method. Its result is read back by the same index
    // as each band.
    rects = ::DropBand(std::move(rects), moved, Point{at.x(), at.y()});
    // From now on every band stands where the user left it.
    for (size_t i = 0; i < bands_.size(); ++i) {
        bands_[i].placed = true;
        bands_[i].place = QPoint(rects[i].Left, rects[i].Top);
    }
    Relayout();
}

void CoolBar::Relayout() {
    int x = 0, rowTop = 0, rowHeight = 0;
    for (size_t i = 0; i < bands_.size(); ++i) {
        Band& b = bands_[i];
        const QSize hint = b.bar->sizeHint();
        const int h = std::max(hint.height(), b.minHeight);
        // The first band never starts a new row, even when flagged.
        if (b.newRow && i > 0) {
            rowTop += rowHeight;
            x = 0;
            rowHeight = 0;
        }
        // A placed band still advances x and the row height as if it stood in the row, so the
        // bands after it keep their row positions.
        const QPoint at = b.placed ? b.place : QPoint(x, rowTop);
        b.bar->setGeometry(QRect(at, QSize(hint.width(), h)));
        b.grip->setGeometry(0, 0, kGripWidth, h);
        x += hint.width();
        // Row height is the tallest band so far, hint or minHeight, so the next row starts below
        // it.
        rowHeight = std::max(rowHeight, h);
    }
    updateGeometry();
}

// Taken from the bands' current geometry, so it is current only after Relayout; the updateGeometry
// call there makes the parent ask again.
QSize CoolBar::sizeHint() const {
    int right = 0, bottom = 0;
    for (const auto& b : bands_) {
        right = std::max(right, b.bar->geometry().right() + 1);
        bottom = std::max(bottom, b.bar->geometry().bottom() + 1);
    }
    return QSize(right, bottom);
}
