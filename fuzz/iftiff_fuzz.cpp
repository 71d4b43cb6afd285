// Arbitrary files through iftiff.spi (TIFF); see spi_plugin_fuzz.h.
#include "spi_plugin_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const spi_fuzz::Plugin plugin = spi_fuzz::Load(VORNIX_RUNTIME_DIR "/iftiff.spi");
    spi_fuzz::Run(plugin, "fuzz.tif", data, size);
    return 0;
}
