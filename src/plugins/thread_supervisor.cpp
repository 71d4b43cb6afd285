/*
 * Answers a plug-in process's seccomp user notifications on its own thread. Each held call goes
 * through while the process runs fewer than maxThreads threads; otherwise it fails with EAGAIN and
 * is counted. The loop polls the notification descriptor beside an eventfd that the destructor
 * signals; the destructor then joins the thread and closes both descriptors.
 */
#include "plugins/thread_supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <seccomp.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Reads /proc/<pid>/status once, up to 4095 bytes, and parses the Threads: line. Searching for
// "\nThreads:" matches only at a line start. Any failure gives -1.
int ThreadCount(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[4096];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    const char* line = std::strstr(text, "\nThreads:");
    int count = -1;
    if (!line || std::sscanf(line, "\nThreads: %d", &count) != 1) return -1;
    return count;
}

ThreadSupervisor::ThreadSupervisor(int notifyFd, pid_t pid, int maxThreads)
    : notifyFd_(notifyFd), stopFd_(eventfd(0, EFD_CLOEXEC)), pid_(pid), maxThreads_(maxThreads) {
    thread_ = std::thread([this] { Run(); });
}

ThreadSupervisor::~ThreadSupervisor() {
    const uint64_t one = 1;
    if (write(stopFd_, &one, sizeof one) < 0) {
        // The thread still ends with the process, whose end hangs up the descriptor.
    }
    if (thread_.joinable()) thread_.join();
    close(stopFd_);
    close(notifyFd_);
}

void ThreadSupervisor::Run() {
    seccomp_notif* request = nullptr;
    seccomp_notif_resp* response = nullptr;
    if (seccomp_notify_alloc(&request, &response) != 0) return;
    for (;;) {
        pollfd fds[2] = {{notifyFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The stop signal is checked before the notification descriptor, so a pending request is
        // not answered once stopping has begun.
        if (fds[1].revents) break;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) break;
        if (!(fds[0].revents & POLLIN)) continue;
        std::memset(request, 0, sizeof *request);
        if (seccomp_notify_receive(notifyFd_, request) != 0) {
            if (errno == EINTR || errno == ENOENT) continue;  // the caller went meanwhile
            break;
        }
        // The count lags by the threads starting at this moment: at most one for each running.
        const int running = ThreadCount(pid_);
        std::memset(response, 0, sizeof *response);
        response->id = request->id;
        // An unknown count (-1) is refused as well. With maxThreads 4 and a count of 4, the call
        // fails with EAGAIN.
        if (running >= 0 && running < maxThreads_) {
            response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        } else {
            response->error = -EAGAIN;
            ++refused_;
        }
        seccomp_notify_respond(notifyFd_, response);
    }
    seccomp_notify_free(request, response);
}
