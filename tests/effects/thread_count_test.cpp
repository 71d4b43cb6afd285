/*
 * Runs every effect and the display stretch copy on random bitmaps of each pixel format and
 * several sizes. It does this first with one worker thread, then with two and three, and requires
 * each result to match the one-thread result byte for byte. AllResults sets the thread count only
 * for its own scope through ThreadCount, so one run's setting does not carry into the next.
 */
#include <gtest/gtest.h>

#include <memory>

#include "effect_fixtures.h"
#include "effects/effects.h"
#include "platform/stretch_copy.h"
#include "platform/worker_threads.h"

namespace {

// Holds a worker-thread setting for one scope: the constructor applies it and the destructor sets
// 0, also when an exception leaves the scope.
struct ThreadCount {
    explicit ThreadCount(int n) { SetWorkerThreads(n); }
    ~ThreadCount() { SetWorkerThreads(0); }
};

// Everything the effects and the display conversion compute on one source, with `threads`.
std::vector<Bitmap> AllResults(const Bitmap& source, int threads) {
    ThreadCount count(threads);
    Bitmap copy = source;
    std::vector<Bitmap> out;
    out.push_back(*EmbossBitmap(&copy));
    out.push_back(*GrayscaleBitmap(&copy));
    out.push_back(*InvertBitmap(&copy));
    for (int angle : {90, 180, 270}) out.push_back(*RotateBitmap(&copy, angle));
    for (PixelFormat to : {pf8bit, pf24bit, pf32bit}) {
        // The target is 5 columns wider and twice as tall as the source, so the copy has to
        // stretch rather than copy rows one to one.
        Bitmap target(source.width() + 5, source.height() * 2, to);
        StretchCopyRect(target, Rect{3, 1, target.width() - 2, target.height()}, source,
                        Rect{0, 0, source.width(), source.height()});
        out.push_back(std::move(target));
    }
    return out;
}

}  // namespace

TEST(ThreadCount, ResultsAreTheSameBytesWithAnyNumberOfThreads) {
    // Enough rows and tiles for several bands; odd sizes so the bands differ in length.
    const int sizes[][2] = {{301, 517}, {517, 301}, {200, 200}};
    for (PixelFormat format : {pf8bit, pf16bit, pf24bit, pf32bit})
        for (const auto& size : sizes) {
            // The seed mixes width and format, so each case gets different pixels.
            const Bitmap source = RandomBitmap(size[0], size[1], format, size[0] + format);
            const std::vector<Bitmap> one = AllResults(source, 1);
            for (int threads : {2, 3}) {
                const std::vector<Bitmap> many = AllResults(source, threads);
                ASSERT_EQ(one.size(), many.size());
                for (size_t i = 0; i < one.size(); ++i)
                    EXPECT_TRUE(SameBytes(one[i], many[i]))
                        << "result " << i << ", format " << format << ", " << size[0] << " x "
                        << size[1] << ", " << threads << " threads";
            }
        }
}
