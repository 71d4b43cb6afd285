/*
 * Checks the window-close and confirmation logic against FakeHost, which records each question and
 * message and replays scripted answers. Also covered are EventGuard's nesting flags and the
 * splitting of command hints at '|'. In handoff mode, a close that goes ahead must notify the
 * recorded caller window.
 */
#include <gtest/gtest.h>

#include "../fake_host.h"
#include "mainwindow/close_query.h"
#include "mainwindow/command_table.h"
#include "mainwindow/confirmations.h"
#include "mainwindow/event_guard.h"

TEST(CloseQuery, ModifiedDocumentAsksAndStaysOnlyOnNo) {
    struct Case {
        bool modified;
        int answer;
        bool mayClose;
        size_t questions;
    } cases[] = {{false, 7, true, 0}, {true, 7, false, 1}, {true, 6, true, 1}, {true, 2, true, 1}};
    for (const auto& c : cases) {
        FakeHost host;
        host.answers = {c.answer};
        DocumentState doc;
        doc.modified = c.modified;
        HandoffState h;
        EXPECT_EQ(CloseQuery(host, doc, h), c.mayClose) << c.modified << " " << c.answer;
        ASSERT_EQ(host.questions.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(host.questions[0], "データがセーブされていません。よろしいですか？");
        }
        // Outside handoff mode, no message is sent in any case.
        EXPECT_TRUE(host.sent.empty());
    }
}

// After a close, the caller hears notifyValue and 1 if the image was saved, 2 if not. The same
// code is stored in record.result.
TEST(CloseQuery, HandoffCallerHearsWhetherTheImageWasSaved) {
    for (bool saved : {false, true}) {
        FakeHost host;
        DocumentState doc;
        doc.saved = saved;
        HandoffState h;
        h.handoffMode = true;
        h.record.notifyWindow = 0x400001;
        h.record.notifyValue = 77;
        ASSERT_TRUE(CloseQuery(host, doc, h));
        ASSERT_EQ(host.sent.size(), 1u);
        EXPECT_EQ(host.sent[0].window, 0x400001u);
        EXPECT_EQ(host.sent[0].message, 32769);
        EXPECT_EQ(host.sent[0].first, 77);
        EXPECT_EQ(host.sent[0].second, saved ? 1 : 2);
        EXPECT_EQ(h.record.result, saved ? 1 : 2);
    }
    // A refused close tells the caller nothing.
    FakeHost host;
    host.answers = {7};
    DocumentState doc;
    doc.modified = true;
    HandoffState h;
    h.handoffMode = true;
    EXPECT_FALSE(CloseQuery(host, doc, h));
    EXPECT_TRUE(host.sent.empty());
}

TEST(Confirmations, OverwriteQuestionNamesThePath) {
    FakeHost host;
    host.answers = {7};
    EXPECT_EQ(ConfirmOverwrite(host, "/p/a.bmp"), 7);
    // The path comes first, followed by CRLF and the question.
    EXPECT_EQ(host.questions.at(0), "/p/a.bmp\r\nは存在します。よろしいですか？");
}

// The outer event runs and sets busy and entered. An inner event made while busy does not run.
// Leaving the scope clears busy and sets done.
TEST(EventGuard, NestedEventSkipsAndFlagsFollowRuns) {
    EventGuard g;
    {
        GuardedEvent outer(g);
        EXPECT_TRUE(outer.runs());
        EXPECT_TRUE(g.busy);
        EXPECT_TRUE(g.entered);
        EXPECT_FALSE(g.done);
        GuardedEvent inner(g);
        EXPECT_FALSE(inner.runs());
    }
    EXPECT_FALSE(g.busy);
    EXPECT_TRUE(g.done);
}

// ShortHint takes the text before '|' and LongHint the text after it; text without a bar serves as
// both.
TEST(CommandTable, HintsSplitAtTheBar) {
    EXPECT_EQ(ShortHint("上書き保存|既存のファイルに上書きします"), "上書き保存");
    EXPECT_EQ(LongHint("上書き保存|既存のファイルに上書きします"), "既存のファイルに上書きします");
    EXPECT_EQ(ShortHint("plain"), "plain");
    EXPECT_EQ(LongHint("plain"), "plain");
    // Every tool button runs a command of the menus.
    for (const auto& b : ToolButtonEntries()) {
        bool found = false;
        for (const auto& m : MainMenuEntries()) found |= std::string(m.name) == b.command;
        EXPECT_TRUE(found) << b.name;
    }
}
