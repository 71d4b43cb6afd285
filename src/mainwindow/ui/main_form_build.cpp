// Tmainf_f1 built from the command table: its actions, menus, tool bars and status bar, and the
// commands' enabled state copied onto them.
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
#include "support/ui/crisp_icon.h"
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

// Command table strings are read as UTF-8.
QString Q(const char* s) { return QString::fromUtf8(s); }

}  // namespace

// Registers the action under its name, replacing any earlier action of the same name, and makes it
// a child of the window.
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

// Numbers other than 1, 2, 3 and 9 give null.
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

// The table is built once, on the first call. Names it lacks leave the action unconnected.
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
    // Copies the handler into the slot, and every trigger runs it inside RunAtEventBoundary.
    connect(action, &QAction::triggered, this,
            [this, handler] { RunAtEventBoundary([&] { handler(this); }); });
}

// Entries must come in table order with each parent before its children. menus_.at throws
// std::out_of_range for a parent that has not been made yet.
void Tmainf_f1::BuildMenus() {
    auto build = [this](std::span<const MenuEntry> entries, QWidget* root, const char* rootName) {
        // Which names are menus: those that are some entry's parent.
        std::set<std::string> parents;
        // The root name is collected too; it never appears as an entry name, so it never becomes a
        // submenu.
        for (const auto& e : entries) parents.insert(e.parent);
        for (const auto& e : entries) {
            QWidget* parent = e.parent == std::string(rootName) ? root : menus_.at(e.parent);
            // An entry named "-" becomes a separator in its parent.
            if (std::string(e.name) == "-") {
                static_cast<QMenu*>(parent)->addSeparator();
                continue;
            }
            // Any entry that some other entry names as its parent becomes a submenu. Its menu
            // action goes into actions_, so enabling that name enables or disables the whole
            // submenu.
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
            // An empty shortcut string is skipped; a non-empty one may list several sequences
            // separated by "; ".
            if (*e.shortcut) action->setShortcuts(QKeySequence::listFromString(Q(e.shortcut)));
            parent->addAction(action);
            Connect(action, e.name);
        }
    };
    menuBar()->setObjectName(QStringLiteral("mm1"));
    build(MainMenuEntries(), menuBar(), "mm1");
    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    // The pop-up entries name "pm1" as their root, so menus_ is shared between the two trees.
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

// Builds the three horizontal bars that become cool bar bands, and tb9, the vertical bar that the
// constructor places to the left of the view.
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
    // tb9 is 41 pixels wide; the buttons on the horizontal bars are 25 wide, set below.
    tb9->setFixedWidth(41);
    // Buttons on tb2 and tb3 are checkable and exclusive within their own bar; those on tb1 and
    // tb9 are plain.
    std::map<std::string, QActionGroup*> groups = {{"tb2", new QActionGroup(this)},
                                                   {"tb3", new QActionGroup(this)}};
    for (const auto& b : ToolButtonEntries()) {
        // Any bar name other than tb1, tb2 or tb3 goes to tb9.
        QToolBar* bar = b.bar == std::string("tb1")   ? tb1
                        : b.bar == std::string("tb2") ? tb2
                        : b.bar == std::string("tb3") ? tb3
                                                      : tb9;
        if (b.separatorBefore) bar->addSeparator();
        // The short hint is the caption at first; SetToolbarHints adds the tool tip and status tip
        // later.
        QAction* action = MakeAction(b.name, Q(ShortHint(b.hint).c_str()));
        action->setIcon(CrispIcon(QStringLiteral(":/icons/%1.xpm").arg(Q(b.icon))));
        bar->addAction(action);
        // The button widget gets the entry's name as well, the same as its action.
        bar->widgetForAction(action)->setObjectName(Q(b.name));
        if (bar != tb9) bar->widgetForAction(action)->setFixedWidth(25);
        if (auto it = groups.find(b.bar); it != groups.end()) {
            action->setCheckable(true);
            it->second->addAction(action);
        }
        // Connected by the entry's command, not its name, so a button runs the handler of the menu
        // item it stands for.
        Connect(action, b.command);
    }
    // tb9 is not added as a band; it has its own place in the constructor's layout.
    clb1->AddBand(tb1, 24, false);
    clb1->AddBand(tb2, 24, true);
    clb1->AddBand(tb3, 26, false);
}

// Three panels: the first two have fixed widths of 150, and the third has stretch 1, so it takes
// the rest of the bar.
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

// Called after the window is first shown. Only buttons whose table hint differs from hints_ are
// updated: the short hint becomes the tool tip and the long hint the status tip, which event shows
// in panel 2.
void Tmainf_f1::SetToolbarHints() {
    for (const auto& b : ToolButtonEntries()) {
        if (hints_[b.name] == b.hint) continue;
        hints_[b.name] = b.hint;
        QAction* action = Action(b.name);
        action->setToolTip(QString::fromStdString(ShortHint(b.hint)));
        action->setStatusTip(QString::fromStdString(LongHint(b.hint)));
    }
}

// Copies the aspect and move settings into the check marks of both the menu items and their tool
// buttons.
void Tmainf_f1::ShowModeChecks() {
    const char* aspect[] = {"mm1_opreate_whraito_free", "mm1_opreate_whraito_equ",
                            "mm1_opreate_whraito_grph"};
    const char* move[] = {"mm1_opreate_move_frame", "mm1_opreate_move_full_nonclear",
                          "mm1_opreate_move_full_while", "mm1_opreate_move_full_black"};
    // Values outside the known ones act as the first mode.
    const int a = settings.val_whraito == 1 || settings.val_whraito == 2 ? settings.val_whraito : 0;
    // The move mode keeps 1 to 3; anything else, for example 5, becomes 0 and checks the frame
    // item.
    const int m = settings.val_fldmode >= 1 && settings.val_fldmode <= 3 ? settings.val_fldmode : 0;
    for (int i = 0; i < 3; ++i) {
        Action(aspect[i])->setChecked(a == i);
        // The tool button's name is "tb" followed by the menu name after its first three
        // characters: "mm1_opreate_whraito_equ" gives "tb_opreate_whraito_equ".
        Action(std::string("tb") + (aspect[i] + 3))->setChecked(a == i);
    }
    for (int i = 0; i < 4; ++i) {
        Action(move[i])->setChecked(m == i);
        Action(std::string("tb") + (move[i] + 3))->setChecked(m == i);
    }
}

// Only the names listed are changed, and names with no action are skipped; other actions keep
// their current state.
void Tmainf_f1::ApplyCommandState(const std::map<std::string, bool>& enabled) {
    for (const auto& [name, on] : enabled)
        if (QAction* a = Action(name)) a->setEnabled(on);
}
