#pragma once

#include <string>

// Log-on name of the effective user; empty when the system cannot tell.
std::string GetUserLoginName();

constexpr int kFolderDesktop = 16;
// File-system path of a special folder; empty for unknown identifiers.
std::string GetSpecialFolderPath(int folderId);
