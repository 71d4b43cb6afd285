/*
 * Adapts Qt drag events to AMdroptarget1. MimeDropData wraps the event's QMimeData behind a
 * QPointer, and KeyStateFrom turns modifiers and buttons into MK flags. FileDropForwarder passes
 * each event to its file-name target and turns the resulting effect into a DragAnswer for the
 * widget.
 */
#include "plugins/drgdrop1_qt.h"

namespace {

QString FormatName(const FormatEtc& format) { return QString::fromStdString(format.mimeType); }

Point ToPoint(QPoint p) { return Point{p.x(), p.y()}; }

// Whatever the keys ask for, the files are only read, never taken: the answer is a copy, so the
// pointer shows it and no source deletes its files after a "move".
DragAnswer AnswerFor(int32_t effect) {
    // Any other effect, including move or link, is answered as CopyAction.
    if (effect == DROPEFFECT_NONE) return {};
    return {true, Qt::CopyAction};
}

}  // namespace

bool MimeDropData::QueryGetData(const FormatEtc& format) const {
    // The QPointer becomes null once the drag's QMimeData is destroyed; then no format is offered.
    if (!data_) return false;
    if (format == kFileListFormat) {
        if (!data_->hasUrls()) return false;
        // A uri-list that names only remote or non-file URLs parses to nothing and is refused at
        // enter.
        return !LocalFilesFromUriList(data_->data(FormatName(format)).toStdString()).empty();
    }
    return data_->hasFormat(FormatName(format));
}

std::optional<std::string> MimeDropData::GetData(const FormatEtc& format) const {
    if (!data_ || !data_->hasFormat(FormatName(format))) return std::nullopt;
    return data_->data(FormatName(format)).toStdString();
}

uint32_t KeyStateFrom(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    uint32_t state = 0;
    if (modifiers & Qt::ShiftModifier) state |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) state |= MK_CONTROL;
    if (buttons & Qt::LeftButton) state |= MK_LBUTTON;
    if (buttons & Qt::RightButton) state |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) state |= MK_MBUTTON;
    return state;
}

DragAnswer FileDropForwarder::Enter(const QMimeData* data, Qt::KeyboardModifiers modifiers,
                                    Qt::MouseButtons buttons, QPoint screenPos) {
    int32_t effect = DROPEFFECT_NONE;
    // A new wrapper is made for each event; the target keeps the one from Enter only when it is
    // accepted.
    target_.Target().DragEnter(std::make_shared<MimeDropData>(data),
                               KeyStateFrom(modifiers, buttons), ToPoint(screenPos), effect);
    return AnswerFor(effect);
}

DragAnswer FileDropForwarder::Move(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons,
                                   QPoint screenPos) {
    int32_t effect = DROPEFFECT_NONE;
    target_.Target().DragOver(KeyStateFrom(modifiers, buttons), ToPoint(screenPos), effect);
    return AnswerFor(effect);
}

void FileDropForwarder::Leave() { target_.Target().DragLeave(); }

DragAnswer FileDropForwarder::Drop(const QMimeData* data, Qt::KeyboardModifiers modifiers,
                                   Qt::MouseButtons buttons, QPoint screenPos) {
    int32_t effect = DROPEFFECT_NONE;
    // The target ignores this wrapper and reads the object it remembered at Enter.
    target_.Target().Drop(std::make_shared<MimeDropData>(data), KeyStateFrom(modifiers, buttons),
                          ToPoint(screenPos), effect);
    return AnswerFor(effect);
}
