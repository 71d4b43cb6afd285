#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rect.h"

// Key and button flags of a drag step.
inline constexpr uint32_t MK_LBUTTON = 0x01;
inline constexpr uint32_t MK_RBUTTON = 0x02;
inline constexpr uint32_t MK_SHIFT = 0x04;
inline constexpr uint32_t MK_CONTROL = 0x08;
inline constexpr uint32_t MK_MBUTTON = 0x10;

// What a drop would do, as reported to the drag source.
inline constexpr int32_t DROPEFFECT_NONE = 0;
inline constexpr int32_t DROPEFFECT_COPY = 1;
inline constexpr int32_t DROPEFFECT_MOVE = 2;
inline constexpr int32_t DROPEFFECT_LINK = 4;

// One data format a target accepts; a MIME type names it.
struct FormatEtc {
    std::string mimeType;
    friend bool operator==(const FormatEtc&, const FormatEtc&) = default;
};

// A file list: a text/uri-list of local files.
inline const FormatEtc kFileListFormat{"text/uri-list"};

// The data a drag offers.
class DropDataObject {
  public:
    virtual ~DropDataObject() = default;
    // Whether the data can be had in that format.
    virtual bool QueryGetData(const FormatEtc& format) const = 0;
    // The data in that format; nothing when it cannot be had after all.
    virtual std::optional<std::string> GetData(const FormatEtc& format) const = 0;
};

using DropDataPtr = std::shared_ptr<DropDataObject>;

// Called as (data object, key state, effect, screen point); the effect may be changed.
using DropStepHandler =
    std::function<void(DropDataPtr& dataObject, uint32_t keyState, int32_t& effect, Point pt)>;

// Ctrl gives copy, Ctrl+Shift link, anything else move. What the source allows is not asked.
int32_t DropEffectForKeys(uint32_t keyState);

// A drop target that accepts data offered in any of its formats and reports each drag step.
class AMdroptarget1 {
  public:
    AMdroptarget1(const FormatEtc* formats, int count);
    virtual ~AMdroptarget1() = default;
    AMdroptarget1(const AMdroptarget1&) = delete;
    AMdroptarget1& operator=(const AMdroptarget1&) = delete;

    // Remembers the data object when it offers one of the formats; otherwise the effect is none.
    virtual void DragEnter(const DropDataPtr& dataObject, uint32_t keyState, Point pt,
                           int32_t& effect);
    virtual void DragOver(uint32_t keyState, Point pt, int32_t& effect);
    virtual void DragLeave();
    // Works on the data object remembered by DragEnter (the argument is not used), then forgets it.
    virtual void Drop(const DropDataPtr& dataObject, uint32_t keyState, Point pt, int32_t& effect);

    const std::vector<FormatEtc>& Formats() const { return formats_; }
    int FormatCount() const { return static_cast<int>(formats_.size()); }
    const DropDataPtr& DataObject() const { return dataObject_; }

    DropStepHandler OnDragEnter;
    DropStepHandler OnDragOver;
    DropStepHandler OnDrop;

  private:
    std::vector<FormatEtc> formats_;
    DropDataPtr dataObject_;
};

// Accepts file lists only and hands the dropped names to its owner.
class AMFileNameDropTarget1 {
  public:
    using FileList = std::vector<std::string>;

    AMFileNameDropTarget1();
    AMFileNameDropTarget1(const AMFileNameDropTarget1&) = delete;
    AMFileNameDropTarget1& operator=(const AMFileNameDropTarget1&) = delete;

    // The drag steps go here.
    AMdroptarget1& Target() { return target_; }

    // Called once per drop with the names in the order the source lists them; possibly empty.
    // The list stays valid until the next drop or until this object is destroyed.
    std::function<void(const FileList& files)> OnFiles;

    // The list of the latest drop.
    const FileList& Files() const { return *fileList_; }

    // The local file names of a file list, in order; empty when the data cannot be had.
    // Names are kept whole: a shortened path would name another file or none.
    static FileList GetFileNames(const DropDataObject& dataObject);

  private:
    void HandleDrop(DropDataPtr& dataObject);

    AMdroptarget1 target_;
    std::shared_ptr<const FileList> fileList_;
};

// The local file names in the text of a text/uri-list (comments and other schemes skipped).
std::vector<std::string> LocalFilesFromUriList(const std::string& text);
