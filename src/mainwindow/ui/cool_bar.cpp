#include "mainwindow/ui/cool_bar.h"

#include <QToolBar>
#include <algorithm>

CoolBar::CoolBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CoolBar::AddBand(QToolBar* band, int minHeight, bool newRow) {
    band->setParent(this);
    bands_.push_back(Band{band, minHeight, newRow, false, QPoint()});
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

void CoolBar::Relayout() {
    int x = 0, rowTop = 0, rowHeight = 0;
    for (size_t i = 0; i < bands_.size(); ++i) {
        Band& b = bands_[i];
        const QSize hint = b.bar->sizeHint();
        const int h = std::max(hint.height(), b.minHeight);
        if (b.newRow && i > 0) {
            rowTop += rowHeight;
            x = 0;
            rowHeight = 0;
        }
        const QPoint at = b.placed ? b.place : QPoint(x, rowTop);
        b.bar->setGeometry(QRect(at, QSize(hint.width(), h)));
        x += hint.width();
        rowHeight = std::max(rowHeight, h);
    }
    updateGeometry();
}

QSize CoolBar::sizeHint() const {
    int right = 0, bottom = 0;
    for (const auto& b : bands_) {
        right = std::max(right, b.bar->geometry().right() + 1);
        bottom = std::max(bottom, b.bar->geometry().bottom() + 1);
    }
    return QSize(right, bottom);
}
