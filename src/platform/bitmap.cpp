#include "platform/bitmap.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pixel_conversion.h"
#include "platform/worker_threads.h"

static_assert(std::endian::native == std::endian::little, "pixel words are little-endian");

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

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

// A 2 MiB-aligned anonymous mapping of `length` bytes (a multiple of 2 MiB) marked for huge
// pages, or null.
// Huge pages need whole free 2 MiB blocks of memory. A virtual machine that hands its free
// memory back to the host gives back just those, and the host supplies them again slowly: the
// first touch of a fresh huge-page block can cost several times that of small pages, which come
// from memory the system kept. `huge` false maps with small pages.
uint8_t* MapBlock(size_t length, bool huge = true) {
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

// Big copies and fills are shared among the worker threads: one thread does not reach the
// memory's full speed.
constexpr size_t kShareFrom = size_t{8} << 20;
constexpr size_t kShareChunk = size_t{1} << 20;

void CopyBytes(uint8_t* to, const uint8_t* from, size_t bytes) {
    if (bytes < kShareFrom) {
        std::memcpy(to, from, bytes);
        return;
    }
    const int chunks = static_cast<int>((bytes + kShareChunk - 1) / kShareChunk);
    ForEachBand(chunks, 4, [&](int first, int last) {
        const size_t begin = first * kShareChunk;
        const size_t end = std::min(bytes, last * kShareChunk);
        std::memcpy(to + begin, from + begin, end - begin);
    });
}

void ZeroBytes(uint8_t* to, size_t bytes) {
    const int chunks = static_cast<int>((bytes + kShareChunk - 1) / kShareChunk);
    ForEachBand(chunks, bytes < kShareFrom ? chunks : 4, [&](int first, int last) {
        const size_t begin = first * kShareChunk;
        const size_t end = std::min(bytes, last * kShareChunk);
        std::memset(to + begin, 0, end - begin);
    });
}

}  // namespace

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

