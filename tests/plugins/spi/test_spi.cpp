// Test plug-ins, one source built in several variants (see CMakeLists.txt). By default an
// import filter for *.tst that takes everything and hands back what its control state holds:
// a 2 x 1, 24 bpp picture, blue then red.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/local_memory.h"
#include "plugins/susie_api.h"
#include "test_spi_control.h"

#define SPI_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(TEST_SPI_UNKNOWN_API)
#define TEST_SPI_INFO "00ZZ", "unknown API", "*.unk", "unknown"
#elif defined(TEST_SPI_INFO2_NO3)
#define TEST_SPI_INFO "00IN", "information 2 without 3", "*.i23"
#elif defined(TEST_SPI_MASKS)
#define TEST_SPI_INFO \
    "00IN", "masks", "*.jpg;*.jpeg;*.jpe", "JPEG (plug-in)", "*.tst1;*.GIF", "mixed"
#else
#define TEST_SPI_INFO "00IN", "test plug-in", "*.tst", "テスト画像"
#endif

namespace {

const char* const kInfo[] = {TEST_SPI_INFO};

TestSpiControl MakeDefault() {
    TestSpiControl c{};
    c.acceptByte = -1;
    const uint8_t header[40] = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24};
    std::memcpy(c.info, header, sizeof header);
    c.infoBytes = c.infoBlock = 40;
    const uint8_t row[8] = {255, 0, 0, 0, 0, 255, 0, 0};  // blue, red, padding
    std::memcpy(c.bits, row, sizeof row);
    c.bitsBytes = c.bitsBlock = 8;
#ifdef TEST_SPI_SHORT_BITS
    c.bitsBlock = 5;  // the header asks for 8
    c.bitsBytes = 5;
#endif
    return c;
}

TestSpiControl state = MakeDefault();

void Record(const char* buf, intptr_t len) {
    if (state.calls < 8) {
        state.lens[state.calls] = len;
        state.firstBytes[state.calls] = static_cast<uint8_t>(buf[0]);
        ++state.calls;
    }
}

void* Block(const void* data, size_t bytes, size_t block) {
    void* h = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, block);
    if (!h) return nullptr;
    std::memcpy(LocalLock(h), data, std::min(bytes, block));
    LocalUnlock(h);
    return h;
}

}  // namespace

SPI_EXPORT TestSpiControl* TestSpiState() { return &state; }

SPI_EXPORT int GetPluginInfo(int infono, char* buf, int buflen) {
#if defined(TEST_SPI_CRASH_IN_INFO)
    raise(SIGSEGV);
#elif defined(TEST_SPI_HANG_IN_INFO)
    for (;;) pause();
#elif defined(TEST_SPI_OVERRUN_IN_INFO)
    std::memset(buf, 'x', 300);  // past the 256 bytes it was given
    return 300;
#endif
    const int count = sizeof kInfo / sizeof kInfo[0];
    if (infono < 0 || infono >= count || buflen <= 0) return 0;
    const size_t n = std::min(std::strlen(kInfo[infono]), static_cast<size_t>(buflen - 1));
    std::memcpy(buf, kInfo[infono], n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

SPI_EXPORT int IsSupported(const char* filename, void* dw) {
    ++state.isSupportedCalls;
    std::strncpy(state.isSupportedName, filename ? filename : "", sizeof state.isSupportedName - 1);
    std::memcpy(state.isSupportedHead, dw, sizeof state.isSupportedHead);
#ifdef TEST_SPI_DECLINE
    return 0;
#endif
    return state.acceptByte < 0 || state.isSupportedHead[0] == state.acceptByte;
}

SPI_EXPORT int GetPictureInfo(const char* buf, intptr_t len, unsigned, PictureInfo* info) {
    ++state.pictureInfoCalls;
    Record(buf, len);
    *info = PictureInfo{};
    info->width = 2;
    info->height = 1;
    info->colorDepth = 24;
    if (state.infoText[0]) {
        info->hInfo =
            Block(state.infoText, std::strlen(state.infoText), std::strlen(state.infoText));
        state.handedText = info->hInfo;
    }
    return SPI_SUCCESS;
}

#ifndef TEST_SPI_NO_GETPICTURE
SPI_EXPORT int GetPicture(const char* buf, intptr_t len, unsigned, void** pHBInfo, void** pHBm,
                          SpiProgressCallback progress, intptr_t lData) {
    ++state.pictureCalls;
    Record(buf, len);
    for (int i = 0; progress && i <= state.progressSteps && state.progressSteps > 0; ++i) {
        const int scale = state.progressNumeratorScale ? state.progressNumeratorScale : 1;
        const int answer = progress(i * scale, state.progressSteps, lData);
        if (state.progressCalls < 16) state.progressAnswers[state.progressCalls++] = answer;
        if (answer) return SPI_ABORT;
    }
    if (state.getPictureResult) return state.getPictureResult;
    *pHBInfo = Block(state.info, state.infoBytes, state.infoBlock);
    *pHBm = Block(state.bits, state.bitsBytes, state.bitsBlock);
    state.handedInfo = *pHBInfo;
    state.handedBits = *pHBm;
    return SPI_SUCCESS;
}
#endif
