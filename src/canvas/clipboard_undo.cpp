#include <algorithm>
#include <optional>

#include "settings/settings.h"
#include "canvas/editor.h"
#include "platform/stretch_copy.h"
#include "support/rects.h"

namespace {

// A stored colour (00BBGGRR) as 00RRGGBB.
uint32_t RgbFromColor(TColor c) {
    const uint32_t v = static_cast<uint32_t>(c);
    return (v & 0xFF) << 16 | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

constexpr size_t kLargestReadyBlock = size_t{512} << 20;

}  // namespace

void Editor::PrepareBlocksForNextEffect() {
    if (!state.pictureLoaded) return;
    const size_t bytes = document.stride() * static_cast<size_t>(document.height());
    // Blocks held ready for a very big picture would multiply what the program keeps resident
    // while the user only looks at it; its first command maps its own.
    if (bytes > kLargestReadyBlock) {
        PrepareSpareBlocks(bytes, 0);
        return;
    }
    const bool wholeContents = settings.val_fldmode >= 1 && settings.val_fldmode <= 3;
    // An effect: the result's block; with the contents lifted also the snapshot's copy of the
    // document, and the lifted area when it is not lifted yet. An old snapshot of the size goes
    // first.
    int snapshots = 0;
    for (const std::optional<Bitmap>* kept : {&undo.document, &undo.floating})
        if (*kept && (*kept)->stride() * static_cast<size_t>((*kept)->height()) == bytes) ++snapshots;
    const int effect = 1 + (wholeContents ? (sel.lifted ? 1 : 2) : 0) - snapshots;
    // Pasting a picture of the document's size: the picture from the clipboard and the
    // snapshot's copy of the document. An old snapshot goes only after the copy, but what it
    // holds counts against what is kept ready.
    const int paste = 2 - snapshots;
    PrepareSpareBlocks(bytes, std::max({effect, paste, 0}));
}

void Editor::TakeUndoSnapshot() {
    // Copied whole before the old snapshot goes: running out of memory keeps the old one.
    UndoStore next{document, sel.floating, sel.shown, sel.rect, sel.lifted, true};
    undo = std::move(next);
    UpdateCommandState();
}

void Editor::TakeUndoSnapshotForRewrite(Rewritten which, PixelFormat format) {
    Bitmap& rewritten = which == Rewritten::Document ? document : sel.floating;
    // The old snapshot goes first, so that its block can be handed out again at once.
    undo.available = false;
    undo.document.reset();
    undo.floating.reset();
    Bitmap fresh = Bitmap::ForOverwrite(rewritten.width(), rewritten.height(), format);
    if (format == rewritten.format()) fresh.setPalette(rewritten.palette());
    if (which == Rewritten::Document) {
        undo.floating = sel.floating;
        undo.document = std::move(document);
        document = std::move(fresh);
    } else {
        undo.document = document;
        undo.floating = std::move(sel.floating);
        sel.floating = std::move(fresh);
    }
    undo.shown = sel.shown;
    undo.rect = sel.rect;
    undo.lifted = sel.lifted;
    undo.available = true;
    UpdateCommandState();
}

void Editor::RestoreUndoSnapshot() {
    document = undo.document ? std::move(*undo.document) : Bitmap();
    sel.floating = undo.floating ? std::move(*undo.floating) : Bitmap();
    sel.shown = undo.shown;
    sel.rect = undo.rect;
    sel.lifted = undo.lifted;
    undo.document.reset();
    undo.floating.reset();
    sel.corner = Point{sel.rect.Left, sel.rect.Top};
    sel.anchor = Point{sel.rect.Right, sel.rect.Bottom};
    undo.available = false;
    UpdateCommandState();
    RepaintView();
    if (sel.shown) RedrawSelectionFrame();
}

void Editor::Undo() {
    if (undo.available) RestoreUndoSnapshot();
}

void Editor::Copy() {
    if (sel.shown) {
        if (sel.wholeMove == 1) {
            LiftSelection(ClearingKind());
            host_.SetClipboardBitmap(sel.floating);
        } else if (SelectsWholeDocument()) {
            host_.SetClipboardBitmap(document);
        } else if (auto piece = ExtractSelectionByMode(0)) {
            host_.SetClipboardBitmap(*piece);
        }
    }
    UpdateCommandState();
}

void Editor::Cut() {
    if (sel.shown) {
        if (sel.wholeMove == 1) LiftSelection(ClearingKind());
        TakeUndoSnapshot();
        if (sel.wholeMove == 1) {
            host_.SetClipboardBitmap(sel.floating);
            sel.lifted = false;
        } else if (SelectsWholeDocument()) {
            // The snapshot just taken holds the area as it was.
            ClearArea(sel.rect, RgbFromColor(settings.val_rcolor));
            host_.SetClipboardBitmap(*undo.document);
        } else if (auto piece = CutOutSelection(RgbFromColor(settings.val_rcolor), true)) {
            host_.SetClipboardBitmap(*piece);
        }
        HideSelectionFrame();
        RepaintView();
        state.modified = true;
    }
    UpdateCommandState();
}

void Editor::Paste() {
    std::optional<Bitmap> clip = host_.ClipboardBitmap();
    if (!clip || clip->empty()) return;
    // The floating bitmap takes the document's format and palette; in the same direct format that
    // is the picture as it came. Made first, so a picture too large for memory changes nothing.
    Bitmap floating;
    if (clip->format() == document.format() && !IsIndexed(clip->format())) {
        floating = std::move(*clip);
    } else {
        floating = Bitmap(clip->width(), clip->height(), document.format());
        floating.setPalette(document.palette());
        StretchCopyRect(floating, Rect{0, 0, floating.width(), floating.height()}, *clip,
                        Rect{0, 0, clip->width(), clip->height()});
    }
    clip.reset();
    settings.val_fldmode = 1;
    ApplyMoveMode();
    if (state.pictureLoaded) {
        DropSelection();
        TakeUndoSnapshot();
    }
    sel.floating = std::move(floating);
    if (!state.pictureLoaded) {
        LoadPicture(Bitmap(sel.floating.width(), sel.floating.height(), sel.floating.format()));
        state.fileName = "default.bmp";
        UpdateCaption(state.fileName);
        undo.available = false;
    }
    sel.rect = Rect{0, 0, sel.floating.width(), sel.floating.height()};
    if (sel.floating.width() > imageWidth) sel.rect.Right = imageWidth;
    if (sel.floating.height() > imageHeight) sel.rect.Bottom = imageHeight;
    sel.corner = Point{sel.rect.Left, sel.rect.Top};
    sel.anchor = Point{sel.rect.Right, sel.rect.Bottom};
    sel.lifted = true;
    sel.wholeMove = 1;
    RedrawSelectionFrame();
    RepaintView();
    RedrawSelectionFrame();
    state.modified = true;
    UpdateCommandState();
}

