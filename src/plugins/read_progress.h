#pragma once

// What the status bar says about plug-in reads.

#include <optional>
#include <string>

// How long a read runs before its progress shows and Escape may cancel it.
constexpr int kShowReadProgressAfterMs = 500;

// The status text while a plug-in reads a picture, nothing during the first half second.
// percent < 0: the plug-in has not reported any.
std::optional<std::string> PictureReadProgressText(int elapsedMs, int percent);

// Said once when a plug-in is left out for bringing the plug-in process down twice.
std::string PluginExcludedText(const std::string& fileName);
