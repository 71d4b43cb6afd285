// Arbitrary files through ifheif.spi as the program calls it.
#include "plugin_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const plugin_fuzz::Plugin plugin =
        plugin_fuzz::Load(VORNIX_RUNTIME_DIR "/ifheif.spi");
    plugin_fuzz::Run(plugin, "fuzz.heic", data, size);
    return 0;
}
