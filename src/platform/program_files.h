#pragma once

#include <string>

// The program's own files. Installed, the executable is <prefix>/bin/vornix and its files lie
// under <prefix>/lib/vornix (helper programs, plug-ins) and <prefix>/share/vornix (help page);
// in the build folder they all lie beside the executable.
enum class ProgramFileArea {
    Library,  // <prefix>/lib/vornix
    Data,     // <prefix>/share/vornix
    Prefix,   // <prefix>, for files in shared places such as the icon theme
};

struct ProgramFile {
    ProgramFileArea area;
    const char* installedName;  // inside the area
    const char* besideName;     // beside the executable; empty: the program folder itself
};

inline constexpr ProgramFile kShippedPluginFolder{ProgramFileArea::Library, "spi", ""};
inline constexpr ProgramFile kHelpPage{ProgramFileArea::Data, "HELP.HTM", "HELP.HTM"};
// The largest picture of the program icon in the desktop's icon theme.
extern const ProgramFile kProgramIcon;
// A helper program of the given name (vornix-spi-probe, ...).
inline ProgramFile HelperProgram(const char* name) {
    return {ProgramFileArea::Library, name, name};
}

// Where `file` is for the program in `programFolder`: in the installed area when it exists
// there, otherwise beside the program, whether or not it exists there. Folders end in a
// separator. `programFolder` empty means the running program's folder; the result is empty
// only when that is unknown.
std::string FindProgramFile(const ProgramFile& file, const std::string& programFolder = {});

// The installed area's folder for the program in `programFolder`, with a trailing separator,
// whether or not it exists.
std::string ProgramAreaFolder(ProgramFileArea area, const std::string& programFolder = {});

// The folder of the running executable, with a trailing separator; empty when unknown.
std::string RunningProgramFolder();
