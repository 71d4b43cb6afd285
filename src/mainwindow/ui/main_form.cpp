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

QString Q(const char* s) { return QString::fromUtf8(s); }

}  // namespace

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
    sb1 = new QScrollArea(central);
    sb1->setObjectName(QStringLiteral("sb1"));
    sb1->setWidget(new QWidget);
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

QAction* Tmainf_f1::MakeAction(const std::string& name, const QString& caption) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromStdString(name));
    actions_[name] = action;
    return action;
}

QAction* Tmainf_f1::Action(const std::string& name) const {
    const auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

QToolBar* Tmainf_f1::Toolbar(int number) const {
    switch (number) {
        case 1: return tb1;
        case 2: return tb2;
        case 3: return tb3;
        case 9: return tb9;
        default: return nullptr;
    }
}

void Tmainf_f1::PlaceToolbar(QToolBar* bar, int left, int top) { clb1->PlaceBand(bar, left, top); }

void Tmainf_f1::Connect(QAction* action, const std::string& command) {
    static const std::map<std::string, std::function<void(Tmainf_f1*)>> handlers = {
        {"mm1_file_new", &Tmainf_f1::mm1_file_newClick},
        {"mm1_file_open", &Tmainf_f1::mm1_file_openClick},
        {"mm1_file_reopen", &Tmainf_f1::mm1_file_reopenClick},
        {"mm1_file_owrite", &Tmainf_f1::mm1_file_owriteClick},
        {"mm1_file_nwrite", &Tmainf_f1::mm1_file_nwriteClick},
        {"mm1_file_print", &Tmainf_f1::mm1_file_printClick},
        {"mm1_file_prtpreview", &Tmainf_f1::mm1_file_prtpreviewClick},
        {"mm1_file_prtsetup", &Tmainf_f1::mm1_file_prtsetupClick},
        {"mm1_file_ewrite", &Tmainf_f1::mm1_file_ewriteClick},
        {"mm1_file_end", &Tmainf_f1::mm1_file_endClick},
        {"mm1_edit_undo", &Tmainf_f1::mm1_edit_undoClick},
        {"mm1_edit_cut", &Tmainf_f1::mm1_edit_cutClick},
        {"mm1_edit_copy", &Tmainf_f1::mm1_edit_copyClick},
        {"mm1_edit_paste", &Tmainf_f1::mm1_edit_pasteClick},
        {"mm1_view_zoomin", &Tmainf_f1::mm1_view_zoominClick},
        {"mm1_view_zoomout", &Tmainf_f1::mm1_view_zoomoutClick},
        {"mm1_view_actual", &Tmainf_f1::mm1_view_actualClick},
        {"mm1_view_fit", &Tmainf_f1::mm1_view_fitClick},
        {"mm1_opreate_whraito_free", [](Tmainf_f1* w) { w->mm1_opreate_whraitoClick(0); }},
        {"mm1_opreate_whraito_equ", [](Tmainf_f1* w) { w->mm1_opreate_whraitoClick(1); }},
        {"mm1_opreate_whraito_grph", [](Tmainf_f1* w) { w->mm1_opreate_whraitoClick(2); }},
        {"mm1_opreate_move_frame", [](Tmainf_f1* w) { w->mm1_opreate_moveClick(0); }},
        {"mm1_opreate_move_full_nonclear", [](Tmainf_f1* w) { w->mm1_opreate_moveClick(1); }},
        {"mm1_opreate_move_full_while", [](Tmainf_f1* w) { w->mm1_opreate_moveClick(2); }},
        {"mm1_opreate_move_full_black", [](Tmainf_f1* w) { w->mm1_opreate_moveClick(3); }},
        {"mm1_change_fullcolor", &Tmainf_f1::mm1_change_fullcolorClick},
        {"mm1_deal_emboss", &Tmainf_f1::mm1_deal_embossClick},
        {"mm1_deal_rotate_R90", [](Tmainf_f1* w) { w->mm1_deal_rotateClick(90); }},
        {"mm1_deal_rotate_R180", [](Tmainf_f1* w) { w->mm1_deal_rotateClick(180); }},
        {"mm1_deal_rotate_R270", [](Tmainf_f1* w) { w->mm1_deal_rotateClick(270); }},
        {"mm1_deal_grayscale", &Tmainf_f1::mm1_deal_grayscaleClick},
        {"mm1_deal_inverseRGB", &Tmainf_f1::mm1_deal_inverseRGBClick},
        {"mm1_setup_option", &Tmainf_f1::mm1_setup_optionClick},
        {"mm1_setup_makesc", &Tmainf_f1::mm1_setup_makescClick},
        {"mm1_help_contents", &Tmainf_f1::mm1_help_contentsClick},
        {"mm1_help_verinfo", &Tmainf_f1::mm1_help_verinfoClick},
        {"pm1_clear_rng", &Tmainf_f1::pm1_clear_rngClick},
        {"pm1_set_allrange", &Tmainf_f1::pm1_set_allrangeClick},
        // The pop-up effects run the same commands as the menu's.
        {"pm1_deal_emboss", &Tmainf_f1::mm1_deal_embossClick},
        {"pm1_deal_rotate_R90", [](Tmainf_f1* w) { w->mm1_deal_rotateClick(90); }},
        {"pm1_deal_rotate_R180", [](Tmainf_f1* w) { w->mm1_deal_rotateClick(180); }},
        {"pm1_deal_rotate_R270", [](Tmainf_f1* w) { w->mm1_deal_rotateClick(270); }},
        {"pm1_deal_grayscale", &Tmainf_f1::mm1_deal_grayscaleClick},
        {"pm1_deal_InverseRGB", &Tmainf_f1::mm1_deal_inverseRGBClick},
    };
    const auto it = handlers.find(command);
    if (it == handlers.end()) return;  // help items without a handler
    const auto handler = it->second;
    connect(action, &QAction::triggered, this,
            [this, handler] { RunAtEventBoundary([&] { handler(this); }); });
}

void Tmainf_f1::BuildMenus() {
    auto build = [this](std::span<const MenuEntry> entries, QWidget* root, const char* rootName) {
        // Which names are menus: those that are some entry's parent.
        std::set<std::string> parents;
        for (const auto& e : entries) parents.insert(e.parent);
        for (const auto& e : entries) {
            QWidget* parent = e.parent == std::string(rootName) ? root : menus_.at(e.parent);
            if (std::string(e.name) == "-") {
                static_cast<QMenu*>(parent)->addSeparator();
                continue;
            }
            if (parents.count(e.name)) {
                auto* menu = new QMenu(Q(e.caption), this);
                menu->setObjectName(Q(e.name));
                menus_[e.name] = menu;
                if (auto* bar = qobject_cast<QMenuBar*>(parent))
                    bar->addMenu(menu);
                else
                    static_cast<QMenu*>(parent)->addMenu(menu);
                actions_[e.name] = menu->menuAction();
                menu->menuAction()->setObjectName(Q(e.name));
                continue;
            }
            QAction* action = MakeAction(e.name, Q(e.caption));
            if (*e.shortcut) action->setShortcuts(QKeySequence::listFromString(Q(e.shortcut)));
            parent->addAction(action);
            Connect(action, e.name);
        }
    };
    menuBar()->setObjectName(QStringLiteral("mm1"));
    build(MainMenuEntries(), menuBar(), "mm1");
    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    build(PopupMenuEntries(), pm1, "pm1");

    // The aspect and move items are grouped check items.
    auto group = [this](std::initializer_list<const char*> names) {
        auto* g = new QActionGroup(this);
        for (const char* n : names) {
            Action(n)->setCheckable(true);
            g->addAction(Action(n));
        }
    };
    group({"mm1_opreate_whraito_free", "mm1_opreate_whraito_equ", "mm1_opreate_whraito_grph"});
    group({"mm1_opreate_move_frame", "mm1_opreate_move_full_nonclear", "mm1_opreate_move_full_while",
           "mm1_opreate_move_full_black"});
}

void Tmainf_f1::BuildToolbars() {
    clb1 = new CoolBar(this);
    clb1->setObjectName(QStringLiteral("clb1"));
    auto makeBar = [this](const char* name, Qt::Orientation orientation) {
        auto* bar = new QToolBar(this);
        bar->setObjectName(Q(name));
        bar->setOrientation(orientation);
        bar->setMovable(false);
        bar->setIconSize(QSize(16, 16));
        return bar;
    };
    tb1 = makeBar("tb1", Qt::Horizontal);
    tb2 = makeBar("tb2", Qt::Horizontal);
    tb3 = makeBar("tb3", Qt::Horizontal);
    tb9 = makeBar("tb9", Qt::Vertical);
    tb9->setFixedWidth(41);
    std::map<std::string, QActionGroup*> groups = {{"tb2", new QActionGroup(this)},
                                                   {"tb3", new QActionGroup(this)}};
    for (const auto& b : ToolButtonEntries()) {
        QToolBar* bar = b.bar == std::string("tb1")   ? tb1
                        : b.bar == std::string("tb2") ? tb2
                        : b.bar == std::string("tb3") ? tb3
                                                      : tb9;
        if (b.separatorBefore) bar->addSeparator();
        QAction* action = MakeAction(b.name, Q(ShortHint(b.hint).c_str()));
        action->setIcon(QIcon(QStringLiteral(":/icons/%1.xpm").arg(Q(b.icon))));
        bar->addAction(action);
        bar->widgetForAction(action)->setObjectName(Q(b.name));
        if (bar != tb9) bar->widgetForAction(action)->setFixedWidth(25);
        if (auto it = groups.find(b.bar); it != groups.end()) {
            action->setCheckable(true);
            it->second->addAction(action);
        }
        Connect(action, b.command);
    }
    clb1->AddBand(tb1, 24, false);
    clb1->AddBand(tb2, 24, true);
    clb1->AddBand(tb3, 26, false);
}

void Tmainf_f1::BuildStatusBar() {
    QStatusBar* stb1 = statusBar();
    stb1->setObjectName(QStringLiteral("stb1"));
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(stb1);
        panel->setObjectName(QStringLiteral("stb1_panel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        if (i < 2) panel->setFixedWidth(150);
        else panel->setMinimumWidth(50);
        stb1->addWidget(panel, i < 2 ? 0 : 1);
        statusPanels_[i] = panel;
    }
}

void Tmainf_f1::SetToolbarHints() {
    for (const auto& b : ToolButtonEntries()) {
        if (hints_[b.name] == b.hint) continue;
        hints_[b.name] = b.hint;
        QAction* action = Action(b.name);
        action->setToolTip(QString::fromStdString(ShortHint(b.hint)));
        action->setStatusTip(QString::fromStdString(LongHint(b.hint)));
    }
}

void Tmainf_f1::ShowModeChecks() {
    const char* aspect[] = {"mm1_opreate_whraito_free", "mm1_opreate_whraito_equ",
                            "mm1_opreate_whraito_grph"};
    const char* move[] = {"mm1_opreate_move_frame", "mm1_opreate_move_full_nonclear",
                          "mm1_opreate_move_full_while", "mm1_opreate_move_full_black"};
    // Values outside the known ones act as the first mode.
    const int a = settings.val_whraito == 1 || settings.val_whraito == 2 ? settings.val_whraito : 0;
    const int m = settings.val_fldmode >= 1 && settings.val_fldmode <= 3 ? settings.val_fldmode : 0;
    for (int i = 0; i < 3; ++i) {
        Action(aspect[i])->setChecked(a == i);
        Action(std::string("tb") + (aspect[i] + 3))->setChecked(a == i);
    }
    for (int i = 0; i < 4; ++i) {
        Action(move[i])->setChecked(m == i);
        Action(std::string("tb") + (move[i] + 3))->setChecked(m == i);
    }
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

namespace {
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

void Tmainf_f1::dragEnterEvent(QDragEnterEvent* e) {
    Answer(e, dropForwarder_.Enter(e->mimeData(), e->modifiers(), e->buttons(),
                                   mapToGlobal(e->position().toPoint())));
}

void Tmainf_f1::dragMoveEvent(QDragMoveEvent* e) {
    Answer(e, dropForwarder_.Move(e->modifiers(), e->buttons(), mapToGlobal(e->position().toPoint())));
}

void Tmainf_f1::dragLeaveEvent(QDragLeaveEvent*) { dropForwarder_.Leave(); }

void Tmainf_f1::dropEvent(QDropEvent* e) {
    Answer(e, dropForwarder_.Drop(e->mimeData(), e->modifiers(), e->buttons(),
                                  mapToGlobal(e->position().toPoint())));
}

void Tmainf_f1::ApplyZOrderOption() {
    Qt::WindowFlags flags = windowFlags() & ~(Qt::WindowStaysOnTopHint | Qt::WindowStaysOnBottomHint);
    switch (settings.pos) {
        case 0: break;
        case 1: flags |= Qt::WindowStaysOnTopHint; break;
        case 2:
        case 3: flags |= Qt::WindowStaysOnBottomHint; break;
        default: return;
    }
    if (flags != windowFlags()) {
        changingZOrder_ = true;
        const bool wasVisible = isVisible();
        setWindowFlags(flags);  // hides the window
        if (wasVisible) show();
        changingZOrder_ = false;
    }
    if (settings.pos == 0) raise();  // above the other ordinary windows
}

bool Tmainf_f1::event(QEvent* e) {
    if (e->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        statusPanels_[2]->setText(settings.flag_use_hint1 ? tip : QString());
        return true;
    }
    if (e->type() == QEvent::WhatsThis || e->type() == QEvent::QueryWhatsThis) return true;
    return QMainWindow::event(e);
}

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

bool Tmainf_f1::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Resize && sb1 && watched == sb1->viewport())
        RunAtEventBoundary([this] { editor.ViewScrolled(); });
    if (!readingPicture_ && e->type() == QEvent::Wheel && sb1 &&
        (watched == sb1->viewport() || (view_ && watched == view_)) &&
        (static_cast<QWheelEvent*>(e)->modifiers() & Qt::ControlModifier)) {
        ZoomByWheel(*static_cast<QWheelEvent*>(e));
        return true;
    }
    if (readingPicture_) {
        switch (e->type()) {
            case QEvent::KeyPress:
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
        pluginSearchStarted_ = true;
        QTimer::singleShot(0, this, [this] {
            if (spis_) spis_->StartArmedSearch();
        });
    }
    if (e->type() == QEvent::ToolTip && !showHints_ && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        return true;
    return QMainWindow::eventFilter(watched, e);
}

void Tmainf_f1::ZoomByWheel(const QWheelEvent& e) {
    // One step per notch; a fine-grained wheel adds up its parts.
    wheelRest_ += e.angleDelta().y();
    const QPoint at = sb1->viewport()->mapFromGlobal(e.globalPosition().toPoint());
    RunAtEventBoundary([&] {
        for (; wheelRest_ >= 120; wheelRest_ -= 120) editor.ZoomIn(Point{at.x(), at.y()});
        for (; wheelRest_ <= -120; wheelRest_ += 120) editor.ZoomOut(Point{at.x(), at.y()});
    });
}

void Tmainf_f1::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // The first show only: a window restored from the task bar must not start over.
    if (showGuard_.entered) return;
    GuardedEvent guard(showGuard_);
    if (!guard.runs() || changingZOrder_) return;
    RunAtEventBoundary([this] {
        ApplyZOrderOption();
        editor.WindowShown(settings.flag_irfrp);
        if (!editor.state.startupFileName.empty()) {
            const std::string name = editor.state.startupFileName;
            editor.state.startupFileName.clear();
            document.OpenDocumentFile(name);
        }
        SetToolbarHints();
        editor.ApplyMoveMode();
    });
}

void Tmainf_f1::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    // Once closing has begun the selection is left alone.
    if (closeGuard_.entered || closeQueryGuard_.entered || destroyGuard_.entered) return;
    GuardedEvent guard(resizeGuard_);
    if (!guard.runs()) return;
    RunAtEventBoundary([this] { editor.WindowResized(); });
}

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
    GuardedEvent guard(closeGuard_);
    e->accept();
}

bool Tmainf_f1::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) {
    if (messageAtom_ == 0 || eventType != "xcb_generic_event_t") return false;
    WindowMessage m;
    if (!DecodeXcbWindowMessage(message, messageAtom_, m)) return false;
    if (result) *result = 0;
    RunAtEventBoundary([&] { HandleWindowMessage(m.message, m.second); });
    return true;
}

