/*
 * Checks that WriteGathered writes a list of iovec pieces to a descriptor so the file holds
 * exactly their concatenation, both on disk and in a memfd, and leaves the descriptor's status
 * flags as they were. Each piece is cut in order from one block of seeded random bytes, and the
 * expected content is built alongside the piece list. The file is then read back and compared. A
 * second test opens a file read-only and expects both a large and a small write to report failure.
 */
#include "platform/gathered_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../temp_dir.h"

namespace {

// Reads from offset 0 with pread, so wherever WriteGathered left the file position does not
// matter. A zero or failed read stops the loop, and the vector shrinks to what was read, so a
// short file shows up as a mismatch rather than as trailing zeros.
std::vector<uint8_t> ReadBack(int fd) {
    std::vector<uint8_t> bytes(static_cast<size_t>(::lseek(fd, 0, SEEK_END)));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace

// Pieces of odd lengths, one longer than the buffer a direct write goes through, across the
// size from which files go to the disk directly, into a file on disk and into memory.
TEST(WriteGathered, TheFileHoldsThePiecesInOrderAndNothingElse) {
    // The fixed seed gives the same bytes on every run. 21 MiB covers the largest case: 54 + 800 ×
    // 24001 = 19,200,854 bytes.
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(size_t{21} << 20);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    struct Case {
        const char* name;
        std::vector<size_t> lengths;
    };
    const std::vector<size_t> rows(800, 24001);  // a header first, then rows
    std::vector<size_t> header54 = {54};
    header54.insert(header54.end(), rows.begin(), rows.end());
    const Case cases[] = {
        {"small", {54, 3003, 3003, 3003}},
        {"rows past the direct size", header54},
        {"one piece longer than the buffer", {1, size_t{9} << 20, 4095, size_t{8} << 20}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::vector<iovec> pieces;
        std::vector<uint8_t> expected;
        size_t at = 0;
        for (size_t length : c.lengths) {
            // Pieces lie back to back in bytes, so expected is just the slices in the same order.
            pieces.push_back({bytes.data() + at, length});
            expected.insert(expected.end(), bytes.begin() + at, bytes.begin() + at + length);
            at += length;
        }
        for (const bool onDisk : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (onDisk ? " on disk" : " in memory"));
            const int fd = onDisk ? ::open(dir.file("out").c_str(),
                                           O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                                  : ::memfd_create("gathered", MFD_CLOEXEC);
            ASSERT_GE(fd, 0);
            // Read before the write, so any flag WriteGathered sets for its own writes must be
            // cleared again afterwards.
            const int flags = ::fcntl(fd, F_GETFL);
            EXPECT_TRUE(WriteGathered(fd, pieces));
            EXPECT_EQ(::fcntl(fd, F_GETFL), flags);  // left as it came
            // Comparing with == inside EXPECT_TRUE prints no contents on failure; EXPECT_EQ would
            // print both multi-megabyte vectors.
            EXPECT_TRUE(ReadBack(fd) == expected);
            ::close(fd);
        }
    }
}

TEST(WriteGathered, AFailedWriteIsReported) {
    TempDir dir;
    const std::string path = dir.file("read-only");
    ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0600));
    // The file is created empty and then reopened read-only, so every write to this descriptor
    // fails.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(size_t{17} << 20, 1);
    // The 17 MiB piece and the 10-byte piece cover both a large write and a small one; each must
    // return false.
    EXPECT_FALSE(WriteGathered(fd, {{bytes.data(), bytes.size()}}));
    EXPECT_FALSE(WriteGathered(fd, {{bytes.data(), 10}}));
    ::close(fd);
}
