/*
 * Finds the program's own files from the running executable's folder. Installed, the areas lie
 * under the prefix above the bin folder, at paths the build defines; in the build folder,
 * everything lies beside the executable. FindProgramFile tries the installed area first and falls
 * back to the executable's folder. An empty folder argument means the running program, found
 * through /proc/self/exe.
 */
#include "platform/program_files.h"

#include <filesystem>

// Set by the build from the install layout, so the two cannot drift apart.
#if !defined(VORNIX_LIBRARY_AREA) || !defined(VORNIX_DATA_AREA) || !defined(VORNIX_ICON_FILE)
#error "the build must define VORNIX_LIBRARY_AREA, VORNIX_DATA_AREA and VORNIX_ICON_FILE"
#endif

namespace fs = std::filesystem;

const ProgramFile kProgramIcon{ProgramFileArea::Prefix, VORNIX_ICON_FILE, "vornix.png"};

namespace {

// An empty folder stays empty, so callers can still tell that it is unknown.
std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

fs::path ProgramFolderOr(const std::string& programFolder) {
    return fs::path(programFolder.empty() ? RunningProgramFolder() : programFolder);
}

fs::path AreaPath(ProgramFileArea area, fs::path programFolder) {
    // The executable's folder is <prefix>/bin; a trailing separator leaves an empty last part.
    if (!programFolder.has_filename()) programFolder = programFolder.parent_path();
    const fs::path prefix = programFolder.parent_path();
    switch (area) {
        case ProgramFileArea::Library:
            return (prefix / VORNIX_LIBRARY_AREA).lexically_normal();
        case ProgramFileArea::Data:
            return (prefix / VORNIX_DATA_AREA).lexically_normal();
        case ProgramFileArea::Prefix:
            break;
    }
    return prefix.lexically_normal();
}

}  // namespace

std::string RunningProgramFolder() {
    std::error_code ec;
    // The error_code form returns an error instead of throwing when /proc is unavailable.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : WithSeparator(exe.parent_path().string());
}

std::string ProgramAreaFolder(ProgramFileArea area, const std::string& programFolder) {
    const fs::path folder = ProgramFolderOr(programFolder);
    if (folder.empty()) return {};
    return WithSeparator(AreaPath(area, folder).string());
}

std::string FindProgramFile(const ProgramFile& file, const std::string& programFolder) {
    const fs::path folder = ProgramFolderOr(programFolder);
    if (folder.empty()) return {};
    std::error_code ec;
    fs::path found = AreaPath(file.area, folder) / file.installedName;
    // An error while checking counts as missing, so the file beside the program is used.
    if (!fs::exists(found, ec)) found = folder / file.besideName;
    const std::string path = found.lexically_normal().string();
    // An empty besideName gives the program folder itself, a directory, which gets its separator
    // here.
    return fs::is_directory(found, ec) ? WithSeparator(path) : path;
}
