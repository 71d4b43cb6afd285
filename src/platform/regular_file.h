#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A file opened for reading that is known to be a regular file. Opening never waits (a FIFO
// or a device under a picture's name would hang or never end); anything but a regular file
// is refused with EFileOpenError naming the path.
class RegularFile {
  public:
    explicit RegularFile(const std::string& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    int fd() const { return fd_; }
    // The size when opened.
    uint64_t size() const { return size_; }

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// The whole of a regular file; EFileOpenError naming the path when it cannot be read.
std::vector<uint8_t> ReadRegularFile(const std::string& path);
