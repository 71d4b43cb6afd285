#include "plugins/process/shared_blocks.h"

#include <sys/mman.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/local_memory.h"
#include "plugins/process/sandbox.h"

namespace {

// Below this a block stays on the heap: headers, tables, texts.
constexpr size_t kSharedFrom = 64 * 1024;

// Supplies a shared block's pages ahead of the plug-in that fills it, from the front, as
// decoders write; stopped before the block is unmapped.
class PageSupply {
  public:
    PageSupply(void* data, size_t size) {
        try {
            thread_ = std::thread([this, data, size] { Run(static_cast<char*>(data), size); });
        } catch (const std::system_error&) {
            // Without the thread the plug-in's own writes fault the pages in.
        }
    }
    ~PageSupply() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    PageSupply(const PageSupply&) = delete;
    PageSupply& operator=(const PageSupply&) = delete;

  private:
    void Run(char* data, size_t size) {
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
        constexpr size_t kStep = size_t{2} << 20;
        // Pages already written stay as they are; absent ones come zero-filled, as on a fault.
        for (size_t done = 0; done < size && !stop_; done += kStep)
            if (madvise(data + done, std::min(kStep, size - done), MADV_POPULATE_WRITE) != 0) return;
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Block {
    void* data = nullptr;
    size_t size = 0;
    bool moveable = false;
    unsigned locks = 0;
    int fd = -1;
    std::unique_ptr<PageSupply> supply;
};

constexpr uintptr_t kMoveableTag = uintptr_t{1} << 62;

struct Table {
    std::mutex mutex;
    std::unordered_map<const void*, Block> blocks;
    uintptr_t lastMoveable = 0;
};

Table& Blocks() {
    static Table* table = new Table;
    return *table;
}

Block* Find(Table& t, const void* handle) {
    const auto it = t.blocks.find(handle);
    return it == t.blocks.end() ? nullptr : &it->second;
}

// A sealed memfd of the size, mapped for writing; fresh memfd pages read as zeros.
void* SharedAlloc(size_t bytes, int& fd) {
    fd = memfd_create("vornix-block", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) {
        close(fd);
        fd = -1;
        return nullptr;
    }
    // Not populated here: a second thread supplies the pages while the plug-in decodes.
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        fd = -1;
        return nullptr;
    }
    return p;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* LocalAlloc(unsigned flags, size_t bytes) {
    if (bytes > static_cast<size_t>(kMaxPluginFileBytes)) return nullptr;
    int fd = -1;
    void* data = bytes >= kSharedFrom ? SharedAlloc(bytes, fd)
                 : (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                           : std::malloc(bytes ? bytes : 1);
    if (!data) return nullptr;
    std::unique_ptr<PageSupply> supply;
    if (fd >= 0) supply.reset(new (std::nothrow) PageSupply(data, bytes));
    const bool moveable = (flags & LMEM_MOVEABLE) != 0;
    Table& t = Blocks();
    std::lock_guard lock(t.mutex);
    void* handle =
        moveable ? reinterpret_cast<void*>(kMoveableTag | (++t.lastMoveable << 4)) : data;
    t.blocks.emplace(handle, Block{data, bytes, moveable, 0, fd, std::move(supply)});
    return handle;
}

extern "C" __attribute__((visibility("default"))) void* LocalLock(void* handle) {
    Table& t = Blocks();
    std::lock_guard lock(t.mutex);
    Block* b = Find(t, handle);
    if (!b) return nullptr;
    if (b->moveable) ++b->locks;
    return b->data;
}

extern "C" __attribute__((visibility("default"))) int LocalUnlock(void* handle) {
    Table& t = Blocks();
    std::lock_guard lock(t.mutex);
    Block* b = Find(t, handle);
    if (!b || !b->moveable || b->locks == 0) return 0;
    return --b->locks != 0;
}

extern "C" __attribute__((visibility("default"))) size_t LocalSize(void* handle) {
    Table& t = Blocks();
    std::lock_guard lock(t.mutex);
    const Block* b = Find(t, handle);
    return b ? b->size : 0;
}

namespace {

// The block under the handle, out of the table: no call sees it any more.
bool TakeBlock(void* handle, Block& block) {
    Table& t = Blocks();
    std::lock_guard lock(t.mutex);
    const auto it = t.blocks.find(handle);
    if (it == t.blocks.end()) return false;
    block = std::move(it->second);
    t.blocks.erase(it);
    return true;
}

void Release(Block& block) {
    block.supply.reset();
    if (block.fd >= 0) {
        if (block.data) munmap(block.data, block.size);
        close(block.fd);
    } else {
        std::free(block.data);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* LocalFree(void* handle) {
    if (!handle) return nullptr;
    Block block;
    if (!TakeBlock(handle, block)) return handle;
    Release(block);
    return nullptr;
}

void FreeInBackground(void* handle) {
    auto block = std::make_shared<Block>();
    if (!handle || !TakeBlock(handle, *block)) return;
    try {
        std::thread([block] { Release(*block); }).detach();
    } catch (const std::system_error&) {
        Release(*block);
    }
}

int SealForHandOver(void* handle, size_t* size) {
    Table& t = Blocks();
    std::lock_guard lock(t.mutex);
    Block* b = Find(t, handle);
    if (!b) return -1;
    *size = b->size;
    if (b->fd < 0) return -1;
    // Sealing against writes needs every writable mapping gone: the plug-in's view of the block
    // ends here, and the program reads bytes that nobody can change any more.
    b->supply.reset();
    if (b->data) munmap(b->data, b->size);
    b->data = nullptr;
    if (fcntl(b->fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SEAL) != 0) return -1;
    return b->fd;
}
