#pragma once

// What the program and its plug-in process (vornix-spi-host) say to each other over their socket
// pair. One message is one datagram (SOCK_SEQPACKET) and carries at most one file descriptor:
// picture data goes over as a sealed memfd in either direction, never through the socket itself.
// Plain C++: both sides build this file. Decoding checks every size and count and raises
// EPluginMessage on anything malformed; the program treats that like a crash of the process.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace spimsg {

// The plug-in process gets its end of the pair as this descriptor.
constexpr int kProcessSocketFd = 3;

constexpr size_t kMaxMessageBytes = 256 * 1024;
// Information texts: the buffer a plug-in is given holds 256 bytes, 255 of them passed as its size.
constexpr int kInfoBufferSize = 256;
constexpr size_t kMaxInfoText = kInfoBufferSize - 1;
// At most this many information texts are read from one plug-in (versions, name, masks, ...).
constexpr int kMaxInfoStrings = 64;
constexpr size_t kSupportBytes = 2048;
// The text behind a picture's information handle, and a BITMAPINFO with its colour table, are
// cut here; no header and table together is longer.
constexpr size_t kMaxPictureText = 64 * 1024;
constexpr size_t kMaxBitmapInfo = 64 * 1024;

enum class Kind : uint32_t {
    // program -> process
    Load = 1,
    Unload,
    Info,
    IsSupported,
    PictureInfo,
    Picture,
    ProgressAnswer,
    // process -> program
    Loaded = 100,
    Result,
    PictureInfoResult,
    Progress,
    PictureResult,
    // The process's first word, once it is confined: with the descriptor on which the program
    // answers for each new thread, when the kernel can ask.
    Hello,
};

// The entry points looked up in every plug-in, in this order; Loaded reports them as bits.
inline constexpr const char* kEntryNames[] = {
    "GetPluginInfo", "ConfigurationDlg", "IsSupported", "GetPictureInfo", "GetPicture",
    "GetPreview",    "GetArchiveInfo",   "GetFileInfo", "GetFile"};
constexpr int kEntryCount = 9;

class EPluginMessage : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Writer {
  public:
    explicit Writer(Kind kind) { U32(static_cast<uint32_t>(kind)); }
    Writer& U32(uint32_t v);
    Writer& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    Writer& U64(uint64_t v);
    Writer& Bytes(const void* data, size_t size);  // with its length
    Writer& Str(const std::string& s) { return Bytes(s.data(), s.size()); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : p_(data), left_(size) {}
    Kind TakeKind() { return static_cast<Kind>(U32()); }
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64();
    // A length-prefixed run of at most `limit` bytes.
    std::string Str(size_t limit);
    void End() const;  // raises when bytes are left over

  private:
    const uint8_t* p_;
    size_t left_;
};

// One received message and the descriptor that came with it (-1: none); the descriptor is
// closed with the message unless taken.
struct Message {
    std::vector<uint8_t> bytes;
    int fd = -1;
    Message() = default;
    Message(Message&& other) noexcept;
    Message& operator=(Message&& other) noexcept;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    ~Message();
    int TakeFd() { return std::exchange(fd, -1); }
    Reader Read() const { return Reader(bytes.data(), bytes.size()); }
};

// False when the other side is gone.
bool Send(int socket, const Writer& message, int fd = -1);

enum class Received { Message, Closed, TimedOut };
// Waits at most timeoutMs (-1: for ever). A message too long, or one with more than one
// descriptor, raises EPluginMessage.
Received Receive(int socket, Message& out, int timeoutMs);

// --- the messages --------------------------------------------------------------------------------

struct LoadRequest {
    uint32_t id = 0;
    std::string path;
};

// How loading went in the process.
enum class LoadStatus : uint32_t { Loaded = 0, NotLoaded = 1, NoGetPluginInfo = 2, Overrun = 3 };

struct LoadResult {
    LoadStatus status = LoadStatus::NotLoaded;
    uint32_t entries = 0;  // bit i: kEntryNames[i] is exported
    bool hasVersion = false, hasName = false;
    std::string apiVersion, pluginName;
    std::vector<std::pair<std::string, std::string>> filters;  // mask, description
};

struct InfoRequest {
    uint32_t id = 0;
    int32_t infoNo = 0;
};

struct InfoResult {
    int32_t result = 0;
    std::string text;
};

struct IsSupportedRequest {
    uint32_t id = 0;
    std::string fileName;
    std::string head;  // exactly kSupportBytes
};

// GetPictureInfo and GetPicture: the data is in the memfd sent along, at offset, len bytes;
// with a file flag, `path` names the file instead.
struct PictureRequest {
    uint32_t id = 0;
    uint32_t flag = 0;
    uint64_t offset = 0;
    uint64_t len = 0;
    std::string path;
};

struct PictureInfoResult {
    int32_t result = 0;
    int32_t left = 0, top = 0, width = 0, height = 0;
    uint16_t xDensity = 0, yDensity = 0;
    int16_t colorDepth = 0;
    bool hasText = false;
    std::string text;
};

struct Progress {
    int32_t num = 0, denom = 0;
};

// The BITMAPINFO travels in the message; the bits are the first bitsSize bytes of the memfd
// sent along.
struct PictureResult {
    int32_t result = 0;
    std::string info;
    uint64_t bitsSize = 0;
};

Writer Encode(const LoadRequest& m);
Writer Encode(const LoadResult& m);
Writer EncodeUnload(uint32_t id);
Writer Encode(const InfoRequest& m);
Writer Encode(const InfoResult& m);
Writer Encode(const IsSupportedRequest& m);
Writer EncodeResult(int32_t result);
Writer Encode(Kind kind, const PictureRequest& m);
Writer Encode(const PictureInfoResult& m);
Writer Encode(const Progress& m);
Writer EncodeProgressAnswer(bool stop);
Writer Encode(const PictureResult& m);

// Each reads the message after its kind, to the end.
LoadRequest DecodeLoadRequest(Reader& r);
LoadResult DecodeLoadResult(Reader& r);
uint32_t DecodeUnload(Reader& r);
InfoRequest DecodeInfoRequest(Reader& r);
InfoResult DecodeInfoResult(Reader& r);
IsSupportedRequest DecodeIsSupportedRequest(Reader& r);
int32_t DecodeResult(Reader& r);
PictureRequest DecodePictureRequest(Reader& r);
PictureInfoResult DecodePictureInfoResult(Reader& r);
Progress DecodeProgress(Reader& r);
bool DecodeProgressAnswer(Reader& r);
PictureResult DecodePictureResult(Reader& r);

}  // namespace spimsg
