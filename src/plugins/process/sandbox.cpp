#include "plugins/process/sandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/prctl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

// What a plug-in can still do inside the process, whatever it is written to do. Kept here,
// beside the rules, and in the README.
//
// | what                        | confined to                                                   |
// |-----------------------------|---------------------------------------------------------------|
// | read files                  | while loading: the plug-in folders and the system's library   |
// |                             | folders (Landlock; where the kernel lacks it, every file the  |
// |                             | user may read). Once loaded: none (no open, no stat by name)  |
// | write files                 | none: only into descriptors it was given or made (the socket, |
// |                             | /dev/null, memfds)                                            |
// | start programs, fork        | never; the process ends at the attempt                        |
// | network, other sockets      | never                                                         |
// | signals                     | to itself only; no F_SETOWN/F_SETSIG, no leases               |
// | other processes' /proc      | no (Landlock; the program is non-dumpable besides)            |
// | memory                      | 4 GiB of address space; memfds of 1 GiB each, 32 descriptors  |
// | threads                     | 64 at once, each one asked of the program                     |
// | processor time              | up to the program's time limit for the call under way         |
// | what it reads to the program| its answers, checked like any stranger's bytes                |

namespace {

constexpr rlim_t kAddressSpace = rlim_t{4} << 30;
constexpr rlim_t kOpenFiles = 32;

// Opening is allowed for reading only: no write access, no creating, truncating or appending,
// no unnamed temporary file.
constexpr unsigned long kTmpFileBit = 020000000;
constexpr unsigned long kWriteFlags = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND | kTmpFileBit;

// The calls a decoder and the C and C++ run-times need, and nothing that reaches outside.
constexpr int kAllowed[] = {
    SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(preadv), SCMP_SYS(preadv2),
    // Writing goes only to descriptors already open: the socket, /dev/null and our own memfds.
    SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(pwrite64),
    SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(stat),
    SCMP_SYS(lstat), SCMP_SYS(lseek), SCMP_SYS(readlink), SCMP_SYS(readlinkat),
    SCMP_SYS(getdents64), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
    SCMP_SYS(getcwd),
    SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise),
    SCMP_SYS(brk), SCMP_SYS(mincore), SCMP_SYS(msync), SCMP_SYS(membarrier),
    SCMP_SYS(memfd_create), SCMP_SYS(ftruncate), SCMP_SYS(dup), SCMP_SYS(dup3),
    SCMP_SYS(sendmsg), SCMP_SYS(recvmsg), SCMP_SYS(sendto), SCMP_SYS(recvfrom),
    SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(pipe2), SCMP_SYS(eventfd2),
    SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(get_robust_list), SCMP_SYS(rseq),
    SCMP_SYS(set_tid_address), SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity),
    SCMP_SYS(getrandom), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(get_mempolicy),
    SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday),
    SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid),
    SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(uname), SCMP_SYS(sysinfo), SCMP_SYS(getrusage),
    SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall),
    SCMP_SYS(exit), SCMP_SYS(exit_group),
};

// fcntl commands that touch only the descriptor itself. F_SETFL is checked apart: O_ASYNC
// would have the kernel signal whoever F_SETOWN names.
constexpr int kFcntlAllowed[] = {F_GETFD, F_SETFD, F_GETFL, F_DUPFD_CLOEXEC, F_ADD_SEALS,
                                 F_GET_SEALS};

// The system's library folders: what the loader and the libraries a plug-in links need.
constexpr const char* kLibraryFolders[] = {
    "/lib", "/lib64", "/lib32", "/usr/lib", "/usr/lib64", "/usr/lib32", "/usr/local/lib",
    "/etc/ld.so.cache", "/proc/self"};

// Landlock, defined here as far as this program uses it: the system headers may be older
// than the kernel.
struct RulesetAttributes {
    uint64_t handledAccessFs;
    uint64_t handledAccessNet;
    uint64_t scoped;
};
constexpr uint64_t kFsTruncate = 1ull << 14;  // ABI 3
constexpr uint64_t kFsIoctlDev = 1ull << 15;  // ABI 5
constexpr uint64_t kNetBindTcp = 1ull << 0, kNetConnectTcp = 1ull << 1;  // ABI 4
constexpr uint64_t kScopeAbstractUnix = 1ull << 0, kScopeSignal = 1ull << 1;  // ABI 6