void Tmainf_f1::HandleWindowMessage(int32_t message, intptr_t second) {
    if (message != kMsgApp || second != kRightButtonDown) return;
    raise();
    activateWindow();
    QCoreApplication::processEvents();
}

void Tmainf_f1::ShowErrorMessage(const std::string& text) { ::ShowErrorMessage(text); }
int Tmainf_f1::AskYesNo(const std::string& text) { return ::AskYesNo(text); }
void Tmainf_f1::ShowInfoMessage(const std::string& text) { ::ShowInfoMessage(text); }
void Tmainf_f1::SendWindowMessage(uint32_t window, int32_t message, intptr_t first,
                                  intptr_t second) {
    ::SendWindowMessage(window, message, first, second);
}

std::optional<std::string> Tmainf_f1::ShowOpenDialog(const FileDialogSetup& setup) {
    return RunOpenPictureDialog(this, setup);
}

std::optional<std::string> Tmainf_f1::ShowSaveDialog(const FileDialogSetup& setup) {
    return RunSaveDialog(this, setup);
}

void Tmainf_f1::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void Tmainf_f1::ShowNewView(int width, int height) {
    view_ = new ViewImage(editor.display, editor.window, width, height, pm1);
    auto forward = [this](ViewImage::Button b) {
        return b == ViewImage::Button::Left    ? MouseButton::Left
               : b == ViewImage::Button::Right ? MouseButton::Right
                                               : MouseButton::Middle;
    };
    view_->onMouseDown = [this, forward](ViewImage::Button b, int x, int y) {
        RunAtEventBoundary([&] { editor.ViewMouseDown(forward(b), x, y); });
    };
    view_->onMouseMove = [this](int x, int y) {
        RunAtEventBoundary([&] { editor.ViewMouseMove(x, y); });
    };
    view_->onMouseUp = [this, forward](ViewImage::Button b, int x, int y) {
        RunAtEventBoundary([&] { editor.ViewMouseUp(forward(b), x, y); });
    };
    sb1->setWidget(view_);  // the scroll area deletes the previous view
}

