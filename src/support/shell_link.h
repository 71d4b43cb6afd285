#pragma once

#include <string>

// Writes a desktop launcher (freedesktop .desktop file, mode 0755) that starts targetPath in
// workingFolder, shown with the picture iconPath when one is given. An existing file of that
// name is replaced. False when it cannot be written.
bool CreateShellLink(const std::string& linkPath, const std::string& targetPath,
                     const std::string& workingFolder, const std::string& iconPath = {});

// The Exec= value for a program path, quoted and escaped as launchers require.
std::string LauncherExecValue(const std::string& programPath);
