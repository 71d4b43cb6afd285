#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/file_attributes.h"
#include "platform/graphic_error.h"
#include "platform/save_target.h"

namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Closes now, reporting the error close() found (delayed write errors show up here).
    bool close() {
        const int f = fd;
        fd = -1;
        return ::close(f) == 0;
    }
};

// A name for the temporary that fits the folder's limit however long the target's name is.
std::string TemporaryName(const std::string& base, long nameMax) {
    static std::atomic<unsigned> counter{0};
    const std::string suffix =
        ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    const size_t room = static_cast<size_t>(std::max(nameMax, 16L)) - 1 - suffix.size();
    std::string name(1, '.');
    name.append(base, 0, std::min(base.size(), room));
    name.append(suffix);
    return name;
}

// The process id in a temporary's name (".<name>.tmp<pid>-<n>"), or 0 when it is not one.
pid_t TemporaryOwner(const std::string& name) {
    const size_t tmp = name.rfind(".tmp");
    if (name.size() < 2 || name[0] != '.' || tmp == 0 || tmp == std::string::npos) return 0;
    const size_t dash = name.find('-', tmp);
    if (dash == std::string::npos || dash == tmp + 4 || dash + 1 == name.size()) return 0;
    for (size_t i = tmp + 4; i < name.size(); ++i)
        if (i != dash && (name[i] < '0' || name[i] > '9')) return 0;
    if (dash - tmp - 4 > 9) return 0;
    return static_cast<pid_t>(std::stol(name.substr(tmp + 4, dash - tmp - 4)));
}

bool CopyAll(int from, int to, off_t size) {
    char buffer[1 << 16];
    for (off_t at = 0; at < size;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        size_t put = 0;
        while (put < static_cast<size_t>(n)) {
            const ssize_t w = ::pwrite(to, buffer + put, static_cast<size_t>(n) - put, at + put);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            put += static_cast<size_t>(w);
        }
        at += n;
    }
    return true;
}

// The whole new file is made in memory, then written over the old one: for a file whose
// other names must see the new picture, or whose folder takes no new files.
void WriteInPlace(const std::string& path, int folder, const std::string& base,
                  const struct stat& old, const std::function<bool(int)>& fill, int permissions) {
    Fd memory(::memfd_create("vornix-save", MFD_CLOEXEC));
    if (memory.fd < 0 || !fill(memory.fd)) throw EFileCreateError(path);
    const off_t size = ::lseek(memory.fd, 0, SEEK_END);
    Fd out(::openat(folder, base.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now;
    if (size < 0 || out.fd < 0 || ::fstat(out.fd, &now) != 0 || now.st_dev != old.st_dev ||
        now.st_ino != old.st_ino)
        throw EFileCreateError(path);
    if (!CopyAll(memory.fd, out.fd, size) || ::ftruncate(out.fd, size) != 0 ||
        (permissions != -1 && ::fchmod(out.fd, static_cast<mode_t>(permissions)) != 0) ||
        ::fsync(out.fd) != 0 || !out.close())
        throw EFileCreateError(path);
}

}  // namespace

void RemoveStaleTemporaries(int folder) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        const pid_t owner = TemporaryOwner(name);
        struct stat st;
        // Only regular files of this user whose process is gone: a live save keeps its own.
        if (owner <= 0 || owner == ::getpid() || ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || ::kill(owner, 0) == 0 ||
            errno != ESRCH)
            continue;
        stale.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : stale) ::unlinkat(folder, name.c_str(), 0);
}

bool WriteFully(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, p, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

void ReplaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& fill,
                           int permissions) {
    const std::string target = ResolveSaveTarget(path);
    const size_t slash = target.rfind('/');
    const std::string folderName =
        slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") throw EFileCreateError(path);

    // Everything below works relative to the folder, so a folder swapped on the way does not
    // redirect part of the save.
    Fd folder(::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) throw EFileCreateError(path);
    struct stat old;
    const bool existed = ::fstatat(folder.fd, base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!existed && errno != ENOENT) throw EFileCreateError(path);
    // A link here was put in after it was resolved; a read-only file keeps its promise.
    if (existed && (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0))
        throw EFileCreateError(path);
    if (existed && old.st_nlink > 1)
        return WriteInPlace(path, folder.fd, base, old, fill, permissions);

    const long nameMax = ::fpathconf(folder.fd, _PC_NAME_MAX);
    std::string temporary;
    // Unnamed until complete: a save killed half-way leaves nothing behind. A file system
    // without unnamed files gets a named temporary, and the stale ones of saves that died are
    // cleared away first.
    Fd fd(::openat(folder.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    const bool unnamed = fd.fd >= 0;
    if (!unnamed && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        if (existed && errno != EROFS) return WriteInPlace(path, folder.fd, base, old, fill, permissions);
        throw EFileCreateError(path);
    }
    if (!unnamed) RemoveStaleTemporaries(folder.fd);
    for (int attempt = 0; attempt < 100 && fd.fd < 0; ++attempt) {
        temporary = TemporaryName(base, nameMax > 0 ? nameMax : NAME_MAX);
        fd.fd = ::openat(folder.fd, temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd.fd < 0 && errno != EEXIST) break;
    }
    if (fd.fd < 0) {
        if (existed && (errno == EACCES || errno == EPERM))
            return WriteInPlace(path, folder.fd, base, old, fill, permissions);
        throw EFileCreateError(path);
    }

    bool ok = false;
    try {
        ok = fill(fd.fd);
    } catch (...) {
        if (!unnamed) ::unlinkat(folder.fd, temporary.c_str(), 0);
        throw;
    }
    if (ok && existed) {
        Fd oldFd(::openat(folder.fd, base.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        ok = oldFd.fd >= 0 && CarryOverAttributes(old, oldFd.fd, fd.fd);
    } else if (ok) {
        ok = ::fchmod(fd.fd, NewFileMode()) == 0;
    }
    if (ok && permissions != -1) ok = ::fchmod(fd.fd, static_cast<mode_t>(permissions)) == 0;
    ok = ok && ::fsync(fd.fd) == 0;
    if (ok && unnamed) {
        // The complete file gets a name only now, for as long as the rename takes.
        const std::string self = "/proc/self/fd/" + std::to_string(fd.fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary = TemporaryName(base, nameMax > 0 ? nameMax : NAME_MAX);
            if (::linkat(AT_FDCWD, self.c_str(), folder.fd, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
                break;
            temporary.clear();
            if (errno != EEXIST) break;
        }
        ok = !temporary.empty();
    }
    ok = fd.close() && ok;
    ok = ok && ::renameat(folder.fd, temporary.c_str(), folder.fd, base.c_str()) == 0;
    if (!ok) {
        if (!temporary.empty()) ::unlinkat(folder.fd, temporary.c_str(), 0);
        throw EFileCreateError(path);
    }
    // The rename itself reaches the disk only with the folder.
    if (::fsync(folder.fd) != 0 && errno != EINVAL) throw EFileCreateError(path);
}
