#include "effects/apply_effect.h"

#include "settings/settings.h"
#include "platform/stretch_copy.h"
#include "platform/errors.h"

namespace {

std::unique_ptr<Bitmap> RunEffect(TEffectKind kind, Bitmap& source, int angle) {
    switch (kind) {
        case ekEmboss: return EmbossBitmap(&source);
        case ekRotate: return RotateBitmap(&source, angle);
        case ekGrayscale: return GrayscaleBitmap(&source);
        case ekInverseRGB: return InvertBitmap(&source);
    }
    RaiseMessageError("対応していない加工内容です");
}

Rect Whole(const Bitmap& b) { return Rect{0, 0, b.width(), b.height()}; }

// Whether the effect cannot fail on this area: then the area may be given up before the result
// is there.
bool CannotFail(TEffectKind kind, int angle, const Bitmap& area) {
    int width = 0, height = 0;
    if (area.empty()) return false;
    if (kind == ekRotate) return RotatedSize(angle, 0, 0, width, height);
    return kind == ekEmboss || kind == ekGrayscale || kind == ekInverseRGB;
}

// Whether the routine can write its result straight into `target` with the same outcome as
// fitting a separate result into it: the result must have the target's size and format, so that
// fitting it in would copy it byte for byte. Indexed targets are left to the fitting, which maps
// indices past the palette.
bool WritesStraightInto(TEffectKind kind, int angle, const Bitmap& source, const Bitmap& target) {
    if (kind == ekRotate) {
        int width = 0, height = 0;
        return RotatedSize(angle, source.width(), source.height(), width, height) &&
               width == target.width() && height == target.height() &&
               source.format() == target.format() && !IsIndexed(target.format());
    }
    return source.width() == target.width() && source.height() == target.height() &&
           target.format() == pf24bit;
}

// Writes every pixel of `target`, which has the area's size, from `source`.
void Rewrite(TEffectKind kind, Bitmap& source, int angle, Bitmap& target) {
    if (WritesStraightInto(kind, angle, source, target)) {
        switch (kind) {
            case ekEmboss: EmbossInto(&source, target); return;
            case ekRotate: RotateInto(&source, angle, target); return;
            case ekGrayscale: GrayscaleInto(&source, target); return;
            case ekInverseRGB: InvertInto(&source, target); return;
        }
    }
    if (kind == ekRotate) return RotateFittedInto(&source, angle, target);
    const std::unique_ptr<Bitmap> result = RunEffect(kind, source, angle);
    StretchCopyRect(target, Whole(target), *result, Whole(*result));
}

}  // namespace

// Where the effect covers all of the document or of the lifted contents and cannot fail, their
// pixels move into the undo snapshot and the result is written from there into a block of their
// size: no copy of the area, and most often no separate result either.
void ApplyEffect(Editor& editor, TEffectKind kind, int angle, bool to24) {
    SelectionRecord& sel = editor.sel;
    if (!sel.shown) return;
    if (sel.wholeMove == 1) editor.LiftSelection(settings.val_fldmode - 1);
    if (sel.wholeMove == 1 && CannotFail(kind, angle, sel.floating)) {
        editor.TakeUndoSnapshotForRewrite(Editor::Rewritten::Floating,
                                          to24 ? pf24bit : sel.floating.format());
        Rewrite(kind, *editor.undo.floating, angle, sel.floating);
        if (to24) editor.document.setPixelFormat(pf24bit);
    } else if (sel.wholeMove != 1 && editor.SelectsWholeDocument() &&
               CannotFail(kind, angle, editor.document)) {
        editor.TakeUndoSnapshotForRewrite(Editor::Rewritten::Document,
                                          to24 ? pf24bit : editor.document.format());
        Rewrite(kind, *editor.undo.document, angle, editor.document);
    } else if (sel.wholeMove == 1) {
        editor.TakeUndoSnapshot();
        const std::unique_ptr<Bitmap> result = RunEffect(kind, sel.floating, angle);
        if (to24) {
            sel.floating.setPixelFormat(pf24bit);
            editor.document.setPixelFormat(pf24bit);
        }
        StretchCopyRect(sel.floating, Whole(sel.floating), *result, Whole(*result));
    } else {
        editor.TakeUndoSnapshot();
        std::optional<Bitmap> area = editor.ExtractSelectionByMode(0);
        if (!area) return;
        const std::unique_ptr<Bitmap> result = RunEffect(kind, *area, angle);
        area.reset();
        if (to24) editor.document.setPixelFormat(pf24bit);
        StretchCopyRect(editor.document, sel.rect, *result, Whole(*result));
    }
    editor.RepaintView();
    editor.RedrawSelectionFrame();
}

void RunEffectCommand(Editor& editor, TEffectKind kind, int angle, bool to24) {
    // Without a selection shown nothing changes, and an unchanged picture needs no saving.
    const bool changes = editor.sel.shown;
    ApplyEffect(editor, kind, angle, to24);
    if (changes) editor.state.modified = true;
}
