#include "platform/worker_threads.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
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

// Waits up to a few seconds for `done`; false when it never came.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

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
        std::mutex mutex;
        std::vector<std::pair<int, int>> bands;
        ForEachBand(c.count, c.minimumBand, [&](int first, int last) {
            for (int i = first; i < last; ++i) ++hits[static_cast<size_t>(i)];
            std::lock_guard lock(mutex);
            bands.emplace_back(first, last);
        });
        for (int i = 0; i < c.count; ++i)
            ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1)
                << c.threads << " threads, " << c.count << " items, item " << i;
        // One band where a single thread or too few items leave nothing to share; else
        // several, none shorter than asked.
        const bool shared = c.threads > 1 && c.count / c.minimumBand >= 2;
        if (c.count == 0) {
            EXPECT_TRUE(bands.empty());
        } else if (!shared) {
            EXPECT_EQ(bands.size(), 1u) << c.threads << " threads, " << c.count << " items";
        } else {
            EXPECT_GE(bands.size(), 2u) << c.threads << " threads, " << c.count << " items";
        }
        for (const auto& [first, last] : bands) {
            if (shared) {
                EXPECT_GE(last - first, c.minimumBand) << first;
            }
        }
    }
}

TEST(WorkerThreads, AThreadHeldUpLeavesTheOtherBandsToTheRest) {
    ThreadCount threads(2);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> byCaller = 0, byWorker = 0;
    std::atomic<bool> lastBandRun = false;
    bool workerCame = true, workerReleased = true;
    ForEachBand(1000, 1, [&](int, int last) {
        if (std::this_thread::get_id() == caller) {
            // The calling thread starts only once the worker has a band, which it holds until
            // every band has been handed out.
            if (byCaller++ == 0) workerCame = WaitFor([&] { return byWorker > 0; });
            if (last == 1000) lastBandRun = true;
        } else if (byWorker++ == 0) {
            workerReleased = WaitFor([&] { return lastBandRun.load(); });
        }
    });
    ASSERT_TRUE(workerCame) << "the worker never took a band";
    EXPECT_TRUE(workerReleased);
    // More bands than threads, and the caller ran all but the one held up.
    EXPECT_EQ(byWorker.load(), 1);
    EXPECT_GT(byCaller.load(), 1);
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
            // Long enough that the worker wakes before the calling thread has taken every band.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
