/*
 * Builds the tabbed options dialog and moves values between its controls and the global settings
 * through OptionPageValues. FormCreate sets the number boxes' bounds, then fills every control
 * from FillOptionPages. OK collects the controls with PageValues and passes them to
 * TakeOptionValues before closing. BoundedSpinBox parses its text with SpinValueFromText, and
 * RadioGroup lets no item be chosen. The colour field keeps its value in rcolor_ through
 * PaintColorField.
 */
#include "dialogs/ui/options_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>

#include "settings/settings.h"
#include "settings/startup_values.h"
#include "support/ui/event_boundary.h"
#include "support/ui/fonts.h"

namespace {

QFont DialogFont() { return ProportionalGothicFont(12); }

// TColor keeps red in the low byte, green in the next and blue in the third. FromQColor packs the
// same layout back, so a round trip keeps the colour and drops alpha.
QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

TColor FromQColor(const QColor& c) { return c.red() | c.green() << 8 | c.blue() << 16; }

// This overload sizes the widget to its content, as for labels and check boxes; the other sets a
// fixed geometry.
template <class W>
W* Place(W* w, const char* name, int left, int top) {
    w->setObjectName(QString::fromUtf8(name));
    w->adjustSize();
    w->move(left, top);
    return w;
}

template <class W>
W* Place(W* w, const char* name, int left, int top, int width, int height) {
    w->setObjectName(QString::fromUtf8(name));
    w->setGeometry(left, top, width, height);
    return w;
}

// The page is made without a parent; addTab gives it to the tab widget.
QWidget* Page(QTabWidget* tabs, const char* name, const char* caption) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromUtf8(name));
    tabs->addTab(page, QString::fromUtf8(caption));
    return page;
}

}  // namespace

BoundedSpinBox::BoundedSpinBox(QWidget* parent) : QSpinBox(parent) {
    setSingleStep(1);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

// bounds_ drives the parsing in validate, fixup and ReadValue, and setRange keeps QSpinBox's own
// range the same.
void BoundedSpinBox::SetBounds(SpinBounds bounds) {
    bounds_ = bounds;
    setRange(bounds.min, bounds.max);
}

// Parses the line edit's text rather than value(), so a number still being typed counts as it
// stands.
int32_t BoundedSpinBox::ReadValue() const {
    return SpinValueFromText(lineEdit()->text().toStdString(), bounds_);
}

QValidator::State BoundedSpinBox::validate(QString& text, int& /*pos*/) const {
    // Digits with an optional sign may be typed freely; the bounds apply when the box is left.
    static const QRegularExpression number(QStringLiteral("^ *[-+]?[0-9]* *$"));
    // Text other than spaces, one sign and digits is refused as it is typed.
    if (!number.match(text).hasMatch()) return QValidator::Invalid;
    const std::string s = text.toStdString();
    const int32_t v = SpinValueFromText(s, bounds_);
    // Only text that already reads as its clamped value is Acceptable. With bounds 1..100, '007'
    // and '200' stay Intermediate, and fixup turns them into 7 and 100.
    const bool exact = text.trimmed() == QString::number(v);
    return exact ? QValidator::Acceptable : QValidator::Intermediate;
}

void BoundedSpinBox::fixup(QString& text) const {
    text = QString::number(SpinValueFromText(text.toStdString(), bounds_));
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    // Emits only when the button is released over the label, so a press dragged off it does not
    // count.
    if (rect().contains(e->position().toPoint())) emit clicked();
}

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QWidget(parent) {
    box_ = new QGroupBox(caption, this);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], box_);
        b->setAutoExclusive(false);  // so that none can be chosen
        b->move(8, 16 + 17 * i);
        b->adjustSize();
        // Checking a button selects its index, which unchecks the others. Unchecking one changes
        // nothing else.
        connect(b, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) SetItemIndex(i);
        });
        buttons_.append(b);
    }
}

void RadioGroup::SetItemIndex(int32_t index) {
    // Out-of-range indices clamp: with three items, 5 becomes 2 and -7 becomes -1, which unchecks
    // all.
    index = SpinBounds{-1, static_cast<int32_t>(buttons_.size()) - 1}.Clamp(index);
    for (int i = 0; i < buttons_.size(); ++i) {
        // Blocked so that setChecked fires no toggled signal that would call back into
        // SetItemIndex.
        const QSignalBlocker block(buttons_[i]);
        buttons_[i]->setChecked(i == index);
    }
}

// The group box fills the whole widget, so a geometry set on the RadioGroup sizes the visible
// frame.
void RadioGroup::resizeEvent(QResizeEvent* /*e*/) { box_->setGeometry(rect()); }

int32_t RadioGroup::ItemIndex() const {
    for (int i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked()) return i;
    // No checked button gives -1.
    return -1;
}

