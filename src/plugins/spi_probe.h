#pragma once

#include <string>
#include <vector>

enum class ProbeResult {
    Answered,    // loaded and described itself, in time
    Failed,      // could not load, lacked GetPluginInfo, crashed or wrote past the buffer
    TimedOut,    // killed when the time ran out
    NotStarted,  // the probe program could not be started
};

// Runs `program plugin` as a child process with no input or output and waits at most
// `timeoutMs`; a child still running then is killed with its process group.
ProbeResult RunProbe(const std::string& program, const std::string& pluginPath, int timeoutMs);
// The same for several plug-ins at once, all within the one time limit.
std::vector<ProbeResult> RunProbes(const std::string& program,
                                   const std::vector<std::string>& pluginPaths, int timeoutMs);

// The probe's exit status when the plug-in answered. Not 0: a plug-in that ends the probe with
// exit(0) while it loads must not pass.
constexpr int kProbeAnswered = 42;
