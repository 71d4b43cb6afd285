#include "platform/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace {

int AvailableProcessors() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, 64u));
}

// Threads are started on the first loop that wants them, so a program that never meets a big
// picture never starts one. They wait for a round, take their band and report back.
class Pool {
  public:
    int configured() const { return configured_; }
    void configure(int count) { configured_ = count < 1 ? AvailableProcessors() : count; }

    void run(int count, int minimumBand, const std::function<void(int, int)>& band) {
        const int most = count / std::max(minimumBand, 1);
        const int wanted = std::min(configured_.load(), most);
        // A band's own loop runs where it is: its thread may hold busy_ already, and locking a
        // mutex the thread holds, even trying to, is undefined.
        if (wanted < 2 || insideBand_) {
            band(0, count);
            return;
        }
        std::unique_lock busy(busy_, std::try_to_lock);
        if (!busy.owns_lock()) {
            band(0, count);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            while (static_cast<int>(threads_.size()) < wanted - 1) {
                const int index = static_cast<int>(threads_.size());
                threads_.emplace_back([this, index] { work(index); });
            }
            band_ = &band;
            count_ = count;
            // Several bands a thread, taken by whichever thread is free: a thread that the
            // system holds up for other work does not hold the loop up as long.
            bands_ = std::min(most, wanted * kBandsPerThread);
            next_ = 0;
            threadsWanted_ = wanted;
            pending_ = wanted - 1;
            ++round_;
        }
        wake_.notify_all();
        insideBand_ = true;
        takeBands();
        insideBand_ = false;
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        band_ = nullptr;
    }

  private:
    static constexpr int kBandsPerThread = 8;

    int bandEnd(int index) const {
        return static_cast<int>(static_cast<long long>(count_) * (index + 1) / bands_);
    }

    void takeBands() {
        for (int index = next_.fetch_add(1); index < bands_; index = next_.fetch_add(1))
            (*band_)(index == 0 ? 0 : bandEnd(index - 1), bandEnd(index));
    }

    void work(int index) {
        unsigned long seen = 0;
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return round_ != seen; });
            seen = round_;
            // Worker `index` helps as thread index + 1; a round may want fewer than there are.
            if (index + 1 >= threadsWanted_) continue;
            lock.unlock();
            insideBand_ = true;
            takeBands();
            insideBand_ = false;
            lock.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    static thread_local bool insideBand_;
    std::atomic<int> configured_ = AvailableProcessors();
    std::mutex busy_;  // one loop at a time
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int, int)>* band_ = nullptr;
    int count_ = 0, bands_ = 0, threadsWanted_ = 0, pending_ = 0;
    std::atomic<int> next_ = 0;  // the next band to take
    unsigned long round_ = 0;
};

thread_local bool Pool::insideBand_ = false;

// Never destroyed: its threads wait until the process ends.
Pool* gPool = nullptr;

// A forked child has none of the threads its parent started, and the parent's locks may be held
// there: the child gets a pool of its own and leaves the parent's alone.
void StartOverInChild() {
    const int configured = gPool->configured();
    gPool = new Pool;
    gPool->configure(configured);
}

Pool& ThePool() {
    static const bool ready = [] {
        gPool = new Pool;
        pthread_atfork(nullptr, nullptr, StartOverInChild);
        return true;
    }();
    (void)ready;
    return *gPool;
}

}  // namespace

int WorkerThreads() { return ThePool().configured(); }

void SetWorkerThreads(int count) { ThePool().configure(count); }

void ForEachBand(int count, int minimumBand,
                 const std::function<void(int first, int last)>& band) {
    if (count <= 0) return;
    ThePool().run(count, minimumBand, band);
}
