#pragma once

// Where the program's helper executables are: beside the running program.

#include <string>

// The running program's folder, without a trailing separator when taken from the system.
std::string ProgramFolder();
// vornix-spi-probe, the trial run of a plug-in candidate.
std::string DefaultProbeProgram();
// vornix-spi-host, the process the plug-ins run in.
std::string DefaultPluginProcessProgram();
