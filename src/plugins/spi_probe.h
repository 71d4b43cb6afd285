#pragma once

#include <string>

enum class ProbeResult {
    Answered,    // loaded and described itself, in time
    Failed,      // could not load, lacked GetPluginInfo, crashed or wrote past the buffer
    TimedOut,    // killed when the time ran out
    NotStarted,  // the probe program could not be started
};

// Runs `program plugin` as a child process with no input or output and waits at most
// `timeoutMs`; a child still running then is killed with its process group.
ProbeResult RunProbe(const std::string& program, const std::string& pluginPath, int timeoutMs);
