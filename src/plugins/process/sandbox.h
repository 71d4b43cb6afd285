#pragma once

// The confinement of the two processes that run plug-in code, vornix-spi-host and
// vornix-spi-probe. Entered as the first thing either does, before any plug-in is opened, so
// that nothing of a plug-in ever runs outside it; see sandbox.cpp for what it allows.

#include <string>
#include <vector>

enum class PluginThreads {
    Supervised,  // each new thread is asked of the program first (the plug-in process)
    None,        // no thread can be made (the probe)
};

// Closes every descriptor above the protocol's (keeping `shared`, when not -1), bounds the
// process and confines it: reading only below `readable` and the system's library folders, no
// writing to any file, no new process, no network. With Supervised threads, notifyFd receives
// the descriptor the program answers thread creation on (-1 where the kernel cannot ask). False
// when the confinement could not be set up: the caller must then end at once.
bool EnterSandbox(const std::vector<std::string>& readable, PluginThreads threads, int lastKept,
                  int shared, int& notifyFd);

// Once every plug-in is loaded: no file can be opened, or looked at by name, any more.
bool ForbidOpeningFiles();

// The descriptor a caller deliberately shares with the plug-ins it starts (the tests'
// instrumented plug-ins report through one); -1 when none.
int SharedDescriptor();

// The largest block a plug-in may take, and so the largest file or memfd the process may write:
// a 16384 x 16384 picture at 32 bpp with header and table.
constexpr long long kMaxPluginFileBytes = (1ll << 30) + (1ll << 16);
// Threads the plug-in process may run at once.
constexpr int kMaxPluginThreads = 64;
