#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr size_t kFixedRecordSize = 1353;
using FixedRecord = std::array<uint8_t, kFixedRecordSize>;

// Reads the first 1353 bytes of the file. The file is opened for writing too (never written),
// so a read-only file is refused like a locked one. Raises EInOutError with the system's code.
void ReadFixedRecord(const std::string& fileName, FixedRecord& buffer);

// The fixed text for an input/output error code.
std::string InOutErrorText(int code);
