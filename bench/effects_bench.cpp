// The effect routines on a 4096 x 4096 picture, each figure also given as a multiple of memcpy of
// the same 48 MB (counter x_memcpy). Creating and releasing the result is part of every effect,
// so it is inside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/effects.h"
#include "platform/bitmap.h"

#include "bench_support.h"

namespace {

constexpr int kSide = 4096;

using Clock = std::chrono::steady_clock;

Bitmap MakePicture(PixelFormat format) {
    Bitmap b = NoisePicture(kSide, kSide, format);
    if (format == pf8bit) b.setPalette(DefaultPalette(pf8bit));
    return b;
}

Bitmap& Picture(PixelFormat format) {
    static Bitmap b24 = MakePicture(pf24bit), b8 = MakePicture(pf8bit), b1 = MakePicture(pf1bit);
    return format == pf8bit ? b8 : format == pf1bit ? b1 : b24;
}

size_t PictureBytes() { return Picture(pf24bit).stride() * kSide; }

struct CopyBuffers {
    std::vector<uint8_t> from = std::vector<uint8_t>(PictureBytes(), 1);
    std::vector<uint8_t> to = std::vector<uint8_t>(PictureBytes(), 2);
};

// memcpy of the 24-bit picture's bytes between two buffers that are already mapped.
double MemcpySeconds() {
    static CopyBuffers buffers;
    const auto start = Clock::now();
    std::memcpy(buffers.to.data(), buffers.from.data(), buffers.from.size());
    benchmark::DoNotOptimize(buffers.to.data());
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times each round by hand and follows it with a memcpy of the yardstick, so that the counter
// x_memcpy compares the two under the same load on the machine, which shifts during a run.
// `prepare` runs untimed before each round.
template <class Work, class Prepare>
void Timed(benchmark::State& state, Work work, Prepare prepare) {
    double total = 0, yardstick = 0;
    for (auto _ : state) {
        prepare();
        const auto start = Clock::now();
        work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        yardstick += MemcpySeconds();
    }
    state.counters["x_memcpy"] = total / yardstick;
}
template <class Work>
void Timed(benchmark::State& state, Work work) {
    Timed(state, work, [] {});
}

void BM_Memcpy(benchmark::State& state) {
    Timed(state, [] { MemcpySeconds(); });
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(PictureBytes()));
}

// The least any effect with a fresh 24-bit result can cost: allocating it and copying into it.
void BM_CopyIntoFreshBitmap(benchmark::State& state) {
    const Bitmap& source = Picture(pf24bit);
    Timed(state, [&] {
        auto result = std::make_unique<Bitmap>(kSide, kSide, pf24bit);
        for (int y = 0; y < kSide; ++y)
            std::memcpy(result->scanLine(y), source.scanLine(y), source.stride());
        benchmark::DoNotOptimize(result->scanLine(0));
    });
}

template <std::unique_ptr<Bitmap> (*Effect)(const Bitmap*)>
void ColourEffect(benchmark::State& state) {
    const Bitmap& source = Picture(pf24bit);
    Timed(state, [&] {
        std::unique_ptr<Bitmap> result = Effect(&source);
        benchmark::DoNotOptimize(result->scanLine(0));
    });
}
void BM_Emboss24(benchmark::State& state) { ColourEffect<EmbossBitmap>(state); }
void BM_Grayscale24(benchmark::State& state) { ColourEffect<GrayscaleBitmap>(state); }
void BM_Invert24(benchmark::State& state) { ColourEffect<InvertBitmap>(state); }

// Arguments: bits per pixel, angle.
void BM_Rotate(benchmark::State& state) {
    const auto bits = state.range(0);
    Bitmap& source = Picture(bits == 1 ? pf1bit : bits == 8 ? pf8bit : pf24bit);
    const int angle = static_cast<int>(state.range(1));
    Timed(state, [&] {
        std::unique_ptr<Bitmap> result = RotateBitmap(&source, angle);
        benchmark::DoNotOptimize(result->scanLine(0));
    });
}

// Bitmap::setPixelFormat from 8 bits, which the effects' callers use on indexed documents. The
// copy that gives each round a fresh 8-bit source is not timed.
void BM_Convert8To24(benchmark::State& state) {
    Bitmap b;
    Timed(
        state,
        [&] {
            b.setPixelFormat(pf24bit);
            benchmark::DoNotOptimize(b.scanLine(0));
        },
        [&] { b = Picture(pf8bit); });
}

}  // namespace

BENCHMARK(BM_Memcpy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyIntoFreshBitmap)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Invert24)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grayscale24)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Emboss24)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate)
    ->ArgNames({"bpp", "angle"})
    ->ArgsProduct({{24, 8, 1}, {90, 180, 270}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert8To24)->UseManualTime()->Unit(benchmark::kMillisecond);
