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
    // document, and the lifted area when it is not lifted yet. The old snapshot is kept until
    // the effect has all it needs, so its blocks are no help here.
    const int effect = 1 + (wholeContents ? (sel.lifted ? 1 : 2) : 0);
    // Pasting a picture of the document's size: the picture from the clipboard and the
    // snapshot's copy of the document. An old snapshot goes only after the copy, but what it
    // holds counts against what is kept ready.
    int snapshots = 0;
    for (const std::optional<Bitmap>* kept : {&undo.document, &undo.floating})
        if (*kept && (*kept)->stride() * static_cast<size_t>((*kept)->height()) == bytes) ++snapshots;
    const int paste = 2 - snapshots;
    PrepareSpareBlocks(bytes, std::max({effect, paste, 0}));
}

void Editor::TakeUndoSnapshot() {
    // Copied whole before the old snapshot goes: running out of memory keeps the old one.
    UndoStore next{document, sel.floating, sel.shown, sel.rect, sel.lifted, true};
    undo = std::move(next);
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

void Editor::GiveClipboard(const Bitmap& bitmap) {
    if (state.profile.IsSrgb()) host_.SetClipboardBitmap(bitmap);
    else host_.SetClipboardBitmap(ToSrgb(bitmap, state.profile));
}

void Editor::Copy() {
    if (sel.shown) {
        if (sel.wholeMove == 1) {
            LiftSelection(ClearingKind());
            GiveClipboard(sel.floating);
        } else if (SelectsWholeDocument()) {
            GiveClipboard(document);
        } else if (auto piece = ExtractSelectionByMode(0)) {
            GiveClipboard(*piece);
        }
    }
    UpdateCommandState();
}

// Cut and paste make what they need aside, and give the clipboard its picture, before the
// editor changes: a failure, running out of memory included, changes nothing.
void Editor::Cut() {
    if (sel.shown) {
        UndoStore next{std::nullopt, std::nullopt, sel.shown, sel.rect, sel.lifted, true};
        std::optional<Bitmap> shown;  // the document after the cut, where it changes
        std::optional<PreparedLift> lift;
        const uint32_t fill = RgbFromColor(settings.val_rcolor);
        if (sel.wholeMove == 1) {
            // Undo returns to the lifted contents.
            if (!sel.lifted) lift = PrepareLift(ClearingKind());
            const Bitmap& contents = lift ? lift->contents : sel.floating;
            next.document = lift && lift->cleared ? *lift->cleared : document;
            next.floating = contents;
            next.lifted = true;
            GiveClipboard(contents);
            if (lift && lift->cleared) shown = std::move(*lift->cleared);
        } else {
            next.floating = sel.floating;
            if (SelectsWholeDocument()) {
                shown = Bitmap::ForOverwrite(document.width(), document.height(), document.format());
                shown->setPalette(document.palette());
                FillRect(*shown, sel.rect, fill);
                GiveClipboard(document);
            } else {
                std::optional<Bitmap> piece = CutOutSelection(fill, false);
                shown = document;
                FillRect(*shown, sel.rect, fill);
                if (piece) GiveClipboard(*piece);
            }
            next.document = std::move(document);
        }
        if (shown) document = std::move(*shown);
        if (lift) sel.floating = std::move(lift->contents);
        if (sel.wholeMove == 1) sel.lifted = false;
        undo = std::move(next);
        HideSelectionFrame();
        RepaintView();
        state.modified = true;
    }
    UpdateCommandState();
}

void Editor::Paste() {
    std::optional<Bitmap> clip = host_.ClipboardBitmap();
    if (!clip || clip->empty()) return;
    // The clipboard's colours are sRGB; a new document from them stays sRGB.
    if (state.pictureLoaded && !state.profile.IsSrgb())
        ColourTransform(ColourProfile(), state.profile).ConvertBitmap(*clip);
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
    // The undo step is the document with any lifted contents written back.
    std::optional<Bitmap> dropped;
    UndoStore next;
    if (state.pictureLoaded) {
        if (sel.lifted) {
            dropped = document;
            StretchCopyRect(*dropped, sel.rect, sel.floating,
                            Rect{0, 0, sel.floating.width(), sel.floating.height()});
        }
        next = UndoStore{dropped ? *dropped : document, sel.lifted ? Bitmap() : sel.floating,
                         sel.shown, sel.rect, false, true};
    }
    Bitmap blank;
    if (!state.pictureLoaded) blank = Bitmap(floating.width(), floating.height(), floating.format());
    settings.val_fldmode = 1;
    ApplyMoveMode();
    if (state.pictureLoaded) {
        if (dropped) {
            document = std::move(*dropped);
            sel.lifted = false;
        }
        undo = std::move(next);
    }
    sel.floating = std::move(floating);
    if (!state.pictureLoaded) {
        LoadPicture(std::move(blank));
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

