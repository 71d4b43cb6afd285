// The hand-off record another program writes: any bytes, read as the program reads them
// (the first 1353 bytes, short strings with their own length bytes, the CP932 image name).
#include <cstdint>
#include <cstring>

#include "settings/handoff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FixedRecord record{};
    std::memcpy(record.data(), data, size < record.size() ? size : record.size());
    const HandoffRecord r = ParseHandoffRecord(record);
    // The decoded name is valid UTF-8 whatever the bytes were: no byte may start a sequence
    // that is not completed.
    for (size_t i = 0; i < r.imageFileName.size();) {
        const unsigned char c = static_cast<unsigned char>(r.imageFileName[i]);
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + n > r.imageFileName.size()) __builtin_trap();
        i += n;
    }
    return 0;
}
