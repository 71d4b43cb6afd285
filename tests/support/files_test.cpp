/*
 * Tests file helpers: ReadFixedRecord and the codes and texts its EInOutError failures carry,
 * CreateShellLink's launcher files and Exec quoting, and the login name and desktop folder
 * lookups, each in its own TempDir that is removed with its contents afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/errors.h"
#include "support/fixed_record.h"
#include "support/shell_link.h"
#include "support/system_info.h"
#include "../temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Byte i holds i mod 256, so byte 1352 reads back as 1352 - 5*256 = 72.
void WriteBytes(const fs::path& p, size_t n) {
    std::ofstream out(p, std::ios::binary);
    for (size_t i = 0; i < n; ++i) out.put(static_cast<char>(i & 0xFF));
}

// Returns 0 when the read succeeds, otherwise the exception's code, copying its message into text
// when one is given.
int ReadErrorCode(const std::string& name, std::string* text = nullptr) {
    FixedRecord buffer{};
    try {
        ReadFixedRecord(name, buffer);
    } catch (const EInOutError& e) {
        if (text) *text = e.what();
        return e.code();
    }
    return 0;
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(ReadFixedRecord, ReadsFirstBytesOfLongEnoughFiles) {
    TempDir dir;
    // 1353 bytes is the smallest file that fills index 1352, and 4000 shows a longer file is also
    // accepted.
    for (size_t size : {size_t{1353}, size_t{4000}}) {
        WriteBytes(dir / "record", size);
        FixedRecord buffer{};
        ReadFixedRecord((dir / "record").string(), buffer);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(buffer[1352], 1352 & 0xFF);
    }
}

TEST(ReadFixedRecord, FailuresCarryCodeAndText) {
    TempDir dir;
    // One byte short of a record, so the read runs past the end and gives code 100.
    WriteBytes(dir / "short", 1352);
    fs::create_directory(dir / "folder");
    struct Case {
        std::string name;
        int code;
        std::string text;
    } cases[] = {
        {(dir / "short").string(), 100, "ﾌｧｲﾙの末尾以降を読み込みました"},
        {(dir / "missing").string(), 2, "ﾌｧｲﾙが見つかりません"},
        {(dir / "no-such-folder" / "x").string(), 3, "不正なﾌｧｲﾙ名です"},
        {(dir / "folder").string(), 5, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"},
        // A read that fails with EIO (5 on Linux) is no access denial.
        {"/proc/self/mem", 1005, "I/O ｴﾗｰ (1005)"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(ReadErrorCode(c.name, &text), c.code) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    // Code 32 gets the generic text with the number in brackets.
    EXPECT_EQ(InOutErrorText(32), "I/O ｴﾗｰ (32)");
}

TEST(ReadFixedRecord, ReadOnlyFileIsRefusedBecauseItIsOpenedForWriting) {
    // Root may bypass file permissions, so the refusal would not happen.
    if (geteuid() == 0) GTEST_SKIP() << "root may open a read-only file for writing";
    TempDir dir;
    WriteBytes(dir / "ro", 1353);
    fs::permissions(dir / "ro", fs::perms::owner_read);
    // Only the owner's read right is left, so opening for writing is refused with the same code 5
    // as the folder case.
    EXPECT_EQ(ReadErrorCode((dir / "ro").string()), 5);
}

TEST(ShellLink, WritesExecutableLauncherAndReplacesIt) {
    TempDir dir;
    const fs::path link = dir / "my editor.desktop";
    // The Name comes from the file name without .desktop, and Exec wraps the program in quotes
    // while Path stays bare.
    ASSERT_TRUE(CreateShellLink(link.string(), "/opt/my apps/vornix", "/opt/my apps/"));
    const std::string first = Slurp(link);
    EXPECT_NE(first.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    EXPECT_NE(first.find("Name=my editor\n"), std::string::npos);
    EXPECT_NE(first.find("Exec=\"/opt/my apps/vornix\"\n"), std::string::npos);
    EXPECT_NE(first.find("Path=/opt/my apps/\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(link.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    EXPECT_EQ(first.find("Icon="), std::string::npos) << "no icon given, none written";

    // Writing the same link again replaces its contents and adds the given icon.
    ASSERT_TRUE(CreateShellLink(link.string(), "/usr/bin/vornix", "/usr/bin/",
                                "/usr/share/icons/a b.png"));
    const std::string second = Slurp(link);
    EXPECT_NE(second.find("Exec=\"/usr/bin/vornix\"\n"), std::string::npos);
    EXPECT_NE(second.find("Icon=/usr/share/icons/a b.png\n"), std::string::npos);
    size_t files = 0;
    // A single entry shows the replacement left no other file beside the link.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);  // no temporary left behind
}

TEST(ShellLink, ExecValueQuotesReservedCharacters) {
    EXPECT_EQ(LauncherExecValue("/a b/$x\"y"), "\"/a b/\\\\$x\\\\\"y\"");
    EXPECT_EQ(LauncherExecValue("/a\\b"), "\"/a\\\\\\\\b\"");
    // A field code starts at any %, quoted or not.
    EXPECT_EQ(LauncherExecValue("/opt/100%/vornix %f"), "\"/opt/100%%/vornix %%f\"");
}

TEST(ShellLink, ALinkPlantedBesideTheLauncherIsNotWrittenThrough) {
    TempDir dir;
    WriteBytes(dir / "victim", 7);
    const std::string before = Slurp(dir / "victim");
    // Symlinks at temporary-looking names point at the victim; had the writer followed any, the
    // victim's bytes or mode would change.
    for (const char* planted : {"x.desktop.tmp", "x.desktop.new", ".x.desktop.tmp"})
        fs::create_symlink(dir / "victim", dir / planted);
    ASSERT_TRUE(CreateShellLink((dir / "x.desktop").string(), "/bin/true", "/bin/"));
    EXPECT_EQ(Slurp(dir / "victim"), before);
    struct stat st {};
    ASSERT_EQ(stat((dir / "victim").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(fs::is_symlink(dir / "x.desktop"));
    EXPECT_NE(Slurp(dir / "x.desktop").find("Exec=\"/bin/true\"\n"), std::string::npos);
}

TEST(ShellLink, MissingFolderGivesFalse) {
    TempDir dir;
    EXPECT_FALSE(CreateShellLink((dir / "none" / "x.desktop").string(), "/bin/true", "/bin/"));
}

TEST(SystemInfo, UserNameAndDesktop) {
    EXPECT_FALSE(GetUserLoginName().empty());
    EXPECT_EQ(GetSpecialFolderPath(5), "");
    TempDir home;
    const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.path().c_str(), 1);
    // With HOME and XDG_CONFIG_HOME pointed at an empty folder, the desktop resolves to
    // HOME/Desktop.
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    EXPECT_EQ(GetSpecialFolderPath(kFolderDesktop), (home / "Desktop").string());
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
}
