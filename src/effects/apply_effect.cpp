#include "effects/apply_effect.h"

#include "app/settings.h"
#include "platform/stretch_copy.h"
#include "support/errors.h"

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

// Whether the effect of `source` can be written straight into `target`, which holds the same
// pixels, with the same outcome as fitting a separate result into it: the result must have the
// target's size and format, so that fitting it in would copy it byte for byte. Indexed targets
// are left to the fitting, which maps indices past the palette.
bool WritesStraightInto(TEffectKind kind, int angle, const Bitmap& source, const Bitmap& target) {
    if (source.empty() || source.width() != target.width() ||
        source.height() != target.height() || source.format() != target.format())
        return false;
    if (kind == ekRotate) {
        int width = 0, height = 0;
        RotatedSize(angle, source.width(), source.height(), width, height);
        return width == target.width() && height == target.height() &&
               !IsIndexed(target.format());
    }
    return (kind == ekEmboss || kind == ekGrayscale || kind == ekInverseRGB) &&
           target.format() == pf24bit;
}

void RunEffectInto(TEffectKind kind, const Bitmap& source, int angle, Bitmap& target) {
    switch (kind) {
        case ekEmboss: EmbossInto(&source, target); return;
        case ekRotate: RotateInto(&source, angle, target); return;
        case ekGrayscale: GrayscaleInto(&source, target); return;
        case ekInverseRGB: InvertInto(&source, target); return;
    }
    RaiseMessageError("対応していない加工内容です");
}

}  // namespace

// The undo snapshot holds the pixels the effect reads, so where the result fits the rectangle
// exactly it is written straight into the document or the lifted contents: no copy of the area
// and no separate result.
void ApplyEffect(Editor& editor, TEffectKind kind, int angle, bool to24) {
    SelectionRecord& sel = editor.sel;
    if (!sel.shown) return;
    if (sel.wholeMove == 1) editor.LiftSelection(settings.val_fldmode - 1);
    editor.TakeUndoSnapshot();
    if (sel.wholeMove == 1) {
        Bitmap& snapshot = *editor.undo.floating;
        if (WritesStraightInto(kind, angle, snapshot, sel.floating)) {
            RunEffectInto(kind, snapshot, angle, sel.floating);
            if (to24) editor.document.setPixelFormat(pf24bit);
        } else {
            const std::unique_ptr<Bitmap> result = RunEffect(kind, snapshot, angle);
            if (to24) {
                sel.floating.setPixelFormat(pf24bit);
                editor.document.setPixelFormat(pf24bit);
            }
            StretchCopyRect(sel.floating, Whole(sel.floating), *result, Whole(*result));
        }
    } else if (editor.SelectsWholeDocument()) {
        Bitmap& snapshot = *editor.undo.document;
        if (WritesStraightInto(kind, angle, snapshot, editor.document)) {
            RunEffectInto(kind, snapshot, angle, editor.document);
        } else {
            const std::unique_ptr<Bitmap> result = RunEffect(kind, snapshot, angle);
            if (to24) editor.document.setPixelFormat(pf24bit);
            StretchCopyRect(editor.document, sel.rect, *result, Whole(*result));
        }
    } else {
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
    ApplyEffect(editor, kind, angle, to24);
    editor.state.modified = true;
}
