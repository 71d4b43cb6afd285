#pragma once

#include <cstddef>
#include <cstdint>

// Pixel buffers of big bitmaps are blocks mapped whole, in huge pages where the system has them.
inline constexpr size_t kHugePage = size_t{2} << 20;

// Big pixel blocks that were given back are kept mapped for the next bitmap of the same size:
// a fresh block costs its page faults, which is more than filling it. At most this many are kept.
inline constexpr int kSpareBlocks = 2;
// Keeps `count` blocks for bitmaps of `bytes` ready: the missing ones are mapped and their pages
// touched on a thread of its own, so the first big bitmaps after a picture was opened need not
// wait for the system to supply fresh pages. Kept blocks of other sizes, and more than `count`,
// are unmapped. Until the next call up to max(count, kSpareBlocks) blocks given back are kept.
// Small sizes come from the heap and keep nothing.
void PrepareSpareBlocks(size_t bytes, int count);
// Whether a thread is still making a block for PrepareSpareBlocks or PrepareNextBlock, or having
// the pages of a Bitmap::ForSlowFill supplied.
bool PreparingSpareBlock();
// Readies one block for a bitmap of `bytes` about to be made (a picture whose size is known
// before its pixels arrive) on a thread of its own. The next bitmap of that size takes it,
// waiting for it while it is being made; none is made while a kept block has the size. What
// PrepareSpareBlocks asked for stays as it was.
void PrepareNextBlock(size_t bytes);
// Unmaps the block PrepareNextBlock readied if no bitmap took it.
void DropNextBlock();
// Unmaps the blocks kept; their memory goes back to the system.
void ReleaseSpareBlocks();
// Bytes held in spare blocks, the one PrepareNextBlock readied among them.
size_t SpareBlockBytes();

// For Bitmap's allocator.
// The length of the block for a bitmap of `bytes`: whole huge pages, or 0 for a size the heap
// serves.
size_t BlockLength(size_t bytes);
// A kept or readied block of `length`, waiting for one of that length being made; null when
// there is none.
uint8_t* TakeSpareBlock(size_t length);
// Keeps the block for the next bitmap of its length, or unmaps the oldest kept.
void GiveSpareBlock(uint8_t* p, size_t length);
// A 2 MiB-aligned anonymous mapping of `length` bytes (a multiple of 2 MiB) marked for huge
// pages, or null.
// Huge pages need whole free 2 MiB blocks of memory. A virtual machine that hands its free
// memory back to the host gives back just those, and the host supplies them again slowly: the
// first touch of a fresh huge-page block can cost several times that of small pages, which come
// from memory the system kept. `huge` false maps with small pages.
uint8_t* MapBlock(size_t length, bool huge = true);
// Has a thread of its own ask the system for the block's pages, from its end to its start,
// while a writer fills it from the start. One block at a time; a second call does nothing.
void StartPopulating(uint8_t* p, size_t length);
// Stops that thread if it works on `p`, and waits for it: before the block is reused or unmapped.
void StopPopulating(uint8_t* p);
