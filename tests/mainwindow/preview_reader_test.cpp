/*
 * Tests the worker that runs preview reads off the calling thread and the function that picks how
 * a file is read for a preview. Each Request takes a function that makes a Bitmap and returns an
 * id, and the worker hands the callback that id with the picture, or with none when the read
 * throws. A newer request stops older ones that have not started, and a result that comes back for
 * an older id is dropped. PreviewRead returns a read function chosen from the file's extension, or
 * nullptr when no reader knows the extension.
 */
#include "mainwindow/preview_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "../temp_dir.h"
#include "formats/bmp_codec.h"
#include "formats/jpeg_codec.h"

namespace {

// The width marks which request made a delivered picture.
Bitmap Sized(int width) { return Bitmap(width, 1, pf24bit); }

}  // namespace

TEST(PreviewWorker, ANewerRequestCancelsTheOlderOnes) {
    std::mutex mutex;
    std::vector<std::pair<uint64_t, int>> delivered;  // request, picture width
    std::promise<void> lastDelivered;
    std::promise<void> firstStarted, releaseFirst;
    std::shared_future<void> release = releaseFirst.get_future().share();
    std::atomic<bool> skippedRan = false;
    uint64_t last = 0;
    {
        // The callback runs on the worker's thread, so it takes the mutex before it touches
        // delivered and last.
        PreviewWorker worker([&](uint64_t request, std::optional<Bitmap> picture) {
            std::lock_guard lock(mutex);
            delivered.emplace_back(request, picture ? picture->width() : -1);
            if (request == last) lastDelivered.set_value();
        });
        worker.Request([&] {
            firstStarted.set_value();
            // Holding the first read here keeps the worker busy, so the next two requests queue
            // behind it.
            release.wait();
            return Sized(1);
        });
        firstStarted.get_future().wait();
        // While the first runs: one that waits and is replaced, then the one that counts.
        worker.Request([&] {
            skippedRan = true;
            return Sized(2);
        });
        {
            // The lock keeps the callback from comparing a request with last before last holds the
            // new id.
            std::lock_guard lock(mutex);
            last = worker.Request([] { return Sized(3); });
        }
        EXPECT_FALSE(worker.IsLatest(last - 1));
        releaseFirst.set_value();
        ASSERT_EQ(lastDelivered.get_future().wait_for(std::chrono::seconds(10)),
                  std::future_status::ready);
    }
    // These checks come after the block, once the worker has been destroyed.
    EXPECT_FALSE(skippedRan);
    ASSERT_EQ(delivered.size(), 1u);  // the first ran out, but nobody wants it now
    EXPECT_EQ(delivered[0], (std::pair<uint64_t, int>{last, 3}));
}

TEST(PreviewWorker, AFailedReadDeliversNoPictureAndANullOneOnlyCancels) {
    std::promise<std::optional<Bitmap>> got;
    PreviewWorker worker(
        [&](uint64_t, std::optional<Bitmap> picture) { got.set_value(std::move(picture)); });
    // A read that throws still gets a callback, carrying no picture.
    const uint64_t first = worker.Request([]() -> Bitmap { throw std::runtime_error("damaged"); });
    auto future = got.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(future.get().has_value());
    // A null function gets no read, yet its id still comes after the earlier ones and becomes the
    // latest.
    const uint64_t second = worker.Request(nullptr);
    EXPECT_GT(second, first);
    EXPECT_TRUE(worker.IsLatest(second));
}

TEST(PreviewRead, JpegFilesAreReadReducedOthersByTheirReaderAndUnknownOnesNotAtAll) {
    TempDir dir;
    const std::string jpeg = dir.file("big.JPG"), bmp = dir.file("small.bmp");
    WriteJpegFile(Bitmap(1600, 1200, pf24bit), jpeg, 90, false, false);
    WriteBmpFile(Bitmap(30, 20, pf8bit), bmp);
    PictureFormatRegistry registry;
    // The 1600-wide JPEG comes back 200 wide, an eighth of its width, which is still wider than
    // the 160 asked for.
    EXPECT_EQ(PreviewRead(registry, jpeg, 160, 160)().width(), 200);
    EXPECT_EQ(PreviewRead(registry, bmp, 160, 160)().width(), 30);
    // An unknown extension gives no read function at all, which differs from a read that fails.
    EXPECT_EQ(PreviewRead(registry, dir.file("notes.txt"), 160, 160), nullptr);
    // A reader registered later for the extension, as a plug-in's is, takes the file whole.
    registry.Register("jpg", "plug-in", [](const std::string&) {
        Picture p;
        p.kind = "X";
        p.bitmap = Sized(7);
        return p;
    });
    EXPECT_EQ(PreviewRead(registry, jpeg, 160, 160)().width(), 7);
}