static_assert(QWIDGETSIZE_MAX == kMaxViewSide && kMaxBitmapSide <= kMaxViewSide,
              "the editor sizes its view within what a widget can be");

void Tmainf_f1::ResizeView(int width, int height) {
    if (view_) view_->setFixedSize(width, height);
}

void Tmainf_f1::ViewChanged(const Rect& area) {
    if (view_) view_->update(QRect(area.Left, area.Top, area.width(), area.height()));
}

void Tmainf_f1::SetStatusText(const std::string& text) {
    statusPanels_[0]->setText(QString::fromStdString(text));
}

void Tmainf_f1::SetScaleText(const std::string& text) {
    statusPanels_[1]->setText(QString::fromStdString(text));
}

namespace {
Qt::CursorShape CursorOf(PointerShape shape) {
    switch (shape) {
        case PointerShape::Cross: return Qt::CrossCursor;
        case PointerShape::PointingHand: return Qt::PointingHandCursor;
        default: return Qt::ArrowCursor;
    }
}
}  // namespace

void Tmainf_f1::SetViewPointer(PointerShape shape) {
    sb1->viewport()->setCursor(CursorOf(shape));
    if (view_) view_->setCursor(CursorOf(shape));
}

void Tmainf_f1::SetScreenPointer(PointerShape shape) {
    QApplication::setOverrideCursor(CursorOf(shape));
}