// CustomizeWindowHint with only WindowTitleHint gives a title bar without the usual window
// buttons.
Toptf_f1::Toptf_f1(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("optf"));
    setWindowTitle(QStringLiteral("設定"));
    setFont(DialogFont());
    setFixedSize(443, 265);

    bt_ok = Place(new QPushButton(QStringLiteral("OK"), this), "bt_ok", 360, 32, 75, 26);
    bt_ok->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    bt_ok->setDefault(true);
    connect(bt_ok, &QPushButton::clicked, this, &Toptf_f1::bt_okClick);
    bt_cancel =
        Place(new QPushButton(QStringLiteral("中止(&A)"), this), "bt_cancel", 360, 72, 75, 27);
    bt_cancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // kAbort is not QDialog::Accepted, so RunOptionsDialog reports false for it.
    connect(bt_cancel, &QPushButton::clicked, this, [this] { done(kAbort); });

    pc1 = Place(new QTabWidget(this), "pc1", 8, 8, 337, 241);
    pc1_p1 = Page(pc1, "pc1_p1", "表示");
    pc1_p2 = Page(pc1, "pc1_p2", "作成");
    pc1_p3 = Page(pc1, "pc1_p3", "操作");
    pc1_p4 = Page(pc1, "pc1_p4", "JPEG");
    pc1_p5 = Page(pc1, "pc1_p5", "システム");

    Label1 = Place(new QLabel(QStringLiteral("カットした時の、背景色"), pc1_p1), "Label1", 8, 8);
    // Filled with the colour that PaintColorField stores in rcolor_; a click opens cd1.
    lb_val_rcolor = Place(new ClickLabel(pc1_p1), "lb_val_rcolor", 152, 8, 33, 12);
    lb_val_rcolor->setAutoFillBackground(true);
    lb_val_rcolor->setFrameStyle(QFrame::Box | QFrame::Plain);  // a white field shows too
    lb_val_rcolor->setCursor(Qt::PointingHandCursor);
    connect(lb_val_rcolor, &ClickLabel::clicked, this, &Toptf_f1::lb_val_rcolorClick);

    GroupBox1 = Place(new QGroupBox(QStringLiteral("新規作成時の画像サイズ"), pc1_p2), "GroupBox1",
                      8, 8, 153, 89);
    Label2 = Place(new QLabel(QStringLiteral("縦"), GroupBox1), "Label2", 24, 24);
    se_val_nsizex = Place(new BoundedSpinBox(GroupBox1), "se_val_nsizex", 56, 20, 81, 21);
    Label3 = Place(new QLabel(QStringLiteral("横"), GroupBox1), "Label3", 24, 56);
    se_val_nsizey = Place(new BoundedSpinBox(GroupBox1), "se_val_nsizey", 56, 52, 81, 21);

    ckb_flag_irfrp =
        Place(new QCheckBox(QStringLiteral("リサイズ時に選択範囲を初期化する"), pc1_p3),
              "ckb_flag_irfrp", 8, 8);

    GroupBox2 =
        Place(new QGroupBox(QStringLiteral("保存時の設定"), pc1_p4), "GroupBox2", 8, 8, 209, 89);
    Label4 = Place(new QLabel(QStringLiteral("品質"), GroupBox2), "Label4", 32, 20);
    se_jpeg_CQuality = Place(new BoundedSpinBox(GroupBox2), "se_jpeg_CQuality", 104, 16, 73, 21);
    Label5 = Place(new QLabel(QStringLiteral("％"), GroupBox2), "Label5", 184, 20);
    ckb_jpeg_Grayscale = Place(new QCheckBox(QStringLiteral("グレースケール"), GroupBox2),
                               "ckb_jpeg_Grayscale", 8, 48);
    ckb_jpeg_PEncoding = Place(new QCheckBox(QStringLiteral("Progressive形式"), GroupBox2),
                               "ckb_jpeg_PEncoding", 8, 64);

    ckb_flag_use_hint1 =
        Place(new QCheckBox(QStringLiteral("ステータスラインにヒントを表示する"), pc1_p5),
              "ckb_flag_use_hint1", 8, 8);
    ckb_flag_use_hins1 = Place(new QCheckBox(QStringLiteral("ヘルプヒントを使う"), pc1_p5),
                               "ckb_flag_use_hins1", 8, 24);
    ckb_val_usespi = Place(new QCheckBox(QStringLiteral("Susie Plug-inを使用する"), pc1_p5),
                           "ckb_val_usespi", 8, 40);
    Label6 = Place(new QLabel(QStringLiteral("タイトルの表示ウエイト"), pc1_p5), "Label6", 8, 64);
    se_opt_val_titlewait =
        Place(new BoundedSpinBox(pc1_p5), "se_opt_val_titlewait", 136, 60, 65, 21);
    Label7 = Place(new QLabel(QStringLiteral("(単位1/1000s)"), pc1_p5), "Label7", 208, 64);
    rdg_val_suf_app1 =
        Place(new RadioGroup(QStringLiteral("フォームの表示位置"),
                             {QStringLiteral("通常"), QStringLiteral("常に手前に表示"),
                              QStringLiteral("常に奧に表示")},
                             pc1_p5),
              "rdg_val_suf_app1", 8, 128, 145, 73);
    // The stacking group stays hidden and disabled, yet still carries pos through FormCreate and
    // PageValues.
    rdg_val_suf_app1->hide();
    rdg_val_suf_app1->setEnabled(false);

    cd1 = new QColorDialog(this);
    cd1->setObjectName(QStringLiteral("cd1"));

    // Centred on the primary screen; without one, the default position stays.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
    }
    // Called last, once every control it fills exists.
    FormCreate();
}

