/*
 * String helpers for folder paths and for zero-terminated bytes.
 */
#include "support/paths.h"

void AddOrRemoveTrailingBackslash(std::string& path, int mode) {
    const bool endsInSeparator = !path.empty() && path.back() == kPathSeparator;
    if (mode == 1) {
        const bool driveRoot = path.size() >= 2 && path[path.size() - 2] == ':';
        if (endsInSeparator && !driveRoot) path.pop_back();
    } else {
        // "C:" gets no separator, but an empty path becomes "/".
        if (!endsInSeparator && !(!path.empty() && path.back() == ':')) path += kPathSeparator;
    }
}

// A null pointer gives an empty string.
std::string TextFromZeroTerminated(const char* bytes) { return bytes ? std::string(bytes) : std::string(); }
