#include "plugins/helper_programs.h"

#include <filesystem>

#include "app/startup_values.h"
#include "support/paths.h"

namespace {

std::string WithSeparator(std::string folder) {
    if (!folder.empty()) AddOrRemoveTrailingBackslash(folder, 0);
    return folder;
}

}  // namespace

std::string ProgramFolder() {
    if (!startup.programFolder.empty()) return startup.programFolder;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

std::string DefaultProbeProgram() {
    const std::string folder = WithSeparator(ProgramFolder());
    return folder.empty() ? std::string() : folder + "vornix-spi-probe";
}

std::string DefaultPluginProcessProgram() {
    const std::string folder = WithSeparator(ProgramFolder());
    return folder.empty() ? std::string() : folder + "vornix-spi-host";
}
