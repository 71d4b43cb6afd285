#pragma once

#include <QDialog>
#include <QLabel>
#include <QSpinBox>

#include "settings/color_names.h"
#include "dialogs/option_values.h"

class QCheckBox;
class QColorDialog;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTabWidget;

// Shows the options dialog over `parent` and returns true when it was closed with OK, after
// its values went into `settings` (and the option section into the store). The caller then
// applies flag_use_hins1 to its tool-tips and sets its keep-on-resize flag to !flag_irfrp.
// A store that cannot be written is reported by the dialog, which stays open.
bool RunOptionsDialog(QWidget* parent);

// A number box with bounds. Typed text may stray outside them; leaving the box brings the
// number inside, and text that is not a number becomes the lower bound.
class BoundedSpinBox : public QSpinBox {
    Q_OBJECT
  public:
    explicit BoundedSpinBox(QWidget* parent = nullptr);
    void SetBounds(SpinBounds bounds);
    // The value as the text stands now.
    int32_t ReadValue() const;

    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

  private:
    SpinBounds bounds_{0, 99};
};

// A label that reports clicks.
class ClickLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// The radio group carrying the window stacking mode; item index -1 is "none".
class RadioGroup : public QWidget {
  public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
    void SetItemIndex(int32_t index);  // brought into -1 .. items - 1
    int32_t ItemIndex() const;
    QRadioButton* Item(int i) const { return buttons_.at(i); }
    QGroupBox* Box() const { return box_; }

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    QGroupBox* box_;
    QList<QRadioButton*> buttons_;
};

// The options dialog "設定".
class Toptf_f1 : public QDialog {
    Q_OBJECT
  public:
    // Abort, the modal result of bt_cancel.
    static constexpr int kAbort = 3;

    explicit Toptf_f1(QWidget* parent = nullptr);

    // The controls' values, read as OK takes them.
    OptionPageValues PageValues() const;
    TColor ColorFieldValue() const { return rcolor_; }

    void FormCreate();
    void bt_okClick();
    void lb_val_rcolorClick();

    QPushButton* bt_ok;
    QPushButton* bt_cancel;
    QTabWidget* pc1;
    QWidget *pc1_p1, *pc1_p2, *pc1_p3, *pc1_p4, *pc1_p5;
    QLabel* Label1;
    ClickLabel* lb_val_rcolor;
    QGroupBox* GroupBox1;
    QLabel *Label2, *Label3;
    BoundedSpinBox *se_val_nsizex, *se_val_nsizey;
    QCheckBox* ckb_flag_irfrp;
    QGroupBox* GroupBox2;
    QLabel *Label4, *Label5;
    BoundedSpinBox* se_jpeg_CQuality;
    QCheckBox *ckb_jpeg_Grayscale, *ckb_jpeg_PEncoding;
    QCheckBox *ckb_flag_use_hint1, *ckb_flag_use_hins1, *ckb_val_usespi;
    QLabel *Label6, *Label7;
    BoundedSpinBox* se_opt_val_titlewait;
    RadioGroup* rdg_val_suf_app1;
    QColorDialog* cd1;

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void PaintColorField(TColor color);

    TColor rcolor_ = clWhite;
};
