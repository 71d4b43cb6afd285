#pragma once

// Arbitrary files through a sample plug-in as the program calls it: IsSupported on at least
// 2 KB, GetPictureInfo and GetPicture on the memory image, then the handed-back DIB through
// PictureFromDIB. Every handle the plug-in returns must be one of ours and is freed, a failure
// hands nothing over, and a decoded picture has the size it described. Pictures
// up to the program's size limit are taken; run with -rss_limit_mb (see run_fuzz.sh) so that
// one costing far more memory than it declares is caught.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/graphic_error.h"
#include "platform/local_memory.h"
#include "plugins/spi_bitmap.h"
#include "plugins/susie_api.h"

namespace spi_fuzz {

struct Plugin {
    SpiIsSupportedFn isSupported = nullptr;
    SpiGetPictureInfoFn getPictureInfo = nullptr;
    SpiGetPictureFn getPicture = nullptr;
};

inline Plugin Load(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s: %s\n", path, dlerror());
        std::abort();
    }
    Plugin p;
    p.isSupported = reinterpret_cast<SpiIsSupportedFn>(dlsym(library, "IsSupported"));
    p.getPictureInfo = reinterpret_cast<SpiGetPictureInfoFn>(dlsym(library, "GetPictureInfo"));
    p.getPicture = reinterpret_cast<SpiGetPictureFn>(dlsym(library, "GetPicture"));
    if (!p.isSupported || !p.getPictureInfo || !p.getPicture) std::abort();
    return p;
}

inline int Progress(int, int, intptr_t) { return 0; }

// A handle the plug-in returned: ours and live, or a fault.
inline void Check(void* handle) {
    if (handle && LocalSize(handle) == 0 && !LocalLock(handle)) std::abort();
}

inline void Run(const Plugin& plugin, const char* fileName, const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);  // exactly sized
    std::vector<uint8_t> head(std::max<size_t>(size, 2048), 0);
    std::copy(data, data + size, head.begin());
    if (!plugin.isSupported(fileName, head.data())) return;

    const char* buf = reinterpret_cast<const char*>(file.data());
    const auto len = static_cast<intptr_t>(file.size());
    PictureInfo info{};
    const bool described = plugin.getPictureInfo(buf, len, SPI_INPUT_MEMORY, &info) == SPI_SUCCESS;
    if (described && info.hInfo) {
        Check(info.hInfo);
        LocalFree(info.hInfo);
    }
    void* hInfo = nullptr;
    void* hBits = nullptr;
    if (plugin.getPicture(buf, len, SPI_INPUT_MEMORY, &hInfo, &hBits, Progress, 1) !=
        SPI_SUCCESS) {
        if (hInfo || hBits) std::abort();  // a failure hands nothing over
        return;
    }
    Check(hInfo);
    Check(hBits);
    const size_t infoSize = LocalSize(hInfo), bitsSize = LocalSize(hBits);
    const auto* header = static_cast<const uint8_t*>(LocalLock(hInfo));
    const auto* bits = static_cast<const uint8_t*>(LocalLock(hBits));
    TSPIBitmap b;
    bool done = false;
    try {
        b.PictureFromDIB(header, infoSize, bits, bitsSize, done, {});
    } catch (const EInvalidGraphic&) {
    }
    if (!done || (described && (b.width() != info.width || b.height() != info.height)))
        std::abort();
    LocalUnlock(hBits);
    LocalUnlock(hInfo);
    LocalFree(hInfo);
    LocalFree(hBits);
}

}  // namespace spi_fuzz
