#include "plugins/shared_memory.h"

#include <linux/falloc.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

int SealedCopy(const void* data, size_t size) {
    const int fd = memfd_create("vornix-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    const auto* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

ReadOnlyMapping::ReadOnlyMapping(ReadOnlyMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      fd_(std::exchange(other.fd_, -1)) {}

ReadOnlyMapping& ReadOnlyMapping::operator=(ReadOnlyMapping&& other) noexcept {
    if (this != &other) {
        Unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

ReadOnlyMapping::~ReadOnlyMapping() { Unmap(); }

void ReadOnlyMapping::Unmap() {
    if (mapped_) munmap(const_cast<uint8_t*>(data_), mapped_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    data_ = nullptr;
    size_ = mapped_ = 0;
}

bool ReadOnlyMapping::Map(int fd, size_t atLeast) {
    *this = ReadOnlyMapping();
    if (fd < 0) return false;
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || !(seals & F_SEAL_SHRINK)) return false;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) < atLeast)
        return false;
    const size_t length = static_cast<size_t>(st.st_size);
    if (length == 0) {
        static const uint8_t kNothing = 0;
        data_ = &kNothing;
        return true;
    }
    // Small pictures are mapped whole at once; big ones band by band (WillRead), so that their
    // pages need not all be mapped here at the same time.
    const int populate = length <= kWholeMapping ? MAP_POPULATE : 0;
    void* p = mmap(nullptr, length, PROT_READ, MAP_SHARED | populate, fd, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<const uint8_t*>(p);
    size_ = length;
    mapped_ = length;
    fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return true;
}

namespace {

// The whole pages inside [offset, offset + length) of a mapping of `size` bytes; the last,
// partial page of the mapping counts as whole.
bool InnerPages(size_t size, size_t offset, size_t length, size_t& from, size_t& to) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (offset >= size) return false;
    const size_t end = std::min(size, offset + length);
    from = (offset + page - 1) / page * page;
    to = end == size ? (size + page - 1) / page * page : end / page * page;
    return from < to;
}

}  // namespace

void ReadOnlyMapping::WillRead(size_t offset, size_t length) const {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (!mapped_ || offset >= size_ || size_ <= kWholeMapping) return;
    const size_t from = offset / page * page;
    const size_t to = std::min(mapped_, (std::min(size_, offset + length) + page - 1) / page * page);
#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
    madvise(const_cast<uint8_t*>(data_) + from, to - from, MADV_POPULATE_READ);
}

void ReadOnlyMapping::Consumed(size_t offset, size_t length) const {
    size_t from = 0, to = 0;
    if (!mapped_ || size_ <= kWholeMapping || !InnerPages(size_, offset, length, from, to)) return;
    to = std::min(to, mapped_);
    // The pages are the memfd's as well: without the hole they would live on until it closes.
    // The hole takes them out of every mapping too, this one's included.
    if (fd_ >= 0 && fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                              static_cast<off_t>(from), static_cast<off_t>(to - from)) == 0)
        return;
    madvise(const_cast<uint8_t*>(data_) + from, to - from, MADV_DONTNEED);
}
