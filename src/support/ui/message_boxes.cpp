/*
 * Modal message boxes. Each box goes through ExecCentred, which installs a filter that moves the
 * box to the middle of a screen when it is shown, runs exec, and then removes the filter. The
 * OK-only boxes share ShowOkBox and differ in icon and title. The question box returns
 * kAnswerClosed when its close event ran, and otherwise yes or no by the button that was clicked.
 */
#include "support/ui/message_boxes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "platform/errors.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Tells a close through the title bar apart from Escape, which both reach the escape button.
class QuestionBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    // Set by closeEvent and read after exec returns.
    bool closedByBox = false;

protected:
    void closeEvent(QCloseEvent* e) override {
        closedByBox = true;
        QMessageBox::closeEvent(e);
    }
};

// Moves a box to the middle of its screen as it is shown (a dialog would centre on its owner).
class CentreOnScreen : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show && watched->isWidgetType()) {
            auto* box = static_cast<QWidget*>(watched);
            const QWidget* owner = box->parentWidget();
            // The owner's screen comes first, so the box appears on the screen of the window that
            // was active; the primary screen is the last fallback.
            QScreen* screen = owner ? owner->screen() : box->screen();
            if (!screen) screen = QGuiApplication::primaryScreen();
            if (screen) {
                const QRect area = screen->geometry();
                const QSize size = box->frameGeometry().size();
                // A 400×200 frame on a 1920×1080 screen at (0, 0) moves to (760, 440).
                box->move(area.x() + (area.width() - size.width()) / 2,
                          area.y() + (area.height() - size.height()) / 2);
            }
        }
        // Returning false lets the box still handle the show event itself.
        return false;
    }
};

void ShowOkBox(QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // OK is also the escape button, so Escape ends the box as OK does.
    box.setEscapeButton(ok);
    ExecCentred(box);
}

}  // namespace

int ExecCentred(QMessageBox& box) {
    CentreOnScreen centre;
    // The filter lives on this stack frame, which is why it is removed before returning.
    box.installEventFilter(&centre);
    const int result = box.exec();
    box.removeEventFilter(&centre);
    return result;
}

void ShowErrorMessage(const std::string& text) {
    QApplication::beep();
    ShowOkBox(QMessageBox::Critical, QStringLiteral("ｴﾗｰ"), Q(text));
}

void ShowInfoMessage(const std::string& text) {
    QApplication::beep();
    ShowOkBox(QMessageBox::Information, QStringLiteral("情報"), Q(text));
}

int AskYesNo(const std::string& text) {
    QuestionBox box(QMessageBox::Question, QStringLiteral("確認"), Q(text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    ExecCentred(box);
    // A close through the title bar is reported as closed, whatever clickedButton holds.
    if (box.closedByBox) return kAnswerClosed;
    return box.clickedButton() == yes ? kAnswerYes : kAnswerNo;
}

void ShowErrorBox(const std::string& title, const std::string& message) {
    ShowOkBox(QMessageBox::Critical, Q(title), Q(ErrorBoxText(message)));
}

void ShellOpen(const std::string& file, const std::string& /*parameters*/) {
    // The parameters are not passed on; the file goes to the desktop's default handler.
    QDesktopServices::openUrl(QUrl::fromLocalFile(Q(file)));
}
