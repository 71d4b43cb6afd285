#include "platform/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Restores the default thread count after a test.
struct ThreadCount {
    explicit ThreadCount(int n) { SetWorkerThreads(n); }
    ~ThreadCount() { SetWorkerThreads(0); }
};

}  // namespace

TEST(WorkerThreads, BandsCoverEveryItemExactlyOnce) {
    struct Case {
        int threads, count, minimumBand;
    };
    const Case cases[] = {{1, 1000, 1}, {2, 1000, 1}, {3, 1001, 7}, {4, 5, 1},
                          {4, 10, 64},  {2, 129, 64}, {3, 0, 1},    {2, 1, 1}};
    for (const Case& c : cases) {
        ThreadCount threads(c.threads);
        std::vector<std::atomic<int>> hits(static_cast<size_t>(c.count));
        std::atomic<int> bands = 0;
        ForEachBand(c.count, c.minimumBand, [&](int first, int last) {
            ++bands;
            for (int i = first; i < last; ++i) ++hits[static_cast<size_t>(i)];
        });
        for (int i = 0; i < c.count; ++i)
            ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1)
                << c.threads << " threads, " << c.count << " items, item " << i;
        // As many bands as threads where there are enough items, never more.
        const int expected = c.count == 0 ? 0
                             : c.count / c.minimumBand >= 2
                                 ? std::min(c.threads, c.count / c.minimumBand)
                                 : 1;
        EXPECT_EQ(bands.load(), expected) << c.threads << " threads, " << c.count << " items";
    }
}

TEST(WorkerThreads, ALoopInsideABandRunsOnItsOwnThread) {
    ThreadCount threads(2);
    std::atomic<int> inner = 0;
    ForEachBand(200, 1, [&](int first, int last) {
        ForEachBand(last - first, 1, [&](int a, int b) { inner += b - a; });
    });
    EXPECT_EQ(inner.load(), 200);
}
