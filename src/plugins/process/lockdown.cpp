#include "plugins/process/lockdown.h"

#include <fcntl.h>
#include <linux/prctl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

constexpr rlim_t kAddressSpace = rlim_t{4} << 30;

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
    SCMP_SYS(memfd_create), SCMP_SYS(ftruncate), SCMP_SYS(fcntl), SCMP_SYS(dup), SCMP_SYS(dup3),
    SCMP_SYS(sendmsg), SCMP_SYS(recvmsg), SCMP_SYS(sendto), SCMP_SYS(recvfrom),
    SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(pipe2), SCMP_SYS(eventfd2),
    SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(get_robust_list), SCMP_SYS(rseq),
    SCMP_SYS(set_tid_address), SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity),
    SCMP_SYS(getrandom), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
    SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday),
    SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid),
    SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(uname), SCMP_SYS(sysinfo), SCMP_SYS(getrusage),
    SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall),
    SCMP_SYS(exit), SCMP_SYS(exit_group),
};

}  // namespace

bool LockDown() {
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reserves terabytes of shadow; its builds go without the limit.
    const rlimit limit{kAddressSpace, kAddressSpace};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
#endif
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter) return false;
    bool ok = true;
    auto allow = [&](int call, unsigned count, const scmp_arg_cmp* args) {
        ok = ok && seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, count, args) == 0;
    };
    for (const int call : kAllowed) allow(call, 0, nullptr);

    const scmp_arg_cmp openArg1 = SCMP_A1(SCMP_CMP_MASKED_EQ, kWriteFlags, O_RDONLY);
    const scmp_arg_cmp openArg2 = SCMP_A2(SCMP_CMP_MASKED_EQ, kWriteFlags, O_RDONLY);
    allow(SCMP_SYS(open), 1, &openArg1);
    allow(SCMP_SYS(openat), 1, &openArg2);
    // Threads of its own, never a new process.
    const scmp_arg_cmp thread = SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD);
    allow(SCMP_SYS(clone), 1, &thread);
    // clone3 passes its flags in memory the filter cannot read: the C library falls back to clone.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    // Signals only to itself (abort, raise).
    const pid_t self = getpid();
    const scmp_arg_cmp toSelf = SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(self));
    allow(SCMP_SYS(kill), 1, &toSelf);
    allow(SCMP_SYS(tgkill), 1, &toSelf);
    // Reading limits only; naming threads.
    const scmp_arg_cmp noNewLimit = SCMP_A2(SCMP_CMP_EQ, 0);
    allow(SCMP_SYS(prlimit64), 1, &noNewLimit);
    allow(SCMP_SYS(getrlimit), 0, nullptr);
    for (const int option : {PR_SET_NAME, PR_GET_NAME, PR_GET_DUMPABLE}) {
        const scmp_arg_cmp arg = SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(option));
        allow(SCMP_SYS(prctl), 1, &arg);
    }
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}
