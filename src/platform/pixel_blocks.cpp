#include "platform/pixel_blocks.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Blocks given back, newest last. Bitmaps may be freed on any thread.
struct SpareBlockList {
    std::mutex mutex;
    std::vector<std::pair<uint8_t*, size_t>> blocks;
    // What PrepareSpareBlocks last asked for: this many blocks of this length.
    size_t wantedLength = 0;
    int wanted = 0;
    bool preparing = false;
    std::condition_variable prepared;  // a block was added, or preparing ended
    // The one block PrepareNextBlock readies: its length (0: none wanted), and the block once made.
    size_t nextLength = 0;
    uint8_t* next = nullptr;
    bool nextPreparing = false;
};

SpareBlockList& Spares() {
    // Never destroyed: bitmaps in static storage may give their blocks back after it would be.
    static SpareBlockList* list = new SpareBlockList;
    return *list;
}

// The one block whose pages a thread is having supplied (see Bitmap::ForSlowFill). The block
// is not given back or unmapped before that thread has stopped.
struct PopulatingBlock {
    std::mutex mutex;
    std::condition_variable stopped;
    uint8_t* block = nullptr;  // null: no thread at work
    bool stop = false;
};

PopulatingBlock* gPopulating = nullptr;

PopulatingBlock& Populating() {
    static const bool ready = [] {
        gPopulating = new PopulatingBlock;
        // A forked child has no such thread, and the parent's lock may be held there.
        pthread_atfork(nullptr, nullptr, [] { gPopulating = new PopulatingBlock; });
        return true;
    }();
    (void)ready;
    return *gPopulating;
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Has the system supply the block's pages, last first, without writing to them: the bitmap's
// writer may already be filling the first ones.
void PopulateFromTheEnd(uint8_t* p, size_t length) {
    PopulatingBlock& populating = Populating();
    for (size_t end = length; end > 0; end -= kHugePage) {
        {
            std::lock_guard lock(populating.mutex);
            if (populating.stop) break;
        }
        // An older system without the advice has the writer fault the pages in itself.
        if (madvise(p + end - kHugePage, kHugePage, MADV_POPULATE_WRITE) != 0) break;
    }
    std::lock_guard lock(populating.mutex);
    populating.block = nullptr;
    populating.stopped.notify_all();
}


int KeptOfLength(const SpareBlockList& spares, size_t length) {
    return static_cast<int>(std::count_if(spares.blocks.begin(), spares.blocks.end(),
                                          [&](const auto& block) { return block.second == length; }));
}

// Maps and touches blocks until the list holds what was last asked for. A block made for a
// wish that changed meanwhile is given up.
void PrepareWantedBlocks(SpareBlockList& spares) {
    for (;;) {
        size_t length = 0;
        {
            std::lock_guard lock(spares.mutex);
            if (spares.wantedLength == 0 || KeptOfLength(spares, spares.wantedLength) >= spares.wanted) {
                spares.preparing = false;
                spares.prepared.notify_all();
                return;
            }
            length = spares.wantedLength;
        }
        uint8_t* p = MapBlock(length);
        if (!p) {
            std::lock_guard lock(spares.mutex);
            spares.preparing = false;
            spares.prepared.notify_all();
            return;
        }
        for (size_t i = 0; i < length; i += 4096) p[i] = 0;
        bool keep = false;
        {
            std::lock_guard lock(spares.mutex);
            keep = spares.wantedLength == length && KeptOfLength(spares, length) < spares.wanted;
            if (keep) spares.blocks.emplace_back(p, length);
            spares.prepared.notify_all();
        }
        if (!keep) munmap(p, length);
    }
}


}  // namespace

