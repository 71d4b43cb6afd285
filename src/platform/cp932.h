#pragma once

#include <string>

// Decodes bytes in code page 932 (Shift-JIS with its vendor extensions) to UTF-8.
// Bytes that do not decode become U+FFFD.
std::string DecodeCp932(const std::string& bytes);
