#pragma once

#include <QDialog>
#include <functional>

#include "dialogs/version_info.h"

class QFrame;
class QLabel;
class QPushButton;

// Fills the version box from the program's version record and the start-up values and shows it
// modally over `parent`. A version record whose file version is not two whole numbers raises
// EGeneral before anything is shown.
void RunVersionBox(QWidget* parent);

// The version box "バージョン情報". Only OKButton (or Enter) closes it while it is showing;
// any other close request beeps and is refused, and Escape does nothing.
class Tverbox5_f1 : public QDialog {
    Q_OBJECT
  public:
    explicit Tverbox5_f1(const VersionBoxData& data, QWidget* parent = nullptr);

    // The beep; replaceable so that it can be counted.
    std::function<void()> beep;

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* name1;
    QFrame* Bevel1;
    QLabel* name_prt1;
    QPushButton* OKButton;

  public slots:
    void reject() override;

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void OKButtonClick();

    VersionBoxData data_;
    bool mayClose_ = true;  // a box that was never shown closes freely
};
