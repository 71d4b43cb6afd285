#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <string>

#include "../same_bytes.h"
#include "settings/settings.h"
#include "canvas/editor.h"

// Everything a command that fails must leave as it was.
struct EditorState {
    explicit EditorState(const Editor& e)
        : document(e.document),
          floating(e.sel.floating),
          undoDocument(e.undo.document),
          undoFloating(e.undo.floating),
          rect(e.sel.rect),
          undoRect(e.undo.rect),
          shown(e.sel.shown),
          lifted(e.sel.lifted),
          undoShown(e.undo.shown),
          undoLifted(e.undo.lifted),
          undoAvailable(e.undo.available),
          modified(e.state.modified),
          pictureLoaded(e.state.pictureLoaded),
          wholeMove(e.sel.wholeMove),
          moveMode(settings.val_fldmode) {}

    // What differs from `other`, empty when nothing does.
    std::string Differences(const EditorState& other) const {
        std::string out;
        auto check = [&](bool same, const char* what) {
            if (!same) out += std::string(out.empty() ? "" : ", ") + what;
        };
        auto sameOptional = [](const std::optional<Bitmap>& a, const std::optional<Bitmap>& b) {
            return a.has_value() == b.has_value() && (!a || SameBytes(*a, *b));
        };
        check(SameBytes(document, other.document), "document");
        check(SameBytes(floating, other.floating), "lifted contents");
        check(sameOptional(undoDocument, other.undoDocument), "undo document");
        check(sameOptional(undoFloating, other.undoFloating), "undo contents");
        check(rect == other.rect && shown == other.shown && lifted == other.lifted &&
                  wholeMove == other.wholeMove,
              "selection");
        check(undoRect == other.undoRect && undoShown == other.undoShown &&
                  undoLifted == other.undoLifted && undoAvailable == other.undoAvailable,
              "undo step");
        check(modified == other.modified && pictureLoaded == other.pictureLoaded, "flags");
        check(moveMode == other.moveMode, "move mode");
        return out;
    }

    Bitmap document, floating;
    std::optional<Bitmap> undoDocument, undoFloating;
    Rect rect, undoRect;
    bool shown, lifted, undoShown, undoLifted, undoAvailable, modified, pictureLoaded;
    int wholeMove, moveMode;
};

// The state a failing command starts from: the picture loaded in the move mode, the whole of it
// or a part selected (lifted first if asked), and a step to undo that the command must keep.
// The document then changes, so that a block the snapshot gives back does not hold its pixels.
inline void PrepareCommand(Editor& editor, Bitmap picture, int moveMode, bool whole,
                           bool liftFirst) {
    editor.LoadPicture(std::move(picture));
    editor.WindowShown(false);
    settings.val_fldmode = moveMode;
    editor.ApplyMoveMode();
    if (whole)
        editor.SelectAll();
    else
        editor.SetSelectionRect(Rect{3, 2, 30, 25});
    if (liftFirst) editor.LiftSelection(settings.val_fldmode - 1);
    editor.TakeUndoSnapshot();
    Bitmap& document = editor.document;
    for (int x = 0; x < document.width(); ++x) document.setPixel(x, 0, document.pixel(x, 0) ^ 1);
    editor.state.modified = false;
}

// Runs `command` on a state made by `setup` with the first, second, ... pixel allocation failing
// until it runs through: every failure must leave the editor exactly as it was. Returns how many
// allocations could fail, so that a caller can tell the command was reached at all.
inline int ExpectEveryAllocationFailureChangesNothing(const std::function<Editor&()>& setup,
                                                      const std::function<void(Editor&)>& command,
                                                      const std::string& what) {
    for (int nth = 1; nth < 100; ++nth) {
        Editor& editor = setup();
        const EditorState before(editor);
        FailPixelAllocation(nth);
        try {
            command(editor);
        } catch (const std::bad_alloc&) {
            FailPixelAllocation(0);
            EXPECT_EQ(EditorState(editor).Differences(before), "")
                << what << ", allocation " << nth << " failing";
            continue;
        }
        FailPixelAllocation(0);
        return nth - 1;
    }
    ADD_FAILURE() << what << " never ran through";
    return 0;
}
