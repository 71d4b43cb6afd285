/*
 * Exercises the LocalAlloc family that the executable exports to plug-ins. Fixed blocks use their
 * address as the handle, while moveable blocks are reached through a counted LocalLock. Each call
 * must give a defined answer for handles it never handed out or has already freed. The tests also
 * pin the edges: huge sizes are refused, a zero-byte block is usable, and LocalFree returns null
 * on success and the handle itself on failure.
 */
#include "platform/local_memory.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

TEST(LocalMemory, FixedAndMoveableBlocks) {
    struct Case {
        unsigned flags;
        bool handleIsAddress;
        bool zeroed;
    };
    // Every flag mix is checked: with LMEM_FIXED the locked pointer must equal the handle, with
    // LMEM_MOVEABLE it must differ, and LMEM_ZEROINIT must give 100 zero bytes.
    for (const Case c :
         {Case{LMEM_FIXED, true, false}, Case{LMEM_FIXED | LMEM_ZEROINIT, true, true},
          Case{LMEM_MOVEABLE, false, false}, Case{LMEM_MOVEABLE | LMEM_ZEROINIT, false, true}}) {
        SCOPED_TRACE(c.flags);
        void* h = LocalAlloc(c.flags, 100);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(LocalSize(h), 100u);
        auto* p = static_cast<unsigned char*>(LocalLock(h));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p == h, c.handleIsAddress);
        if (c.zeroed) {
            for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
        }
        std::memset(p, 7, 100);  // the whole block is writable
        LocalUnlock(h);
        EXPECT_EQ(LocalFree(h), nullptr);
        // After a successful free the same handle must read as size 0, so the freed handle is no
        // longer taken as live.
        EXPECT_EQ(LocalSize(h), 0u) << "freed";
    }
}

TEST(LocalMemory, MoveableLockCount) {
    void* h = LocalAlloc(LMEM_MOVEABLE, 8);
    void* first = LocalLock(h);
    // A second lock hands back the same address. Each unlock returns nonzero while a lock remains
    // and 0 once none do, even past zero.
    EXPECT_EQ(LocalLock(h), first);
    EXPECT_NE(LocalUnlock(h), 0) << "still locked once";
    EXPECT_EQ(LocalUnlock(h), 0);
    EXPECT_EQ(LocalUnlock(h), 0) << "not locked";
    EXPECT_EQ(LocalFree(h), nullptr);
}

TEST(LocalMemory, HandlesNotHandedOutAreRecognised) {
    int onStack = 0;
    void* freed = LocalAlloc(LMEM_MOVEABLE, 16);
    LocalFree(freed);
    void* interior = LocalAlloc(LMEM_FIXED, 16);
    for (void* h : {static_cast<void*>(&onStack), freed,
                    static_cast<void*>(static_cast<char*>(interior) + 4)}) {
        EXPECT_EQ(LocalSize(h), 0u);
        EXPECT_EQ(LocalLock(h), nullptr);
        EXPECT_EQ(LocalUnlock(h), 0);
        EXPECT_EQ(LocalFree(h), h) << "a failed free returns the handle";
    }
    EXPECT_EQ(LocalFree(nullptr), nullptr);
    EXPECT_EQ(LocalFree(interior), nullptr);
}

TEST(LocalMemory, AbsurdSizesAreRefused) {
    EXPECT_EQ(LocalAlloc(LMEM_FIXED, static_cast<size_t>(-1)), nullptr);
    // 2^40 bytes must be refused outright, not attempted.
    EXPECT_EQ(LocalAlloc(LMEM_MOVEABLE, size_t{1} << 40), nullptr);
    void* empty = LocalAlloc(LMEM_MOVEABLE, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(LocalSize(empty), 0u);
    EXPECT_EQ(LocalFree(empty), nullptr);
}

TEST(LocalMemory, ExportedForPlugins) {
    // Plug-ins find these in the executable's dynamic symbol table.
    for (const char* name : {"LocalAlloc", "LocalLock", "LocalUnlock", "LocalSize", "LocalFree"})
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}