void Toptf_f1::FormCreate() {
    // Bounds go on before the values: under the default range 0..99, setValue(1000) for the title
    // wait would clamp to 99.
    se_opt_val_titlewait->SetBounds(kTitleWaitBounds);
    se_val_nsizex->SetBounds(kImageSizeBounds);
    se_val_nsizey->SetBounds(kImageSizeBounds);
    se_jpeg_CQuality->SetBounds(kJpegQualityBounds);
    const OptionPageValues v = FillOptionPages(settings);
    rdg_val_suf_app1->SetItemIndex(v.pos);
    ckb_flag_use_hint1->setChecked(v.flag_use_hint1);
    ckb_flag_use_hins1->setChecked(v.flag_use_hins1);
    ckb_val_usespi->setChecked(v.val_usespi);
    se_opt_val_titlewait->setValue(v.val_titlewait);
    ckb_flag_irfrp->setChecked(v.flag_irfrp);
    PaintColorField(v.val_rcolor);
    se_val_nsizex->setValue(v.val_nsizex);
    se_val_nsizey->setValue(v.val_nsizey);
    se_jpeg_CQuality->setValue(v.jpeg_CQuality);
    ckb_jpeg_Grayscale->setChecked(v.jpeg_Grayscale);
    ckb_jpeg_PEncoding->setChecked(v.jpeg_PEncoding);
    pc1->setCurrentWidget(pc1_p1);
}

OptionPageValues Toptf_f1::PageValues() const {
    OptionPageValues v;
    v.pos = rdg_val_suf_app1->ItemIndex();
    v.flag_use_hint1 = ckb_flag_use_hint1->isChecked();
    v.flag_use_hins1 = ckb_flag_use_hins1->isChecked();
    v.val_titlewait = se_opt_val_titlewait->ReadValue();
    v.val_usespi = ckb_val_usespi->isChecked();
    v.flag_irfrp = ckb_flag_irfrp->isChecked();
    // The colour comes from rcolor_, not from the label's palette.
    v.val_rcolor = rcolor_;
    v.val_nsizex = se_val_nsizex->ReadValue();
    v.val_nsizey = se_val_nsizey->ReadValue();
    v.jpeg_CQuality = se_jpeg_CQuality->ReadValue();
    v.jpeg_Grayscale = ckb_jpeg_Grayscale->isChecked();
    v.jpeg_PEncoding = ckb_jpeg_PEncoding->isChecked();
    return v;
}

void Toptf_f1::bt_okClick() {
    // A failed write leaves the settings as they were and the dialog open.
    RunAtEventBoundary([this] {
        // accept runs only after TakeOptionValues has returned, so a failed save never closes the
        // dialog.
        TakeOptionValues(PageValues(), settings, startup.settingsKey);
        accept();
    });
}

void Toptf_f1::lb_val_rcolorClick() {
    cd1->setCurrentColor(ToQColor(rcolor_));
    // A cancelled colour dialog leaves the colour as it was.
    if (cd1->exec() == QDialog::Accepted) PaintColorField(FromQColor(cd1->selectedColor()));
}

void Toptf_f1::PaintColorField(TColor color) {
    rcolor_ = color;
    QPalette p = lb_val_rcolor->palette();
    p.setColor(QPalette::Window, ToQColor(color));
    lb_val_rcolor->setPalette(p);
}

void Toptf_f1::keyPressEvent(QKeyEvent* e) {
    // Neither button cancels: Escape does nothing here.
    if (e->matches(QKeySequence::Cancel) || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    // Other keys keep their usual handling, such as Enter for the default OK button.
    QDialog::keyPressEvent(e);
}

bool RunOptionsDialog(QWidget* parent) {
    // Runs modally; the dialog lives on the stack and is destroyed when this returns.
    Toptf_f1 dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}
