/*
 * Fills the program-wide StartupValues from the program's path, the login name and the screen
 * size; the global startup holds the result.
 */
#include "settings/startup_values.h"

#include <filesystem>

#include "platform/program_files.h"
#include "support/paths.h"
#include "support/system_info.h"

StartupValues startup;

std::string ApplicationTitleFor(const std::string& programPath) {
    return std::filesystem::path(programPath).stem().string();
}

StartupValues DeriveStartupValues(const std::string& programPath, int32_t screenWidth,
                                  int32_t screenHeight) {
    namespace fs = std::filesystem;
    StartupValues v;
    v.applicationTitle = ApplicationTitleFor(programPath);
    v.userName = GetUserLoginName();
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(programPath), ec);
    // When the absolute form cannot be built, the path is used as given, so the folder may stay
    // relative.
    if (ec) full = programPath;
    v.programFolder = full.parent_path().string();
    // Mode 2 appends the separator: "/opt/my apps/vornix" gives "/opt/my apps/".
    AddOrRemoveTrailingBackslash(v.programFolder, 2);
    v.programPath = full.string();
    v.programBaseName = full.stem().string();
    v.helpPagePath = FindProgramFile(kHelpPage, v.programFolder);
    v.screenHeight = screenHeight;
    v.screenWidth = screenWidth;
    return v;
}
