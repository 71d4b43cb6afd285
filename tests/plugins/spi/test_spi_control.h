#pragma once

// Shared by the test plug-ins and the tests: what a plug-in saw, and what it is to hand back.
// Plug-ins run in other processes, so each copy keeps this in a file beside itself
// (<plug-in>.state), mapped shared by the plug-in when it loads and by the test.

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
    int handlesLiveAtNextCall;  // blocks handed over before were still allocated
    int probeLoads;             // loaded by the trial run
    int hostLoads;              // loaded by the plug-in process
    int releases;               // unloaded by the plug-in process
    int escaped;                // a forbidden call returned instead of ending the process
    int lateProgressAnswer;     // what the callback said when called after GetPicture returned

    // To do. IsSupported accepts when acceptByte < 0 or the data starts with it.
    int acceptByte;
    int getPictureResult;        // non-zero: fail GetPicture with it
    int progressSteps;           // callback calls (i, progressSteps) for i = 0..progressSteps
    int progressNumeratorScale;  // multiplies i, to report past the total
    char infoText[64];           // non-empty: handed in PictureInfo.hInfo
    int32_t claimedWidth;        // non-zero: the size GetPictureInfo claims instead of 2 x 1
    int32_t claimedHeight;
    uint8_t info[2048];
    size_t infoBytes;  // copied into a block of infoBlock bytes
    size_t infoBlock;
    uint8_t bits[8192];
    size_t bitsBytes;
    size_t bitsBlock;
};
