// Arbitrary files through ifgif.spi (GIF); see spi_plugin_fuzz.h.
#include "spi_plugin_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const spi_fuzz::Plugin plugin = spi_fuzz::Load(VORNIX_RUNTIME_DIR "/ifgif.spi");
    spi_fuzz::Run(plugin, "fuzz.gif", data, size);
    return 0;
}
