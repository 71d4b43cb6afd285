#pragma once

// What the shipped plug-ins share: one small contract a format fills in (its texts, its sniff,
// its measure and its decode into a DIB), and the four entry points written once around it,
// with the input of a picture call and the DIB handed back in two moveable local blocks.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/bmp_colour.h"
#include "platform/local_memory.h"
#include "plugins/susie_api.h"

#define SPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace spi {

// The largest picture we hand over, as the program's bitmaps allow (16384 x 16384).
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
constexpr int kHeadBytes = 2048;

inline int CopyInfo(const char* const* infos, int count, int infoNo, char* buf, int bufLen) {
    if (infoNo < 0 || infoNo >= count || !buf || bufLen <= 0) return 0;
    const size_t n = std::min(std::strlen(infos[infoNo]), static_cast<size_t>(bufLen - 1));
    std::memcpy(buf, infos[infoNo], n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

// IsSupported's dw: the address of at least 2 KB of the file, or (a value that fits in 16 bits)
// an open file descriptor to read them from. Returns the bytes available in head.
inline size_t ReadHead(void* dw, uint8_t (&head)[kHeadBytes]) {
    const auto value = reinterpret_cast<uintptr_t>(dw);
    if ((value & ~uintptr_t{0xFFFF}) != 0) {
        std::memcpy(head, dw, kHeadBytes);
        return kHeadBytes;
    }
    const ssize_t n = read(static_cast<int>(value), head, kHeadBytes);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// The bytes a picture call works on: memory as given, or a file read from an offset.
struct Input {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::vector<uint8_t> storage;
};

inline bool ReadInput(const char* buf, intptr_t len, unsigned flag, Input& in) {
    if (!buf || len < 0) return false;
    if ((flag & SPI_INPUT_MASK) == SPI_INPUT_MEMORY) {
        in.data = reinterpret_cast<const uint8_t*>(buf);
        in.size = static_cast<size_t>(len);
        return true;
    }
    if ((flag & SPI_INPUT_MASK) != SPI_INPUT_FILE) return false;
    const int fd = open(buf, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a FIFO or device never ends
        close(fd);
        return false;
    }
    uint8_t chunk[65536];
    off_t at = len;
    for (;;) {
        const ssize_t n = pread(fd, chunk, sizeof chunk, at);
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        in.storage.insert(in.storage.end(), chunk, chunk + n);
        at += n;
    }
    close(fd);
    in.data = in.storage.data();
    in.size = in.storage.size();
    return true;
}

// A bottom-up DIB being filled. Row(y) addresses picture row y counted from the top.
class Dib {
  public:
    Dib() = default;
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;
    ~Dib() { Free(); }

    // Before Create: the colour profile the picture's values mean. It goes after the bits, named
    // by a version 5 header as a packed DIB names it; none leaves the plain header (sRGB).
    void SetProfile(std::vector<uint8_t> icc) {
        if (icc.size() <= kMaxProfileBytes) profile_ = std::move(icc);
    }

    bool Create(uint32_t width, uint32_t height, int bpp, int colours) {
        width_ = width;
        height_ = height;
        stride_ = (static_cast<size_t>(width) * bpp + 31) / 32 * 4;
        header_ = profile_.empty() ? uint32_t{kBitmapInfoHeaderSize} : kBitmapV5HeaderSize;
        const size_t infoBytes = header_ + 4 * static_cast<size_t>(colours);
        hInfo_ = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, infoBytes);
        hBits_ = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, stride_ * height + profile_.size());
        info_ = static_cast<uint8_t*>(LocalLock(hInfo_));
        bits_ = static_cast<uint8_t*>(LocalLock(hBits_));
        if (!info_ || !bits_) return false;
        if (!profile_.empty()) {
            Put32(kBv5CsType, kProfileEmbedded);
            Put32(kBv5Intent, kGmImages);
            Put32(kBv5ProfileData, static_cast<uint32_t>(infoBytes + stride_ * height));
            Put32(kBv5ProfileSize, static_cast<uint32_t>(profile_.size()));
            std::memcpy(bits_ + stride_ * height, profile_.data(), profile_.size());
        }
        Put32(kBihSize, header_);
        Put32(kBihWidth, width);
        Put32(kBihHeight, height);
        Put16(kBihPlanes, 1);
        Put16(kBihBitCount, static_cast<uint16_t>(bpp));
        Put32(kBihCompression, kBiRgb);
        Put32(kBihSizeImage, static_cast<uint32_t>(stride_ * height));
        Put32(kBihClrUsed, static_cast<uint32_t>(colours));
        return true;
    }
    uint8_t* Row(uint32_t y) { return bits_ + (height_ - 1 - y) * stride_; }
    void SetColour(int index, uint8_t red, uint8_t green, uint8_t blue) {
        uint8_t* e = info_ + header_ + 4 * index;
        e[0] = blue;
        e[1] = green;
        e[2] = red;
        e[3] = 0;
    }
    void SetResolution(uint32_t xPerMetre, uint32_t yPerMetre) {
        Put32(kBihXPelsPerMeter, xPerMetre);
        Put32(kBihYPelsPerMeter, yPerMetre);
    }
    // Unlocks the blocks and gives them to the caller.
    void Hand(void** pHBInfo, void** pHBm) {
        LocalUnlock(hInfo_);
        LocalUnlock(hBits_);
        *pHBInfo = hInfo_;
        *pHBm = hBits_;
        hInfo_ = hBits_ = nullptr;
        info_ = bits_ = nullptr;
    }
    void Free() {
        if (hInfo_) LocalFree(hInfo_);
        if (hBits_) LocalFree(hBits_);
        hInfo_ = hBits_ = nullptr;
        info_ = bits_ = nullptr;
    }

  private:
    void Put16(int at, uint16_t v) {
        info_[at] = static_cast<uint8_t>(v);
        info_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void Put32(int at, uint32_t v) {
        Put16(at, static_cast<uint16_t>(v));
        Put16(at + 2, static_cast<uint16_t>(v >> 16));
    }

    static constexpr uint32_t kGmImages = 4;  // perceptual, as pictures are shown
    uint32_t width_ = 0, height_ = 0, header_ = kBitmapInfoHeaderSize;
    size_t stride_ = 0;
    std::vector<uint8_t> profile_;
    void* hInfo_ = nullptr;
    void* hBits_ = nullptr;
    uint8_t* info_ = nullptr;
    uint8_t* bits_ = nullptr;
};

// Colour c with alpha a over white.
inline uint8_t OverWhite(unsigned c, unsigned a) {
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// A row of R,G,B,A samples into a DIB row of B,G,R, the colour over white.
inline void RgbaOverWhite(const uint8_t* rgba, uint8_t* bgr, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x, rgba += 4, bgr += 3) {
        bgr[0] = OverWhite(rgba[2], rgba[3]);
        bgr[1] = OverWhite(rgba[1], rgba[3]);
        bgr[2] = OverWhite(rgba[0], rgba[3]);
    }
}

// A row of R,G,B samples into a DIB row of B,G,R.
inline void RgbToBgr(const uint8_t* rgb, uint8_t* bgr, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x, rgb += 3, bgr += 3) {
        bgr[0] = rgb[2];
        bgr[1] = rgb[1];
        bgr[2] = rgb[0];
    }
}

// Whether a picture of that size may be handed over at all (the program's pixel limit).
inline bool Fits(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width < (uint64_t{1} << 31) && height < (uint64_t{1} << 31) &&
           width * height <= kMaxPixels;
}

// Asks the host whether to go on; true when it wants the plug-in to stop.
inline bool Cancelled(SpiProgressCallback progress, int done, int total, intptr_t lData) {
    return progress && progress(done, total, lData) != 0;
}

// Metres to inches for the density fields.
inline uint16_t PerInch(double perMetre) {
    const double v = perMetre * 0.0254 + 0.5;
    return v <= 0 ? 0 : v >= 65535 ? 65535 : static_cast<uint16_t>(v);
}

// What a picture call learns without decoding.
struct Measure {
    uint32_t width = 0, height = 0;
    uint16_t xDpi = 0, yDpi = 0;
    int colorDepth = 24;
};

// A plug-in's own part: everything else of the calling convention is the same for all.
struct Format {
    const char* const* info;  // version, name, then mask and description pairs
    int infoCount;
    // The file's first bytes (up to kHeadBytes): whether they are this format's.
    bool (*sniff)(const uint8_t* head, size_t size);
    // As far as the picture's size; SPI_SUCCESS or the calling convention's error.
    int (*measure)(const Input& in, Measure& out);
    // The whole picture into the DIB, reporting progress; SPI_ABORT when told to stop.
    int (*decode)(const Input& in, Dib& dib, SpiProgressCallback progress, intptr_t lData);
};

inline int GetPluginInfoOf(const Format& f, int infoNo, char* buf, int bufLen) {
    return CopyInfo(f.info, f.infoCount, infoNo, buf, bufLen);
}

inline int IsSupportedOf(const Format& f, void* dw) {
    uint8_t head[kHeadBytes];
    return f.sniff(head, ReadHead(dw, head)) ? 1 : 0;
}

inline int GetPictureInfoOf(const Format& f, const char* buf, intptr_t len, unsigned flag,
                            PictureInfo* lpInfo) {
    if (!lpInfo) return SPI_INTERNAL_ERROR;
    Input in;
    if (!ReadInput(buf, len, flag, in)) return SPI_FILE_READ_ERROR;
    Measure m;
    if (const int result = f.measure(in, m); result != SPI_SUCCESS) return result;
    *lpInfo = PictureInfo{};
    lpInfo->width = static_cast<int32_t>(m.width);
    lpInfo->height = static_cast<int32_t>(m.height);
    lpInfo->x_density = m.xDpi;
    lpInfo->y_density = m.yDpi;
    lpInfo->colorDepth = static_cast<int16_t>(m.colorDepth);
    return SPI_SUCCESS;
}

inline int GetPictureOf(const Format& f, const char* buf, intptr_t len, unsigned flag,
                        void** pHBInfo, void** pHBm, SpiProgressCallback progress, intptr_t lData) {
    if (!pHBInfo || !pHBm) return SPI_INTERNAL_ERROR;
    Input in;
    if (!ReadInput(buf, len, flag, in)) return SPI_FILE_READ_ERROR;
    Dib dib;
    if (const int result = f.decode(in, dib, progress, lData); result != SPI_SUCCESS) return result;
    dib.Hand(pHBInfo, pHBm);
    return SPI_SUCCESS;
}

}  // namespace spi

// The four entry points of a plug-in whose format is `format`.
#define VORNIX_SPI_ENTRY_POINTS(format)                                                        \
    SPI_EXPORT int GetPluginInfo(int infono, char* buf, int buflen) {                          \
        return spi::GetPluginInfoOf(format, infono, buf, buflen);                              \
    }                                                                                          \
    SPI_EXPORT int IsSupported(const char*, void* dw) { return spi::IsSupportedOf(format, dw); } \
    SPI_EXPORT int GetPictureInfo(const char* buf, intptr_t len, unsigned flag,                \
                                  PictureInfo* lpInfo) {                                       \
        return spi::GetPictureInfoOf(format, buf, len, flag, lpInfo);                          \
    }                                                                                          \
    SPI_EXPORT int GetPicture(const char* buf, intptr_t len, unsigned flag, void** pHBInfo,    \
                              void** pHBm, SpiProgressCallback lpPrgressCallback,              \
                              intptr_t lData) {                                                \
        return spi::GetPictureOf(format, buf, len, flag, pHBInfo, pHBm, lpPrgressCallback,     \
                                 lData);                                                       \
    }
