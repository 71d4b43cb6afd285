/*
 * Reads a plug-in's GetPluginInfo texts into one static buffer with a guard zone behind it, and
 * sets overrun once any guard byte has changed. ReadAllPluginInfo reads the version (0) and the
 * name (1), then mask and description pairs from index 2 on, and stops at the first read returning
 * zero or less, at the limit, or at an overrun.
 */
#include "plugins/process/plugin_info.h"

#include <cstring>

namespace {

constexpr int kGuardSize = 768;
constexpr unsigned char kGuard = 0xA5;

}  // namespace

int ReadPluginInfo(SpiGetPluginInfoFn info, int infoNo, std::string& text, bool& overrun) {
    using spimsg::kInfoBufferSize;
    static char buffer[kInfoBufferSize + kGuardSize];
    std::memset(buffer, 0, kInfoBufferSize);
    std::memset(buffer + kInfoBufferSize, kGuard, kGuardSize);
    // One byte less than the buffer is offered, so a plug-in that keeps to the limit leaves the
    // last zeroed byte as a terminator.
    const int n = info(infoNo, buffer, kInfoBufferSize - 1);
    for (int i = kInfoBufferSize; i < kInfoBufferSize + kGuardSize; ++i)
        if (static_cast<unsigned char>(buffer[i]) != kGuard) overrun = true;
    text.assign(buffer, strnlen(buffer, spimsg::kMaxInfoText));
    return n;
}

bool ReadAllPluginInfo(SpiGetPluginInfoFn info, spimsg::LoadResult& result) {
    bool overrun = false;
    result.hasVersion = ReadPluginInfo(info, 0, result.apiVersion, overrun) > 0;
    result.hasName = ReadPluginInfo(info, 1, result.pluginName, overrun) > 0;
    std::string mask, description;
    // Indices go in pairs (2 and 3, then 4 and 5), and n + 1 stays below kMaxInfoStrings; a pair
    // is kept only when both reads succeed.
    for (int n = 2; n + 1 < spimsg::kMaxInfoStrings && !overrun &&
                    ReadPluginInfo(info, n, mask, overrun) > 0 &&
                    ReadPluginInfo(info, n + 1, description, overrun) > 0;
         n += 2)
        result.filters.emplace_back(mask, description);
    // Overrun is only ever set, never cleared, so one overrun in any read makes the result false.
    return !overrun;
}
