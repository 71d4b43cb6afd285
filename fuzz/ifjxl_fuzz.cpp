// Arbitrary files through ifjxl.spi as the program calls it.
#include "spi_plugin_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const spi_fuzz::Plugin plugin =
        spi_fuzz::Load(VORNIX_RUNTIME_DIR "/ifjxl.spi");
    spi_fuzz::Run(plugin, "fuzz.jxl", data, size);
    return 0;
}
