#pragma once

#include <QMimeData>
#include <QPoint>
#include <QPointer>

#include "plugins/drgdrop1.h"

// The QMimeData of a drag as a drop data object. It offers a file list only when the data names
// at least one local file, so dragged web links and plain text are refused.
class MimeDropData : public DropDataObject {
  public:
    explicit MimeDropData(const QMimeData* data) : data_(data) {}
    bool QueryGetData(const FormatEtc& format) const override;
    std::optional<std::string> GetData(const FormatEtc& format) const override;

  private:
    QPointer<const QMimeData> data_;  // owned by the drag, which may end first
};

uint32_t KeyStateFrom(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

// What a widget's drag event handler does with its event: accept it with the action, or ignore it.
struct DragAnswer {
    bool accept = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Forwards a widget's drag events to a file-name drop target. The widget calls
// setAcceptDrops(true) and, in each handler, for example
//     const DragAnswer a = forwarder.Enter(e->mimeData(), e->modifiers(), e->buttons(),
//                                          mapToGlobal(e->position().toPoint()));
//     if (a.accept) { e->setDropAction(a.action); e->accept(); } else { e->ignore(); }
// (Leave needs no answer.) The target's OnFiles runs inside Drop.
class FileDropForwarder {
  public:
    explicit FileDropForwarder(AMFileNameDropTarget1& target) : target_(target) {}

    DragAnswer Enter(const QMimeData* data, Qt::KeyboardModifiers modifiers,
                     Qt::MouseButtons buttons, QPoint screenPos);
    DragAnswer Move(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, QPoint screenPos);
    void Leave();
    // A taken drop is answered as a copy whatever the keys: the program only reads the files,
    // and a source told that they were moved may delete its originals.
    DragAnswer Drop(const QMimeData* data, Qt::KeyboardModifiers modifiers,
                    Qt::MouseButtons buttons, QPoint screenPos);

  private:
    AMFileNameDropTarget1& target_;
};
