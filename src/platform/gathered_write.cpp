/*
 * Writes a list of buffers into a file from offset 0, straight to the disk where it can. With 16
 * MiB or more in all and O_DIRECT accepted, the pieces are copied through one aligned 4 MiB buffer
 * and written a whole chunk at a time. The tail, and everything from a refused or short direct
 * write on, go through pwritev once the file's original flags are back. Smaller totals go through
 * pwritev alone.
 */
#include "platform/gathered_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kDirectFrom = size_t{16} << 20;
// Direct writes need the buffer, the offset and the length aligned to the device's blocks;
// 4 KiB serves every common one.
constexpr size_t kAlign = 4096;
// A multiple of kAlign, so each chunk starts at an aligned offset.
constexpr size_t kChunk = size_t{4} << 20;

enum class Put { Done, Failed, NotDirect };

Put PwriteAll(int fd, const uint8_t* data, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, data, size, at);
        if (put < 0 && errno == EINTR) continue;
        // EINVAL from a direct write means it was refused, not that the data failed; the caller
        // falls back to the page cache.
        if (put < 0 && errno == EINVAL) return Put::NotDirect;
        if (put <= 0) return Put::Failed;
        data += put;
        size -= static_cast<size_t>(put);
        at += put;
        // A short direct write leaves the rest unaligned: it goes through the page cache.
        if (size > 0) return Put::NotDirect;
    }
    return Put::Done;
}

bool WriteBuffered(int fd, std::vector<iovec> pieces, off_t at) {
    size_t first = 0;
    while (first < pieces.size()) {
        // pwritev takes at most IOV_MAX pieces per call.
        const int count = static_cast<int>(std::min<size_t>(pieces.size() - first, IOV_MAX));
        const ssize_t put = ::pwritev(fd, pieces.data() + first, count, at);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write of nothing counts as failure rather than looping forever.
        if (put == 0) return false;
        at += put;
        size_t left = static_cast<size_t>(put);
        while (left > 0 && left >= pieces[first].iov_len) left -= pieces[first++].iov_len;
        // Whole pieces written are dropped, then a partly written one is trimmed: pieces of 10 and
        // 20 bytes with 15 written leave 15 bytes starting 5 into the second.
        if (left > 0) {
            pieces[first].iov_base = static_cast<uint8_t*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    return true;
}

// The pieces from byte `skip` of their whole on.
std::vector<iovec> From(const std::vector<iovec>& pieces, size_t skip) {
    std::vector<iovec> rest;
    for (const iovec& p : pieces) {
        if (skip >= p.iov_len) {
            skip -= p.iov_len;
            continue;
        }
        rest.push_back({static_cast<uint8_t*>(p.iov_base) + skip, p.iov_len - skip});
        skip = 0;
    }
    return rest;
}

struct FreeAligned {
    void operator()(uint8_t* p) const { std::free(p); }
};

}  // namespace

bool WriteGathered(int fd, const std::vector<iovec>& pieces) {
    size_t total = 0;
    for (const iovec& p : pieces) total += p.iov_len;
    const int flags = ::fcntl(fd, F_GETFL);
    std::unique_ptr<uint8_t, FreeAligned> buffer;
    // A failed aligned_alloc leaves the buffer null and sends everything through the page cache.
    if (total >= kDirectFrom && flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0)
        buffer.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlign, kChunk)));
    size_t written = 0;  // bytes already in the file
    if (buffer) {
        size_t filled = 0;
        bool direct = true;
        for (size_t i = 0; i < pieces.size() && direct; ++i) {
            const auto* from = static_cast<const uint8_t*>(pieces[i].iov_base);
            size_t left = pieces[i].iov_len;
            while (left > 0 && direct) {
                const size_t part = std::min(left, kChunk - filled);
                std::memcpy(buffer.get() + filled, from, part);
                from += part;
                left -= part;
                filled += part;
                if (filled < kChunk) continue;
                const Put put = PwriteAll(fd, buffer.get(), kChunk, static_cast<off_t>(written));
                if (put == Put::Failed) return false;
                // Refused after all: what the file holds is whole chunks, the rest follows.
                direct = put == Put::Done;
                // Only a chunk written whole is counted; after NotDirect, written stays at the
                // chunk's start and the buffered pass writes that chunk again from the pieces.
                if (direct) written += kChunk, filled = 0;
            }
        }
        if (direct) {
            // The last, partial chunk through the page cache.
            if (::fcntl(fd, F_SETFL, flags) != 0) return false;
            return WriteBuffered(fd, {{buffer.get(), filled}}, static_cast<off_t>(written));
        }
    }
    // Clears O_DIRECT again, which may be set even when no buffer was allocated.
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags) != 0) return false;
    return WriteBuffered(fd, From(pieces, written), static_cast<off_t>(written));
}
