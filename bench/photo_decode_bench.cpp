// Decoding a 12-megapixel HEIC and a 12-megapixel lossy WebP as the editor reads a file: through
// the plug-in process into a bitmap. Beside it, in the same rounds, the libraries' own decode
// calls on the same files (the figure that counts is process / library) and the plug-ins loaded
// into this process (what the process adds is the difference), with the memcpy yardstick of the
// decoded picture's bytes. Wall-clock time throughout: the decoders and the process work on
// threads other than the calling one. Nothing is written to disk: the files are encoded in
// memory when the program starts. The WebP comes twice: of the smooth picture (a small file) and
// of one with detail at all scales (a file of a camera photo's size).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libheif/heif.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "photo_picture.h"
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

// A bitmap's rows one after another, in the bitmap's byte order (blue first).
std::vector<uint8_t> PackedRows(const Bitmap& b) {
    std::vector<uint8_t> bytes(static_cast<size_t>(b.width()) * b.height() * 3);
    for (int y = 0; y < b.height(); ++y)
        std::memcpy(&bytes[static_cast<size_t>(y) * b.width() * 3], b.scanLine(y),
                    static_cast<size_t>(b.width()) * 3);
    return bytes;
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

// Each file is made when its benchmark first needs it, so that a filtered run makes only its own.
const std::vector<uint8_t>& TheRgb() {
    static const std::vector<uint8_t> rgb = PhotoRgb();
    return rgb;
}

// Detail at all scales: a lossy file of a camera photo's size.
const std::vector<uint8_t>& TheDetailedWebp() {
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> f = EncodeWebp(PackedRows(DetailedPicture(kWidth, kHeight)));
        std::fprintf(stderr, "detailed WebP %zu bytes\n", f.size());
        return f;
    }();
    return file;
}

const std::vector<uint8_t>& TheHeic() {
    static const std::vector<uint8_t> file = [] {
        heif_init(nullptr);
        std::vector<uint8_t> f = EncodeHeic(TheRgb());
        std::fprintf(stderr, "HEIC %zu bytes\n", f.size());
        return f;
    }();
    return file;
}

const std::vector<uint8_t>& TheWebp() {
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> f = EncodeWebp(TheRgb());
        std::fprintf(stderr, "WebP %zu bytes\n", f.size());
        return f;
    }();
    return file;
}

SpiGetPictureFn LoadGetPicture(const char* name) {
    void* library = dlopen((std::string(VORNIX_RUNTIME_DIR "/") + name).c_str(), RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::abort();
    }
    return reinterpret_cast<SpiGetPictureFn>(dlsym(library, "GetPicture"));
}

void HeicLibraryDecode(const std::vector<uint8_t>& file) {
    heif_context* context = heif_context_alloc();
    heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(context, &handle);
    heif_image* image = nullptr;
    if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
            .code)
        std::abort();
    int stride = 0;
    benchmark::DoNotOptimize(heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride));
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
}

void WebpLibraryDecode(const std::vector<uint8_t>& file) {
    int width = 0, height = 0;
    uint8_t* rgb = WebPDecodeRGB(file.data(), file.size(), &width, &height);
    if (!rgb) std::abort();
    benchmark::DoNotOptimize(rgb);
    WebPFree(rgb);
}

// The plug-in loaded into this process: GetPicture on the memory image, handles freed.
class InProcessPlugin {
  public:
    explicit InProcessPlugin(const char* plugin) : getPicture_(LoadGetPicture(plugin)) {}
    void Decode(const std::vector<uint8_t>& file) const {
        void* hInfo = nullptr;
        void* hBits = nullptr;
        if (getPicture_(reinterpret_cast<const char*>(file.data()),
                        static_cast<intptr_t>(file.size()), SPI_INPUT_MEMORY, &hInfo, &hBits,
                        nullptr, 0) != SPI_SUCCESS)
            std::abort();
        benchmark::DoNotOptimize(LocalLock(hBits));
        LocalUnlock(hBits);
        LocalFree(hInfo);
        LocalFree(hBits);
    }

  private:
    SpiGetPictureFn getPicture_;
};

// The read as the editor makes it: through the plug-in process into a bitmap. The process is
// started and locks itself down at the first picture, which the constructor reads.
class ProcessReader {
  public:
    ProcessReader(const char* plugin, const char* ext, const std::vector<uint8_t>& file)
        : spis_(registry_), ext_(ext), file_(file) {
        spis_.Search(std::string(VORNIX_RUNTIME_DIR "/") + plugin);
        if (spis_.Count() != 1) std::abort();
        Read();
    }
    void Read() {
        TSPIBitmap b;
        b.Loader().Ext = ext_;
        b.Loader().FileName = "x" + ext_;
        b.Loader().LoadFromMemory(file_.data(), file_.size());
        if (b.width() != kWidth || b.height() != kHeight) std::abort();
        benchmark::DoNotOptimize(b.scanLine(0));
    }

  private:
    PictureFormatRegistry registry_;
    TSPIs spis_;
    std::string ext_;
    const std::vector<uint8_t>& file_;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Rounds of the three reads of one file, the order turned each round, so that what the rest of
// the machine does falls on all three alike. Reported: the medians of each, and the median of
// the rounds' process / library ratios (the figure that counts).
void Paired(benchmark::State& state, const char* plugin, const char* ext,
            const std::vector<uint8_t>& file, void (*library)(const std::vector<uint8_t>&)) {
    constexpr int kRounds = 11;
    const InProcessPlugin inProcess(plugin);
    ProcessReader process(plugin, ext, file);
    library(file);
    inProcess.Decode(file);
    using Clock = std::chrono::steady_clock;
    std::vector<double> libraryMs, inProcessMs, processMs, ratios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            double times[3];
            for (int k = 0; k < 3; ++k) {
                const int which = (round + k) % 3;
                const auto start = Clock::now();
                if (which == 0)
                    library(file);
                else if (which == 1)
                    inProcess.Decode(file);
                else
                    process.Read();
                times[which] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
            libraryMs.push_back(times[0]);
            inProcessMs.push_back(times[1]);
            processMs.push_back(times[2]);
            ratios.push_back(times[2] / times[0]);
        }
    }
    state.counters["library_ms"] = Median(libraryMs);
    state.counters["in_process_ms"] = Median(inProcessMs);
    state.counters["process_ms"] = Median(processMs);
    state.counters["process_per_library"] = Median(ratios);
}

void BM_Memcpy(benchmark::State& state) {
    MemcpyYardstick(state, static_cast<size_t>(kWidth) * kHeight * 3);
}

void BM_Heic(benchmark::State& state) {
    Paired(state, "ifheif.spi", ".heic", TheHeic(), HeicLibraryDecode);
}

void BM_Webp(benchmark::State& state) {
    Paired(state, "ifwebp.spi", ".webp", TheWebp(), WebpLibraryDecode);
}

void BM_WebpDetailed(benchmark::State& state) {
    Paired(state, "ifwebp.spi", ".webp", TheDetailedWebp(), WebpLibraryDecode);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Heic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Webp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WebpDetailed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
