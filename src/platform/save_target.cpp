/*
 * Follows the symbolic links at the end of a save path one hop at a time. Each link is checked
 * against the user and the owner of the folder holding it, and each target is resolved against
 * that folder. Also tells whether an existing regular file has no write permission bits.
 */
#include "platform/save_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/graphic_error.h"

namespace {

// After this many links, the save fails.
constexpr int kMaxLinks = 40;  // as the kernel's path walk

// "a" gives ".", "/a" gives "/", and "x/y/a" gives "x/y".
std::string FolderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool ReadLink(const std::string& path, std::string& out) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return false;
        // readlink neither terminates nor reports truncation, so a result filling the buffer may
        // be cut off: the buffer doubles and it reads again.
        if (static_cast<size_t>(n) < buffer.size()) {
            out.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string ResolveSaveTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0;; ++hops) {
        struct stat link;
        // A name that is not there (or cannot be looked at) is the target; creating it decides.
        if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return current;
        const std::string folder = FolderPart(current);
        struct stat holder;
        if (hops == kMaxLinks || ::stat(folder.c_str(), &holder) != 0) throw EFileCreateError(path);
        if (link.st_uid != ::geteuid() && link.st_uid != holder.st_uid)
            throw EFileCreateError(path);
        std::string to;
        if (!ReadLink(current, to) || to.empty()) throw EFileCreateError(path);
        // A relative target is joined to the link's folder: "/tmp/a" pointing to "b" gives
        // "/tmp/b", and a link in "/" gives "/b" rather than "//b".
        current = to.front() == '/' ? to : (folder == "/" ? "" : folder) + "/" + to;
    }
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat st;
    // A missing path or a folder is never reported read-only.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}
