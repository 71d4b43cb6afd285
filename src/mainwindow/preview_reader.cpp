/*
 * Builds the read behind an open-dialog preview and runs such reads one at a time on a worker
 * thread. PreviewRead looks the format up at once and returns a closure, so only the closure
 * crosses threads. Request replaces any read not yet taken and raises a counter. The worker takes
 * the read together with that counter, reads unlocked, and delivers only if no newer request came
 * meanwhile.
 */
#include "mainwindow/preview_reader.h"

#include <exception>

#include "formats/jpeg_codec.h"
#include "platform/regular_file.h"

std::function<Bitmap()> PreviewRead(const PictureFormatRegistry& registry, const std::string& path,
                                    int boxWidth, int boxHeight) {
    const PictureFormat* format = registry.Find(ExtensionOf(path));
    if (!format) return nullptr;
    // The test is on the reader's stored type, so only the built-in JPEG reader gets the box-sized
    // read.
    if (format->reader.target<JpegFileReader>())
        return [=] { return ReadJpegFilePreview(path, boxWidth, boxHeight); };
    PictureReader reader = format->reader;
    return [reader, path] {
        // As for opening: a FIFO would hang the read, a device never end.
        { const RegularFile readable(path); }
        return AssignToBitmap(reader(path));
    };
}

PreviewWorker::PreviewWorker(Delivery deliver) : deliver_(std::move(deliver)) {}

PreviewWorker::~PreviewWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_ = nullptr;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

uint64_t PreviewWorker::Request(std::function<Bitmap()> read) {
    uint64_t request;
    {
        std::lock_guard lock(mutex_);
        request = ++latest_;
        waiting_ = std::move(read);
        // The thread starts with the first non-null read; a null request never starts it.
        if (waiting_ && !thread_.joinable()) thread_ = std::thread([this] { Work(); });
    }
    wake_.notify_one();
    return request;
}

bool PreviewWorker::IsLatest(uint64_t request) const {
    std::lock_guard lock(mutex_);
    return request == latest_;
}

void PreviewWorker::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || waiting_; });
        if (stopping_) return;
        const std::function<Bitmap()> read = std::move(waiting_);
        waiting_ = nullptr;
        // Read under the same lock as the read it takes, so each read carries its own request
        // number.
        const uint64_t request = latest_;
        lock.unlock();
        std::optional<Bitmap> picture;
        try {
            picture = read();
        } catch (const std::exception&) {
            // Not a picture we read: no preview.
        }
        if (IsLatest(request)) deliver_(request, std::move(picture));
        lock.lock();
    }
}
