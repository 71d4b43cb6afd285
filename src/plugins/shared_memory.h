#pragma once

// Picture data between the program and its plug-in process: sealed memfds, mapped read-only on
// the receiving side, so neither side copies the other's bytes through the socket.

#include <cstddef>
#include <cstdint>

// A new memfd holding a copy of the bytes, sealed against any change of size or content; -1 when
// it cannot be made.
int SealedCopy(const void* data, size_t size);

// A read-only view of a memfd the other side sent. It is taken only when the memfd is sealed
// against shrinking, so the mapping can never lose pages under the reader, and only when it
// holds at least the bytes asked for.
class ReadOnlyMapping {
  public:
    // Mapped whole at once up to this size; larger ones are read band by band.
    static constexpr size_t kWholeMapping = size_t{64} << 20;

    ReadOnlyMapping() = default;
    ReadOnlyMapping(ReadOnlyMapping&& other) noexcept;
    ReadOnlyMapping& operator=(ReadOnlyMapping&& other) noexcept;
    ReadOnlyMapping(const ReadOnlyMapping&) = delete;
    ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;
    ~ReadOnlyMapping();

    // False (and nothing mapped) when the descriptor does not qualify.
    bool Map(int fd, size_t atLeast);
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    // A reader going through a big picture a band at a time: map the band's pages before it is
    // read, and give them back for good once it has been copied, so the picture never exists
    // twice in full. Both are hints; a range the kernel refuses is simply kept. A mapping made
    // whole is neither.
    void WillRead(size_t offset, size_t length) const;
    void Consumed(size_t offset, size_t length) const;

  private:
    void Unmap();

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;
    int fd_ = -1;
};
