// A 24-megapixel PNG read by ifpng.spi through the plug-in process, against the same calls made
// on the library loaded into this process, and the memcpy of the decoded bits as yardstick.
// Both sides end with the picture in a bitmap.
#include <dlfcn.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/local_memory.h"
#include "plugins/spis.h"
#include "plugins/spi_bitmap.h"

namespace {

// 6000 x 4000 is 24,000,000 pixels; at 3 bytes each the decoded bits are 72,000,000 bytes, the
// size Yardstick copies.
constexpr int kWidth = 6000, kHeight = 4000;

// libpng's write callback: each chunk libpng produces is appended to the vector given to
// png_set_write_fn, so the whole encoded file ends up in memory.
void Sink(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Smooth colour with a little noise: closer to a photograph than pure noise or flat colour.
const std::vector<uint8_t>& Picture() {
    // Built once, on the first call, and shared by every benchmark, so the encoding never falls
    // inside a timed loop; compression level 1 keeps that one build quick.
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, Sink, nullptr);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 1);
        png_write_info(png, info);
        std::vector<uint8_t> row(kWidth * 3);
        uint32_t seed = 1;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // A linear congruential step; its top 3 bits give noise from 0 to 7 on top of
                // three slow gradients, so at x = 240, y = 0 the red byte is 10 plus the noise,
                // and the cast keeps only the low 8 bits.
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>(seed >> 29);
                row[3 * x] = static_cast<uint8_t>(x / 24 + noise);
                row[3 * x + 1] = static_cast<uint8_t>(y / 16 + noise);
                row[3 * x + 2] = static_cast<uint8_t>((x + y) / 40 + noise);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return out;
    }();
    return file;
}

// The plug-in process program's directory with its trailing slash; if the path has no '/', rfind
// gives npos, npos + 1 is 0, and the result is empty, leaving the bare name "ifpng.spi".
const std::string& RuntimeDir() {
    static const std::string dir = DefaultPluginProcessProgram().substr(
        0, DefaultPluginProcessProgram().rfind('/') + 1);
    return dir;
}

void InProcess(benchmark::State& state) {
    const std::vector<uint8_t>& file = Picture();
    // RTLD_NOW resolves all of the library's symbols at load, so no lazy binding is paid inside
    // the timed loop.
    void* library = dlopen((RuntimeDir() + "ifpng.spi").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        state.SkipWithError("ifpng.spi not found");
        return;
    }
    auto isSupported = reinterpret_cast<SpiIsSupportedFn>(dlsym(library, "IsSupported"));
    auto pictureInfo = reinterpret_cast<SpiGetPictureInfoFn>(dlsym(library, "GetPictureInfo"));
    auto picture = reinterpret_cast<SpiGetPictureFn>(dlsym(library, "GetPicture"));
    const char* buf = reinterpret_cast<const char*>(file.data());
    const auto len = static_cast<intptr_t>(file.size());
    bool warm = false;
    for (auto _ : state) {
        if (!warm) {
            // One untimed read first, as on the other side.
            state.PauseTiming();
            warm = true;
            PictureInfo info{};
            void *hInfo = nullptr, *hBits = nullptr;
            if (picture(buf, len, 1, &hInfo, &hBits, nullptr, 0) == 0) {
                LocalFree(hInfo);
                LocalFree(hBits);
            }
            benchmark::DoNotOptimize(info);
            state.ResumeTiming();
        }
        TSPIBitmap b;
        PictureInfo info{};
        void *hInfo = nullptr, *hBits = nullptr;
        bool done = false;
        // The same three calls the program makes, in its order; the && chain stops at the first
        // failure, so done stays false and the check below reports it.
        if (isSupported("x.png", const_cast<char*>(buf)) && pictureInfo(buf, len, 1, &info) == 0 &&
            picture(buf, len, 1, &hInfo, &hBits, nullptr, 0) == 0) {
            // Each block is passed with its LocalSize, so PictureFromDIB reads within the
            // handed-back sizes; the handles are freed only after the conversion, which is
            // therefore inside the timing.
            b.PictureFromDIB(static_cast<const uint8_t*>(LocalLock(hInfo)), LocalSize(hInfo),
                             static_cast<const uint8_t*>(LocalLock(hBits)), LocalSize(hBits), done,
                             {});
            LocalFree(hInfo);
            LocalFree(hBits);
        }
        // Without this check a failed read would be timed as if it had decoded an empty bitmap.
        if (!done || b.width() != kWidth) state.SkipWithError("not decoded");
        // Keeps the decoded rows live so the work above cannot be dropped.
        benchmark::DoNotOptimize(b.scanLine(0));
    }
    dlclose(library);
}

void ThroughPluginProcess(benchmark::State& state) {
    const std::vector<uint8_t>& file = Picture();
    PictureFormatRegistry registry;
    // Search loads the plug-in through the plug-in process; exactly one loaded plug-in means
    // ifpng.spi was found and accepted.
    TSPIs spis(registry);
    spis.Search(RuntimeDir() + "ifpng.spi");
    if (spis.Count() != 1) {
        state.SkipWithError("ifpng.spi not loaded");
        return;
    }
    // The extension and file name are set before LoadFromMemory on each bitmap, so the format
    // lookup runs as it does for a real file.
    auto read = [&](TSPIBitmap& b) {
        b.Loader().Ext = ".png";
        b.Loader().FileName = "x.png";
        b.Loader().LoadFromMemory(file.data(), file.size());
    };
    {
        // The process locks itself down at its first picture: not part of a read.
        TSPIBitmap first;
        read(first);
    }
    for (auto _ : state) {
        TSPIBitmap b;
        read(b);
        if (b.width() != kWidth) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(b.scanLine(0));
    }
}

void Yardstick(benchmark::State& state) { MemcpyYardstick(state, size_t{kWidth} * 3 * kHeight); }

}  // namespace

BENCHMARK(Yardstick)->Unit(benchmark::kMillisecond);
// Five fixed iterations: each one decodes the whole 24-megapixel picture, which is in the
// hundreds-of-milliseconds range.
BENCHMARK(InProcess)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ThroughPluginProcess)->Unit(benchmark::kMillisecond)->Iterations(5);
