#pragma once

#include <cstdint>
#include <string>

// Program-wide values derived once at start-up and read-only afterwards.
struct StartupValues {
    std::string applicationTitle;
    std::string userName;
    std::string programFolder;  // with a trailing separator
    std::string programPath;
    std::string programBaseName;
    std::string helpPagePath;
    std::string settingsKey = "\\SOFTWARE\\quorix\\VORNIX";
    std::string commonKey = "\\SOFTWARE\\quorix\\Common";
    int32_t screenHeight = 0;
    int32_t screenWidth = 0;
};

extern StartupValues startup;

// The program file's name without folder and extension.
std::string ApplicationTitleFor(const std::string& programPath);
StartupValues DeriveStartupValues(const std::string& programPath, int32_t screenWidth,
                                  int32_t screenHeight);
