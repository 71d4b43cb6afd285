/*
 * Implements the drag steps apart from any toolkit. AMdroptarget1 remembers the data object from
 * DragEnter only when it offers an accepted format. DragOver and Drop then work on that remembered
 * object: they compute the effect from the keys and let the handlers change it.
 * AMFileNameDropTarget1 routes its target's OnDrop to turn a text/uri-list into absolute local
 * paths and keeps them in a shared list.
 */
#include "plugins/drgdrop1.h"

#include <QByteArrayView>
#include <QString>
#include <QUrl>

int32_t DropEffectForKeys(uint32_t keyState) {
    // Examples: Ctrl (0x08) gives copy (1), Ctrl+Shift (0x0C) gives link (4), and Shift alone or
    // no keys give move (2).
    if (!(keyState & MK_CONTROL)) return DROPEFFECT_MOVE;
    return (keyState & MK_SHIFT) ? DROPEFFECT_LINK : DROPEFFECT_COPY;
}

AMdroptarget1::AMdroptarget1(const FormatEtc* formats, int count) {
    // A null array or a count below 1 leaves no formats, so every DragEnter is refused.
    if (formats && count > 0) formats_.assign(formats, formats + count);
}

void AMdroptarget1::DragEnter(const DropDataPtr& dataObject, uint32_t keyState, Point pt,
                              int32_t& effect) {
    // Cleared first so an object from an earlier drag never survives a refused enter.
    dataObject_.reset();
    effect = DROPEFFECT_NONE;
    if (dataObject) {
        for (const FormatEtc& format : formats_) {
            // The first matching format accepts the object; the rest are not queried.
            if (dataObject->QueryGetData(format)) {
                dataObject_ = dataObject;
                break;
            }
        }
    }
    if (!dataObject_) return;
    effect = DropEffectForKeys(keyState);
    if (OnDragEnter) OnDragEnter(dataObject_, keyState, effect, pt);
}

void AMdroptarget1::DragOver(uint32_t keyState, Point pt, int32_t& effect) {
    // A drag refused at enter stays refused for every later step.
    if (!dataObject_) {
        effect = DROPEFFECT_NONE;
        return;
    }
    effect = DropEffectForKeys(keyState);
    if (OnDragOver) OnDragOver(dataObject_, keyState, effect, pt);
}

void AMdroptarget1::DragLeave() { dataObject_.reset(); }

void AMdroptarget1::Drop(const DropDataPtr& /*dataObject*/, uint32_t keyState, Point pt,
                         int32_t& effect) {
    // Forgotten before the handler runs, so a drag that starts inside it begins afresh.
    DropDataPtr remembered = std::move(dataObject_);
    dataObject_.reset();
    if (!remembered) {
        effect = DROPEFFECT_NONE;
        return;
    }
    effect = DropEffectForKeys(keyState);
    if (OnDrop) OnDrop(remembered, keyState, effect, pt);
}

AMFileNameDropTarget1::AMFileNameDropTarget1()
    : target_(&kFileListFormat, 1), fileList_(std::make_shared<const FileList>()) {
    // Keys, effect and point are ignored here; the effect stays as DropEffectForKeys set it.
    target_.OnDrop = [this](DropDataPtr& dataObject, uint32_t, int32_t&, Point) {
        HandleDrop(dataObject);
    };
}

void AMFileNameDropTarget1::HandleDrop(DropDataPtr& dataObject) {
    // Replacing fileList_ releases the previous list unless a handler still holds its own
    // reference.
    auto list = std::make_shared<const FileList>(GetFileNames(*dataObject));
    fileList_ = list;
    // `list` keeps this drop's names alive even if another drop arrives inside the handler.
    if (OnFiles) OnFiles(*list);
}

AMFileNameDropTarget1::FileList AMFileNameDropTarget1::GetFileNames(
    const DropDataObject& dataObject) {
    const std::optional<std::string> data = dataObject.GetData(kFileListFormat);
    // Data that cannot be had yields an empty list, not an error.
    if (!data) return {};
    return LocalFilesFromUriList(*data);
}

std::vector<std::string> LocalFilesFromUriList(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    // Lines end at LF, and a CR is trimmed below; text after the last newline still counts as a
    // line.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        // Blank lines and lines whose first non-blank character is # are skipped.
        if (first == std::string::npos || line[first] == '#') continue;
        // Invalid UTF-8 would be read with replacement characters: another name.
        if (!QByteArrayView(line.data() + first, static_cast<qsizetype>(line.size() - first))
                 .isValidUtf8())
            continue;
        const QUrl url(
            QString::fromUtf8(line.data() + first, static_cast<qsizetype>(line.size() - first)));
        if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
            continue;
        // Another host's file is not a local file.
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        // A zero byte (raw or as %00) would cut the name short and open another file; a
        // relative name would be taken from wherever the program happens to stand.
        if (!path.startsWith('/') || path.contains('\0') || !QByteArrayView(path).isValidUtf8())
            continue;
        names.push_back(path.toStdString());
    }
    return names;
}