// Reading below the folders only; every other file-system right refused. False only when the
// kernel has Landlock and refused it; a kernel without it leaves reading open.
bool ConfineReading(const std::vector<std::string>& readable) {
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0,
                             LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) return true;
    const uint64_t read = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    RulesetAttributes attributes{};
    attributes.handledAccessFs = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                 read | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                 LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                                 LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                                 LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                                 LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    size_t size = sizeof(uint64_t);
    if (abi >= 2) attributes.handledAccessFs |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) attributes.handledAccessFs |= kFsTruncate;
    if (abi >= 5) attributes.handledAccessFs |= kFsIoctlDev;
    if (abi >= 4) {
        attributes.handledAccessNet = kNetBindTcp | kNetConnectTcp;
        size = 2 * sizeof(uint64_t);
    }
    if (abi >= 6) {
        // Signals and abstract sockets reach only processes inside the same confinement.
        attributes.scoped = kScopeAbstractUnix | kScopeSignal;
        size = sizeof attributes;
    }
    const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if (ruleset < 0) return false;
    auto allow = [&](const std::string& path) {
        const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) return;  // a folder that is not there needs no rule
        landlock_path_beneath_attr rule{};
        rule.parent_fd = fd;
        // A file (not a folder) takes the rights that apply to files only.
        rule.allowed_access = read | LANDLOCK_ACCESS_FS_EXECUTE;
        if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
            rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_EXECUTE;
            syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        }
        close(fd);
    };
    for (const char* folder : kLibraryFolders) allow(folder);
    for (const std::string& folder : readable) allow(folder);
    const bool ok = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                    syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return ok;
}

bool Bound() {
    auto limit = [](int resource, rlim_t value) {
        const rlimit l{value, value};
        return setrlimit(resource, &l) == 0;
    };
    bool ok = limit(RLIMIT_FSIZE, static_cast<rlim_t>(kMaxPluginFileBytes)) &&
              limit(RLIMIT_NOFILE, kOpenFiles) && limit(RLIMIT_CORE, 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers reserve terabytes of shadow; their builds go without the limit.
    ok = ok && limit(RLIMIT_AS, kAddressSpace);
#endif
    return ok;
}

bool Filter(PluginThreads threads, int& notifyFd) {
    notifyFd = -1;
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter) return false;
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    auto rule = [&](uint32_t action, int call, std::initializer_list<scmp_arg_cmp> args) {
        ok = ok && seccomp_rule_add_array(filter, action, call, static_cast<unsigned>(args.size()),
                                          args.begin()) == 0;
    };
    for (const int call : kAllowed) rule(SCMP_ACT_ALLOW, call, {});

    rule(SCMP_ACT_ALLOW, SCMP_SYS(open), {SCMP_A1(SCMP_CMP_MASKED_EQ, kWriteFlags, O_RDONLY)});
    rule(SCMP_ACT_ALLOW, SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, kWriteFlags, O_RDONLY)});
    // openat2 passes its flags in memory the filter cannot read: the C library falls back.
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), {});

    for (const int command : kFcntlAllowed)
        rule(SCMP_ACT_ALLOW, SCMP_SYS(fcntl),
             {SCMP_A1(SCMP_CMP_EQ, static_cast<scmp_datum_t>(command))});
    rule(SCMP_ACT_ALLOW, SCMP_SYS(fcntl),
         {SCMP_A1(SCMP_CMP_EQ, F_SETFL), SCMP_A2(SCMP_CMP_MASKED_EQ, O_ASYNC, 0)});
    // Any other command (owners, signals, leases, locks) is refused, not fatal.
    for (const int command : {F_SETOWN, F_SETSIG, F_SETOWN_EX, F_SETLEASE, F_NOTIFY, F_GETOWN,
                              F_GETSIG, F_GETOWN_EX, F_GETLEASE, F_SETLK, F_SETLKW, F_GETLK,
                              F_OFD_SETLK, F_OFD_SETLKW, F_OFD_GETLK, F_DUPFD, F_SETPIPE_SZ,
                              F_GETPIPE_SZ})
        rule(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(fcntl),
             {SCMP_A1(SCMP_CMP_EQ, static_cast<scmp_datum_t>(command))});
    rule(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(fcntl),
         {SCMP_A1(SCMP_CMP_EQ, F_SETFL), SCMP_A2(SCMP_CMP_MASKED_EQ, O_ASYNC, O_ASYNC)});

    // Asked by libraries as they start (memory placement, terminals); refused, not fatal.
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(set_mempolicy), {});
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(mbind), {});
    rule(SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl), {});

    // Threads of its own, never a new process. clone3 passes its flags in memory the filter
    // cannot read: the C library falls back to clone.
    const scmp_arg_cmp thread = SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD);
    const uint32_t onThread =
        threads == PluginThreads::Supervised ? SCMP_ACT_NOTIFY : SCMP_ACT_ERRNO(EAGAIN);
    rule(onThread, SCMP_SYS(clone), {thread});
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), {});

    // Signals only to itself (abort, raise).
    const auto self = static_cast<scmp_datum_t>(getpid());
    rule(SCMP_ACT_ALLOW, SCMP_SYS(kill), {SCMP_A0(SCMP_CMP_EQ, self)});
    rule(SCMP_ACT_ALLOW, SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, self)});
    // Reading its own limits only; naming threads.
    rule(SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)});
    rule(SCMP_ACT_ALLOW, SCMP_SYS(getrlimit), {});
    // Adding filters only narrows what is allowed: the process shuts off opening files itself.
    rule(SCMP_ACT_ALLOW, SCMP_SYS(seccomp), {SCMP_A0(SCMP_CMP_EQ, SECCOMP_SET_MODE_FILTER)});
    for (const int option : {PR_SET_NAME, PR_GET_NAME, PR_GET_DUMPABLE})
        rule(SCMP_ACT_ALLOW, SCMP_SYS(prctl),
             {SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(option))});

    ok = ok && seccomp_load(filter) == 0;
    if (ok && threads == PluginThreads::Supervised) {
        const int fd = seccomp_notify_fd(filter);
        if (fd >= 0) notifyFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    seccomp_release(filter);
    return ok;
}

}  // namespace

