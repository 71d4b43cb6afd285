// The file list of a drop, as another program's drag offers it (text/uri-list).
#include <cstdint>
#include <string>

#include <QString>

#include "plugins/drgdrop1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Every name is absolute and whole: no zero byte, and UTF-8 that reads back unchanged.
    for (const std::string& name : LocalFilesFromUriList(text))
        if (name.empty() || name[0] != '/' || name.find('\0') != std::string::npos ||
            QString::fromStdString(name).toStdString() != name)
            __builtin_trap();
    return 0;
}
