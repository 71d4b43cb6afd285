#include "platform/local_memory.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace {

// A 16384 x 16384 picture at 32 bpp plus header and colour table; nothing a plug-in hands over
// is larger, and refusing early keeps a bogus size from exhausting memory.
constexpr size_t kMaxLocalBytes = (size_t{1} << 30) + (size_t{1} << 16);

struct Block {
    void* data = nullptr;
    size_t size = 0;
    bool moveable = false;
    unsigned locks = 0;
};

// Moveable handles are numbered in a range no user-space address reaches and never reused, so
// a stale one cannot alias a later block.
constexpr uintptr_t kMoveableTag = uintptr_t{1} << 62;

// Plug-ins may call in from any thread they start; keep the table consistent regardless.
struct Table {
    std::mutex mutex;
    std::unordered_map<const void*, Block> blocks;
    uintptr_t lastMoveable = 0;
};

Table& Blocks() {
    static Table* table = new Table;  // never destroyed: plug-ins may free after static teardown
    return *table;
}

Block* Find(Table& t, const void* handle) {
    const auto it = t.blocks.find(handle);
    return it == t.blocks.end() ? nullptr : &it->second;
}

}  // namespace

extern "C" void* LocalAlloc(unsigned flags, size_t bytes) {
    if (bytes > kMaxLocalBytes) return nullptr;
    // One byte at least, so every block has an address of its own.
    void* data = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                         : std::malloc(bytes ? bytes : 1);
    if (!data) return nullptr;
    const bool moveable = (flags & LMEM_MOVEABLE) != 0;
    Table& t = Blocks();
    std::lock_guard lock(t.mutex);
    void* handle =
        moveable ? reinterpret_cast<void*>(kMoveableTag | (++t.lastMoveable << 4)) : data;
    t.blocks.emplace(handle, Block{data, bytes, moveable, 0});
    return handle;
}

extern "C" void* LocalLock(void* handle) {
    Table& t = Blocks();
    std::lock_guard lock(t.mutex);
    Block* b = Find(t, handle);
    if (!b) return nullptr;
    if (b->moveable) ++b->locks;
    return b->data;
}

extern "C" int LocalUnlock(void* handle) {
    Table& t = Blocks();
    std::lock_guard lock(t.mutex);
    Block* b = Find(t, handle);
    if (!b || !b->moveable || b->locks == 0) return 0;
    return --b->locks != 0;
}

extern "C" size_t LocalSize(void* handle) {
    Table& t = Blocks();
    std::lock_guard lock(t.mutex);
    const Block* b = Find(t, handle);
    return b ? b->size : 0;
}

extern "C" void* LocalFree(void* handle) {
    if (!handle) return nullptr;
    void* data;
    {
        Table& t = Blocks();
        std::lock_guard lock(t.mutex);
        const auto it = t.blocks.find(handle);
        if (it == t.blocks.end()) return handle;
        data = it->second.data;
        t.blocks.erase(it);
    }
    std::free(data);
    return nullptr;
}
