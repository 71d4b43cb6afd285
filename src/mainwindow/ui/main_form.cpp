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
#include "platform/window_messages.h"
#include "support/ui/event_boundary.h"
#include "support/ui/fonts.h"
#include "support/ui/message_boxes.h"
#include "plugins/plugin_process.h"
#include "plugins/read_progress.h"
#include "program_resources.h"


Tmainf_f1::Tmainf_f1(QWidget* parent) : QMainWindow(parent) {
    InitProgramResources();
    setObjectName(QStringLiteral("main1"));
    setFont(ProportionalGothicFont(12));
    setWindowTitle(QString::fromStdString(startup.applicationTitle));
    setWindowIcon(QIcon(QStringLiteral(":/icons/vornix.xpm")));
    qApp->installEventFilter(this);  // hint switch for tool-tips of this window
    showHints_ = settings.flag_use_hins1;
    PluginProcess& pluginProcess = PluginProcess::Instance();
    // A message of the status bar itself: the hint panel is rewritten whenever the pointer moves.
    // Also told while plug-ins load beside the window: shown from the window's own thread.
    pluginProcess.OnExcluded = [this](const std::string& fileName) {
        const QString text = QString::fromStdString(PluginExcludedText(fileName));
        QMetaObject::invokeMethod(this, [this, text] { statusBar()->showMessage(text, 30000); },
                                  Qt::QueuedConnection);
    };
    pluginProcess.OnWaiting = [this](int elapsedMs, int percent) { return WaitForPicture(elapsedMs, percent); };
    pluginProcess.OnWaitEnded = [this] { PictureWaitEnded(); };
    spis_ = LoadPlugins(PictureFormats(), AcceptPluginFormat);  // searches only when val_usespi is 1
    // The plug-ins are tried once the window is shown and added once their trials and loads
    // end; a read asked for before then waits for them.
    if (spis_->SearchPending()) {
        auto* searchDone = new QTimer(this);
        searchDone->setInterval(50);
        connect(searchDone, &QTimer::timeout, this, [this, searchDone] {
            if (spis_ && spis_->SearchPending() && !spis_->SearchReady()) return;
            searchDone->stop();
            searchDone->deleteLater();
            if (spis_) RunAtEventBoundary([this] { spis_->FinishSearch(); });
        });
        searchDone->start();
    }
    messageAtom_ = WindowMessageAtom();
    QCoreApplication::instance()->installNativeEventFilter(this);

    BuildMenus();
    BuildToolbars();
    BuildStatusBar();

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(clb1);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(tb9);
    sb1 = new ViewImage(editor.display, editor.window, editor.displayColour, pm1, central);
    sb1->setObjectName(QStringLiteral("sb1"));
    auto forward = [](ViewImage::Button b) {
        return b == ViewImage::Button::Left    ? MouseButton::Left
               : b == ViewImage::Button::Right ? MouseButton::Right
                                               : MouseButton::Middle;
    };
    sb1->onMouseDown = [this, forward](ViewImage::Button b, int x, int y) {
        RunAtEventBoundary([&] { editor.ViewMouseDown(forward(b), x, y); });
    };
    sb1->onMouseMove = [this](int x, int y) { RunAtEventBoundary([&] { editor.ViewMouseMove(x, y); }); };
    sb1->onMouseUp = [this, forward](ViewImage::Button b, int x, int y) {
        RunAtEventBoundary([&] { editor.ViewMouseUp(forward(b), x, y); });
    };
    row->addWidget(sb1, 1);
    // The display holds only the visible part of the view: it follows every scroll and resize.
    auto follow = [this] { RunAtEventBoundary([this] { editor.ViewScrolled(); }); };
    connect(sb1->horizontalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(sb1->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
    column->addLayout(row, 1);
    setCentralWidget(central);

    for (const char* name : kHiddenHelpItems) {
        Action(name)->setEnabled(false);
        Action(name)->setVisible(false);
    }
    // Printing is not offered.
    for (const char* name : {"mm1_file_print", "mm1_file_prtpreview", "tb_file_print", "tb_file_prtpreview"})
        Action(name)->setEnabled(false);
    ShowModeChecks();
    setAcceptDrops(true);
    // Opened after the drop has been answered, so the drag source is not kept waiting on a question.
    drgdrop1_.OnFiles = [this](const AMFileNameDropTarget1::FileList& files) {
        QTimer::singleShot(0, this, [this, files] {
            RunAtEventBoundary([&] { document.DropFiles(files); });
        });
    };
    connect(pm1, &QMenu::aboutToShow, this, [this] { RunAtEventBoundary([this] { UpdateCommandState(); }); });
}

Tmainf_f1::~Tmainf_f1() {
    GuardedEvent guard(destroyGuard_);
    // Released first: that waits for loads still running beside the window, which may tell.
    ReleasePlugins(spis_);
    PluginProcess& pluginProcess = PluginProcess::Instance();
    pluginProcess.OnExcluded = nullptr;
    pluginProcess.OnWaiting = nullptr;
    pluginProcess.OnWaitEnded = nullptr;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    qApp->removeEventFilter(this);
}

void Tmainf_f1::mm1_file_prtsetupClick() {
    // One printer state for the whole run, so the next set-up starts from the last choices.
    if (!printer_) printer_ = std::make_unique<QPrinter>();
    QPrintDialog psd1(printer_.get(), this);
    psd1.setObjectName(QStringLiteral("psd1"));
    psd1.exec();
}

void Tmainf_f1::mm1_file_endClick() { close(); }

void Tmainf_f1::mm1_file_ewriteClick() {
    if (document.SaveForExit()) close();
}

void Tmainf_f1::mm1_setup_makescClick() { CreateDesktopShortcut(*this); }

void Tmainf_f1::mm1_help_contentsClick() { ShellOpen(startup.helpPagePath, ""); }

void Tmainf_f1::mm1_help_verinfoClick() { RunVersionBox(this); }

void Tmainf_f1::mm1_setup_optionClick() {
    if (!RunOptionsDialog(this)) return;
    showHints_ = settings.flag_use_hins1;
    editor.sel.keepOnResize = settings.flag_irfrp ? 0 : 1;
}
