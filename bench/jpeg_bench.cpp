// JPEG decoding and encoding of a 4096 x 4096 picture through our codec, next to the same libjpeg
// calls made directly (into a reused buffer: the best a caller could do) and the memcpy yardstick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "platform/bitmap.h"
#include "formats/jpeg_codec.h"

#include "bench_support.h"
#include "photo_picture.h"

namespace {

constexpr int kSide = 4096;

// Shading rises one level every 16 columns, 16 rows and 32 diagonal steps, so it spans the whole
// range across 4096 pixels before band and noise are added: column 4095 gives 4095 / 16 = 255 in
// the first byte, and the far corner gives (4095 + 4095) / 32 = 255 in the third.
Bitmap MakePicture() { return PhotoLikePicture(kSide, kSide, 16, 16, 32); }

const Bitmap& Picture() {
    // Built on the first call and shared by every benchmark after it.
    static const Bitmap b = MakePicture();
    return b;
}

const std::vector<uint8_t>& File(bool progressive) {
    // Each file is encoded once by our codec, on first use: baseline at quality 100 and
    // progressive at 90, the pairs the benchmark names below refer to. The decode benchmarks fetch
    // it before their loops, so this encoding falls outside their rounds.
    static const std::vector<uint8_t> baseline = WriteJpeg(Picture(), 100, false, false);
    static const std::vector<uint8_t> prog = WriteJpeg(Picture(), 90, false, true);
    return progressive ? prog : baseline;
}

// A 24-bit row holds at least 4096 x 3 = 12288 bytes, so the yardstick copies about 50 MB.
void BM_Memcpy(benchmark::State& state) { MemcpyYardstick(state, Picture().stride() * kSide); }

void DecodeOurs(benchmark::State& state, bool progressive) {
    const std::vector<uint8_t>& file = File(progressive);
    for (auto _ : state) {
        Bitmap b = ReadJpeg(file.data(), file.size());
        benchmark::DoNotOptimize(b.scanLine(0));
    }
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

// `fresh`: into a new bitmap each time, as a decoder that returns its picture must; otherwise
// into one reused buffer.
void DecodeDirect(benchmark::State& state, bool progressive, bool fresh) {
    const std::vector<uint8_t>& file = File(progressive);
    Bitmap target(kSide, kSide, pf24bit);
    // The row pointers libjpeg writes into, built once for the reused target.
    std::vector<JSAMPROW> rows(kSide);
    for (int y = 0; y < kSide; ++y) rows[y] = target.scanLine(y);
    for (auto _ : state) {
        if (fresh) {
            // Replacing the bitmap releases its old rows, so the pointers must be rebuilt or the
            // decoder would write into freed memory.
            target = Bitmap(kSide, kSide, pf24bit);
            for (int y = 0; y < kSide; ++y) rows[y] = target.scanLine(y);
        }
        jpeg_decompress_struct d{};
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, file.data(), file.size());
        jpeg_read_header(&d, TRUE);
        // Set between reading the header and starting, so the library emits bytes in the bitmap's
        // order (blue first) straight into its rows.
        d.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&d);
        // jpeg_read_scanlines may return fewer rows than asked, so each call resumes at
        // output_scanline with the rows still left.
        while (d.output_scanline < d.output_height)
            jpeg_read_scanlines(&d, rows.data() + d.output_scanline,
                                d.output_height - d.output_scanline);
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(target.scanLine(0));
    }
}

void EncodeOurs(benchmark::State& state, int quality, bool progressive) {
    size_t size = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> file = WriteJpeg(Picture(), quality, false, progressive);
        // Every round encodes the same picture, so the size from the last round stands for all.
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}

void EncodeDirect(benchmark::State& state, int quality, bool progressive) {
    const Bitmap& picture = Picture();
    std::vector<JSAMPROW> rows(kSide);
    for (int y = 0; y < kSide; ++y) rows[y] = const_cast<uint8_t*>(picture.scanLine(y));
    // Large enough for the output, reused, so the library never grows it.
    unsigned long capacity = picture.stride() * kSide;
    auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    // Writes every page of the buffer before the rounds, so no round pays for first touching it.
    std::memset(buffer, 0, capacity);
    for (auto _ : state) {
        jpeg_compress_struct c{};
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* out = buffer;
        // The library overwrites out and size with where the output is and how long it is, so
        // fresh copies are made each round and buffer keeps its value.
        unsigned long size = capacity;
        jpeg_mem_dest(&c, &out, &size);
        c.image_width = kSide;
        c.image_height = kSide;
        c.input_components = 3;
        c.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, quality, TRUE);
        // Must follow jpeg_set_defaults, which clears any scan script.
        if (progressive) jpeg_simple_progression(&c);
        jpeg_start_compress(&c, TRUE);
        // As in decoding, jpeg_write_scanlines may take fewer rows than offered.
        while (c.next_scanline < c.image_height)
            jpeg_write_scanlines(&c, rows.data() + c.next_scanline,
                                 c.image_height - c.next_scanline);
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        // If the output outgrew capacity, the library allocated a new block into out; only that
        // block is freed here, and buffer stays for the next round.
        if (out != buffer) std::free(out);
        benchmark::DoNotOptimize(buffer);
    }
    std::free(buffer);
}

void BM_DecodeQ100Baseline_Ours(benchmark::State& s) { DecodeOurs(s, false); }
void BM_DecodeQ100Baseline_Direct(benchmark::State& s) { DecodeDirect(s, false, false); }
void BM_DecodeQ100Baseline_DirectFresh(benchmark::State& s) { DecodeDirect(s, false, true); }
void BM_DecodeQ90Progressive_Ours(benchmark::State& s) { DecodeOurs(s, true); }
void BM_DecodeQ90Progressive_Direct(benchmark::State& s) { DecodeDirect(s, true, false); }
void BM_DecodeQ90Progressive_DirectFresh(benchmark::State& s) { DecodeDirect(s, true, true); }
void BM_EncodeQ100Baseline_Ours(benchmark::State& s) { EncodeOurs(s, 100, false); }
void BM_EncodeQ100Baseline_Direct(benchmark::State& s) { EncodeDirect(s, 100, false); }
void BM_EncodeQ90Progressive_Ours(benchmark::State& s) { EncodeOurs(s, 90, true); }
void BM_EncodeQ90Progressive_Direct(benchmark::State& s) { EncodeDirect(s, 90, true); }

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQ100Baseline_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQ100Baseline_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQ100Baseline_DirectFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQ90Progressive_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQ90Progressive_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQ90Progressive_DirectFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeQ100Baseline_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeQ100Baseline_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeQ90Progressive_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeQ90Progressive_Direct)->Unit(benchmark::kMillisecond);
