#include "platform/worker_threads.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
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

TEST(WorkerThreads, AForkedChildSharesItsLoopsAmongThreadsOfItsOwn) {
    ThreadCount threads(2);
    // The parent's threads are running when the child is made; the child has none of them.
    std::atomic<int> parentItems = 0;
    ForEachBand(100, 1, [&](int first, int last) { parentItems += last - first; });
    ASSERT_EQ(parentItems.load(), 100);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::mutex mutex;
        std::set<std::thread::id> ids;
        std::atomic<int> items = 0;
        ForEachBand(100, 1, [&](int first, int last) {
            items += last - first;
            std::lock_guard lock(mutex);
            ids.insert(std::this_thread::get_id());
        });
        _exit(items == 100 ? static_cast<int>(ids.size()) : 100);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);  // every item once, on two threads
}
