#pragma once

// Shared by the test plug-ins and the tests: what a plug-in saw, and what it is to hand back.
// Plug-ins run in other, confined processes that may write no file, so the test shares one
// memfd with them (TestSpiTable, its descriptor named by VORNIX_SPI_SHARED_FD), and each copy of
// a plug-in takes a slot of it, by its path, when it is first loaded.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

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
    int infoCalls;              // GetPluginInfo calls in the plug-in process
    int threadsStarted;         // by the thread bomb
    int readAtLoad;             // a secret could be opened while loading
    int readWhileDecoding;      // ... while decoding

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

enum { kTestSpiSlots = 512, kTestSpiPathBytes = 512 };

struct TestSpiSlot {
    int ready;  // set once path and state are written
    char path[kTestSpiPathBytes];
    TestSpiControl control;
};

struct TestSpiTable {
    int used;
    TestSpiSlot slots[kTestSpiSlots];
};

// The slot a copy of a plug-in, named by its full path, has taken; null when none.
inline TestSpiSlot* FindTestSpiSlot(TestSpiTable* table, const char* path) {
    int used = __atomic_load_n(&table->used, __ATOMIC_ACQUIRE);
    if (used > kTestSpiSlots) used = kTestSpiSlots;
    for (int i = 0; i < used; ++i)
        if (__atomic_load_n(&table->slots[i].ready, __ATOMIC_ACQUIRE) &&
            strcmp(table->slots[i].path, path) == 0)
            return &table->slots[i];
    return nullptr;
}
