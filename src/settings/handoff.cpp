/*
 * Parses the fixed-size hand-off record and the command line that points to it. Numbers are read
 * as little-endian 32-bit values at fixed offsets and strings as length-prefixed bytes. The record
 * is used only when Valid accepts it.
 */
#include "settings/handoff.h"

#include "platform/cp932.h"

HandoffState handoff;

namespace {

int32_t Int32At(const FixedRecord& b, size_t offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(b[offset]) |
                                static_cast<uint32_t>(b[offset + 1]) << 8 |
                                static_cast<uint32_t>(b[offset + 2]) << 16 |
                                static_cast<uint32_t>(b[offset + 3]) << 24);
}

// A length byte followed by up to capacity characters.
std::string ShortStringAt(const FixedRecord& b, size_t offset, size_t capacity) {
    size_t length = b[offset];
    // A length byte beyond the field is clipped: 255 in the 24-byte header reads 24 bytes.
    if (length > capacity) length = capacity;
    return std::string(reinterpret_cast<const char*>(b.data() + offset + 1), length);
}

}  // namespace

HandoffRecord ParseHandoffRecord(const FixedRecord& bytes) {
    HandoffRecord r;
    r.header = ShortStringAt(bytes, 0, 24);
    r.result = Int32At(bytes, 25);
    r.notifyWindow = static_cast<uint32_t>(Int32At(bytes, 29));
    r.version = Int32At(bytes, 41);
    r.kind = Int32At(bytes, 45);
    r.notifyValue = Int32At(bytes, 49);
    // The image name is decoded from CP932 to UTF-8 after the length is applied.
    r.imageFileName = DecodeCp932(ShortStringAt(bytes, 73, 255));
    return r;
}

CommandLine ProcessCommandLine(const std::vector<std::string>& args) {
    CommandLine c;
    // One argument is the file to open. "/a" or "/a1" followed by a record path reads the record.
    // Any other form gives an empty CommandLine.
    if (args.size() == 1) {
        c.startupFileName = args[0];
    } else if (args.size() == 2 && (args[0] == "/a" || args[0] == "/a1")) {
        FixedRecord bytes{};
        ReadFixedRecord(args[1], bytes);
        const HandoffRecord record = ParseHandoffRecord(bytes);
        // An invalid record leaves hand-off off and gives no startup file; "/a1" alone turns on
        // in-place mode.
        if (record.Valid()) {
            c.record = record;
            c.startupFileName = record.imageFileName;
            c.handoffMode = true;
            c.inPlaceMode = args[0] == "/a1";
        }
    }
    return c;
}
