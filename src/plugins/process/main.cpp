// vornix-spi-host [folder...]: the one process in which plug-ins run while the program runs.
// Confined before it opens any plug-in (reading only below the folders it is given and the
// system's libraries), it loads the plug-ins it is told to, shuts off opening files before it
// touches any picture, and answers the program's calls over the socket it finds as descriptor 3.
// Whatever a plug-in does, the worst outcome is the end of this process; the program notices
// and starts it again.
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/local_memory.h"
#include "plugins/plugin_messages.h"
#include "plugins/process/plugin_info.h"
#include "plugins/process/sandbox.h"
#include "plugins/process/shared_blocks.h"
#include "plugins/shared_memory.h"
#include "plugins/susie_api.h"

using namespace spimsg;

namespace {

constexpr int kSocket = kProcessSocketFd;

enum Exit { kGone = 0, kOverrun = 3, kNoLockDown = 4, kConfused = 5 };

struct Plugin {
    void* library = nullptr;
    SpiGetPluginInfoFn getPluginInfo = nullptr;
    SpiIsSupportedFn isSupported = nullptr;
    SpiGetPictureInfoFn getPictureInfo = nullptr;
    SpiGetPictureFn getPicture = nullptr;
};

std::map<uint32_t, Plugin> plugins;
bool filesShut = false;

// Only while GetPicture runs does the callback reach the program; called at any other time
// (after returning, from a thread left behind) it tells the plug-in to stop.
std::mutex progressMutex;
bool inPicture = false;

// The bits block of the last picture, handed over as it is, stays mapped here until the program
// has copied it: unmapped at once, it would be unmapped while the program copies and gives back
// the same pages, and both would queue for the same locks. Let go at the next call, or after
// a quiet spell, should the program not take the picture.
void* leftBits = nullptr;
constexpr int kLetGoMs = 250;

void LetGo() {
    // The request that comes in need not wait for the pages to be given back.
    FreeInBackground(std::exchange(leftBits, nullptr));
}

void Reply(const Writer& message, int fd = -1) {
    if (!Send(kSocket, message, fd)) _exit(kGone);
}

// A plug-in writing past the program's buffer ends the process, since what it overwrote cannot
// be trusted.
int ReadInfo(const Plugin& p, int infoNo, std::string& text) {
    bool overrun = false;
    const int n = ReadPluginInfo(p.getPluginInfo, infoNo, text, overrun);
    if (overrun) _exit(kOverrun);
    return n;
}

void Load(const LoadRequest& request) {
    LoadResult result;
    void* library = dlopen(request.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return Reply(Encode(result));
    Plugin p;
    p.library = library;
    for (int i = 0; i < kEntryCount; ++i)
        if (dlsym(library, kEntryNames[i])) result.entries |= 1u << i;
    p.getPluginInfo = reinterpret_cast<SpiGetPluginInfoFn>(dlsym(library, "GetPluginInfo"));
    p.isSupported = reinterpret_cast<SpiIsSupportedFn>(dlsym(library, "IsSupported"));
    p.getPictureInfo = reinterpret_cast<SpiGetPictureInfoFn>(dlsym(library, "GetPictureInfo"));
    p.getPicture = reinterpret_cast<SpiGetPictureFn>(dlsym(library, "GetPicture"));
    if (!p.getPluginInfo) {
        dlclose(library);
        result.status = LoadStatus::NoGetPluginInfo;
        return Reply(Encode(result));
    }
    if (!ReadAllPluginInfo(p.getPluginInfo, result)) _exit(kOverrun);
    result.status = LoadStatus::Loaded;
    plugins[request.id] = p;
    Reply(Encode(result));
}

void Unload(uint32_t id) {
    const auto it = plugins.find(id);
    if (it != plugins.end()) {
        dlclose(it->second.library);
        plugins.erase(it);
    }
    Reply(EncodeResult(0));
}

const Plugin* Find(uint32_t id) {
    const auto it = plugins.find(id);
    return it == plugins.end() ? nullptr : &it->second;
}

int Progress(int nNum, int nDenom, intptr_t) {
    std::lock_guard lock(progressMutex);
    if (!inPicture) return 1;
    Reply(Encode(spimsg::Progress{nNum, nDenom}));
    Message answer;
    try {
        if (Receive(kSocket, answer, -1) != Received::Message) _exit(kGone);
        Reader r = answer.Read();
        if (r.TakeKind() != Kind::ProgressAnswer) _exit(kConfused);
        return DecodeProgressAnswer(r) ? 1 : 0;
    } catch (const EPluginMessage&) {
        _exit(kConfused);
    }
}

// The picture data of a request: the memfd's bytes mapped read-only. A file name is never
// passed: this process opens no file once its plug-ins are loaded.
class PictureSource {
  public:
    PictureSource(const PictureRequest& request, int fd) : request_(request) {
        struct stat st{};
        if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < 0 ||
            request.offset > static_cast<uint64_t>(st.st_size) ||
            request.len > static_cast<uint64_t>(st.st_size) - request.offset)
            _exit(kConfused);
        size_ = static_cast<size_t>(st.st_size);
        if (size_ == 0) {
            buf_ = "";
            return;
        }
        void* p = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) _exit(kConfused);
        mapping_ = p;
        buf_ = static_cast<const char*>(p) + request.offset;
    }
    ~PictureSource() {
        if (mapping_) munmap(mapping_, size_);
    }
    const char* buf() const { return buf_; }
    intptr_t len() const { return static_cast<intptr_t>(request_.len); }

