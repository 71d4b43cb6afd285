#pragma once

#include <QWidget>
#include <vector>

class QToolBar;

// The tool bar area at the top: bands in rows. A band sits where the rows put it unless it
// has been placed explicitly (a stored position, or where the user dragged it by its grip).
class CoolBar : public QWidget {
    Q_OBJECT
public:
    explicit CoolBar(QWidget* parent = nullptr);

    // minHeight: the band's least height; newRow: the band starts a new row.
    void AddBand(QToolBar* band, int minHeight, bool newRow);
    void PlaceBand(QToolBar* band, int left, int top);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // A drag by a band's grip: the band follows the pointer and lands on a row when let go.
    // Positions are the band's wanted top-left in the bar's pixels.
    void DragBand(QToolBar* band, QPoint at);
    void DropBand(QToolBar* band, QPoint at);

    static constexpr int kGripWidth = 8;

  private:
    struct Band {
        QToolBar* bar;
        QWidget* grip;  // the handle at its left edge, a child of the bar
        int minHeight;
        bool newRow;
        bool placed = false;
        QPoint place;
    };
    std::vector<Band> bands_;
    void Relayout();
};
