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

}  // namespace

void ApplyEffect(Editor& editor, TEffectKind kind, int angle, bool to24) {
    SelectionRecord& sel = editor.sel;
    if (!sel.shown) return;
    if (sel.wholeMove == 1) editor.LiftSelection(settings.val_fldmode - 1);
    editor.TakeUndoSnapshot();
    if (sel.wholeMove == 1) {
        const std::unique_ptr<Bitmap> result = RunEffect(kind, sel.floating, angle);
        if (to24) {
            sel.floating.setPixelFormat(pf24bit);
            editor.document.setPixelFormat(pf24bit);
        }
        StretchCopyRect(sel.floating, Whole(sel.floating), *result, Whole(*result));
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
    // Without a selection shown nothing changes, and an unchanged picture needs no saving.
    const bool changes = editor.sel.shown;
    ApplyEffect(editor, kind, angle, to24);
    if (changes) editor.state.modified = true;
}
