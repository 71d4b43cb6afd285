/*
 * Opens a path read-only, refusing anything but a regular file, and reads a whole file into
 * memory.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/graphic_error.h"

RegularFile::RegularFile(const std::string& path) {
    // O_NONBLOCK keeps open from waiting on a FIFO without a writer; O_CLOEXEC keeps the
    // descriptor out of child programs.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    // fstat checks the file actually opened, not the name a second time.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd_ >= 0) ::close(fd_);
        throw EFileOpenError(path);
    }
    size_ = static_cast<uint64_t>(st.st_size);
}

RegularFile::~RegularFile() { ::close(fd_); }

std::vector<uint8_t> ReadRegularFile(const std::string& path) {
    const RegularFile file(path);
    std::vector<uint8_t> bytes;
    // The size may change under us: read to the end rather than trusting it.
    bytes.resize(static_cast<size_t>(file.size()));
    size_t have = 0;
    for (;;) {
        // Grows by 64 KiB whenever the buffer is full, including at the start for a file that was
        // empty when opened. A file that grew is read in full.
        if (have == bytes.size()) bytes.resize(bytes.size() + 65536);
        const ssize_t n = ::read(file.fd(), bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EFileOpenError(path);
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    // A file that shrank since opening yields only the bytes read.
    bytes.resize(have);
    return bytes;
}
