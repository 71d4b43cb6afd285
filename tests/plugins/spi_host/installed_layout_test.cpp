// The program installed under a prefix finds its probe, plug-ins, help page and the library
// and data folders there, while its program folder stays the folder of the executable.
#include <gtest/gtest.h>

#include "settings/startup_values.h"
#include "plugins/spis.h"
#include "spi_test_support.h"

TEST(InstalledLayout, ProgramFindsItsFilesUnderItsPrefix) {
    TempDir prefix;
    for (const char* file : {"bin/vornix", "lib/vornix/vornix-spi-probe", "lib/vornix/vornix-spi-host",
                             "lib/vornix/spi/a.spi",
                             "share/vornix/HELP.HTM"})
        prefix.Write(file, {'x'});
    const std::string p = prefix.path();
    const StartupValues saved = startup;
    startup = DeriveStartupValues(p + "/bin/vornix", 800, 600);

    EXPECT_EQ(startup.programFolder, p + "/bin/");
    EXPECT_EQ(startup.helpPagePath, p + "/share/vornix/HELP.HTM");
    EXPECT_EQ(DefaultProbeProgram(), p + "/lib/vornix/vornix-spi-probe");
    EXPECT_EQ(DefaultPluginProcessProgram(), p + "/lib/vornix/vornix-spi-host");
    EXPECT_EQ(SPISearchFolder(spsAppDir), p + "/lib/vornix/spi/");
    EXPECT_EQ(SPISearchFolder(spsSystemDir), p + "/lib/vornix/");
    EXPECT_EQ(SPISearchFolder(spsWindowsDir), p + "/share/vornix/");
    startup = saved;
}
