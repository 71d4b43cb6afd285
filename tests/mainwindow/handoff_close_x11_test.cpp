/*
 * Checks, against a live X server, that closing the main window in hand-off mode sends a client
 * message to the caller's window, and that nothing is sent outside that mode. Receiver opens its
 * own display connection, creates a small window whose id goes into the global hand-off record,
 * and polls that connection for ClientMessage events while Qt keeps processing its own events.
 * Each test resets the global settings and hand-off state before building the form.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <optional>

#include "settings/handoff.h"
#include "settings/settings.h"
#include "mainwindow/ui/main_form.h"
#include "platform/window_messages.h"

// Last: Xlib defines macros that clash with Qt and GoogleTest.
#include <X11/Xlib.h>

namespace {

// A bare X window of another program, standing for the caller of a hand-off.
class Receiver {
public:
    Receiver() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
        // XSync waits until the server has handled the create request, so the window exists before
        // its id is given to the form.
        XSync(display_, False);
    }
    ~Receiver() {
        if (!display_) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    uint32_t window() const { return static_cast<uint32_t>(window_); }

    // Polls rather than blocks, so QTest::qWait keeps Qt events flowing while waiting; returns the
    // first ClientMessage for this window, or nothing once ms milliseconds have passed.
    std::optional<XClientMessageEvent> Wait(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            XEvent ev;
            if (XCheckTypedWindowEvent(display_, window_, ClientMessage, &ev)) return ev.xclient;
            QTest::qWait(10);
        }
        return std::nullopt;
    }
    // Interned by the same name the messaging code uses, so the expected type matches whatever
    // atom number the server assigns.
    Atom atom() const { return XInternAtom(display_, kMessageAtomName, False); }

private:
    Display* display_;
    Window window_ = 0;
};

}  // namespace

TEST(HandoffClose, CallerWindowGetsTheResultWhenTheMainWindowCloses) {
    // One pass with an unsaved document and one with a saved one; the third data word must be 2
    // and 1 respectively.
    for (bool saved : {false, true}) {
        Receiver receiver;
        ASSERT_TRUE(receiver.ok()) << "needs an X server";
        settings = Settings{};
        handoff = HandoffState{};
        handoff.handoffMode = true;
        handoff.record.notifyWindow = receiver.window();
        handoff.record.notifyValue = 4321;
        Tmainf_f1 w;
        w.editor.state.saved = saved;
        w.show();
        ASSERT_TRUE(w.close());
        const auto m = receiver.Wait(5000);
        ASSERT_TRUE(m.has_value()) << "no message arrived";
        EXPECT_EQ(m->message_type, receiver.atom());
        EXPECT_EQ(m->format, 32);
        EXPECT_EQ(m->data.l[0], 32769);
        EXPECT_EQ(m->data.l[1], 4321);
        EXPECT_EQ(m->data.l[2], saved ? 1 : 2);
    }
    handoff = HandoffState{};
}

TEST(HandoffClose, NoMessageWithoutHandoff) {
    Receiver receiver;
    ASSERT_TRUE(receiver.ok());
    settings = Settings{};
    handoff = HandoffState{};
    handoff.record.notifyWindow = receiver.window();
    Tmainf_f1 w;
    w.show();
    w.close();
    EXPECT_FALSE(receiver.Wait(300).has_value());
}

TEST(WindowMessages, SendToAMissingWindowReportsFailure) {
    Receiver receiver;
    ASSERT_TRUE(receiver.ok());
    EXPECT_TRUE(SendWindowMessage(receiver.window(), kMsgApp, 1, 2));
    // The test expects no window with this id, so the send must report false.
    EXPECT_FALSE(SendWindowMessage(0x7ffffff0u, kMsgApp, 1, 2));
    EXPECT_NE(WindowMessageAtom(), 0u);
}
