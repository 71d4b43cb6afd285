// The memory one open costs: the process's peak resident size (VmHWM) while a file is read,
// against what the picture it declares may cost (1.3 times its bytes plus 64 MB).
//   open_peak_memory FILE                read as the program reads it, plug-ins loaded
//   open_peak_memory --spi PLUGIN FILE   only the plug-in's GetPicture on the file's bytes
// The peak is reset (clear_refs) just before the read, so it counts from the resident size then.
#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/picture_formats.h"
#include "platform/local_memory.h"
#include "plugins/spis.h"
#include "plugins/susie_api.h"

namespace {

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

int Progress(int, int, intptr_t) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string(argv[1]) == "--spi")) {
        std::fprintf(stderr, "usage: %s [--spi PLUGIN] FILE\n", argv[0]);
        return 2;
    }
    const std::string file = argv[argc - 1];
    double decoded = 0;
    std::string outcome = "read";
    long base = 0, peak = 0;
    if (argc == 2) {
        PictureFormatRegistry registry;
        TSPIs spis(registry);
        spis.Search(VORNIX_RUNTIME_DIR "/*.spi");
        ResetPeak();
        base = StatusKb("VmRSS");
        try {
            const Picture p = ReadPictureFile(registry, file);
            decoded = static_cast<double>(p.bitmap.stride()) * p.bitmap.height();
        } catch (const std::exception& e) {
            outcome = std::string("refused: ") + e.what();
        }
        peak = StatusKb("VmHWM");
    } else {
        void* library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
        auto* getPicture =
            library ? reinterpret_cast<SpiGetPictureFn>(dlsym(library, "GetPicture")) : nullptr;
        if (!getPicture) {
            std::fprintf(stderr, "%s: no plug-in\n", argv[2]);
            return 2;
        }
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        ResetPeak();
        base = StatusKb("VmRSS");
        void *info = nullptr, *bits = nullptr;
        const int r = getPicture(bytes.data(), static_cast<intptr_t>(bytes.size()),
                                 SPI_INPUT_MEMORY, &info, &bits, Progress, 0);
        if (r == SPI_SUCCESS) {
            decoded = static_cast<double>(LocalSize(bits));
            LocalFree(info);
            LocalFree(bits);
        } else {
            outcome = "refused: plug-in code " + std::to_string(r);
        }
        peak = StatusKb("VmHWM");
    }
    const double mb = 1024.0 * 1024.0;
    const double used = (peak - base) * 1024.0;
    const double allowed = 1.3 * decoded + 64 * mb;
    std::printf("%s: %s; picture %.1f MB, peak above start %.1f MB, allowed %.1f MB: %s\n",
                file.c_str(), outcome.c_str(), decoded / mb, used / mb, allowed / mb,
                used <= allowed ? "within" : "OVER");
    return used <= allowed ? 0 : 1;
}
