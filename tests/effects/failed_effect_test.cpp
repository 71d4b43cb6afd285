/*
 * Runs effect commands while allocations fail and checks that the editor is left as it was. Each
 * EffectCase describes a picture, move mode and selection that PrepareCommand builds.
 * ExpectEveryAllocationFailureChangesNothing gets that setup and the command as two lambdas. A
 * second test checks that a rejected angle leaves the whole editor state unchanged, including an
 * undo snapshot taken beforehand.
 */
#include <gtest/gtest.h>

#include "../canvas/editor_fixture.h"
#include "../canvas/failed_command.h"
#include "effect_fixtures.h"
#include "effects/apply_effect.h"

using FailedEffect = EditorTest;

namespace {

// The fields feed PrepareCommand as size and format, move mode, whole and liftFirst; kind and
// angle go to RunEffectCommand.
struct EffectCase {
    const char* what;
    int width, height;
    PixelFormat format;
    int moveMode;
    bool whole;      // the selection covers the document
    bool liftFirst;  // the contents are lifted before the command
    TEffectKind kind;
    int angle;
};

const EffectCase kEffectCases[] = {
    // The picture that lost its pixels: a freed block's leftovers became the document.
    {"quarter turn of a whole 8-bit picture", 3000, 1000, pf8bit, 0, true, false, ekRotate, 90},
    {"emboss of a whole picture", 61, 37, pf24bit, 0, true, false, ekEmboss, 0},
    {"grayscale of a part, to 24 bits", 61, 37, pf8bit, 0, false, false, ekGrayscale, 0},
    {"invert of contents lifted by the command", 61, 37, pf24bit, 2, false, false, ekInverseRGB, 0},
    {"invert of the whole picture lifted by the command", 61, 37, pf16bit, 3, true, false,
     ekInverseRGB, 0},
    {"turn of contents lifted before", 61, 37, pf24bit, 1, false, true, ekRotate, 270},
    {"half turn of an 8-bit part lifted before", 61, 37, pf8bit, 2, false, true, ekRotate, 180},
};

}  // namespace

TEST_F(FailedEffect, RunningOutOfMemoryAnywhereLeavesPictureSelectionAndUndoAsTheyWere) {
    for (const EffectCase& c : kEffectCases) {
        // Each call builds a fresh editor with a seed-5 random picture in the case's format and
        // returns it to the helper.
        auto setup = [&]() -> Editor& {
            Fresh();
            PrepareCommand(ed(), RandomBitmap(c.width, c.height, c.format, 5), c.moveMode, c.whole,
                           c.liftFirst);
            return ed();
        };
        const bool to24 = c.kind != ekRotate;
        const int failures = ExpectEveryAllocationFailureChangesNothing(
            setup, [&](Editor& e) { RunEffectCommand(e, c.kind, c.angle, to24); }, c.what);
        EXPECT_GT(failures, 0) << c.what;
        EXPECT_TRUE(ed().state.modified) << c.what;  // and run through, it changed the picture
    }
}

TEST_F(FailedEffect, AnAngleTheTurnDoesNotTakeKeepsTheUndoStep) {
    for (int mode : {0, 2})
        for (bool whole : {true, false}) {
            Fresh();
            Load(30, 20, mode);
            if (whole)
                ed().SelectAll();
            else
                ed().SetSelectionRect(Rect{1, 1, 9, 9});
            // The undo snapshot is taken and modified cleared before the command, so the state
            // comparison would catch the failed turn dropping or replacing either.
            ed().TakeUndoSnapshot();
            ed().state.modified = false;
            const EditorState before(ed());
            EXPECT_EQ(RaisedMessage([&] { RunEffectCommand(ed(), ekRotate, 45, false); }),
                      "対応していない加工内容です");
            // An empty Differences text is required for both move modes, with whole and partial
            // selections.
            EXPECT_EQ(EditorState(ed()).Differences(before), "") << mode << (whole ? " whole" : "");
        }
}
