// Tmainf_f1's window events: drag and drop, show, close, resize, the wheel, waits for a picture
// and the native messages of the hand-off.
#include "mainwindow/ui/main_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QDragEnterEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <set>

#include "canvas/zoom_steps.h"
#include "settings/handoff.h"
#include "settings/settings.h"
#include "settings/startup_values.h"
#include "mainwindow/close_query.h"
#include "mainwindow/command_table.h"
#include "canvas/ui/view_image.h"
#include "mainwindow/ui/clipboard.h"
#include "support/rects.h"
#include "mainwindow/desktop_shortcut.h"
#include "mainwindow/ui/cool_bar.h"
#include "mainwindow/ui/file_dialogs.h"
#include "dialogs/ui/options_dialog.h"
#include "dialogs/ui/version_box.h"
#include "platform/window_messages.h"
#include "support/ui/event_boundary.h"
#include "support/ui/fonts.h"
#include "support/ui/message_boxes.h"
#include "plugins/plugin_process.h"
#include "plugins/read_progress.h"
#include "program_resources.h"

namespace {
// Serves the enter, move and drop events alike: when the forwarder accepts, its chosen drop action
// is set before accepting.
template <typename Event>
void Answer(Event* e, const DragAnswer& a) {
    if (a.accept) {
        e->setDropAction(a.action);
        e->accept();
    } else {
        e->ignore();
    }
}
}  // namespace

// Positions are given in global coordinates to the forwarder.
void Tmainf_f1::dragEnterEvent(QDragEnterEvent* e) {
    Answer(e, dropForwarder_.Enter(e->mimeData(), e->modifiers(), e->buttons(),
                                   mapToGlobal(e->position().toPoint())));
}

void Tmainf_f1::dragMoveEvent(QDragMoveEvent* e) {
    Answer(e, dropForwarder_.Move(e->modifiers(), e->buttons(), mapToGlobal(e->position().toPoint())));
}

// Tells the forwarder the drag has left, so it can end the drag it was following.
void Tmainf_f1::dragLeaveEvent(QDragLeaveEvent*) { dropForwarder_.Leave(); }

void Tmainf_f1::dropEvent(QDropEvent* e) {
    Answer(e, dropForwarder_.Drop(e->mimeData(), e->modifiers(), e->buttons(),
                                  mapToGlobal(e->position().toPoint())));
}

// pos 0 clears both hints and raises the window, 1 keeps the window on top, and 2 and 3 keep it at
// the bottom. Any other value returns before anything changes, with no raise.
void Tmainf_f1::ApplyZOrderOption() {
    Qt::WindowFlags flags = windowFlags() & ~(Qt::WindowStaysOnTopHint | Qt::WindowStaysOnBottomHint);
    switch (settings.pos) {
        case 0: break;
        case 1: flags |= Qt::WindowStaysOnTopHint; break;
        case 2:
        case 3: flags |= Qt::WindowStaysOnBottomHint; break;
        default: return;
    }
    // setWindowFlags hides the window, so it is called only when the flags really change; for
    // example, pos 1 on an already topmost window skips the hide and re-show.
    if (flags != windowFlags()) {
        changingZOrder_ = true;
        const bool wasVisible = isVisible();
        setWindowFlags(flags);  // hides the window
        if (wasVisible) show();
        changingZOrder_ = false;
    }
    if (settings.pos == 0) raise();  // above the other ordinary windows
}

// Status tips are written to panel 2, or cleared when flag_use_hint1 is off. The event is
// consumed, so QMainWindow does not also show it as a status bar message.
bool Tmainf_f1::event(QEvent* e) {
    if (e->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        statusPanels_[2]->setText(settings.flag_use_hint1 ? tip : QString());
        return true;
    }
    // What's This requests are swallowed.
    if (e->type() == QEvent::WhatsThis || e->type() == QEvent::QueryWhatsThis) return true;
    return QMainWindow::event(e);
}

// Returns whether the read should be cancelled. With no progress text it returns false and does
// not start a wait. Otherwise the first call starts the read state and clears any earlier cancel.
// It then runs events for up to 20 ms, so repaints and Escape get through while eventFilter drops
// other input.
bool Tmainf_f1::WaitForPicture(int elapsedMs, int percent) {
    const auto text = PictureReadProgressText(elapsedMs, percent);
    if (!text) return false;
    if (!readingPicture_) {
        readingPicture_ = true;
        cancelRead_ = false;
    }
    if (statusPanels_[2]) statusPanels_[2]->setText(QString::fromStdString(*text));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cancelRead_;
}

void Tmainf_f1::PictureWaitEnded() {
    if (!readingPicture_) return;
    readingPicture_ = false;
    if (statusPanels_[2]) statusPanels_[2]->clear();
}