namespace {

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

void PrepareSpareBlocks(size_t bytes, int count) {
    const size_t length = bytes < kHugePage ? 0 : (bytes + kHugePage - 1) / kHugePage * kHugePage;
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
    const size_t length = bytes < kHugePage ? 0 : (bytes + kHugePage - 1) / kHugePage * kHugePage;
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
        std::thread([finish, length] {
            uint8_t* p = MapBlock(length);
            if (p)
                for (size_t i = 0; i < length; i += 4096) p[i] = 0;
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

int BitsPerPixel(PixelFormat format) {
    switch (format) {
        case pf1bit:
            return 1;
        case pf4bit:
            return 4;
        case pf8bit:
            return 8;
        case pf15bit:
        case pf16bit:
            return 16;
        case pf24bit:
            return 24;
        case pf32bit:
            return 32;
    }
    return 24;
}

bool IsIndexed(PixelFormat format) {
    return format == pf1bit || format == pf4bit || format == pf8bit;
}

size_t RowStride(int width, PixelFormat format) {
    return (static_cast<size_t>(width) * BitsPerPixel(format) + 31) / 32 * 4;
}

std::vector<RgbQuad> DefaultPalette(PixelFormat format) {
    auto quad = [](int r, int g, int b) {
        return RgbQuad{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r),
                       0};
    };
    std::vector<RgbQuad> p;
    if (format == pf1bit) {
        p = {quad(0, 0, 0), quad(255, 255, 255)};
    } else if (format == pf4bit || format == pf8bit) {
        // The sixteen standard colours; 8 bpp adds a 6x6x6 cube and a grey ramp.
        p = {quad(0, 0, 0),       quad(128, 0, 0),   quad(0, 128, 0),   quad(128, 128, 0),
             quad(0, 0, 128),     quad(128, 0, 128), quad(0, 128, 128), quad(192, 192, 192),
             quad(128, 128, 128), quad(255, 0, 0),   quad(0, 255, 0),   quad(255, 255, 0),
             quad(0, 0, 255),     quad(255, 0, 255), quad(0, 255, 255), quad(255, 255, 255)};
        if (format == pf8bit) {
            for (int r = 0; r < 6; ++r)
                for (int g = 0; g < 6; ++g)
                    for (int b = 0; b < 6; ++b) p.push_back(quad(r * 51, g * 51, b * 51));
            for (int i = 0; i < 24; ++i) p.push_back(quad(8 + i * 10, 8 + i * 10, 8 + i * 10));
        }
    }
    return p;
}

void PixelBufferFree::operator()(uint8_t* p) const {
    if (mapped) {
        StopPopulating(p);
        GiveSpareBlock(p, mapped);
    } else {
        std::free(p);
    }
}

Bitmap::PixelBuffer Bitmap::allocatePixels(size_t bytes, Fill fill) {
    const bool zeroed = fill != Fill::Overwritten;
    if (bytes == 0) return PixelBuffer(nullptr, PixelBufferFree{});
    if (bytes < kHugePage) {
        auto* p = static_cast<uint8_t*>(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes));
        if (!p) throw std::bad_alloc();
        return PixelBuffer(p, PixelBufferFree{});
    }
    // Page faults on a fresh buffer cost more than filling it: reuse a block given back, else
    // map 2 MiB-aligned and ask for huge pages. Anonymous mappings come zero-filled; a reused
    // block still holds an old picture.
    const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (uint8_t* spare = TakeSpareBlock(length)) {
        if (zeroed) ZeroBytes(spare, bytes);
        return PixelBuffer(spare, PixelBufferFree{length});
    }
    // A picture being read is written once, at the reader's pace: small pages, supplied
    // meanwhile from the other end, cost the reader least.
    uint8_t* p = MapBlock(length, fill != Fill::ZeroedSlowly);
    if (!p) throw std::bad_alloc();
    PixelBuffer buffer(p, PixelBufferFree{length});
    if (fill == Fill::ZeroedSlowly) StartPopulating(p, length);
    return buffer;
}

Bitmap::Bitmap(int width, int height, PixelFormat format) { setSize(width, height, format); }

Bitmap Bitmap::ForOverwrite(int width, int height, PixelFormat format) {
    Bitmap b;
    // Packed pixels share their last byte with bits past the row's end: those come zeroed.
    b.allocate(width, height, format, BitsPerPixel(format) < 8 ? Fill::Zeroed : Fill::Overwritten);
    const size_t used = (static_cast<size_t>(width) * BitsPerPixel(format) + 7) / 8;
    if (used < b.stride_)
        for (int y = 0; y < height; ++y) std::memset(b.scanLine(y) + used, 0, b.stride_ - used);
    return b;
}

Bitmap Bitmap::ForSlowFill(int width, int height, PixelFormat format) {
    Bitmap b;
    b.allocate(width, height, format, Fill::ZeroedSlowly);
    return b;
}

Bitmap::Bitmap(const Bitmap& other)
    : width_(other.width_),
      height_(other.height_),
      format_(other.format_),
      stride_(other.stride_),
      pixels_(allocatePixels(other.stride_ * static_cast<size_t>(other.height_), Fill::Overwritten)),
      palette_(other.palette_) {
    if (pixels_) CopyBytes(pixels_.get(), other.pixels_.get(), stride_ * height_);
}

Bitmap& Bitmap::operator=(const Bitmap& other) {
    if (this == &other) return *this;
    // A copy of the same byte size goes into the block this bitmap already has.
    const size_t bytes = other.stride_ * static_cast<size_t>(other.height_);
    if (pixels_ && bytes == stride_ * static_cast<size_t>(height_)) {
        palette_ = other.palette_;
        CopyBytes(pixels_.get(), other.pixels_.get(), bytes);
        width_ = other.width_;
        height_ = other.height_;
        format_ = other.format_;
        stride_ = other.stride_;
        return *this;
    }
    *this = Bitmap(other);
    return *this;
}

Bitmap::Bitmap(Bitmap&& other) noexcept
    : width_(other.width_),
      height_(other.height_),
      format_(other.format_),
      stride_(other.stride_),
      pixels_(std::move(other.pixels_)),
      palette_(std::move(other.palette_)) {
    other.width_ = other.height_ = 0;
    other.stride_ = 0;
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    if (this != &other) {
        width_ = other.width_;
        height_ = other.height_;
        format_ = other.format_;
        stride_ = other.stride_;
        pixels_ = std::move(other.pixels_);
        palette_ = std::move(other.palette_);
        other.width_ = other.height_ = 0;
        other.stride_ = 0;
    }
    return *this;
}

void Bitmap::setSize(int width, int height, PixelFormat format) {
    allocate(width, height, format, Fill::Zeroed);
}

void Bitmap::allocate(int width, int height, PixelFormat format, Fill fill) {
    if (width < 0 || height < 0) throw std::invalid_argument("negative bitmap size");
    if (static_cast<int64_t>(width) * height > kMaxBitmapPixels)
        throw std::length_error("bitmap too large");
    const size_t stride = RowStride(width, format);
    PixelBuffer pixels = allocatePixels(stride * static_cast<size_t>(height), fill);
    if (!IsIndexed(format))
        palette_.clear();
    else if (format != format_ || palette_.empty())
        palette_ = DefaultPalette(format);
    width_ = width;
    height_ = height;
    format_ = format;
    stride_ = stride;
    pixels_ = std::move(pixels);
}

void Bitmap::setPalette(std::vector<RgbQuad> palette) {
    if (!IsIndexed(format_)) return;
    const size_t limit = size_t{1} << BitsPerPixel(format_);
    if (palette.size() > limit) palette.resize(limit);
    palette_ = std::move(palette);
}

std::array<uint32_t, 256> Bitmap::paletteTable() const {
    std::array<uint32_t, 256> table{};
    for (size_t i = 0; i < palette_.size() && i < table.size(); ++i)
        table[i] = static_cast<uint32_t>(palette_[i].red) << 16 |
                   static_cast<uint32_t>(palette_[i].green) << 8 | palette_[i].blue;
    return table;
}

void Bitmap::setPixelFormat(PixelFormat format) {
    if (format == format_) return;
    std::vector<RgbQuad> palette;
    if (IsIndexed(format)) {
        const size_t limit = size_t{1} << BitsPerPixel(format);
        palette = (IsIndexed(format_) && !palette_.empty() && palette_.size() <= limit)
                      ? palette_
                      : DefaultPalette(format);
    }
    // Rows of whole-byte pixels are written out in full; packed ones are merged into zeros.
    Bitmap result = IsIndexed(format) && format != pf8bit ? Bitmap(width_, height_, format)
                                                          : ForOverwrite(width_, height_, format);
    result.palette_ = palette;
    if (empty()) {
        *this = std::move(result);
        return;
    }

    const std::array<uint32_t, 256> table = paletteTable();
    NearestColor nearest(palette);
    std::vector<uint8_t> bgr;
    if (format != pf24bit && format_ != pf24bit) bgr.resize(3 * static_cast<size_t>(width_));
    for (int y = 0; y < height_; ++y) {
        if (format == pf24bit) {
            DecodeRowToBgr(format_, scanLine(y), 0, width_, table.data(), result.scanLine(y));
        } else if (format_ == pf24bit) {
            EncodeRowFromBgr(format, scanLine(y), width_, result.scanLine(y), 0, &nearest);
        } else {
            DecodeRowToBgr(format_, scanLine(y), 0, width_, table.data(), bgr.data());
            EncodeRowFromBgr(format, bgr.data(), width_, result.scanLine(y), 0, &nearest);
        }
    }
    *this = std::move(result);
}

uint32_t Bitmap::pixel(int x, int y) const {
    const uint8_t* row = scanLine(y);
    switch (format_) {
        case pf1bit:
        case pf4bit:
        case pf8bit:
            return GetIndex(format_, row, x);
        case pf15bit:
        case pf16bit:
            return row[2 * x] | static_cast<uint32_t>(row[2 * x + 1]) << 8;
        case pf24bit:
            return row[3 * x] | static_cast<uint32_t>(row[3 * x + 1]) << 8 |
                   static_cast<uint32_t>(row[3 * x + 2]) << 16;
        case pf32bit: {
            uint32_t v;
            std::memcpy(&v, row + 4 * static_cast<size_t>(x), 4);
            return v;
        }
    }
    return 0;
}

void Bitmap::setPixel(int x, int y, uint32_t value) {
    uint8_t* row = scanLine(y);
    switch (format_) {
        case pf1bit:
        case pf4bit:
        case pf8bit:
            SetIndex(format_, row, x, value);
            break;
        case pf15bit:
        case pf16bit:
            row[2 * x] = static_cast<uint8_t>(value);
            row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
            break;
        case pf24bit:
            row[3 * x] = static_cast<uint8_t>(value);
            row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
            break;
        case pf32bit:
            std::memcpy(row + 4 * static_cast<size_t>(x), &value, 4);
            break;
    }
}

uint32_t Bitmap::pixelRgb(int x, int y) const {
    uint8_t bgr[3];
    if (IsIndexed(format_)) {
        const uint32_t index = pixel(x, y);
        if (index >= palette_.size()) return 0;
        const RgbQuad& q = palette_[index];
        return static_cast<uint32_t>(q.red) << 16 | static_cast<uint32_t>(q.green) << 8 | q.blue;
    }
    DecodeRowToBgr(format_, scanLine(y), x, 1, nullptr, bgr);
    return static_cast<uint32_t>(bgr[2]) << 16 | static_cast<uint32_t>(bgr[1]) << 8 | bgr[0];
}

void Bitmap::setPixelRgb(int x, int y, uint32_t rgb) {
    const uint8_t bgr[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                            static_cast<uint8_t>(rgb >> 16)};
    if (IsIndexed(format_))
        SetIndex(format_, scanLine(y), x, NearestPaletteIndex(palette_, rgb));
    else
        EncodeRowFromBgr(format_, bgr, 1, scanLine(y), x, nullptr);
}
