// BMP codec and pixel conversion on a 4096 x 4096 24 bpp picture, next to the yardsticks they
// are judged by: memcpy of the pixel bytes, and plain fread / fwrite of the same file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "formats/bmp_codec.h"
#include "platform/stretch_copy.h"

#include "bench_support.h"

namespace {

// Every picture, file and byte count below follows from this side: a square of 4096 by 4096
// pixels.
constexpr int kSide = 4096;

Bitmap MakePicture(PixelFormat format) { return NoisePicture(kSide, kSide, format); }

// A function-local static, so the noise picture is built on first call and then shared by every
// benchmark instead of being rebuilt inside a timed loop.
const Bitmap& Picture24() {
    static const Bitmap b = MakePicture(pf24bit);
    return b;
}

// The test file lives in /dev/shm so that the disk does not enter the figures.
struct ShmFiles {
    // The process id in both names keeps two runs at once from using each other's files.
    std::string source = "/dev/shm/vornix_bench_" + std::to_string(::getpid()) + ".bmp";
    std::string target = "/dev/shm/vornix_bench_out_" + std::to_string(::getpid()) + ".bmp";
    // The picture encoded to memory. Its size is the byte count every read and write figure
    // reports, and the number of bytes FreadFile expects the source file to hold.
    std::vector<uint8_t> bytes;
    // Encodes the same picture twice, to memory and to the source file, so the file's length and
    // bytes.size() agree.
    ShmFiles() {
        bytes = WriteBmp(Picture24());
        WriteBmpFile(Picture24(), source);
    }
    // Runs when the static in Files() is destroyed at exit. The target file exists only if a write
    // benchmark ran.
    ~ShmFiles() {
        std::remove(source.c_str());
        std::remove(target.c_str());
    }
};

// Built on first use, so writing the source file happens before the caller's timing loop starts.
ShmFiles& Files() {
    static ShmFiles files;
    return files;
}

// The yardstick copies only the pixel rows, stride() times 4096 bytes, without the file header.
void BM_Memcpy(benchmark::State& state) { MemcpyYardstick(state, Picture24().stride() * kSide); }

// fread of the whole file into a buffer: fresh each time (what a load has to do) or reused.
void FreadFile(benchmark::State& state, bool fresh) {
    const std::string& path = Files().source;
    const size_t n = Files().bytes.size();
    // The reused buffer is zeroed here so its pages are already touched before timing. The fresh
    // path instead pays allocation and first touch in every round.
    std::unique_ptr<uint8_t[]> reused(new uint8_t[n]);
    std::memset(reused.get(), 0, n);
    for (auto _ : state) {
        // In reused mode this owns nothing. In fresh mode the buffer is freed at the end of each
        // round, so both the allocation and the release are timed.
        std::unique_ptr<uint8_t[]> buffer(fresh ? new uint8_t[n] : nullptr);
        uint8_t* into = fresh ? buffer.get() : reused.get();
        FILE* f = std::fopen(path.c_str(), "rb");
        const size_t got = std::fread(into, 1, n, f);
        std::fclose(f);
        if (got != n) state.SkipWithError("short read");
        benchmark::DoNotOptimize(into);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}
void BM_FreadFreshBuffer(benchmark::State& state) { FreadFile(state, true); }
void BM_FreadReusedBuffer(benchmark::State& state) { FreadFile(state, false); }

void BM_ReadBmpFile(benchmark::State& state) {
    const std::string& path = Files().source;
    for (auto _ : state) {
        Bitmap b = ReadBmpFile(path);
        benchmark::DoNotOptimize(b.scanLine(0));
    }
    // Throughput counts the whole file, header included, so it lines up with the fread figures.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Files().bytes.size()));
}

void BM_ReadBmpFromMemory(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = Files().bytes;
    for (auto _ : state) {
        Bitmap b = ReadBmp(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(b.scanLine(0));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_Fwrite(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = Files().bytes;
    const std::string& path = Files().target;
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        const size_t put = std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // A short write marks the run as failed instead of reporting a figure for fewer bytes.
        if (put != bytes.size()) state.SkipWithError("short write");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_WriteBmpFile(benchmark::State& state) {
    const std::string& path = Files().target;
    for (auto _ : state) WriteBmpFile(Picture24(), path);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Files().bytes.size()));
}

void BM_WriteBmpToMemory(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint8_t> bytes = WriteBmp(Picture24());
        benchmark::DoNotOptimize(bytes.data());
    }
    // The same byte count as the file benchmarks, so writing to memory and writing to a file
    // compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Files().bytes.size()));
}

// setPixelFormat allocates the 24 bpp result and converts into it; the copy that gives each
// round a fresh source is not timed.
void ConvertTo24(benchmark::State& state, PixelFormat from) {
    Bitmap source = MakePicture(from);
    // An 8 bpp source is given the default palette before conversion to 24 bpp.
    if (from == pf8bit) source.setPalette(DefaultPalette(pf8bit));
    for (auto _ : state) {
        // Copying the source is paused out of the timing, so only setPixelFormat on an unconverted
        // bitmap is measured.
        state.PauseTiming();
        Bitmap b = source;
        state.ResumeTiming();
        b.setPixelFormat(pf24bit);
        benchmark::DoNotOptimize(b.scanLine(0));
    }
    // The bytes counted are the 24 bpp result, the same for every source format, so the three
    // conversions compare with one another.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Picture24().stride()) *
                            kSide);
}
void BM_Convert8To24(benchmark::State& state) { ConvertTo24(state, pf8bit); }
void BM_Convert32To24(benchmark::State& state) { ConvertTo24(state, pf32bit); }
void BM_Convert16To24(benchmark::State& state) { ConvertTo24(state, pf16bit); }

// The destination is allocated inside the loop, so its allocation is timed along with the
// equal-size copy.
void BM_StretchCopyEqualSizeIntoFreshBitmap(benchmark::State& state) {
    for (auto _ : state) {
        Bitmap b(kSide, kSide, pf24bit);
        StretchCopyRect(b, {0, 0, kSide, kSide}, Picture24(), {0, 0, kSide, kSide});
        benchmark::DoNotOptimize(b.scanLine(0));
    }
}

// The 2048 square destination is allocated once and overwritten each round. No byte count is
// reported for this run.
void BM_StretchCopyHalfSize(benchmark::State& state) {
    Bitmap b(kSide / 2, kSide / 2, pf24bit);
    for (auto _ : state) {
        StretchCopyRect(b, {0, 0, kSide / 2, kSide / 2}, Picture24(), {0, 0, kSide, kSide});
        benchmark::DoNotOptimize(b.scanLine(0));
    }
}

}  // namespace

// All figures are reported in milliseconds.
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadFreshBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadReusedBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBmpFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBmpFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBmpFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBmpToMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert8To24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert32To24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert16To24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchCopyEqualSizeIntoFreshBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchCopyHalfSize)->Unit(benchmark::kMillisecond);