// Installed on the application, so it sees the events of every object, not only this window's.
bool Tmainf_f1::eventFilter(QObject* watched, QEvent* e) {
    // A moved scroll box may cover other device pixels at a fractional ratio.
    if (sb1 && ((e->type() == QEvent::Resize && watched == sb1->viewport()) ||
                (e->type() == QEvent::Move && watched == sb1)))
        RunAtEventBoundary([this] { editor.ViewScrolled(); });
    // Ctrl with the wheel over the view zooms, but not during a picture read.
    if (!readingPicture_ && e->type() == QEvent::Wheel && sb1 &&
        watched == sb1->viewport() &&
        (static_cast<QWheelEvent*>(e)->modifiers() & Qt::ControlModifier)) {
        ZoomByWheel(*static_cast<QWheelEvent*>(e));
        return true;
    }
    // During a read, keys, shortcuts, clicks, the wheel, close requests and drops are swallowed,
    // so nothing can change or close the window before the read ends.
    if (readingPicture_) {
        switch (e->type()) {
            case QEvent::KeyPress:
                // Any key press is swallowed, and Escape also marks the read for cancelling.
                if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) cancelRead_ = true;
                return true;
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::Close:
            case QEvent::Drop:
                return true;
            default:
                break;
        }
    }
    // The plug-ins are tried once the window has been painted for the first time: their
    // children would otherwise compete with the window's first show.
    if (e->type() == QEvent::Paint && !pluginSearchStarted_ && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        // Starting is deferred with a zero timer, so the search begins after this paint has
        // finished.
        pluginSearchStarted_ = true;
        QTimer::singleShot(0, this, [this] {
            if (spis_) spis_->StartArmedSearch();
        });
    }
    // Tool tips are dropped only for widgets in this window, when the window's hint switch is off.
    if (e->type() == QEvent::ToolTip && !showHints_ && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        return true;
    return QMainWindow::eventFilter(watched, e);
}

// A notch is 120 units. A fine wheel sending 40 three times makes one ZoomIn on the third event;
// 200 makes one step and keeps 80. The rest keeps its sign, so a reversed turn first uses up what
// is left over.
void Tmainf_f1::ZoomByWheel(const QWheelEvent& e) {
    // One step per notch; a fine-grained wheel adds up its parts.
    wheelRest_ += e.angleDelta().y();
    // Zoom keeps the pixel under the pointer as its anchor.
    const Point at = sb1->ClientPixelAt(e);
    RunAtEventBoundary([&] {
        for (; wheelRest_ >= 120; wheelRest_ -= 120) editor.ZoomIn(at);
        for (; wheelRest_ <= -120; wheelRest_ += 120) editor.ZoomOut(at);
    });
}

void Tmainf_f1::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // The first show only: a window restored from the task bar must not start over.
    if (showGuard_.entered) return;
    // The guard also blocks a show that arrives while the first-show steps are still running.
    GuardedEvent guard(showGuard_);
    if (!guard.runs() || changingZOrder_) return;
    RunAtEventBoundary([this] {
        ApplyZOrderOption();
        editor.WindowShown(settings.flag_irfrp);
        // The startup name is cleared before the open, so a later pass never opens it again.
        if (!editor.state.startupFileName.empty()) {
            const std::string name = editor.state.startupFileName;
            editor.state.startupFileName.clear();
            document.OpenDocumentFile(name);
        }
        SetToolbarHints();
        editor.ApplyMoveMode();
    });
}

// The base class handles the resize first; the editor then adjusts once per resize, skipped while
// a resize is already being handled.
void Tmainf_f1::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    // Once closing has begun the selection is left alone.
    if (closeGuard_.entered || closeQueryGuard_.entered || destroyGuard_.entered) return;
    GuardedEvent guard(resizeGuard_);
    if (!guard.runs()) return;
    RunAtEventBoundary([this] { editor.WindowResized(); });
}

// A close that arrives while the close query is running is ignored. If CloseQuery refuses, the
// close is ignored too.
void Tmainf_f1::closeEvent(QCloseEvent* e) {
    bool mayClose = false;
    {
        GuardedEvent guard(closeQueryGuard_);
        if (!guard.runs()) {
            e->ignore();
            return;
        }
        RunAtEventBoundary([&] { mayClose = CloseQuery(*this, editor.state, handoff); });
    }
    if (!mayClose) {
        e->ignore();
        return;
    }
    // Held while the close is accepted, so resizes that come from the close leave the selection
    // alone.
    GuardedEvent guard(closeGuard_);
    e->accept();
}

// Looks only at XCB events and only once the atom is known. A decoded message gets result 0 and is
// consumed.
bool Tmainf_f1::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) {
    if (messageAtom_ == 0 || eventType != "xcb_generic_event_t") return false;
    WindowMessage m;
    if (!DecodeXcbWindowMessage(message, messageAtom_, m)) return false;
    if (result) *result = 0;
    RunAtEventBoundary([&] { HandleWindowMessage(m.message, m.second); });
    return true;
}

// Only the application message with kRightButtonDown brings the window to the front; processEvents
// then lets the raise and activation take effect.
void Tmainf_f1::HandleWindowMessage(int32_t message, intptr_t second) {
    if (message != kMsgApp || second != kRightButtonDown) return;
    raise();
    activateWindow();
    QCoreApplication::processEvents();
}
