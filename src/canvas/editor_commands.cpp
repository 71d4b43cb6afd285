/*
 * Runs the editor's menu commands: clearing the selection, selecting the whole image, setting
 * aspect and move modes, converting to 24 bpp, and resetting undo when the document is replaced.
 * ClearRange and SelectAll finish with UpdateCommandState, which gathers host, picture, selection,
 * undo, clipboard and handoff flags and passes the computed command state to the host.
 */
#include "settings/handoff.h"
#include "settings/settings.h"
#include "canvas/command_state.h"
#include "canvas/editor.h"
#include "support/rects.h"

void Editor::ClearRange() {
    // Only a wholeMove of 1 drops the selection and marks the picture modified; the selection is
    // cleared either way.
    if (sel.wholeMove == 1) {
        DropSelection();
        state.modified = true;
    }
    ClearSelection();
    UpdateCommandState();
}

void Editor::SelectAll() {
    HideSelectionFrame();
    SetSelectionRect(Rect{0, 0, imageWidth, imageHeight});
    RepaintView();
    RedrawSelectionFrame();
    UpdateCommandState();
}

void Editor::SetAspectCommand(int mode) {
    settings.val_whraito = mode;
    ApplyAspectMode();
    HideSelectionFrame();
}

void Editor::SetMoveModeCommand(int mode) {
    settings.val_fldmode = mode;
    ApplyMoveMode();
    PrepareBlocksForNextEffect();
}

void Editor::ToFullColor() {
    document.setPixelFormat(pf24bit);
    if (!sel.floating.empty()) sel.floating.setPixelFormat(pf24bit);
    RepaintView();
    if (sel.shown) RedrawSelectionFrame();
    host_.ShowPlainMessage("完了しました");
}

void Editor::DocumentReplaced() {
    undo = UndoStore{};
    sel.lifted = false;
}

void Editor::UpdateCommandState() {
    CommandInputs in;
    in.E = host_.WindowEnabled();
    in.P = state.pictureLoaded;
    in.F = sel.shown;
    // W is true only when the selection rect equals the whole image, as after SelectAll.
    in.W = SameRect(sel.rect, Rect{0, 0, imageWidth, imageHeight});
    in.U = undo.available;
    in.K = host_.ClipboardHasBitmap();
    in.H = handoff.handoffMode;
    in.I = handoff.inPlaceMode;
    host_.ApplyCommandState(ComputeCommandState(in));
    ApplyAspectMode();
}