void Tmainf_f1::RestoreScreenPointer() {
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

Point Tmainf_f1::ScrollPosition() {
    return Point{sb1->horizontalScrollBar()->value(), sb1->verticalScrollBar()->value()};
}

void Tmainf_f1::SetScrollPosition(const Point& p) {
    sb1->horizontalScrollBar()->setValue(p.X);
    sb1->verticalScrollBar()->setValue(p.Y);
}

Point Tmainf_f1::ClientSize() {
    return Point{sb1->viewport()->width(), sb1->viewport()->height()};
}

bool Tmainf_f1::ClipboardHasBitmap() { return ClipboardOffersImage(); }

std::optional<Bitmap> Tmainf_f1::ClipboardBitmap() { return ReadClipboardBitmap(); }

void Tmainf_f1::SetClipboardBitmap(const Bitmap& bitmap) { WriteClipboardBitmap(bitmap); }

void Tmainf_f1::ShowPlainMessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(startup.applicationTitle),
                    QString::fromStdString(text), QMessageBox::Ok, this);
    ExecCentred(box);
}

void Tmainf_f1::ApplyCommandState(const std::map<std::string, bool>& enabled) {
    for (const auto& [name, on] : enabled)
        if (QAction* a = Action(name)) a->setEnabled(on);
}
