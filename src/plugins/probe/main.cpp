// vornix-spi-probe <plug-in>: loads a plug-in and reads its information the way the program
// does, so the program can tell, before loading it itself, whether it crashes or hangs.
// Exit status kProbeAnswered when it answered; anything else (or a signal) when not.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "plugins/plugin_messages.h"
#include "plugins/spi_probe.h"
#include "plugins/susie_api.h"

namespace {

constexpr int kBufferSize = 256;
constexpr int kGuardSize = 768;
constexpr unsigned char kGuard = 0xA5;

enum Exit { kAnswered = kProbeAnswered, kNoLoad = 1, kNoEntry = 2, kOverrun = 3, kUsage = 64 };

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return kUsage;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) _exit(kNoLoad);
    const auto info = reinterpret_cast<SpiGetPluginInfoFn>(dlsym(library, "GetPluginInfo"));
    if (!info) _exit(kNoEntry);

    static char buffer[kBufferSize + kGuardSize];
    bool overrun = false;
    auto read = [&](int infoNo) {
        std::memset(buffer, 0, kBufferSize);
        std::memset(buffer + kBufferSize, kGuard, kGuardSize);
        const int n = info(infoNo, buffer, kBufferSize - 1);
        for (int i = kBufferSize; i < kBufferSize + kGuardSize; ++i)
            if (static_cast<unsigned char>(buffer[i]) != kGuard) overrun = true;
        return n > 0;
    };
    read(0);
    read(1);
    for (int n = 2; n + 1 < spimsg::kMaxInfoStrings && !overrun && read(n) && read(n + 1); n += 2) {
    }
    // _exit: no destructors or leak checks of the plug-in's making decide the answer.
    _exit(overrun ? kOverrun : kAnswered);
}
