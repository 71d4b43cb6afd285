#pragma once

// Shared by the test plug-ins and the tests: what a plug-in saw, and what it is to hand back.
// A test reaches a loaded plug-in's copy through its exported TestSpiState().

#include <stddef.h>
#include <stdint.h>

struct TestSpiControl {
    // Seen.
    int isSupportedCalls;
    char isSupportedName[512];
    uint8_t isSupportedHead[2048];  // the first 2048 bytes behind dw, last call
    int pictureInfoCalls;
    int pictureCalls;
    intptr_t lens[8];         // len of each GetPictureInfo / GetPicture call, in call order
    uint8_t firstBytes[8];    // buf[0] of the same calls
    int calls;                // entries used in lens and firstBytes
    int progressAnswers[16];  // what the host's callback returned
    int progressCalls;
    void* handedInfo;  // the last handles handed over
    void* handedBits;
    void* handedText;

    // To do. IsSupported accepts when acceptByte < 0 or the data starts with it.
    int acceptByte;
    int getPictureResult;        // non-zero: fail GetPicture with it
    int progressSteps;           // callback calls (i, progressSteps) for i = 0..progressSteps
    int progressNumeratorScale;  // multiplies i, to report past the total
    char infoText[64];           // non-empty: handed in PictureInfo.hInfo
    uint8_t info[2048];
    size_t infoBytes;  // copied into a block of infoBlock bytes
    size_t infoBlock;
    uint8_t bits[8192];
    size_t bitsBytes;
    size_t bitsBlock;
};

#ifdef __cplusplus
extern "C" {
#endif
typedef struct TestSpiControl* (*TestSpiStateFn)(void);
#ifdef __cplusplus
}
#endif
