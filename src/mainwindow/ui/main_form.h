/*
 * Declares the main window, which is also the Host that the editor and document call back into and
 * a native event filter for window messages. Menu items and tool buttons are QActions kept by name
 * in actions_, so the command table's names pick the Click handlers, and the editor's enabled
 * state is applied by the same names. editor is declared before document, so it is constructed
 * first and document can be given a reference to it; both receive *this as their Host. The
 * EventGuard members keep show, resize and close handling from re-entering, and the reading flags
 * let the event filter hold input back during a long plug-in read.
 */
#pragma once

#include <QAbstractNativeEventFilter>
#include <QMainWindow>
#include <array>
#include <map>
#include <string>

#include "canvas/editor.h"
#include "effects/apply_effect.h"
#include "mainwindow/document.h"
#include "plugins/drgdrop1.h"
#include "plugins/drgdrop1_qt.h"
#include "plugins/spis.h"
#include "mainwindow/event_guard.h"
#include "support/host.h"

class CoolBar;
class ViewImage;
class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPrinter;
class QToolBar;
class QWheelEvent;

// The main window: menus, tool bars, the scroll box with the document, the status bar.
class Tmainf_f1 : public QMainWindow, public Host, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Builds the menus, tool bars and status bar before the view, so later Action lookups in the
    // constructor find the table's entries; it also hooks the PluginProcess callbacks that the
    // destructor clears.
    explicit Tmainf_f1(QWidget* parent = nullptr);
    // Releases the plug-ins before it clears the callbacks, so loads still running can report
    // while the window is alive.
    ~Tmainf_f1() override;

    // Host
    void ShowErrorMessage(const std::string& text) override;
    int AskYesNo(const std::string& text) override;
    void ShowInfoMessage(const std::string& text) override;
    void SendWindowMessage(uint32_t window, int32_t message, intptr_t first,
                           intptr_t second) override;
    void ShowPlainMessage(const std::string& text) override;
    std::optional<std::string> ShowOpenDialog(const FileDialogSetup& setup) override;
    std::optional<std::string> ShowSaveDialog(const FileDialogSetup& setup) override;
    void SetCaption(const std::string& caption) override;
    void ShowNewView(int width, int height) override;
    ColourProfile DisplayProfile() override;
    void ResizeView(int width, int height) override;
    void ViewChanged(const Rect& area) override;
    void SetStatusText(const std::string& text) override;
    void SetScaleText(const std::string& text) override;
    void SetViewPointer(PointerShape shape) override;
    void SetScreenPointer(PointerShape shape) override;
    void RestoreScreenPointer() override;
    Point ScrollPosition() override;
    void SetScrollPosition(const Point& p) override;
    Point ClientSize() override;
    bool ClipboardHasBitmap() override;
    std::optional<Bitmap> ClipboardBitmap() override;
    void SetClipboardBitmap(const Bitmap& bitmap) override;
    bool WindowEnabled() override { return isEnabled(); }
    void ApplyCommandState(const std::map<std::string, bool>& enabled) override;
    void ShowModeChecks() override;
    // Also run each time pm1 is about to show, so the pop-up's items match the current state.
    void UpdateCommandState() { editor.UpdateCommandState(); }

    // Finds actions made by MakeAction and the submenus' menu actions stored by BuildMenus;
    // returns null when no action has the name.
    QAction* Action(const std::string& name) const;
    QToolBar* Toolbar(int number) const;  // 1, 2, 3 or 9
    // Forwards to the cool bar, where the tool bar is one band.
    void PlaceToolbar(QToolBar* bar, int left, int top);
    // Index 0 to 2; panel 2 stretches and shows status tips and read progress.
    QLabel* StatusPanel(int index) const { return statusPanels_[index]; }
    QMenu* PopupMenu() const { return pm1; }
    void ApplyZOrderOption();
    void SetToolbarHints();

    // Must stay declared before document, which is built with a reference to it.
    Editor editor{*this};
    Document document{*this, editor, PictureFormats()};
    ViewImage* View() const { return sb1; }

    // Handlers, shared by menu items and tool buttons.
    void mm1_file_newClick() { document.New(); }
    void mm1_file_openClick() { document.Open(); }
    void mm1_file_reopenClick() { document.Reopen(); }
    void mm1_file_owriteClick() { document.SaveDocument(false); }
    void mm1_file_nwriteClick() { document.SaveDocument(true); }
    // Empty: the constructor disables every print action.
    void mm1_file_printClick() {}
    void mm1_file_prtpreviewClick() {}
    void mm1_file_prtsetupClick();
    void mm1_file_ewriteClick();
    void mm1_file_endClick();
    void mm1_edit_undoClick() { editor.Undo(); }
    void mm1_edit_cutClick() { editor.Cut(); }
    void mm1_edit_copyClick() { editor.Copy(); }
    void mm1_edit_pasteClick() { editor.Paste(); }
    void mm1_view_zoominClick() { editor.ZoomIn(editor.ClientCentre()); }
    void mm1_view_zoomoutClick() { editor.ZoomOut(editor.ClientCentre()); }
    void mm1_view_actualClick() { editor.ZoomActual(); }
    void mm1_view_fitClick() { editor.ZoomFit(); }
    // The mode is 0, 1 or 2, one per aspect item, fixed in Connect.
    void mm1_opreate_whraitoClick(int mode) { editor.SetAspectCommand(mode); }
    // The mode is 0 to 3, one per move item.
    void mm1_opreate_moveClick(int mode) { editor.SetMoveModeCommand(mode); }
    void mm1_change_fullcolorClick() { editor.ToFullColor(); }
    void mm1_deal_embossClick() { RunEffectCommand(editor, ekEmboss, 0, true); }
    // Called with 90, 180 or 270.
    void mm1_deal_rotateClick(int angle) { RunEffectCommand(editor, ekRotate, angle, false); }
    void mm1_deal_grayscaleClick() { RunEffectCommand(editor, ekGrayscale, 0, true); }
    void mm1_deal_inverseRGBClick() { RunEffectCommand(editor, ekInverseRGB, 0, true); }
    void mm1_setup_optionClick();
    void mm1_setup_makescClick();
    void mm1_help_contentsClick();
    void mm1_help_verinfoClick();
    void pm1_clear_rngClick() { editor.ClearRange(); }
    void pm1_set_allrangeClick() { editor.SelectAll(); }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void BuildMenus();
    void BuildToolbars();
    void BuildStatusBar();
    QAction* MakeAction(const std::string& name, const QString& caption);
    void Connect(QAction* action, const std::string& command);
    void HandleWindowMessage(int32_t message, intptr_t second);
    void ZoomByWheel(const QWheelEvent& e);
    int wheelRest_ = 0;  // wheel movement not yet a whole notch

    // Keyed by table entry name; submenus are stored here too, as their menu actions.
    std::map<std::string, QAction*> actions_;
    std::map<std::string, QMenu*> menus_;
    // The hint last applied, so SetToolbarHints rewrites only the buttons whose hint has changed.
    std::map<std::string, std::string> hints_;  // tool button name -> hint
    // Holds tb1, tb2 and tb3 as bands; tb9 sits in the row beside the view.
    CoolBar* clb1 = nullptr;
    QToolBar* tb1 = nullptr;
    QToolBar* tb2 = nullptr;
    QToolBar* tb3 = nullptr;
    QToolBar* tb9 = nullptr;
    ViewImage* sb1 = nullptr;  // the scroll box with the view
    // The pop-up menu, also handed to the view.
    QMenu* pm1 = nullptr;
    std::array<QLabel*, 3> statusPanels_{};
    // A plug-in read that runs long: its progress shows, input other than Escape is held back.
    bool WaitForPicture(int elapsedMs, int percent);
    // Clears the read state and the progress text; does nothing if no wait had begun.
    void PictureWaitEnded();
    // Set by the first WaitForPicture call that has progress text and cleared by PictureWaitEnded;
    // while it is set, eventFilter swallows input.
    bool readingPicture_ = false;
    // Set by Escape during a read and returned by WaitForPicture.
    bool cancelRead_ = false;
    bool showHints_ = true;  // the window's tool-tip switch
    // Becomes true at the first paint of any widget in this window, so the plug-in search starts
    // only once.
    bool pluginSearchStarted_ = false;
    // True while ApplyZOrderOption re-shows the window, so showEvent does not run the first-show
    // steps for that show.
    bool changingZOrder_ = false;
    // 0 until the constructor fetches it; while it is 0, nativeEventFilter passes every event on.
    uint32_t messageAtom_ = 0;

    // The deferred callbacks check it for null before each use.
    std::unique_ptr<TSPIs> spis_;
    std::unique_ptr<QPrinter> printer_;  // the printer set-up's choices, kept for the run
    AMFileNameDropTarget1 drgdrop1_;
    // Declared after drgdrop1_, so the target it refers to is already built when it is
    // constructed.
    FileDropForwarder dropForwarder_{drgdrop1_};
    // One guard per event kind; resizeEvent checks the close and destroy guards to skip work once
    // closing has begun.
    EventGuard showGuard_, resizeGuard_, closeQueryGuard_, closeGuard_, destroyGuard_;
};
