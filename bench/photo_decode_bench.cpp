// Decoding a 12-megapixel HEIC and a 12-megapixel lossy WebP as the editor reads a file: through
// the plug-in process into a bitmap. Beside it, in the same run, the libraries' own decode calls on
// the same files (the figure that counts is process / library), the plug-ins loaded into this
// process (GetPicture on the memory image, handles freed: what the process adds is the difference)
// and the memcpy yardstick of the decoded picture's bytes. Nothing is written to disk: the files
// are encoded in memory when the program starts.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libheif/heif.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/local_memory.h"
#include "plugins/spi_bitmap.h"
#include "plugins/spis.h"
#include "plugins/susie_api.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;  // 12 megapixels

// Smooth shading with edges and a little noise, so that the files have photo-like sizes.
std::vector<uint8_t> PhotoRgb() {
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 29) - 4;
            const int band = ((x / 256) ^ (y / 256)) & 1 ? 40 : 0;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            p[0] = static_cast<uint8_t>(std::clamp(x / 16 + band + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(y / 12 + noise, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp((x + y) / 28 + band + noise, 0, 255));
        }
    return rgb;
}

std::vector<uint8_t> EncodeWebp(const std::vector<uint8_t>& rgb) {
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeRGB(rgb.data(), kWidth, kHeight, kWidth * 3, 80, &out);
    if (size == 0) std::abort();
    std::vector<uint8_t> file(out, out + size);
    WebPFree(out);
    return file;
}

heif_error Collect(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<std::vector<uint8_t>*>(userdata);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

std::vector<uint8_t> EncodeHeic(const std::vector<uint8_t>& rgb) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code)
        std::abort();
    heif_encoder_set_lossy_quality(encoder, 80);
    heif_image* image = nullptr;
    heif_image_create(kWidth, kHeight, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, kWidth, kHeight, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(plane + static_cast<size_t>(y) * stride, &rgb[static_cast<size_t>(y) * kWidth * 3],
                    kWidth * 3);
    if (heif_context_encode_image(context, image, encoder, nullptr, nullptr).code) std::abort();
    std::vector<uint8_t> file;
    heif_writer writer{1, Collect};
    heif_context_write(context, &writer, &file);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return file;
}

struct Files {
    std::vector<uint8_t> heic, webp;
};

const Files& TheFiles() {
    static const Files files = [] {
        heif_init(nullptr);
        const std::vector<uint8_t> rgb = PhotoRgb();
        Files f{EncodeHeic(rgb), EncodeWebp(rgb)};
        std::fprintf(stderr, "HEIC %zu bytes, WebP %zu bytes\n", f.heic.size(), f.webp.size());
        return f;
    }();
    return files;
}

SpiGetPictureFn LoadGetPicture(const char* name) {
    void* library = dlopen((std::string(VORNIX_RUNTIME_DIR "/") + name).c_str(), RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::abort();
    }
    return reinterpret_cast<SpiGetPictureFn>(dlsym(library, "GetPicture"));
}

void ThroughPlugin(benchmark::State& state, const char* plugin, const std::vector<uint8_t>& file) {
    const SpiGetPictureFn getPicture = LoadGetPicture(plugin);
    for (auto _ : state) {
        void* hInfo = nullptr;
        void* hBits = nullptr;
        if (getPicture(reinterpret_cast<const char*>(file.data()),
                       static_cast<intptr_t>(file.size()), SPI_INPUT_MEMORY, &hInfo, &hBits,
                       nullptr, 0) != SPI_SUCCESS)
            std::abort();
        benchmark::DoNotOptimize(LocalLock(hBits));
        LocalUnlock(hBits);
        LocalFree(hInfo);
        LocalFree(hBits);
    }
}

// The process is started and locks itself down at its first picture, which is not timed.
void ThroughProcess(benchmark::State& state, const char* plugin, const char* ext,
                    const std::vector<uint8_t>& file) {
    PictureFormatRegistry registry;
    TSPIs spis(registry);
    spis.Search(std::string(VORNIX_RUNTIME_DIR "/") + plugin);
    if (spis.Count() != 1) {
        state.SkipWithError("plug-in not loaded");
        return;
    }
    auto read = [&](TSPIBitmap& b) {
        b.Loader().Ext = ext;
        b.Loader().FileName = std::string("x") + ext;
        b.Loader().LoadFromMemory(file.data(), file.size());
    };
    {
        TSPIBitmap first;
        read(first);
    }
    for (auto _ : state) {
        TSPIBitmap b;
        read(b);
        if (b.width() != kWidth || b.height() != kHeight) {
            state.SkipWithError("not decoded");
            return;
        }
        benchmark::DoNotOptimize(b.scanLine(0));
    }
}

void BM_Memcpy(benchmark::State& state) {
    MemcpyYardstick(state, static_cast<size_t>(kWidth) * kHeight * 3);
}

void BM_HeicLibrary(benchmark::State& state) {
    const std::vector<uint8_t>& file = TheFiles().heic;
    for (auto _ : state) {
        heif_context* context = heif_context_alloc();
        heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr);
        heif_image_handle* handle = nullptr;
        heif_context_get_primary_image_handle(context, &handle);
        heif_image* image = nullptr;
        if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                              nullptr)
                .code)
            std::abort();
        int stride = 0;
        benchmark::DoNotOptimize(heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride));
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
}

void BM_HeicPluginInProcess(benchmark::State& state) {
    ThroughPlugin(state, "ifheif.spi", TheFiles().heic);
}

void BM_HeicPluginProcess(benchmark::State& state) {
    ThroughProcess(state, "ifheif.spi", ".heic", TheFiles().heic);
}

void BM_WebpLibrary(benchmark::State& state) {
    const std::vector<uint8_t>& file = TheFiles().webp;
    for (auto _ : state) {
        int width = 0, height = 0;
        uint8_t* rgb = WebPDecodeRGB(file.data(), file.size(), &width, &height);
        if (!rgb) std::abort();
        benchmark::DoNotOptimize(rgb);
        WebPFree(rgb);
    }
}

void BM_WebpPluginInProcess(benchmark::State& state) {
    ThroughPlugin(state, "ifwebp.spi", TheFiles().webp);
}

void BM_WebpPluginProcess(benchmark::State& state) {
    ThroughProcess(state, "ifwebp.spi", ".webp", TheFiles().webp);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeicLibrary)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_HeicPluginInProcess)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_HeicPluginProcess)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_WebpLibrary)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_WebpPluginInProcess)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_WebpPluginProcess)->Unit(benchmark::kMillisecond)->MinTime(3);
