// What the document and the editor ask of the screen, as Tmainf_f1 answers it: message boxes,
// file dialogs, the caption, the view, the pointer, scrolling and the clipboard.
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
#include "platform/screen_profile.h"
#include "platform/window_messages.h"
#include "support/ui/event_boundary.h"
#include "support/ui/fonts.h"
#include "support/ui/message_boxes.h"
#include "plugins/plugin_process.h"
#include "plugins/read_progress.h"
#include "program_resources.h"

// Each message call forwards to the global function of the same name, so the form adds nothing of
// its own to the text or to the answer AskYesNo returns.
void Tmainf_f1::ShowErrorMessage(const std::string& text) { ::ShowErrorMessage(text); }
int Tmainf_f1::AskYesNo(const std::string& text) { return ::AskYesNo(text); }
void Tmainf_f1::ShowInfoMessage(const std::string& text) { ::ShowInfoMessage(text); }
// Passes all four values through unchanged to the global SendWindowMessage.
void Tmainf_f1::SendWindowMessage(uint32_t window, int32_t message, intptr_t first,
                                  intptr_t second) {
    ::SendWindowMessage(window, message, first, second);
}

// The form is passed as the dialog's owner, and the optional result is returned as
// RunOpenPictureDialog gives it.
std::optional<std::string> Tmainf_f1::ShowOpenDialog(const FileDialogSetup& setup) {
    return RunOpenPictureDialog(this, setup);
}

std::optional<std::string> Tmainf_f1::ShowSaveDialog(const FileDialogSetup& setup) {
    return RunSaveDialog(this, setup);
}

void Tmainf_f1::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

// Does exactly what ResizeView does: both only hand the new size to sb1->SetViewSize.
void Tmainf_f1::ShowNewView(int width, int height) {
    sb1->SetViewSize(width, height);
}

// Checks at compile time that the widget size limit equals kMaxViewSide and that no bitmap side
// can exceed it, so a view sized to any allowed bitmap fits in a widget.
static_assert(QWIDGETSIZE_MAX == kMaxViewSide && kMaxBitmapSide <= kMaxViewSide,
              "the editor sizes its view within what a widget can be");

void Tmainf_f1::ResizeView(int width, int height) {
    sb1->SetViewSize(width, height);
}

void Tmainf_f1::ViewChanged(const Rect& area) {
    sb1->ViewChanged(area);
}

// Panel 0 holds the status text and panel 1 the scale text, so both setters rely on statusPanels_
// having at least two entries.
void Tmainf_f1::SetStatusText(const std::string& text) {
    statusPanels_[0]->setText(QString::fromStdString(text));
}

void Tmainf_f1::SetScaleText(const std::string& text) {
    statusPanels_[1]->setText(QString::fromStdString(text));
}

namespace {
// Only Cross and PointingHand have their own Qt cursors; every other PointerShape shows the arrow.
Qt::CursorShape CursorOf(PointerShape shape) {
    switch (shape) {
        case PointerShape::Cross: return Qt::CrossCursor;
        case PointerShape::PointingHand: return Qt::PointingHandCursor;
        default: return Qt::ArrowCursor;
    }
}
}  // namespace

// Sets the cursor only on sb1's viewport, so the pointer changes over the view and nowhere else.
void Tmainf_f1::SetViewPointer(PointerShape shape) {
    sb1->viewport()->setCursor(CursorOf(shape));
}

// Qt keeps override cursors on a stack, so each call should be matched by one
// RestoreScreenPointer.
void Tmainf_f1::SetScreenPointer(PointerShape shape) {
    QApplication::setOverrideCursor(CursorOf(shape));
}

// Removes one override level; with no override set it does nothing instead of calling
// restoreOverrideCursor.
void Tmainf_f1::RestoreScreenPointer() {
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

Point Tmainf_f1::ScrollPosition() { return sb1->ScrollPosition(); }

void Tmainf_f1::SetScrollPosition(const Point& p) { sb1->SetScrollPosition(p); }

Point Tmainf_f1::ClientSize() { return sb1->ClientSize(); }

// Builds the display profile from the ICC data that ScreenIccProfile returns when given
// kMaxProfileBytes.
ColourProfile Tmainf_f1::DisplayProfile() {
    return ColourProfile::FromIcc(ScreenIccProfile(kMaxProfileBytes));
}

bool Tmainf_f1::ClipboardHasBitmap() { return ClipboardOffersImage(); }

std::optional<Bitmap> Tmainf_f1::ClipboardBitmap() { return ReadClipboardBitmap(); }

void Tmainf_f1::SetClipboardBitmap(const Bitmap& bitmap) { WriteClipboardBitmap(bitmap); }

// Shows a box without an icon, titled with the application title and owned by the form, and waits
// in ExecCentred until it is closed.
void Tmainf_f1::ShowPlainMessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(startup.applicationTitle),
                    QString::fromStdString(text), QMessageBox::Ok, this);
    ExecCentred(box);
}
