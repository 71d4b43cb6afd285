/*
 * Trial-runs plug-in candidates by spawning one child of the probe program per path, all at once,
 * and polling them until each exits or the shared deadline passes. A child passes only by exiting
 * with kProbeAnswered. Exit 127 counts as never started, and anything else as failed. Children
 * still running at the deadline are killed along with their process group, then reaped, and report
 * TimedOut. RunProbe is the one-path case.
 */
#include "plugins/spi_probe.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace {

// Holds the spawn settings shared by every child. The block scope in RunProbes frees them once all
// spawns are done.
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&files);
        posix_spawnattr_init(&attributes);
        // Standard input, output and error go to /dev/null, so a probe can neither read the
        // caller's input nor write into its output.
        for (int fd = 0; fd <= 2; ++fd)
            posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                             0);
        // A clean signal state, and a session and process group of its own.
        sigset_t none, all;
        // An empty mask and default dispositions for all signals keep the child from inheriting
        // signals the caller blocks or ignores. A new session also makes the child's pid its
        // process group id.
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&files);
    }
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
};

}  // namespace

ProbeResult RunProbe(const std::string& program, const std::string& pluginPath, int timeoutMs) {
    return RunProbes(program, {pluginPath}, timeoutMs).front();
}

std::vector<ProbeResult> RunProbes(const std::string& program,
                                   const std::vector<std::string>& pluginPaths, int timeoutMs) {
    // A path whose spawn fails keeps NotStarted and -1, and polling skips it.
    std::vector<ProbeResult> results(pluginPaths.size(), ProbeResult::NotStarted);
    std::vector<pid_t> running(pluginPaths.size(), -1);
    {
        SpawnSetup setup;
        for (size_t i = 0; i < pluginPaths.size(); ++i) {
            std::string arg0 = program, arg1 = pluginPaths[i];
            char* argv[] = {arg0.data(), arg1.data(), nullptr};
            pid_t pid;
            if (posix_spawn(&pid, program.c_str(), &setup.files, &setup.attributes, argv,
                            environ) == 0)
                running[i] = pid;
        }
    }
    using Clock = std::chrono::steady_clock;
    // A negative timeout is clamped to 0, which leaves the children a single poll before the
    // survivors are killed.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // The pause starts at 0.5 ms and doubles after each round up to 10 ms (0.5, 1, 2, 4, 8, 10,
    // 10…). Short probes finish quickly, and long ones are not busy-waited on.
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        bool waiting = false;
        for (size_t i = 0; i < running.size(); ++i) {
            if (running[i] < 0) continue;
            int status = 0;
            const pid_t r = waitpid(running[i], &status, WNOHANG);
            // EINTR counts as still running, so the child is polled again rather than reported as
            // failed.
            if (r == 0 || (r < 0 && errno == EINTR)) {
                waiting = true;
                continue;
            }
            running[i] = -1;
            if (r < 0)
                results[i] = ProbeResult::Failed;
            else if (WIFEXITED(status) && WEXITSTATUS(status) == kProbeAnswered)
                results[i] = ProbeResult::Answered;
            // 127 is what the spawned program's loader reports when it cannot run at all.
            else if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
                results[i] = ProbeResult::NotStarted;
            else
                results[i] = ProbeResult::Failed;
        }
        // Checked before the deadline, so a round that reaps the last child never reports it as
        // timed out.
        if (!waiting) return results;
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    for (size_t i = 0; i < running.size(); ++i) {
        if (running[i] < 0) continue;
        // The negative pid signals the child's whole process group, and the second call signals
        // the child itself. The blocking waitpid then reaps it, retrying on EINTR.
        kill(-running[i], SIGKILL);
        kill(running[i], SIGKILL);
        int status;
        while (waitpid(running[i], &status, 0) < 0 && errno == EINTR) {
        }
        results[i] = ProbeResult::TimedOut;
    }
    return results;
}
