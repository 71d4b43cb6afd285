// Arbitrary files through ifheif.spi as the program calls it.
#include "spi_plugin_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const spi_fuzz::Plugin plugin =
        spi_fuzz::Load(VORNIX_RUNTIME_DIR "/ifheif.spi");
    spi_fuzz::Run(plugin, "fuzz.heic", data, size);
    return 0;
}
