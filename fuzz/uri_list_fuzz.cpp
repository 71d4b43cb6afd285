// The file list of a drop, as another program's drag offers it (text/uri-list).
#include <cstdint>
#include <string>

#include "plugins/drgdrop1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& name : LocalFilesFromUriList(text))
        if (name.empty() || name.find('\0') != std::string::npos) __builtin_trap();
    return 0;
}
