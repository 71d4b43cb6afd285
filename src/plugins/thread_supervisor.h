#pragma once

// The program's answer to the plug-in process's every new thread: the kernel holds each thread
// it starts until this answers, so no plug-in can start threads without bound, and the
// decision is out of its reach.

#include <sys/types.h>

#include <atomic>
#include <thread>

class ThreadSupervisor {
  public:
    // Takes the descriptor (the process's seccomp notifications) and answers on a thread of its
    // own until the process ends or this is destroyed.
    ThreadSupervisor(int notifyFd, pid_t pid, int maxThreads);
    ~ThreadSupervisor();
    ThreadSupervisor(const ThreadSupervisor&) = delete;
    ThreadSupervisor& operator=(const ThreadSupervisor&) = delete;

    // Threads refused so far.
    int Refused() const { return refused_; }

  private:
    void Run();

    int notifyFd_;
    int stopFd_;
    pid_t pid_;
    int maxThreads_;
    std::atomic<int> refused_{0};
    std::thread thread_;
};

// The threads a process runs now; -1 when it cannot be told.
int ThreadCount(pid_t pid);
