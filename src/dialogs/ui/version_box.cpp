/*
 * Builds a fixed-size modal version dialog, with labels placed at fixed positions on a bevelled
 * teal panel and the dialog centred on the primary screen. RunVersionBox fills VersionBoxData and
 * runs the dialog with exec. Each showEvent sets every label's text, beeps and clears mayClose_.
 * While mayClose_ is clear, reject and closeEvent beep and refuse, so only OKButtonClick, which
 * sets it again, can end the dialog. Escape is swallowed, and the replaceable beep member is
 * called on each show and each refusal.
 */
#include "dialogs/ui/version_box.h"

#include <qdrawutil.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "settings/startup_values.h"
#include "program_resources.h"

namespace {

// Tries the families in order; the size is in pixels so the fixed layout does not follow screen
// DPI.
QFont GothicFont(int pixels) {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"),
                      QStringLiteral("IPAPGothic")});
    font.setPixelSize(pixels);
    return font;
}

// A teal panel with a lowered outer and a raised inner bevel.
class BevelPanel : public QFrame {
  public:
    using QFrame::QFrame;

  protected:
    // Fills with the palette's Window colour, then draws a sunken one-pixel shade panel and a
    // raised one one pixel inside it.
    void paintEvent(QPaintEvent* /*e*/) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        qDrawShadePanel(&p, rect(), palette(), true, 1);
        qDrawShadePanel(&p, rect().adjusted(1, 1, -1, -1), palette(), false, 1);
    }
};

// Sets the name and geometry and returns the same pointer with its own type, so the caller keeps
// the derived class.
template <class W>
W* Place(W* w, const char* name, int left, int top, int width, int height) {
    w->setObjectName(QString::fromUtf8(name));
    w->setGeometry(left, top, width, height);
    return w;
}

}  // namespace

Tverbox5_f1::Tverbox5_f1(const VersionBoxData& data, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      beep([] { QApplication::beep(); }),
      data_(data) {
    InitProgramResources();
    setObjectName(QStringLiteral("verbox5"));
    setWindowTitle(QStringLiteral("バージョン情報"));
    setFont(GothicFont(15));
    // Fixed size, because every child below is placed at absolute coordinates inside it.
    setFixedSize(309, 233);

    Panel1 = Place(new BevelPanel(this), "Panel1", 11, 3, 286, 143);
    QPalette teal = Panel1->palette();
    teal.setColor(QPalette::Window, QColor(0x00, 0x80, 0x80));
    Panel1->setPalette(teal);
    ProgramIcon = Place(new QLabel(Panel1), "ProgramIcon", 11, 11, 32, 32);
    ProgramIcon->setScaledContents(true);
    ProductName = Place(new QLabel(Panel1), "ProductName", 50, 14, 231, 15);
    Version = Place(new QLabel(Panel1), "Version", 58, 41, 223, 15);
    Copyright = Place(new QLabel(Panel1), "Copyright", 66, 69, 192, 15);
    name1 = Place(new QLabel(Panel1), "name1", 98, 96, 175, 15);

    Bevel1 = Place(new QFrame(this), "Bevel1", 11, 152, 286, 41);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    name_prt1 = Place(new QLabel(this), "name_prt1", 26, 164, 263, 15);
    name_prt1->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    OKButton = Place(new QPushButton(QStringLiteral("OK"), this), "OKButton", 117, 200, 75, 25);
    OKButton->setFont(GothicFont(12));
    OKButton->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &Tverbox5_f1::OKButtonClick);

    // On a 1920×1080 screen the dialog lands at (805, 423); without a primary screen it keeps the
    // default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
    }
}

void Tverbox5_f1::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/icons/vornix.xpm")));
    Version->setText(QString::fromStdString(FormatVersionLine(data_)));
    name1->setText(QString::fromStdString(AuthorNameText()));
    ProductName->setText(QString::fromStdString(ProductNameText()));
    Copyright->setText(QString::fromStdString(data_.notice));
    name_prt1->setText(QString::fromStdString(data_.user));
    // Cleared on every showing, so each display needs OK again; before the first show it stays
    // true.
    mayClose_ = false;
    beep();
    OKButton->setFocus();
}

void Tverbox5_f1::OKButtonClick() {
    // Set before accept so that reject and closeEvent no longer refuse.
    mayClose_ = true;
    accept();
}

void Tverbox5_f1::reject() {
    if (!mayClose_) {
        // Returning without calling the base keeps the dialog open.
        beep();
        return;
    }
    QDialog::reject();
}

void Tverbox5_f1::closeEvent(QCloseEvent* e) {
    if (!mayClose_) {
        beep();
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void Tverbox5_f1::keyPressEvent(QKeyEvent* e) {
    // QDialog's own handler would call reject on Escape, which would beep; here the key is
    // consumed and nothing happens.
    if (e->matches(QKeySequence::Cancel) || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void RunVersionBox(QWidget* parent) {
    const VersionBoxData data =
        FillVersionBoxData(ProgramVersionRecord(), startup.userName, startup.programPath);
    // FillVersionBoxData may raise before the box exists; exec blocks until OK.
    Tverbox5_f1 box(data, parent);
    box.exec();
}
