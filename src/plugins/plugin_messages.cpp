/*
 * Encodes and decodes the messages between the program and its plug-in process, and moves each one
 * over a SOCK_SEQPACKET socket together with at most one descriptor. A Writer starts with the kind
 * word and appends little-endian fields. Each text goes as a 64-bit length followed by its bytes.
 * A Reader walks the same layout and raises EPluginMessage when a field runs past the end, when a
 * text exceeds its limit, or when bytes remain. Receive fills a Message that owns any descriptor
 * it carries; callers take the kind with TakeKind and then call the matching Decode function,
 * which reads to the end.
 */
#include "plugins/plugin_messages.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace spimsg {

Writer& Writer::U32(uint32_t v) {
    // Little-endian whatever the host order: 0x01020304 is appended as 04 03 02 01, which
    // Reader::U32 puts back together the same way.
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

Writer& Writer::U64(uint64_t v) {
    // The low word goes first, so the 64-bit value is little-endian as a whole, matching
    // Reader::U64.
    U32(static_cast<uint32_t>(v));
    return U32(static_cast<uint32_t>(v >> 32));
}

Writer& Writer::Bytes(const void* data, size_t size) {
    // The length comes first, so Reader::Str can check it against its limit and the bytes left
    // before copying anything.
    U64(size);
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return *this;
}

uint32_t Reader::U32() {
    // This is checked before p_ is read, so a truncated message raises instead of reading beyond
    // the received bytes.
    if (left_ < 4) throw EPluginMessage("message cut short");
    const uint32_t v = static_cast<uint32_t>(p_[0]) | static_cast<uint32_t>(p_[1]) << 8 |
                       static_cast<uint32_t>(p_[2]) << 16 | static_cast<uint32_t>(p_[3]) << 24;
    p_ += 4;
    left_ -= 4;
    return v;
}

uint64_t Reader::U64() {
    // The low word is read in its own statement because the order in which the operands of | are
    // evaluated is unspecified; this keeps the low word first.
    const uint64_t low = U32();
    return low | static_cast<uint64_t>(U32()) << 32;
}

std::string Reader::Str(size_t limit) {
    const uint64_t size = U64();
    // Both bounds are checked on the 64-bit value before it is narrowed. A length of 300 with
    // limit 255 raises even when 300 bytes remain.
    if (size > limit || size > left_) throw EPluginMessage("text too long");
    std::string s(reinterpret_cast<const char*>(p_), static_cast<size_t>(size));
    p_ += size;
    left_ -= static_cast<size_t>(size);
    return s;
}

void Reader::End() const {
    // Every decoder ends with this, so a message with extra fields is rejected rather than partly
    // read.
    if (left_ != 0) throw EPluginMessage("bytes left over");
}

Message::Message(Message&& other) noexcept
    : bytes(std::move(other.bytes)), fd(std::exchange(other.fd, -1)) {}

Message& Message::operator=(Message&& other) noexcept {
    if (this != &other) {
        // Assigning over a message closes the descriptor it held. The source is left at -1, so its
        // destructor closes nothing.
        if (fd >= 0) close(fd);
        bytes = std::move(other.bytes);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

Message::~Message() {
    if (fd >= 0) close(fd);
}

bool Send(int socket, const Writer& message, int fd) {
    // The const_cast only satisfies iovec's non-const pointer; sendmsg reads the bytes.
    iovec part{const_cast<uint8_t*>(message.bytes().data()), message.bytes().size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // The control buffer is attached only when there is a descriptor; otherwise msg_control stays
    // null and plain data goes.
    if (fd >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        // memcpy is used because CMSG_DATA need not be aligned for an int.
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error and a false return, not a
        // SIGPIPE. A datagram goes whole, so a short count is reported as failure.
        const ssize_t n = sendmsg(socket, &header, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<size_t>(n) == message.bytes().size();
        if (errno != EINTR) return false;
    }
}

Received Receive(int socket, Message& out, int timeoutMs) {
    // Resetting first closes any descriptor left in out from an earlier message.
    out = Message();
    pollfd p{socket, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, timeoutMs);
        if (r > 0) break;
        if (r == 0) return Received::TimedOut;
        if (errno != EINTR) return Received::Closed;
    }
    // The buffer holds one byte more than the limit, so a datagram longer than kMaxMessageBytes is
    // caught by the check on n below, or by MSG_TRUNC, instead of passing at exactly the limit.
    out.bytes.resize(kMaxMessageBytes + 1);
    iovec part{out.bytes.data(), out.bytes.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    // Room for more than one descriptor, so that extra ones are received and closed, not leaked.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec at once, so no program started
        // later inherits them.
        n = recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    // A read of zero bytes is taken as the other side having closed.
    if (n <= 0) return Received::Closed;
    int fds = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // This is the number of ints after the header. Two descriptors give CMSG_LEN(8) -
        // CMSG_LEN(0) = 8 bytes, which is 2 ints.
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            // The first descriptor is kept in out; any further ones are closed at once, so raising
            // below leaks none.
            if (fds++ == 0)
                out.fd = fd;
            else
                close(fd);
        }
    }
    // MSG_CTRUNC means more descriptors arrived than the control buffer's room for four. The kept
    // one is closed by out's destructor.
    if (fds > 1 || (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) ||
        static_cast<size_t>(n) > kMaxMessageBytes)
        throw EPluginMessage("malformed message");
    // This trims to the received length, so Reader sees exactly the datagram.
    out.bytes.resize(static_cast<size_t>(n));
    return Received::Message;
}

// --- the messages --------------------------------------------------------------------------------

Writer Encode(const LoadRequest& m) {
    Writer w(Kind::Load);
    // The field order here must match DecodeLoadRequest exactly, since nothing on the wire names
    // the fields.
    w.U32(m.id).Str(m.path);
    return w;
}

LoadRequest DecodeLoadRequest(Reader& r) {
    LoadRequest m;
    m.id = r.U32();
    m.path = r.Str(4096);
    r.End();
    return m;
}

Writer Encode(const LoadResult& m) {
    Writer w(Kind::Loaded);
    w.U32(static_cast<uint32_t>(m.status)).U32(m.entries);
    // Each optional text carries a presence word, so an empty text and a missing one stay
    // distinct.
    w.U32(m.hasVersion).Str(m.apiVersion).U32(m.hasName).Str(m.pluginName);
    w.U32(static_cast<uint32_t>(m.filters.size()));
    for (const auto& [mask, description] : m.filters) w.Str(mask).Str(description);
    return w;
}

LoadResult DecodeLoadResult(Reader& r) {
    LoadResult m;
    const uint32_t status = r.U32();
    // Words above Overrun name no LoadStatus, so they are rejected before the cast.
    if (status > static_cast<uint32_t>(LoadStatus::Overrun)) throw EPluginMessage("bad status");
    m.status = static_cast<LoadStatus>(status);
    m.entries = r.U32();
    // Shifting right by kEntryCount (9) leaves zero only for masks below 512. Any higher bit would
    // name an entry that kEntryNames lacks.
    if (m.entries >> kEntryCount) throw EPluginMessage("bad entries");
    m.hasVersion = r.U32() != 0;
    m.apiVersion = r.Str(kMaxInfoText);
    m.hasName = r.U32() != 0;
    m.pluginName = r.Str(kMaxInfoText);
    const uint32_t pairs = r.U32();
    // Two texts read first (version and name), the rest in pairs.
    if (pairs > (kMaxInfoStrings - 2) / 2) throw EPluginMessage("too many information texts");
    for (uint32_t i = 0; i < pairs; ++i) {
        std::string mask = r.Str(kMaxInfoText);
        std::string description = r.Str(kMaxInfoText);
        m.filters.emplace_back(std::move(mask), std::move(description));
    }
    r.End();
    return m;
}

Writer EncodeUnload(uint32_t id) {
    Writer w(Kind::Unload);
    w.U32(id);
    return w;
}

uint32_t DecodeUnload(Reader& r) {
    const uint32_t id = r.U32();
    r.End();
    return id;
}

Writer Encode(const InfoRequest& m) {
    Writer w(Kind::Info);
    // I32 sends the two's-complement bits through U32, so -1 travels as 0xFFFFFFFF and I32 on the
    // other side restores it.
    w.U32(m.id).I32(m.infoNo);
    return w;
}

InfoRequest DecodeInfoRequest(Reader& r) {
    InfoRequest m;
    m.id = r.U32();
    m.infoNo = r.I32();
    r.End();
    return m;
}

Writer Encode(const InfoResult& m) {
    Writer w(Kind::Result);
    w.I32(m.result).Str(m.text);
    return w;
}

InfoResult DecodeInfoResult(Reader& r) {
    InfoResult m;
    m.result = r.I32();
    m.text = r.Str(kMaxInfoText);
    r.End();
    return m;
}

Writer Encode(const IsSupportedRequest& m) {
    Writer w(Kind::IsSupported);
    w.U32(m.id).Str(m.fileName).Str(m.head);
    return w;
}

IsSupportedRequest DecodeIsSupportedRequest(Reader& r) {
    IsSupportedRequest m;
    m.id = r.U32();
    m.fileName = r.Str(4096);
    m.head = r.Str(kSupportBytes);
    // Str only caps the length, so a head shorter than kSupportBytes is rejected here.
    if (m.head.size() != kSupportBytes) throw EPluginMessage("short head");
    r.End();
    return m;
}

Writer EncodeResult(int32_t result) {
    Writer w(Kind::Result);
    // This uses the InfoResult layout with an empty text, so DecodeResult can reuse
    // DecodeInfoResult.
    w.I32(result).Str("");
    return w;
}

int32_t DecodeResult(Reader& r) { return DecodeInfoResult(r).result; }

Writer Encode(Kind kind, const PictureRequest& m) {
    Writer w(kind);
    // PictureInfo and Picture share this layout; the caller picks the kind.
    w.U32(m.id).U32(m.flag).U64(m.offset).U64(m.len).Str(m.path);
    return w;
}

PictureRequest DecodePictureRequest(Reader& r) {
    PictureRequest m;
    m.id = r.U32();
    m.flag = r.U32();
    m.offset = r.U64();
    m.len = r.U64();
    m.path = r.Str(4096);
    r.End();
    return m;
}

Writer Encode(const PictureInfoResult& m) {
    Writer w(Kind::PictureInfoResult);
    w.I32(m.result).I32(m.left).I32(m.top).I32(m.width).I32(m.height);
    w.U32(m.xDensity).U32(m.yDensity).I32(m.colorDepth);
    w.U32(m.hasText).Str(m.text);
    return w;
}

PictureInfoResult DecodePictureInfoResult(Reader& r) {
    PictureInfoResult m;
    m.result = r.I32();
    m.left = r.I32();
    m.top = r.I32();
    m.width = r.I32();
    m.height = r.I32();
    // The densities and depth travel as 32-bit words and are narrowed to their low 16 bits here.
    m.xDensity = static_cast<uint16_t>(r.U32());
    m.yDensity = static_cast<uint16_t>(r.U32());
    m.colorDepth = static_cast<int16_t>(r.I32());
    m.hasText = r.U32() != 0;
    m.text = r.Str(kMaxPictureText);
    r.End();
    return m;
}

Writer Encode(const Progress& m) {
    Writer w(Kind::Progress);
    w.I32(m.num).I32(m.denom);
    return w;
}

Progress DecodeProgress(Reader& r) {
    Progress m;
    m.num = r.I32();
    m.denom = r.I32();
    r.End();
    return m;
}

Writer EncodeProgressAnswer(bool stop) {
    Writer w(Kind::ProgressAnswer);
    // The flag is sent as 0 or 1; the decoder takes any nonzero word as stop.
    w.U32(stop);
    return w;
}

bool DecodeProgressAnswer(Reader& r) {
    const bool stop = r.U32() != 0;
    r.End();
    return stop;
}

Writer Encode(const PictureResult& m) {
    Writer w(Kind::PictureResult);
    // Only the bits' size travels here; the bits themselves are in the descriptor sent with the
    // message.
    w.I32(m.result).Str(m.info).U64(m.bitsSize);
    return w;
}

PictureResult DecodePictureResult(Reader& r) {
    PictureResult m;
    m.result = r.I32();
    m.info = r.Str(kMaxBitmapInfo);
    m.bitsSize = r.U64();
    r.End();
    return m;
}

}  // namespace spimsg