int SharedDescriptor() {
    const char* text = std::getenv("VORNIX_SPI_SHARED_FD");
    if (!text || !*text) return -1;
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    return *end == '\0' && fd > 2 && fd < 1024 ? static_cast<int>(fd) : -1;
}

bool EnterSandbox(const std::vector<std::string>& readable, PluginThreads threads, int lastKept,
                  int shared, int& notifyFd) {
    notifyFd = -1;
    // Whatever the program's side inherited without close-on-exec is none of the plug-ins'.
    const unsigned first = static_cast<unsigned>(lastKept) + 1;
    if (shared > lastKept) {
        if (static_cast<unsigned>(shared) > first)
            syscall(SYS_close_range, first, static_cast<unsigned>(shared) - 1, 0);
        syscall(SYS_close_range, static_cast<unsigned>(shared) + 1, ~0u, 0);
    } else {
        syscall(SYS_close_range, first, ~0u, 0);
    }
    // Ended with the thread that started it; one started by a program already gone ends now.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() == 1) return false;
    return Bound() && ConfineReading(readable) && Filter(threads, notifyFd);
}

bool ForbidOpeningFiles() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) return false;
    // No new privileges is set already, and prctl is not allowed any more.
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0) == 0 &&
              seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    auto refuse = [&](int call, int error, std::initializer_list<scmp_arg_cmp> args) {
        ok = ok && seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(static_cast<uint32_t>(error)),
                                          call, static_cast<unsigned>(args.size()),
                                          args.begin()) == 0;
    };
    for (const int call : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(stat), SCMP_SYS(lstat),
                           SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
                           SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getdents64)})
        refuse(call, ENOENT, {});
    // By descriptor (fstat) stays; by name does not.
    refuse(SCMP_SYS(newfstatat), ENOENT, {SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, 0)});
    refuse(SCMP_SYS(statx), ENOENT, {SCMP_A2(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, 0)});
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}
