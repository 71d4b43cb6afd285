#include "effects/apply_effect.h"

#include <optional>

#include "settings/settings.h"
#include "platform/stretch_copy.h"
#include "platform/errors.h"

namespace {

std::unique_ptr<Bitmap> RunEffect(TEffectKind kind, const Bitmap& source, int angle) {
    switch (kind) {
        case ekEmboss: return EmbossBitmap(&source);
        case ekRotate: return RotateBitmap(&source, angle);
        case ekGrayscale: return GrayscaleBitmap(&source);
        case ekInverseRGB: return InvertBitmap(&source);
    }
    RaiseMessageError("対応していない加工内容です");
}

Rect Whole(const Bitmap& b) { return Rect{0, 0, b.width(), b.height()}; }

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

// The effect on `source` fitted into a new bitmap of its size: in 24 bits with to24, else in its
// format and palette. Nothing else is touched, so a failure here changes nothing.
Bitmap Fitted(TEffectKind kind, const Bitmap& source, int angle, bool to24) {
    const PixelFormat format = to24 ? pf24bit : source.format();
    Bitmap target = Bitmap::ForOverwrite(source.width(), source.height(), format);
    if (format == source.format()) target.setPalette(source.palette());
    if (WritesStraightInto(kind, angle, source, target)) {
        switch (kind) {
            case ekEmboss: EmbossInto(&source, target); break;
            case ekRotate: RotateInto(&source, angle, target); break;
            case ekGrayscale: GrayscaleInto(&source, target); break;
            case ekInverseRGB: InvertInto(&source, target); break;
        }
    } else if (kind == ekRotate) {
        RotateFittedInto(&source, angle, target);
    } else {
        const std::unique_ptr<Bitmap> result = RunEffect(kind, source, angle);
        StretchCopyRect(target, Whole(target), *result, Whole(*result));
    }
    return target;
}

Bitmap Converted(const Bitmap& b, bool to24) {
    Bitmap copy = b;
    if (to24) copy.setPixelFormat(pf24bit);
    return copy;
}

void CommitUndo(Editor& editor, UndoStore next) {
    editor.undo = std::move(next);
    editor.UpdateCommandState();
}

// The whole-contents modes: the effect works on the lifted contents, lifting them first. Undo
// returns to the lifted state.
void ApplyToContents(Editor& editor, TEffectKind kind, int angle, bool to24) {
    SelectionRecord& sel = editor.sel;
    std::optional<Editor::PreparedLift> lift;
    if (!sel.lifted) lift = editor.PrepareLift(settings.val_fldmode - 1);
    Bitmap result = Fitted(kind, lift ? lift->contents : sel.floating, angle, to24);
    // The document after the lift, for the undo step, and the one shown afterwards, where they
    // are not the document as it is.
    std::optional<Bitmap> kept, shown;
    if (lift && lift->cleared) {
        kept = std::move(*lift->cleared);
        shown = Converted(*kept, to24);
    } else if (to24) {
        shown = Converted(editor.document, true);
    } else {
        kept = editor.document;
    }

    UndoStore next;
    next.document = std::move(kept ? *kept : editor.document);
    next.floating = std::move(lift ? lift->contents : sel.floating);
    next.shown = sel.shown;
    next.rect = sel.rect;
    next.lifted = true;
    next.available = true;
    if (shown) editor.document = std::move(*shown);
    sel.floating = std::move(result);
    sel.lifted = true;
    CommitUndo(editor, std::move(next));
}

// The frame mode: the effect is fitted back into the selected rectangle of the document.
void ApplyToDocument(Editor& editor, TEffectKind kind, int angle, bool to24) {
    SelectionRecord& sel = editor.sel;
    Bitmap next;
    if (editor.SelectsWholeDocument()) {
        next = Fitted(kind, editor.document, angle, to24);
    } else {
        std::optional<Bitmap> area = editor.CutOutSelection(kWhiteRgb, false);
        if (!area) return;
        const Bitmap fitted = Fitted(kind, *area, angle, to24);
        area.reset();
        next = Converted(editor.document, to24);
        StretchCopyRect(next, sel.rect, fitted, Whole(fitted));
    }
    UndoStore step{std::nullopt, sel.floating, sel.shown, sel.rect, sel.lifted, true};
    step.document = std::move(editor.document);
    editor.document = std::move(next);
    CommitUndo(editor, std::move(step));
}

}  // namespace

// Every bitmap the effect needs is made before anything changes, so that a failure, running out
// of memory included, leaves the picture, the selection and the undo step as they were.
void ApplyEffect(Editor& editor, TEffectKind kind, int angle, bool to24) {
    if (!editor.sel.shown) return;
    if (editor.sel.wholeMove == 1) ApplyToContents(editor, kind, angle, to24);
    else ApplyToDocument(editor, kind, angle, to24);
    editor.RepaintView();
    editor.RedrawSelectionFrame();
}

void RunEffectCommand(Editor& editor, TEffectKind kind, int angle, bool to24) {
    // Without a selection shown nothing changes, and an unchanged picture needs no saving.
    const bool changes = editor.sel.shown;
    ApplyEffect(editor, kind, angle, to24);
    if (changes) editor.state.modified = true;
}
