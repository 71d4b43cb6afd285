#pragma once

// The whole run of the program, from the start-up values to the end of shut-down.
// Returns the process exit status: 0, or 1 when a failure ended the run.
int RunProgram(int argc, char** argv);
