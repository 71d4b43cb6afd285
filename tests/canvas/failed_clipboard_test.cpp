/*
 * Runs Cut and Paste from seven prepared states across pixel formats and move modes. Each pixel
 * allocation is made to fail in turn, and ExpectEveryAllocationFailureChangesNothing checks that
 * no failure leaves a trace in the editor.
 */
#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "failed_command.h"

using FailedClipboardCommand = EditorTest;

TEST_F(FailedClipboardCommand, RunningOutOfMemoryAnywhereInCutOrPasteChangesNothing) {
    const struct Case {
        const char* what;
        int moveMode;
        bool whole, liftFirst, paste;
        PixelFormat format;
    } cases[] = {
        {"cut of the whole picture", 0, true, false, false, pf24bit},
        {"cut of a part", 0, false, false, false, pf8bit},
        {"cut of contents lifted by the command", 2, false, false, false, pf24bit},
        {"cut of the whole picture lifted by the command", 3, true, false, false, pf16bit},
        {"cut of contents lifted before", 1, false, true, false, pf24bit},
        {"paste over a picture", 0, false, false, true, pf24bit},
        {"paste over lifted contents", 2, false, true, true, pf8bit},
    };
    for (const Case& c : cases) {
        // Rebuilt for every allocation attempt, since each failure is compared with an untouched
        // state. The clipboard is filled after preparing, so a paste always has a 20 x 10 picture
        // to take.
        auto setup = [&]() -> Editor& {
            Fresh();
            Bitmap picture(45, 33, c.format);
            for (int y = 0; y < 33; ++y)
                for (int x = 0; x < 45; ++x) picture.setPixelRgb(x, y, Rgb(x, y));
            PrepareCommand(ed(), std::move(picture), c.moveMode, c.whole, c.liftFirst);
            host.clipboard = Pattern(20, 10);
            return ed();
        };
        const int failures = ExpectEveryAllocationFailureChangesNothing(
            setup, [&](Editor& e) { c.paste ? e.Paste() : e.Cut(); }, c.what);
        // A count of zero would mean the command allocated no pixels, so the case would test no
        // failure at all.
        EXPECT_GT(failures, 0) << c.what;
        // After the final run goes through, the document must be marked modified, a flag
        // PrepareCommand had cleared.
        EXPECT_TRUE(ed().state.modified) << c.what;
    }
}
