#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixed_record.h"

// The record a sibling program writes when it hands an image over ("/a", "/a1").
struct HandoffRecord {
    std::string header;  // raw bytes
    int32_t result = 0;
    uint32_t notifyWindow = 0;
    int32_t version = 0;
    int32_t kind = 0;
    int32_t notifyValue = 0;
    std::string imageFileName;  // decoded to UTF-8

    // A zero byte would end the image name early and name another file.
    bool Valid() const {
        return header == "Drusel_C_System" && version == 1 && kind == 7 &&
               imageFileName.find('\0') == std::string::npos;
    }
};

HandoffRecord ParseHandoffRecord(const FixedRecord& bytes);

// Hand-off state of this run: decided once before the message loop.
struct HandoffState {
    bool handoffMode = false;
    bool inPlaceMode = false;
    HandoffRecord record;
};

extern HandoffState handoff;

// What the command line asks for.
struct CommandLine {
    std::string startupFileName;
    bool handoffMode = false;
    bool inPlaceMode = false;
    HandoffRecord record;
};

// Reads the hand-off record when the switches ask for it; its read failures raise.
CommandLine ProcessCommandLine(const std::vector<std::string>& args);

// Result for the caller at close: 1 when a save succeeded during the run, else 2.
constexpr int32_t HandoffResult(bool saved) { return saved ? 1 : 2; }
