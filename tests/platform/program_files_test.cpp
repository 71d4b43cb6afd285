/*
 * Checks how FindProgramFile and ProgramAreaFolder place helper programs, plugins, the help page
 * and the icon. Each test plants one-byte files in a temporary folder. One layout is an installed
 * prefix with bin, lib/vornix and share/vornix, where the installed location is chosen even if a
 * copy also sits beside the program. The other is a build folder where everything sits beside the
 * program. Folders come back ending in '/', and with no folder given the running test binary's own
 * folder is used.
 */
#include "platform/program_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Parent folders are made first so any nested path can be planted; only the file's existence
// matters.
void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path).put('x');
}

}  // namespace

TEST(ProgramFiles, InstalledTreeWinsOverBesideTheProgram) {
    TempDir prefix;
    // The folder is given with a trailing '/', as RunningProgramFolder returns it.
    const std::string bin = (prefix / "bin").string() + "/";
    Touch(prefix / "bin" / "vornix");
    // A stray copy beside the program must not shadow the installed one.
    Touch(prefix / "bin" / "HELP.HTM");
    Touch(prefix / "lib/vornix/vornix-spi-probe");
    Touch(prefix / "lib/vornix/spi/ifpng.spi");
    Touch(prefix / "share/vornix/HELP.HTM");
    const std::string p = prefix.path().string();
    EXPECT_EQ(FindProgramFile(HelperProgram("vornix-spi-probe"), bin),
              p + "/lib/vornix/vornix-spi-probe");
    // A folder entry resolves to a path ending in '/'.
    EXPECT_EQ(FindProgramFile(kShippedPluginFolder, bin), p + "/lib/vornix/spi/");
    EXPECT_EQ(FindProgramFile(kHelpPage, bin), p + "/share/vornix/HELP.HTM");
    // Without the trailing separator the folder means the same.
    EXPECT_EQ(FindProgramFile(kHelpPage, (prefix / "bin").string()), p + "/share/vornix/HELP.HTM");
    // Each area folder is derived from the folder that holds bin, here the temporary prefix.
    EXPECT_EQ(ProgramAreaFolder(ProgramFileArea::Library, bin), p + "/lib/vornix/");
    EXPECT_EQ(ProgramAreaFolder(ProgramFileArea::Data, bin), p + "/share/vornix/");
    EXPECT_EQ(ProgramAreaFolder(ProgramFileArea::Prefix, bin), p + "/");
}

TEST(ProgramFiles, BuildFolderKeepsEverythingBesideTheProgram) {
    TempDir build;
    const fs::path bin = build / "bin";
    Touch(bin / "vornix");
    Touch(bin / "vornix-spi-probe");
    Touch(bin / "ifpng.spi");
    Touch(bin / "HELP.HTM");
    const std::string b = bin.string();
    // vornix.png is never created, so kProgramIcon also falls back to the path beside the program.
    struct Case {
        ProgramFile file;
        std::string expected;
    } cases[] = {
        {HelperProgram("vornix-spi-probe"), b + "/vornix-spi-probe"},
        {kShippedPluginFolder, b + "/"},
        {kHelpPage, b + "/HELP.HTM"},
        // Missing everywhere: the path beside the program, so the error names a real place.
        {HelperProgram("vornix-missing"), b + "/vornix-missing"},
        {kProgramIcon, b + "/vornix.png"},
    };
    for (const Case& c : cases) {
        // installedName is streamed so a failing case names the file it was about.
        EXPECT_EQ(FindProgramFile(c.file, b + "/"), c.expected) << c.file.installedName;
    }
}

TEST(ProgramFiles, EmptyFolderMeansTheRunningProgram) {
    const std::string running = RunningProgramFolder();
    ASSERT_FALSE(running.empty());
    EXPECT_EQ(running.back(), '/');
    EXPECT_TRUE(fs::exists(running + "platform_tests"));
    // With no folder argument the search starts from the running program's folder, so a helper
    // with the test binary's own name is found there.
    EXPECT_EQ(FindProgramFile(HelperProgram("platform_tests")), running + "platform_tests");
}
