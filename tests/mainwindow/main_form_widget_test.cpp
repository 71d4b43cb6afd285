/*
 * Drives the main window through its menus, tool bars, status panels, mouse, keyboard, wheel,
 * drag-and-drop and modal dialogs, checking both the widgets it builds and the editor state those
 * inputs change. ScriptedForm replaces the yes/no prompt with a queue of replies so exit can run
 * unattended and the number of prompts can be counted. The fixture resets the global settings
 * before each test, and tests change settings before constructing a form because they expect the
 * new form to reflect them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>
#include <deque>
#include <filesystem>

#include "settings/settings.h"
#include "canvas/ui/view_image.h"
#include "mainwindow/ui/main_form.h"
#include "formats/bmp_codec.h"
#include "support/rects.h"

namespace {

// The main window with its questions answered from a script.
class ScriptedForm : public Tmainf_f1 {
public:
    using Tmainf_f1::eventFilter;
    // Replies queued by a test; each question takes the front one. When the queue is empty 6 is
    // returned, the reply that in the exit test lets the window close, while 7 keeps it open.
    std::deque<int> answers;
    // Counts every prompt, so a test can prove that none was shown.
    int questions = 0;
    int AskYesNo(const std::string&) override {
        ++questions;
        const int a = answers.empty() ? 6 : answers.front();
        if (!answers.empty()) answers.pop_front();
        return a;
    }
};

// Separators become "-" so their positions are checked along with the captions.
QStringList Captions(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

class MainForm : public ::testing::Test {
protected:
    // Tests change the global settings, so each starts again from defaults.
    void SetUp() override { settings = Settings{}; }
};

}  // namespace

TEST_F(MainForm, MenusInOrderWithCaptionsNamesAndShortcuts) {
    ScriptedForm w;
    EXPECT_EQ(Captions(w.menuBar()->actions()),
              (QStringList{"ﾌｧｲﾙ(&F)", "編集(&E)", "表示(&V)", "操作(&O)", "変更(&C)", "加工(&D)", "設定(&S)", "ﾍﾙﾌﾟ(&H)"}));
    auto menu = [&](const char* name) { return w.findChild<QMenu*>(name); };
    EXPECT_EQ(Captions(menu("mm1_file")->actions()),
              (QStringList{"新規作成(&N)", "開く(&O)...", "開き直す(&T)", "上書き保存(&S)",
                           "名前をつけて保存(&A)...", "-", "印刷(&P)...", "印刷プレビュー(&V)",
                           "プリンターの設定(&R)...", "-", "保存終了(&E)", "終了(&X)"}));
    EXPECT_EQ(Captions(menu("mm1_edit")->actions()),
              (QStringList{"元に戻す(&U)", "-", "切り取り(&T)", "ｺﾋﾟｰ(&C)", "貼り付け(&P)"}));
    EXPECT_EQ(Captions(menu("mm1_view")->actions()),
              (QStringList{"拡大(&I)", "縮小(&O)", "等倍表示(&A)", "ウィンドウに合わせる(&F)"}));
    EXPECT_EQ(Captions(menu("mm1_opreate_move_full")->actions()),
              (QStringList{"背景を消去しない", "白で消去", "黒で消去"}));
    EXPECT_EQ(Captions(menu("mm1_deal_rotate")->actions()), (QStringList{"右90度", "１８０度", "左90度"}));
    EXPECT_EQ(Captions(menu("mm1_help")->actions()),
              (QStringList{"目次(&C)", "ﾄﾋﾟｯｸの検索(&S)...", "ﾍﾙﾌﾟの使い方(&H)", "ﾊﾞｰｼﾞｮﾝ情報(&A)..."}));
    EXPECT_EQ(Captions(w.PopupMenu()->actions()), (QStringList{"枠を消去する", "全体を指定する", "-", "加工"}));
    EXPECT_EQ(Captions(menu("pm1_deal")->actions()),
              (QStringList{"エンボス", "回転", "グレースケール", "ネガポジ反転"}));

    // The empty string for mm1_file_new asserts that the item carries no shortcut at all; zoom in
    // is expected to carry two sequences, so Ctrl with either + or = reaches it.
    const std::pair<const char*, const char*> shortcuts[] = {
        {"mm1_edit_undo", "Ctrl+Z"}, {"mm1_edit_cut", "Ctrl+X"}, {"mm1_edit_copy", "Ctrl+C"},
        {"mm1_edit_paste", "Ctrl+V"}, {"mm1_file_new", ""}, {"mm1_view_zoomin", "Ctrl++; Ctrl+="},
        {"mm1_view_zoomout", "Ctrl+-"}, {"mm1_view_actual", "Ctrl+0"}, {"mm1_view_fit", "Ctrl+B"}};
    // listToString joins several sequences with "; ", which is why the zoom in entry holds two.
    for (const auto& [name, keys] : shortcuts)
        EXPECT_EQ(QKeySequence::listToString(w.Action(name)->shortcuts()), QString::fromUtf8(keys)) << name;
    EXPECT_EQ(w.findChild<QAction*>("mm1_change_fullcolor")->text(), "フルカラー化する");
}

// Print and print preview, in the menu and on the bar, must stay disabled even after show; the two
// help items must be both hidden and disabled.
TEST_F(MainForm, PrintingAndHiddenHelpItemsAreNeverOffered) {
    ScriptedForm w;
    w.show();
    for (const char* name : {"mm1_file_print", "mm1_file_prtpreview", "tb_file_print", "tb_file_prtpreview"})
        EXPECT_FALSE(w.Action(name)->isEnabled()) << name;
    for (const char* name : {"mm1_help_search", "mm1_help_howto"}) {
        EXPECT_FALSE(w.Action(name)->isVisible()) << name;
        EXPECT_FALSE(w.Action(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(w.Action("mm1_help_verinfo")->isVisible());
}

// Each bar's list starts with a separator, and on bar 9 a separator sits between every pair of
// buttons. Widths and positions are checked after show, when the bars have been laid out.
TEST_F(MainForm, ToolButtonsInOrderWithSplitHintsAfterShow) {
    ScriptedForm w;
    w.show();
    auto names = [&](int bar) {
        QStringList out;
        for (QAction* a : w.Toolbar(bar)->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return out;
    };
    EXPECT_EQ(names(1), (QStringList{"-", "tb_file_new", "tb_file_open", "tb_file_owrite", "tb_file_nwrite", "-",
                                     "tb_edit_cut", "tb_edit_copy", "tb_edit_paste", "-", "tb_file_print",
                                     "tb_file_prtpreview", "tb_file_prtsetup", "-", "tb_setup_option"}));
    EXPECT_EQ(names(2), (QStringList{"-", "tb_opreate_whraito_free", "tb_opreate_whraito_equ",
                                     "tb_opreate_whraito_grph"}));
    EXPECT_EQ(names(9), (QStringList{"-", "tb_deal_emboss", "-", "tb_deal_rotate_R90", "-", "tb_deal_rotate_R180",
                                     "-", "tb_deal_rotate_R270", "-", "tb_deal_grayscale", "-",
                                     "tb_deal_InverseRGB"}));
    QAction* owrite = w.Action("tb_file_owrite");
    EXPECT_EQ(owrite->toolTip(), "上書き保存");
    EXPECT_EQ(owrite->statusTip(), "既存のファイルに上書きします");
    auto* button = w.findChild<QToolButton*>("tb_file_owrite");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->width(), 25);
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(w.Toolbar(9)->width(), 41);
    // tb2 and tb3 share the second row, below tb1.
    EXPECT_EQ(w.Toolbar(2)->y(), w.Toolbar(3)->y());
    EXPECT_GT(w.Toolbar(2)->y(), w.Toolbar(1)->y());
    EXPECT_GT(w.Toolbar(3)->x(), w.Toolbar(2)->x());
}

// The first two panels keep 150 pixels in both modes; only the third panel, which takes the long
// hint, depends on flag_use_hint1.
TEST_F(MainForm, StatusPanelsAndLongHintFollowTheSwitch) {
    for (bool useHint : {true, false}) {
        settings.flag_use_hint1 = useHint;
        ScriptedForm w;
        w.show();
        EXPECT_EQ(w.StatusPanel(0)->width(), 150);
        EXPECT_EQ(w.StatusPanel(1)->width(), 150);
        auto* button = w.findChild<QToolButton*>("tb_edit_cut");
        // showStatusText sends the action's status tip to the button as a hover would, so the long
        // hint reaches the panel without a real pointer.
        w.Action("tb_edit_cut")->showStatusText(button);
        EXPECT_EQ(w.StatusPanel(2)->text(),
                  useHint ? QString("選択範囲をクリップボードへ切り取ります") : QString());
    }
}

TEST_F(MainForm, ToolTipsFollowTheWindowSwitch) {
    for (bool useTips : {true, false}) {
        settings.flag_use_hins1 = useTips;
        ScriptedForm w;
        w.show();
        auto* button = w.findChild<QToolButton*>("tb_file_new");
        // The help event is handed straight to the window's filter; its return value, true when
        // the event is consumed, is what the check compares.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
        // The window eats the request when its switch is off.
        EXPECT_EQ(w.eventFilter(button, &help), !useTips) << useTips;
    }
}

// val_fldmode 2 and val_whraito 1 are expected to check the "while" move mode and the "equ" aspect
// button. Triggering one side of a menu and bar pair must update the setting and move the check on
// the other side too, tried in both directions.
TEST_F(MainForm, AspectAndMoveButtonsMirrorTheMenuChecks) {
    settings.val_fldmode = 2;
    settings.val_whraito = 1;
    ScriptedForm w;
    w.show();
    EXPECT_TRUE(w.Action("mm1_opreate_move_full_while")->isChecked());
    EXPECT_TRUE(w.Action("tb_opreate_move_full_while")->isChecked());
    EXPECT_TRUE(w.Action("tb_opreate_whraito_equ")->isChecked());
    w.Action("tb_opreate_move_full_black")->trigger();
    EXPECT_EQ(settings.val_fldmode, 3);
    EXPECT_TRUE(w.Action("mm1_opreate_move_full_black")->isChecked());
    EXPECT_FALSE(w.Action("mm1_opreate_move_full_while")->isChecked());
    w.Action("mm1_opreate_whraito_grph")->trigger();
    EXPECT_EQ(settings.val_whraito, 2);
    EXPECT_TRUE(w.Action("tb_opreate_whraito_grph")->isChecked());
    EXPECT_FALSE(w.Action("tb_opreate_whraito_equ")->isChecked());
}

// Each pos gives at most one stacking flag: 1 on top, 2 and 3 on bottom, 0 and 5 neither, and the
// window must still be visible whichever flags are set.
TEST_F(MainForm, ZOrderFollowsPos) {
    struct Case {
        int pos;
        bool top, bottom;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, false, true}, {5, false, false}};
    for (const auto& c : cases) {
        settings.pos = c.pos;
        ScriptedForm w;
        w.show();
        EXPECT_EQ(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.top) << c.pos;
        EXPECT_EQ(w.windowFlags().testFlag(Qt::WindowStaysOnBottomHint), c.bottom) << c.pos;
        EXPECT_TRUE(w.isVisible());
    }
}

// A modified document is asked about once per exit: reply 7 keeps the window, reply 6 closes it.
// An unmodified document then closes with no prompt at all.
TEST_F(MainForm, ExitAsksOnlyForModifiedDocumentsAndStaysOnNo) {
    {
        ScriptedForm w;
        w.show();
        w.editor.state.modified = true;
        w.answers = {7};
        w.Action("mm1_file_end")->trigger();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.questions, 1);
        w.answers = {6};
        w.Action("mm1_file_end")->trigger();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.questions, 2);
    }
    // One window at a time: it owns the plug-in collection, of which there is only one.
    ScriptedForm clean;
    clean.show();
    clean.Action("mm1_file_end")->trigger();
    EXPECT_FALSE(clean.isVisible());
    EXPECT_EQ(clean.questions, 0);
}

// A 120x90 document in a 400x300 window fits without scrolling, so view coordinates are picture
// coordinates. Panel 0 shows the pointer as "  (x,y)" and, once a selection exists, both corners.
TEST_F(MainForm, MouseDragOnTheViewDrawsASelection) {
    settings.val_nsizex = 120;
    settings.val_nsizey = 90;
    ScriptedForm w;
    w.resize(400, 300);
    w.show();
    w.Action("mm1_file_new")->trigger();
    QWidget* view = w.findChild<QWidget*>("view_image");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(w.View()->horizontalScrollBar()->maximum(), 0);  // the whole view shows
    QTest::mouseMove(view, QPoint(10, 10));
    EXPECT_EQ(w.StatusPanel(0)->text(), "  (10,10)");
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(view, QPoint(40, 30));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_TRUE(w.editor.sel.shown);
    // The rectangle holds the press and release points exactly as given.
    EXPECT_EQ(w.editor.sel.rect, (Rect{10, 10, 40, 30}));
    EXPECT_EQ(w.StatusPanel(0)->text(), "  (10,10)-(40,30)");
    // A selection disables the move modes and enables the effects.
    EXPECT_FALSE(w.Action("tb_opreate_move_frame")->isEnabled());
    EXPECT_TRUE(w.Action("tb_edit_cut")->isEnabled());
    // Cut in the frame-only mode leaves the background colour and can be undone.
    settings.val_rcolor = 0x0000FF;  // red, stored as 00BBGGRR
    w.Action("mm1_edit_cut")->trigger();
    // (20,20) lies inside the 10..40 by 10..30 selection and takes the background colour; (50,50)
    // lies outside and keeps the white of a new document.
    EXPECT_EQ(w.editor.document.pixelRgb(20, 20), 0xFF0000u);
    EXPECT_EQ(w.editor.document.pixelRgb(50, 50), 0xFFFFFFu);
    EXPECT_TRUE(w.editor.state.modified);
    EXPECT_TRUE(w.Action("mm1_edit_undo")->isEnabled());
    w.Action("mm1_edit_undo")->trigger();
    EXPECT_TRUE(w.editor.sel.shown);
    EXPECT_EQ(w.editor.document.pixelRgb(20, 20), 0xFFFFFFu);
    w.editor.state.modified = false;
}

// Text-only data is refused at drag enter; a list of two files is accepted and only the first is
// opened. mkdtemp replaces the XXXXXX with a unique suffix, creates that directory and returns its
// path.
TEST_F(MainForm, DroppedFilesOpenTheFirstAndTextIsRefused) {
    char pattern[] = "/tmp/vornix-drop-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string first = dir + "/first.bmp", second = dir + "/second.bmp";
    WriteBmpFile(Bitmap(7, 5, pf24bit), first);
    WriteBmpFile(Bitmap(3, 3, pf24bit), second);
    ScriptedForm w;
    w.show();

    QMimeData text;
    text.setText("just words");
    QDragEnterEvent refused(QPoint(50, 50), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton,
                            Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &refused);
    EXPECT_FALSE(refused.isAccepted());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(first)),
                   QUrl::fromLocalFile(QString::fromStdString(second))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The open runs once the drop has been answered.
    for (int i = 0; i < 100 && w.editor.state.fileName.empty(); ++i) QTest::qWait(10);
    EXPECT_EQ(w.editor.state.fileName, first);
    EXPECT_EQ(w.editor.document.width(), 7);
    std::filesystem::remove_all(dir);
}

// Minimising, restoring, hiding and showing again must leave the undo step in place; only the
// first show may run the show handler.
TEST_F(MainForm, OnlyTheFirstShowRunsTheShowHandler) {
    settings.val_nsizex = 60;
    settings.val_nsizey = 40;
    ScriptedForm w;
    w.show();
    w.Action("mm1_file_new")->trigger();
    w.editor.SetSelectionRect(Rect{5, 5, 20, 20});
    // The selection is set directly rather than dragged, so the command state is refreshed by hand
    // before cut is triggered.
    w.UpdateCommandState();
    w.Action("mm1_edit_cut")->trigger();
    ASSERT_TRUE(w.editor.undo.available);
    // Minimised and restored, or hidden and shown again: the undo step stays.
    w.showMinimized();
    w.showNormal();
    w.hide();
    w.show();
    EXPECT_TRUE(w.editor.undo.available);
    EXPECT_TRUE(w.Action("mm1_edit_undo")->isEnabled());
    w.editor.state.modified = false;
}

TEST_F(MainForm, PointerPositionsAreTruncatedToPixels) {
    settings.val_nsizex = 120;
    settings.val_nsizey = 90;
    ScriptedForm w;
    w.resize(400, 300);
    w.show();
    w.Action("mm1_file_new")->trigger();
    QWidget* view = w.findChild<QWidget*>("view_image");
    ASSERT_NE(view, nullptr);
    // A raw QMouseEvent is built because it accepts fractional positions, which QTest's mouse
    // helpers do not.
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, at, view->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
    };
    // 10.7 and 20.6 give 10 and 20: truncated, not rounded.
    send(QEvent::MouseMove, QPointF(10.7, 20.6), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w.StatusPanel(0)->text(), "  (10,20)");
    send(QEvent::MouseButtonPress, QPointF(5.9, 5.5), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPointF(30.8, 20.7), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPointF(30.8, 20.7), Qt::LeftButton, Qt::NoButton);
    // The drag from (5.9,5.5) to (30.8,20.7) truncates to the corners 5,5 and 30,20.
    EXPECT_EQ(w.editor.sel.rect, (Rect{5, 5, 30, 20}));
}

TEST_F(MainForm, RightButtonDuringALeftDragEndsItWithoutThePopUp) {
    settings.val_nsizex = 120;
    settings.val_nsizey = 90;
    ScriptedForm w;
    w.resize(400, 300);
    w.show();
    w.Action("mm1_file_new")->trigger();
    QWidget* view = w.findChild<QWidget*>("view_image");
    ASSERT_NE(view, nullptr);
    int popups = 0;
    // Counts pop-ups and closes each one on the next turn of the event loop.
    QObject::connect(w.PopupMenu(), &QMenu::aboutToShow, [&] {
        ++popups;
        // Never left open: it would hold the pointer and the rest of the test.
        QTimer::singleShot(0, w.PopupMenu(), &QMenu::close);
    });
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(view, QPoint(40, 30));
    ASSERT_TRUE(w.editor.sel.dragActive);
    // The platform follows a right press with a request for the context menu.
    auto rightPress = [&](QPoint at) {
        QTest::mousePress(view, Qt::RightButton, {}, at);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
        QCoreApplication::sendEvent(view, &menu);
    };
    // A right press while the left drag is active must not open the pop-up.
    rightPress(QPoint(40, 30));
    EXPECT_EQ(popups, 0);
    QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(40, 30));
    // The right release ends the drag and keeps the rectangle from the last move.
    EXPECT_FALSE(w.editor.sel.dragActive);
    EXPECT_EQ(w.editor.sel.rect, (Rect{10, 10, 40, 30}));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_FALSE(w.editor.sel.dragActive);
    // Without a drag the right button opens the pop-up as ever.
    rightPress(QPoint(60, 60));
    QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(60, 60));
    EXPECT_EQ(popups, 1);
}

// Each run of the setup dialog must start from the orientation the previous run left: portrait
// first, then the landscape chosen in run one. The zero timer fires once the dialog's own loop is
// running, which is how the lambda finds it as the active modal widget.
TEST_F(MainForm, PrinterSetupStartsFromTheLastChoices) {
    ScriptedForm w;
    w.show();
    std::vector<QPageLayout::Orientation> seen;
    for (int run = 0; run < 2; ++run) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen.push_back(dialog->printer()->pageLayout().orientation());
            // The user's choice, as the dialog leaves it in the printer state.
            dialog->printer()->setPageOrientation(QPageLayout::Landscape);
            dialog->reject();
        });
        w.Action("mm1_file_prtsetup")->trigger();
    }
    EXPECT_EQ(seen, (std::vector<QPageLayout::Orientation>{QPageLayout::Portrait,
                                                           QPageLayout::Landscape}));
}

TEST_F(MainForm, BandsMoveByTheirGripsAndComeBackWhereTheyWereLeft) {
    QPoint moved;
    {
        ScriptedForm w;
        w.resize(700, 400);
        w.show();
        QToolBar* tb3 = w.Toolbar(3);
        const QPoint start = tb3->pos();
        // The grip is an 8-pixel strip at the bar's left edge, so the first button must start at x
        // 8 or later.
        EXPECT_GE(w.findChild<QToolButton*>("tb_opreate_move_frame")->x(), 8);  // room for the grip
        auto* grip = tb3->findChild<QWidget*>("tb3_grip");
        ASSERT_NE(grip, nullptr);
        EXPECT_TRUE(grip->isVisible());
        EXPECT_EQ(grip->geometry(), QRect(0, 0, 8, tb3->height()));
        // Dragged down by two rows: it lands on a new third row, at the left where it was let go.
        const QPoint target =
            grip->mapTo(&w, QPoint(3, 5)) + QPoint(40 - start.x(), 2 * tb3->height());
        QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(3, 5));
        QTest::mouseMove(grip, grip->mapFrom(&w, target));
        QTest::mouseRelease(grip, Qt::LeftButton, {}, grip->mapFrom(&w, target));  // it has moved
        QApplication::processEvents();  // the window lays out the taller bar
        moved = tb3->pos();
        EXPECT_EQ(moved.x(), 40);
        EXPECT_GT(moved.y(), w.Toolbar(2)->y());
        EXPECT_GE(tb3->parentWidget()->height(), moved.y() + tb3->height());  // the bar grew
        // Bar 2 keeps its row while bar 3 leaves it.
        EXPECT_EQ(w.Toolbar(2)->pos().y(), start.y());
    }
    // The position captured at exit is applied at the next start.
    ScriptedForm again;
    // Placing the bar before show stands in for the position restored at start.
    again.PlaceToolbar(again.Toolbar(3), moved.x(), moved.y());
    again.show();
    EXPECT_EQ(again.Toolbar(3)->pos(), moved);
}

TEST_F(MainForm, ZoomByMenuKeysAndWheelShowsTheScaleAndKeepsThePointUnderThePointer) {
    ScriptedForm w;
    w.resize(500, 400);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QLabel* scale = w.StatusPanel(1);
    w.Action("mm1_view_zoomin")->trigger();  // nothing to zoom yet
    EXPECT_EQ(scale->text(), "");
    // Loading a picture shows 100%, so zooming is now possible.
    w.document.LoadPictureIntoDocument(Bitmap(800, 600, pf24bit));
    EXPECT_EQ(scale->text(), "100%");
    QWidget* view = w.findChild<QWidget*>("view_image");
    ASSERT_NE(view, nullptr);

    w.Action("mm1_view_zoomin")->trigger();
    EXPECT_EQ(scale->text(), "200%");
    // At 200% the 800x600 picture is 1600x1200, so each scroll range is the picture size minus the
    // client size.
    EXPECT_EQ(w.View()->horizontalScrollBar()->maximum(), 1600 - w.ClientSize().X);
    EXPECT_EQ(w.View()->verticalScrollBar()->maximum(), 1200 - w.ClientSize().Y);
    const struct {
        int key;
        const char* after;
    } keys[] = {{Qt::Key_Minus, "100%"}, {Qt::Key_Minus, "67%"}, {Qt::Key_Plus, "100%"},
                {Qt::Key_Equal, "200%"}, {Qt::Key_0, "100%"}};
    for (const auto& k : keys) {
        QTest::keyClick(&w, static_cast<Qt::Key>(k.key), Qt::ControlModifier);
        EXPECT_EQ(scale->text(), k.after) << k.key;
    }
    // Fit to window: the display must lie inside the client area and touch it on at least one
    // side, leaving nothing to scroll; 800x600 cannot fit a 500x400 window at 100%, so the scale
    // changes.
    QTest::keyClick(&w, Qt::Key_B, Qt::ControlModifier);
    const Point client = w.ClientSize();
    EXPECT_LE(w.editor.viewWidth, client.X);
    EXPECT_LE(w.editor.viewHeight, client.Y);
    EXPECT_TRUE(w.editor.viewWidth == client.X || w.editor.viewHeight == client.Y)
        << w.editor.viewWidth << "x" << w.editor.viewHeight << " in " << client.X << "x" << client.Y;
    EXPECT_EQ(w.View()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(w.View()->verticalScrollBar()->maximum(), 0);
    EXPECT_NE(scale->text(), "100%");

    // The wheel with Ctrl: each notch a step, about the pointer.
    w.Action("mm1_view_actual")->trigger();
    const QPoint pointer(150, 120);  // in the client area
    // Panel 0 gives the picture coordinates under the pointer; an unchanged value after a zoom
    // shows that the zoom kept that point under the pointer.
    auto hover = [&] {
        QTest::mouseMove(view, pointer);
        return w.StatusPanel(0)->text();
    };
    // Angle delta 120 is one notch; 240 counts as two.
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent e(pointer, view->mapToGlobal(pointer), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &e);
    };
    const QString before = hover();
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(scale->text(), "200%");
    EXPECT_EQ(hover(), before);
    // Two notches from 200% reach 400%, and one notch down gives 300%, so the steps here are 100
    // points each.
    wheel(240, Qt::ControlModifier);  // two notches
    EXPECT_EQ(scale->text(), "400%");
    EXPECT_EQ(hover(), before);
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(scale->text(), "300%");
    EXPECT_EQ(hover(), before);
    // Without Ctrl the wheel scrolls and leaves the scale.
    const Point scrolled = w.ScrollPosition();
    wheel(-120, Qt::NoModifier);
    EXPECT_EQ(scale->text(), "300%");
    EXPECT_NE(w.ScrollPosition(), scrolled);
    // The display stays the size of the client area, whatever the scale.
    EXPECT_LE(static_cast<int64_t>(w.editor.DisplayBytes()),
              int64_t{2} * w.ClientSize().X * w.ClientSize().Y * 4);
}