size_t BlockLength(size_t bytes) {
    return bytes < kHugePage ? 0 : (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

uint8_t* TakeSpareBlock(size_t length) {
    SpareBlockList& spares = Spares();
    std::unique_lock lock(spares.mutex);
    for (;;) {
        if (spares.next && spares.nextLength == length) {
            spares.nextLength = 0;
            return std::exchange(spares.next, nullptr);
        }
        for (auto it = spares.blocks.rbegin(); it != spares.blocks.rend(); ++it) {
            if (it->second == length) {
                uint8_t* p = it->first;
                spares.blocks.erase(std::next(it).base());
                return p;
            }
        }
        // A block of the size half made is nearer than a new one, whose pages the system would
        // have to supply as well, on top of the preparing thread's.
        const bool wanted = spares.preparing && spares.wantedLength == length;
        const bool next = spares.nextPreparing && spares.nextLength == length;
        if (!wanted && !next) return nullptr;
        spares.prepared.wait(lock);
    }
}

void GiveSpareBlock(uint8_t* p, size_t length) {
    std::pair<uint8_t*, size_t> dropped{nullptr, 0};
    {
        SpareBlockList& spares = Spares();
        std::lock_guard lock(spares.mutex);
        spares.blocks.emplace_back(p, length);
        if (static_cast<int>(spares.blocks.size()) > std::max(kSpareBlocks, spares.wanted)) {
            dropped = spares.blocks.front();
            spares.blocks.erase(spares.blocks.begin());
        }
    }
    if (dropped.first) munmap(dropped.first, dropped.second);
}

uint8_t* MapBlock(size_t length, bool huge) {
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t tail = aligned + length;
    const uintptr_t end = start + length + kHugePage;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    auto* p = reinterpret_cast<uint8_t*>(aligned);
    if (huge) madvise(p, length, MADV_HUGEPAGE);
    return p;
}

void StartPopulating(uint8_t* p, size_t length) {
    PopulatingBlock& populating = Populating();
    {
        std::lock_guard lock(populating.mutex);
        if (populating.block) return;  // one at a time; the writer faults the pages in itself
        populating.block = p;
        populating.stop = false;
    }
    try {
        std::thread([p, length] { PopulateFromTheEnd(p, length); }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(populating.mutex);
        populating.block = nullptr;
    }
}

void StopPopulating(uint8_t* p) {
    PopulatingBlock& populating = Populating();
    std::unique_lock lock(populating.mutex);
    if (populating.block != p) return;
    populating.stop = true;
    populating.stopped.wait(lock, [&] { return populating.block != p; });
}

void ReleaseSpareBlocks() {
    std::vector<std::pair<uint8_t*, size_t>> blocks;
    {
        SpareBlockList& spares = Spares();
        std::lock_guard lock(spares.mutex);
        blocks.swap(spares.blocks);
        spares.wanted = 0;
        spares.wantedLength = 0;
    }
    for (const auto& [p, length] : blocks) munmap(p, length);
    DropNextBlock();
}

void PrepareSpareBlocks(size_t bytes, int count) {
    const size_t length = BlockLength(bytes);
    if (length == 0) count = 0;
    SpareBlockList& spares = Spares();
    std::vector<std::pair<uint8_t*, size_t>> dropped;
    bool start = false;
    {
        std::lock_guard lock(spares.mutex);
        spares.wantedLength = length;
        spares.wanted = count;
        // Blocks of other sizes, and more than wanted, only hold memory.
        int kept = 0;
        std::vector<std::pair<uint8_t*, size_t>> stay;
        for (auto it = spares.blocks.rbegin(); it != spares.blocks.rend(); ++it) {
            if (it->second == length && kept < count) {
                stay.insert(stay.begin(), *it);
                ++kept;
            } else {
                dropped.push_back(*it);
            }
        }
        spares.blocks.swap(stay);
        if (kept < count && !spares.preparing) {
            spares.preparing = true;
            start = true;
        }
    }
    for (const auto& [p, n] : dropped) munmap(p, n);
    if (!start) return;
    try {
        std::thread([&spares] { PrepareWantedBlocks(spares); }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(spares.mutex);
        spares.preparing = false;
        spares.prepared.notify_all();
    }
}

void PrepareNextBlock(size_t bytes) {
    const size_t length = BlockLength(bytes);
    if (length == 0) return;
    SpareBlockList& spares = Spares();
    uint8_t* dropped = nullptr;
    size_t droppedLength = 0;
    {
        std::lock_guard lock(spares.mutex);
        // One at a time: the block of an open still running is not given up for another.
        if (spares.nextPreparing || (spares.next && spares.nextLength == length)) return;
        // A kept block of the size serves as well, and costs no thread competing with the
        // decoder for the processor.
        if (KeptOfLength(spares, length) > 0) return;
        dropped = std::exchange(spares.next, nullptr);
        droppedLength = spares.nextLength;
        spares.nextLength = length;
        spares.nextPreparing = true;
    }
    if (dropped) munmap(dropped, droppedLength);
    const auto finish = [&spares, length](uint8_t* p) {
        {
            std::lock_guard lock(spares.mutex);
            spares.nextPreparing = false;
            if (p && spares.nextLength == length && !spares.next)
                spares.next = std::exchange(p, nullptr);
            else if (spares.nextLength == length)
                spares.nextLength = 0;
            spares.prepared.notify_all();
        }
        if (p) munmap(p, length);
    };
    try {
        std::thread([finish, length, &spares] {
            uint8_t* p = MapBlock(length);
            // A picture refused while its block is made stops the making: a small file that
            // declares a big picture must not cost the whole of it.
            for (size_t done = 0; p && done < length; done += kHugePage) {
                {
                    std::lock_guard lock(spares.mutex);
                    if (spares.nextLength != length) break;
                }
                for (size_t i = done; i < done + kHugePage; i += 4096) p[i] = 0;
            }
            finish(p);
        }).detach();
    } catch (const std::system_error&) {
        finish(nullptr);
    }
}

void DropNextBlock() {
    SpareBlockList& spares = Spares();
    uint8_t* p = nullptr;
    size_t length = 0;
    {
        std::lock_guard lock(spares.mutex);
        p = std::exchange(spares.next, nullptr);
        length = spares.nextLength;
        // A block still being made is unmapped by its thread when it finds itself unwanted.
        spares.nextLength = 0;
    }
    if (p) munmap(p, length);
}

bool PreparingSpareBlock() {
    {
        PopulatingBlock& populating = Populating();
        std::lock_guard lock(populating.mutex);
        if (populating.block) return true;
    }
    SpareBlockList& spares = Spares();
    std::lock_guard lock(spares.mutex);
    return spares.preparing || spares.nextPreparing;
}

size_t SpareBlockBytes() {
    SpareBlockList& spares = Spares();
    std::lock_guard lock(spares.mutex);
    size_t total = 0;
    for (const auto& block : spares.blocks) total += block.second;
    return spares.next ? total + spares.nextLength : total;
}