  private:
    const PictureRequest& request_;
    const char* buf_ = nullptr;
    void* mapping_ = nullptr;
    size_t size_ = 0;
};

bool FromMemory(const PictureRequest& request) {
    return (request.flag & SPI_INPUT_MASK) == SPI_INPUT_MEMORY;
}

void PictureInfoCall(const Plugin& p, const PictureRequest& request, int fd) {
    const PictureSource source(request, fd);
    PictureInfo info{};
    PictureInfoResult result;
    result.result = p.getPictureInfo(source.buf(), source.len(), request.flag, &info);
    result.left = info.left;
    result.top = info.top;
    result.width = info.width;
    result.height = info.height;
    result.xDensity = info.x_density;
    result.yDensity = info.y_density;
    result.colorDepth = info.colorDepth;
    if (result.result == SPI_SUCCESS && info.hInfo) {
        const size_t size = LocalSize(info.hInfo);
        if (const auto* text = static_cast<const char*>(LocalLock(info.hInfo))) {
            result.hasText = true;
            result.text.assign(text, strnlen(text, std::min(size, kMaxPictureText)));
            LocalUnlock(info.hInfo);
        }
        LocalFree(info.hInfo);
    }
    Reply(Encode(result));
}

void PictureCall(const Plugin& p, const PictureRequest& request, int fd) {
    const PictureSource source(request, fd);
    void* hInfo = nullptr;
    void* hBits = nullptr;
    {
        std::lock_guard lock(progressMutex);
        inPicture = true;
    }
    PictureResult result;
    result.result = p.getPicture(source.buf(), source.len(), request.flag, &hInfo, &hBits,
                                 &Progress, 1);
    {
        std::lock_guard lock(progressMutex);
        inPicture = false;
    }
    int bitsFd = -1;
    bool ownFd = false;
    bool shared = false;
    if (result.result == SPI_SUCCESS) {
        const size_t infoSize = LocalSize(hInfo);
        if (const auto* info = static_cast<const char*>(LocalLock(hInfo))) {
            result.info.assign(info, std::min(infoSize, kMaxBitmapInfo));
            LocalUnlock(hInfo);
        }
        size_t bitsSize = 0;
        bitsFd = SealForHandOver(hBits, &bitsSize);
        shared = bitsFd >= 0;
        if (bitsFd < 0 && bitsSize > 0) {
            if (const void* bits = LocalLock(hBits)) {
                bitsFd = SealedCopy(bits, bitsSize);
                ownFd = true;
                LocalUnlock(hBits);
            }
        }
        if (bitsFd >= 0) result.bitsSize = bitsSize;
    }
    Reply(Encode(result), bitsFd);
    if (ownFd) close(bitsFd);
    if (hBits != hInfo) {
        if (shared)
            leftBits = hBits;
        else
            LocalFree(hBits);
    }
    LocalFree(hInfo);
}

void Serve(Message& m) {
    Reader r = m.Read();
    const Kind kind = r.TakeKind();
    if (kind == Kind::Load) return Load(DecodeLoadRequest(r));
    if (kind == Kind::Unload) return Unload(DecodeUnload(r));
    if (!filesShut) {
        if (!ForbidOpeningFiles()) _exit(kNoLockDown);
        filesShut = true;
    }
    switch (kind) {
        case Kind::Info: {
            const InfoRequest request = DecodeInfoRequest(r);
            const Plugin* p = Find(request.id);
            if (!p) return Reply(EncodeResult(0));
            InfoResult result;
            result.result = ReadInfo(*p, request.infoNo, result.text);
            return Reply(Encode(result));
        }
        case Kind::IsSupported: {
            IsSupportedRequest request = DecodeIsSupportedRequest(r);
            const Plugin* p = Find(request.id);
            if (!p || !p->isSupported) return Reply(EncodeResult(0));
            return Reply(EncodeResult(p->isSupported(request.fileName.c_str(), request.head.data())));
        }
        case Kind::PictureInfo: {
            const PictureRequest request = DecodePictureRequest(r);
            const Plugin* p = Find(request.id);
            if (!p || !p->getPictureInfo || !FromMemory(request)) {
                PictureInfoResult none;
                none.result = SPI_NOT_IMPLEMENTED;
                return Reply(Encode(none));
            }
            return PictureInfoCall(*p, request, m.fd);
        }
        case Kind::Picture: {
            const PictureRequest request = DecodePictureRequest(r);
            const Plugin* p = Find(request.id);
            if (!p || !p->getPicture || !FromMemory(request)) {
                PictureResult none;
                none.result = SPI_NOT_IMPLEMENTED;
                return Reply(Encode(none));
            }
            return PictureCall(*p, request, m.fd);
        }
        default:
            _exit(kConfused);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int notifyFd = -1;
    if (!EnterSandbox(std::vector<std::string>(argv + 1, argv + argc), PluginThreads::Supervised,
                      kSocket, SharedDescriptor(), notifyFd))
        _exit(kNoLockDown);
    // The program answers for new threads; the descriptor must not stay where a plug-in could
    // answer for itself.
    Reply(Writer(Kind::Hello), notifyFd);
    if (notifyFd >= 0) close(notifyFd);
    for (;;) {
        Message m;
        try {
            const Received got = Receive(kSocket, m, leftBits ? kLetGoMs : -1);
            LetGo();
            if (got == Received::TimedOut) continue;
            if (got != Received::Message) _exit(kGone);
            Serve(m);
        } catch (const EPluginMessage&) {
            _exit(kConfused);
        }
    }
}
