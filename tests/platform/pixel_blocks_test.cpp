#include "platform/pixel_blocks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "../peak_memory.h"
#include "block_checks.h"
#include "platform/bitmap.h"

TEST(PixelBlocks, KeepsOnlyAFewSpareBlocks) {
    ReleaseSpareBlocks();
    {
        std::vector<Bitmap> many;
        for (int i = 0; i < kSpareBlocks + 3; ++i) many.emplace_back(1024, 1024, pf24bit);
    }
    const size_t block = size_t{4} << 20;  // 3 MiB rounded up to whole 2 MiB pages
    EXPECT_EQ(SpareBlockBytes(), kSpareBlocks * block);
    ReleaseSpareBlocks();
    EXPECT_EQ(SpareBlockBytes(), 0u);
}

TEST(PixelBlocks, PreparedBlocksAreReadyForTheNextBitmapsOfTheirSize) {
    ReleaseSpareBlocks();
    const size_t block = size_t{4} << 20;  // 3 MiB rounded up to whole 2 MiB pages
    const size_t bytes = RowStride(1001, pf24bit) * 1000;
    PrepareSpareBlocks(bytes, 3);
    PrepareSpareBlocks(bytes, 3);  // asking again adds nothing
    WaitForBlockThreads();
    EXPECT_EQ(SpareBlockBytes(), 3 * block);
    {
        // Three taken and given back are all kept while three are wanted.
        std::vector<Bitmap> taken;
        for (int i = 0; i < 3; ++i) taken.emplace_back(1001, 1000, pf24bit);
        EXPECT_EQ(SpareBlockBytes(), 0u);
        for (const Bitmap& b : taken) EXPECT_TRUE(AllBytesZero(b));
    }
    EXPECT_EQ(SpareBlockBytes(), 3 * block);

    PrepareSpareBlocks(bytes, 1);  // the rest only held memory
    EXPECT_EQ(SpareBlockBytes(), block);
    { const Bitmap other(2000, 1000, pf24bit); }  // 6 MiB, kept when given back
    ASSERT_EQ(SpareBlockBytes(), block + (size_t{6} << 20));
    PrepareSpareBlocks(bytes, 1);
    EXPECT_FALSE(PreparingSpareBlock());  // one of the size is kept already
    EXPECT_EQ(SpareBlockBytes(), block);  // the other size is not
    PrepareSpareBlocks(RowStride(3000, pf24bit) * 1000, 1);  // a new picture's size
    WaitForBlockThreads();
    EXPECT_EQ(SpareBlockBytes(), size_t{10} << 20);
    const Bitmap b(3000, 1000, pf24bit);
    EXPECT_EQ(SpareBlockBytes(), 0u);
    EXPECT_TRUE(AllBytesZero(b));

    PrepareSpareBlocks(1000, 2);  // small bitmaps come from the heap
    EXPECT_FALSE(PreparingSpareBlock());
    EXPECT_EQ(SpareBlockBytes(), 0u);
    ReleaseSpareBlocks();
}

TEST(PixelBlocks, TheNextBlockGoesToTheNextBitmapOfItsSizeAndLeavesTheSparesAlone) {
    ReleaseSpareBlocks();
    const size_t bytes = RowStride(1001, pf24bit) * 1000;  // 4 MiB once rounded
    PrepareSpareBlocks(RowStride(2000, pf24bit) * 1000, 1);  // 6 MiB, wished for elsewhere
    WaitForBlockThreads();
    ASSERT_EQ(SpareBlockBytes(), size_t{6} << 20);

    // Asked for at once, the bitmap waits for the block rather than mapping one of its own.
    PrepareNextBlock(bytes);
    {
        const Bitmap b(1001, 1000, pf24bit);
        WaitForBlockThreads();
        EXPECT_EQ(SpareBlockBytes(), size_t{6} << 20);
        EXPECT_TRUE(AllBytesZero(b));
    }
    ReleaseSpareBlocks();

    // A block of another size is not taken, and dropping gives it back.
    PrepareNextBlock(bytes);
    WaitForBlockThreads();
    EXPECT_EQ(SpareBlockBytes(), size_t{4} << 20);
    { const Bitmap other(2000, 1000, pf24bit); }
    EXPECT_EQ(SpareBlockBytes(), size_t{10} << 20);
    DropNextBlock();
    EXPECT_EQ(SpareBlockBytes(), size_t{6} << 20);

    // Dropped while still being made, it is not kept once made.
    PrepareNextBlock(bytes);
    DropNextBlock();
    WaitForBlockThreads();
    EXPECT_EQ(SpareBlockBytes(), size_t{6} << 20);

    // A kept block of the size is enough: no second one is made, and the bitmap takes the kept.
    { const Bitmap given(1001, 1000, pf24bit); }
    ASSERT_EQ(SpareBlockBytes(), size_t{10} << 20);
    PrepareNextBlock(bytes);
    EXPECT_FALSE(PreparingSpareBlock());
    WaitForBlockThreads();
    EXPECT_EQ(SpareBlockBytes(), size_t{10} << 20);
    {
        const Bitmap b(1001, 1000, pf24bit);
        EXPECT_EQ(SpareBlockBytes(), size_t{6} << 20);
    }
    ReleaseSpareBlocks();

    // Dropped at once, a big block stops being made: it never costs its whole size. Measured
    // in this process (the peak reset first), as a forked child cannot be under every sanitizer.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long start = peak_memory_detail::StatusBytes("VmRSS");
    PrepareNextBlock(size_t{1} << 30);
    DropNextBlock();
    WaitForBlockThreads();
    EXPECT_LT(peak_memory_detail::StatusBytes("VmHWM") - start, 256e6);
}
