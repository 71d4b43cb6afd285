/*
 * Drives the modal message helpers without a user: WithBox queues a zero-delay timer and then
 * calls the helper, whose modal loop fires the timer; the timer reads the active box's title,
 * text, icon and button labels, then presses a key, closes or clicks to end it. Tests cover fixed
 * titles and buttons, AskYesNo's return codes, the error box at an event boundary, and centring on
 * the screen.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/errors.h"
#include "support/ui/event_boundary.h"
#include "support/ui/message_boxes.h"

namespace {

// What the timer saw of the box, kept after the box is gone.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Runs `open`, and when its box is up records it and then does `act` to it.
SeenBox WithBox(const std::function<void()>& open, const std::function<void(QMessageBox*)>& act) {
    SeenBox seen;
    // The timer is queued before open because open does not return until the box closes; the
    // captured references stay valid since WithBox waits for open.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (auto* b : box->buttons()) seen.buttons << b->text();
        act(box);
    });
    open();
    return seen;
}

void PressKey(QMessageBox* box, Qt::Key key) { QTest::keyClick(box, key); }

}  // namespace

TEST(MessageBoxes, FixedTitlesIconsAndButtons) {
    SeenBox e = WithBox([] { ShowErrorMessage("だめです"); }, [](QMessageBox* b) { PressKey(b, Qt::Key_Return); });
    EXPECT_EQ(e.title, "ｴﾗｰ");
    EXPECT_EQ(e.text, "だめです");
    EXPECT_EQ(e.icon, QMessageBox::Critical);
    EXPECT_EQ(e.buttons, QStringList{"OK"});
    SeenBox i = WithBox([] { ShowInfoMessage("保存が終了しました"); }, [](QMessageBox* b) { PressKey(b, Qt::Key_Escape); });
    EXPECT_EQ(i.title, "情報");
    EXPECT_EQ(i.icon, QMessageBox::Information);
    EXPECT_EQ(i.buttons, QStringList{"OK"});
}

TEST(MessageBoxes, AskYesNoAnswers) {
    int answer = 0;
    SeenBox q = WithBox([&] { answer = AskYesNo("よろしいですか？"); }, [](QMessageBox* b) { PressKey(b, Qt::Key_Return); });
    EXPECT_EQ(answer, 6);  // Yes is the default button
    EXPECT_EQ(q.title, "確認");
    EXPECT_EQ(q.icon, QMessageBox::Question);
    EXPECT_EQ(q.buttons, (QStringList{"はい(&Y)", "いいえ(&N)"}));
    // Escape gives 7, the same as clicking the second button below, while closing the window gives
    // 2.
    WithBox([&] { answer = AskYesNo("?"); }, [](QMessageBox* b) { PressKey(b, Qt::Key_Escape); });
    EXPECT_EQ(answer, 7);
    WithBox([&] { answer = AskYesNo("?"); }, [](QMessageBox* b) { b->close(); });
    EXPECT_EQ(answer, 2);
    WithBox([&] { answer = AskYesNo("?"); }, [](QMessageBox* b) { b->buttons().at(1)->click(); });
    EXPECT_EQ(answer, 7);
}

TEST(EventBoundary, FailureShowsErrorBoxTitledWithApplicationAndGoesOn) {
    SetErrorBoxTitle("vornix");
    bool after = false;
    SeenBox e = WithBox(
        [&] {
            // The raised error is caught at the boundary, shown under the title set above with a
            // period added, and control returns so after becomes true.
            RunAtEventBoundary([] { RaiseMessageError("Bitmapがありません"); });
            after = true;
        },
        [](QMessageBox* b) { PressKey(b, Qt::Key_Return); });
    EXPECT_TRUE(after);
    EXPECT_EQ(e.title, "vornix");
    EXPECT_EQ(e.text, "Bitmapがありません.");
    EXPECT_EQ(e.icon, QMessageBox::Critical);
    EXPECT_EQ(e.buttons, QStringList{"OK"});
}

TEST(MessageBoxes, CentredOnTheScreenNotOnTheirOwner) {
    QWidget owner;
    owner.setGeometry(0, 0, 120, 90);
    owner.show();
    QMessageBox box(QMessageBox::Information, "情報", "保存が終了しました", QMessageBox::Ok,
                    &owner);
    QPoint centre, screenCentre;
    WithBox([&] { ExecCentred(box); },
            [&](QMessageBox* b) {
                centre = b->frameGeometry().center();
                screenCentre = b->screen()->geometry().center();
                PressKey(b, Qt::Key_Return);
            });
    // Allows two pixels of slack; the owner sits at the top-left corner, so a box centred on it
    // would be far off.
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2) << centre.x() << "," << centre.y();
}
