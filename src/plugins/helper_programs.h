#pragma once

// Where the program's helper executables are: among the program's files (see program_files.h).

#include <string>

// The program folder start-up recorded; empty before then, meaning the running program's.
std::string ProgramFolder();
// vornix-spi-probe, the trial run of a plug-in candidate.
std::string DefaultProbeProgram();
// vornix-spi-host, the process the plug-ins run in.
std::string DefaultPluginProcessProgram();
