#include "plugins/helper_programs.h"

#include "settings/startup_values.h"
#include "platform/program_files.h"

// Empty before start-up has set it, which means the running executable's folder.
std::string ProgramFolder() { return startup.programFolder; }

std::string DefaultProbeProgram() {
    return FindProgramFile(HelperProgram("vornix-spi-probe"), ProgramFolder());
}

std::string DefaultPluginProcessProgram() {
    return FindProgramFile(HelperProgram("vornix-spi-host"), ProgramFolder());
}
