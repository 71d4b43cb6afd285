/*
 * Checks PNG encoding: the IHDR depth and colour type chosen for each pixel format, rejection of
 * empty bitmaps, and that a file write failing partway leaves the existing file and no stray file
 * behind. The failure is forced by lowering the process's file-size limit, which the test restores
 * before checking the results.
 */
#include "formats/png_codec.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "../temp_dir.h"
#include "platform/graphic_error.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file. A missing file yields an empty vector.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

}  // namespace

// PNG starts with an 8-byte signature, a 4-byte chunk length and "IHDR", then a 4-byte width and
// height, so depth and colour type fall at 24 and 25. Colour type 3 is palette and 2 is
// truecolour; 16- and 32-bit bitmaps both come out as 8-bit RGB.
TEST(PngCodec, HeaderTellsDepthAndColourType) {
    // IHDR's bit depth and colour type sit at bytes 24 and 25.
    const struct {
        PixelFormat format;
        int depth, type;
    } cases[] = {{pf1bit, 1, 3}, {pf4bit, 4, 3}, {pf8bit, 8, 3},
                 {pf16bit, 8, 2}, {pf24bit, 8, 2}, {pf32bit, 8, 2}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> png = WritePng(Bitmap(3, 2, c.format));
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png[24], c.depth) << BitsPerPixel(c.format);
        EXPECT_EQ(png[25], c.type) << BitsPerPixel(c.format);
    }
    // A default bitmap and a zero-width bitmap are both refused with EInvalidGraphic.
    EXPECT_THROW(WritePng(Bitmap()), EInvalidGraphic);
    EXPECT_THROW(WritePng(Bitmap(0, 4, pf24bit)), EInvalidGraphic);
}

TEST(PngCodec, AFailedWriteLeavesTheOldFile) {
    TempDir dir;
    const std::string path = (dir.path() / "keep.png").string();
    std::ofstream(path) << "old";
    // 512 × 512 × 3 = 786432 bytes of noise cannot deflate below the 64 KiB limit set below. The
    // seed is fixed so every run writes the same data.
    Bitmap noise(512, 512, pf24bit);  // does not compress below the limit
    std::mt19937 random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (size_t i = 0; i < noise.stride(); ++i) noise.scanLine(y)[i] = random() & 255;
    // Ignoring SIGXFSZ turns a write past the limit into a failed call instead of killing the test
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(WritePngFile(noise, path), EFileCreateError);
    // The limit is restored before the checks, which read and later rewrite files.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(FileBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    size_t files = 0;
    // A count of exactly one shows that no temporary or partial file was left beside keep.png.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
    EXPECT_THROW(WritePngFile(noise, (dir.path() / "no-such" / "x.png").string()),
                 EFileCreateError);

    WritePngFile(noise, path);  // and without the limit it is replaced
    // The file on disk must match the in-memory encoding byte for byte.
    EXPECT_EQ(FileBytes(path), WritePng(noise));
}
