#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "formats/picture_formats.h"
#include "platform/bitmap.h"

// The open dialog's preview: what reads the picture, and a thread that runs the reads so that
// the dialog never waits for one.

// The read that makes a preview of `path` for a box of that size, looked up now (which settles
// the registry; call it where the registry lives): the built-in JPEG reader's files through
// ReadJpegFilePreview, every other file through its reader. Null when no reader takes the
// file. The read itself may run on any thread; it throws as the readers do.
std::function<Bitmap()> PreviewRead(const PictureFormatRegistry& registry, const std::string& path,
                                    int boxWidth, int boxHeight);

// Runs preview reads one at a time on a thread of its own. A newer request cancels older ones:
// one still waiting never runs, one under way runs out but its picture is not delivered.
class PreviewWorker {
  public:
    // Gets the picture (none when the read failed) of a request that was the latest when its
    // read ended, on the worker's thread; the receiver checks IsLatest again where it shows it.
    using Delivery = std::function<void(uint64_t request, std::optional<Bitmap> picture)>;

    explicit PreviewWorker(Delivery deliver);
    // Waits for a read under way.
    ~PreviewWorker();
    PreviewWorker(const PreviewWorker&) = delete;
    PreviewWorker& operator=(const PreviewWorker&) = delete;

    // A new request; a null read only cancels the older ones.
    uint64_t Request(std::function<Bitmap()> read);
    bool IsLatest(uint64_t request) const;

  private:
    void Work();

    Delivery deliver_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    uint64_t latest_ = 0;
    std::function<Bitmap()> waiting_;  // the latest request's read, until the thread takes it
    bool stopping_ = false;
    std::thread thread_;  // started by the first read
};
