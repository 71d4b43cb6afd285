#pragma once

// The plug-in calling convention, 64-bit form, shared by the host and the plug-ins we build.

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)
struct PictureInfo {
    int32_t left, top;
    int32_t width, height;
    uint16_t x_density, y_density;
    int16_t colorDepth;
    char pad[2];
    void* hInfo;  // local-memory handle to text, or null
};
#pragma pack(pop)

#ifdef __cplusplus
static_assert(offsetof(PictureInfo, hInfo) == 24 && sizeof(PictureInfo) == 32,
              "PictureInfo layout is fixed by the plug-ins");
#endif

// BITMAPINFOHEADER: 40 bytes, little-endian, fixed-width fields. Offsets into it.
enum {
    kBihSize = 0,
    kBihWidth = 4,
    kBihHeight = 8,
    kBihPlanes = 12,
    kBihBitCount = 14,
    kBihCompression = 16,
    kBihSizeImage = 20,
    kBihXPelsPerMeter = 24,
    kBihYPelsPerMeter = 28,
    kBihClrUsed = 32,
    kBihClrImportant = 36,
    kBitmapInfoHeaderSize = 40
};

enum { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6 };

// Results of the picture calls.
enum {
    SPI_NOT_IMPLEMENTED = -1,
    SPI_SUCCESS = 0,
    SPI_ABORT = 1,
    SPI_UNKNOWN_FORMAT = 2,
    SPI_BROKEN_DATA = 3,
    SPI_NO_MEMORY = 4,
    SPI_MEMORY_ERROR = 5,
    SPI_FILE_READ_ERROR = 6,
    SPI_INTERNAL_ERROR = 8
};

// The picture calls' flag: the low three bits tell where buf points.
enum { SPI_INPUT_FILE = 0, SPI_INPUT_MEMORY = 1, SPI_INPUT_MASK = 7 };

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*SpiProgressCallback)(int nNum, int nDenom, intptr_t lData);
typedef int (*SpiGetPluginInfoFn)(int infono, char* buf, int buflen);
typedef int (*SpiIsSupportedFn)(const char* filename, void* dw);
typedef int (*SpiGetPictureInfoFn)(const char* buf, intptr_t len, unsigned flag,
                                   struct PictureInfo* info);
typedef int (*SpiGetPictureFn)(const char* buf, intptr_t len, unsigned flag, void** pHBInfo,
                               void** pHBm, SpiProgressCallback progress, intptr_t lData);

#ifdef __cplusplus
}
#endif
