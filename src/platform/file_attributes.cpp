#include "platform/file_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// List or value of an extended attribute, grown until it fits. False on any error.
template <class Call>
bool ReadSized(std::vector<char>& out, Call call) {
    for (;;) {
        const ssize_t need = call(nullptr, 0);
        if (need < 0) return false;
        out.resize(static_cast<size_t>(need));
        const ssize_t got = call(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

bool CopyExtendedAttributes(int oldFd, int newFd) {
    // The old file may be unreadable to us: its attributes are read through its descriptor's
    // path, which works for an O_PATH descriptor.
    const std::string old = FdPath(oldFd);
    std::vector<char> names;
    if (!ReadSized(names, [&](char* b, size_t n) { return ::listxattr(old.c_str(), b, n); }))
        return errno == ENOTSUP;
    for (size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        if (name.empty() || name == "security.capability") continue;
        std::vector<char> value;
        const bool read = ReadSized(value, [&](char* b, size_t n) {
            return ::getxattr(old.c_str(), name.c_str(), b, n);
        });
        const bool written =
            read && ::fsetxattr(newFd, name.c_str(), value.data(), value.size(), 0) == 0;
        // Security labels are the system's to give; a new file gets its own.
        if (!written && name.rfind("security.", 0) != 0) return false;
    }
    return true;
}

}  // namespace

bool CarryOverAttributes(const struct stat& old, int oldFd, int newFd) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        if (::fchown(newFd, old.st_uid, old.st_gid) != 0) {
            if (::geteuid() == 0) return false;
            // A user may still give the file a group of theirs.
            (void)::fchown(newFd, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    if (::fchmod(newFd, old.st_mode & 0777) != 0) return false;
    // After the mode: an access-control list sets the group bits to its mask.
    return CopyExtendedAttributes(oldFd, newFd);
}

mode_t NewFileMode() {
    unsigned mask = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(f);
    }
    return static_cast<mode_t>(0666 & ~mask);
}
