#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

// Runs `work` in a child process and reports how far the child's peak resident size (VmHWM)
// rose above its resident size just before, with what `work` returned (the bytes of the
// picture it made, or -1 when it failed). A fresh process keeps other tests' memory out.
struct PeakMemory {
    bool ran = false;
    long long result = 0;
    long long peakAboveStart = 0;
};

namespace peak_memory_detail {
inline long long StatusBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size())) * 1024;
    return -1;
}
}  // namespace peak_memory_detail

inline PeakMemory MeasurePeak(const std::function<long long()>& work) {
    int pipeFds[2];
    PeakMemory out;
    if (::pipe(pipeFds) != 0) return out;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long long start = peak_memory_detail::StatusBytes("VmRSS");
        long long result;
        try {
            result = work();
        } catch (...) {
            result = -1;
        }
        const long long values[2] = {result, peak_memory_detail::StatusBytes("VmHWM") - start};
        (void)!::write(pipeFds[1], values, sizeof values);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    long long values[2];
    out.ran = ::read(pipeFds[0], values, sizeof values) == sizeof values;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    out.result = values[0];
    out.peakAboveStart = values[1];
    return out;
}
