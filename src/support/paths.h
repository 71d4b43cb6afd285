#pragma once

#include <string>

// The native separator. Paths are UTF-8, whose multi-byte characters never contain this byte,
// so looking at the last byte is exact.
constexpr char kPathSeparator = '/';

// Mode 1 removes a trailing separator (a drive root "X:/" stays); any other mode adds one
// unless the path already ends in the separator or ":".
void AddOrRemoveTrailingBackslash(std::string& path, int mode);

// The bytes up to, not including, the first zero byte.
std::string TextFromZeroTerminated(const char* bytes);
