// vornix-spi-probe <plug-in>: loads a plug-in and reads its information the way the program
// does, confined as the plug-in process is, so the program can tell, before loading it there,
// whether it crashes, hangs or reaches for what it may not.
// Exit status kProbeAnswered when it answered; anything else (or a signal) when not.
#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plugins/process/plugin_info.h"
#include "plugins/process/sandbox.h"
#include "plugins/spi_probe.h"

namespace {

enum Exit {
    kAnswered = kProbeAnswered,
    kNoLoad = 1,
    kNoEntry = 2,
    kOverrun = 3,
    kNoSandbox = 4,
    kUsage = 64
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return kUsage;
    const std::string plugin = argv[1];
    const size_t slash = plugin.rfind('/');
    const std::vector<std::string> folders{slash == std::string::npos ? "." : plugin.substr(0, slash)};
    int notifyFd = -1;
    if (!EnterSandbox(folders, PluginThreads::None, 2, SharedDescriptor(), notifyFd))
        _exit(kNoSandbox);
    void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) _exit(kNoLoad);
    const auto info = reinterpret_cast<SpiGetPluginInfoFn>(dlsym(library, "GetPluginInfo"));
    if (!info) _exit(kNoEntry);
    spimsg::LoadResult result;
    // _exit: no destructors or leak checks of the plug-in's making decide the answer.
    _exit(ReadAllPluginInfo(info, result) ? kAnswered : kOverrun);
}
