#pragma once

#include <QAbstractNativeEventFilter>
#include <QMainWindow>
#include <array>
#include <map>
#include <string>

#include "mainwindow/document_state.h"
#include "mainwindow/event_guard.h"
#include "support/host.h"

class CoolBar;
class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QScrollArea;
class QToolBar;

// The main window: menus, tool bars, the scroll box with the document, the status bar.
class Tmainf_f1 : public QMainWindow, public Host, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit Tmainf_f1(QWidget* parent = nullptr);
    ~Tmainf_f1() override;

    // Host
    void ShowErrorMessage(const std::string& text) override;
    int AskYesNo(const std::string& text) override;
    void ShowInfoMessage(const std::string& text) override;
    void SendWindowMessage(uint32_t window, int32_t message, intptr_t first,
                           intptr_t second) override;

    QAction* Action(const std::string& name) const;
    QToolBar* Toolbar(int number) const;  // 1, 2, 3 or 9
    void PlaceToolbar(QToolBar* bar, int left, int top);
    QLabel* StatusPanel(int index) const { return statusPanels_[index]; }
    QMenu* PopupMenu() const { return pm1; }
    void ApplyZOrderOption();
    void SetToolbarHints();

    DocumentState document;

    // Handlers, shared by menu items and tool buttons.
    void mm1_file_newClick() {}
    void mm1_file_openClick() {}
    void mm1_file_reopenClick() {}
    void mm1_file_owriteClick() {}
    void mm1_file_nwriteClick() {}
    void mm1_file_printClick() {}
    void mm1_file_prtpreviewClick() {}
    void mm1_file_prtsetupClick();
    void mm1_file_ewriteClick() {}
    void mm1_file_endClick();
    void mm1_edit_undoClick() {}
    void mm1_edit_cutClick() {}
    void mm1_edit_copyClick() {}
    void mm1_edit_pasteClick() {}
    void mm1_opreate_whraitoClick(int mode);
    void mm1_opreate_moveClick(int mode);
    void mm1_change_fullcolorClick() {}
    void mm1_deal_embossClick() {}
    void mm1_deal_rotateClick(int /*angle*/) {}
    void mm1_deal_grayscaleClick() {}
    void mm1_deal_inverseRGBClick() {}
    void mm1_setup_optionClick() {}
    void mm1_setup_makescClick() {}
    void mm1_help_contentsClick();
    void mm1_help_verinfoClick() {}
    void pm1_clear_rngClick() {}
    void pm1_set_allrangeClick() {}

    // Brings the check marks of the aspect and move groups in line with the settings.
    void SyncModeChecks();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void BuildMenus();
    void BuildToolbars();
    void BuildStatusBar();
    QAction* MakeAction(const std::string& name, const QString& caption);
    void Connect(QAction* action, const std::string& command);
    void HandleWindowMessage(int32_t message, intptr_t second);

    std::map<std::string, QAction*> actions_;
    std::map<std::string, QMenu*> menus_;
    std::map<std::string, std::string> hints_;  // tool button name -> hint
    CoolBar* clb1 = nullptr;
    QToolBar* tb1 = nullptr;
    QToolBar* tb2 = nullptr;
    QToolBar* tb3 = nullptr;
    QToolBar* tb9 = nullptr;
    QScrollArea* sb1 = nullptr;
    QMenu* pm1 = nullptr;
    std::array<QLabel*, 3> statusPanels_{};
    bool showHints_ = true;  // the window's tool-tip switch
    bool changingZOrder_ = false;
    uint32_t messageAtom_ = 0;

    EventGuard showGuard_, closeQueryGuard_, closeGuard_, destroyGuard_;
};
