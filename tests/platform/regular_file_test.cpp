// Readers take only regular files, and finding out never waits on the file.
#include "platform/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "formats/bmp_codec.h"
#include "platform/graphic_error.h"
#include "formats/jpeg_codec.h"
#include "../temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Turns a hang into a failure of this test rather than of the whole run.
class HangGuard {
  public:
    // SIGALRM's default action ends the process if a read blocks for 20 seconds; the destructor's
    // alarm(0) cancels it so it cannot fire during later tests.
    HangGuard() { ::alarm(20); }
    ~HangGuard() { ::alarm(0); }
};

}  // namespace

TEST(RegularFile, RefusesFifosDevicesAndFoldersWithoutWaiting) {
    TempDir dir;
    // Opening a FIFO for reading blocks until a writer appears, so every reader must refuse it
    // without such an open.
    ASSERT_EQ(::mkfifo(dir.file("x.bmp").c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo(dir.file("x.jpg").c_str(), 0666), 0);
    // A character device behind a link with an image name: it never ends, and the name does not
    // make it a file.
    fs::create_symlink("/dev/zero", dir / "zero.jpg");
    fs::create_directory(dir / "folder.bmp");
    const std::function<void(const std::string&)> readers[] = {
        [](const std::string& p) { RegularFile f(p); },
        [](const std::string& p) { ReadRegularFile(p); },
        [](const std::string& p) { ReadBmpFile(p); },
        [](const std::string& p) { ReadJpegFile(p); },
    };
    const HangGuard guard;
    // missing.bmp is never created, so an absent file must raise the same error.
    for (const char* name : {"x.bmp", "x.jpg", "zero.jpg", "folder.bmp", "missing.bmp"}) {
        const std::string path = dir.file(name);
        for (const auto& read : readers) {
            try {
                read(path);
                ADD_FAILURE() << name << " was read";
            } catch (const EFileOpenError& e) {
                // Every kind of refusal gives the same message, naming the path exactly as given.
                EXPECT_EQ(std::string(e.what()), "ﾌｧｲﾙ " + path + " は開けません");
            }
        }
    }
}

TEST(RegularFile, ReadsAllOfAFile) {
    TempDir dir;
    std::string bytes(200000, '\0');
    // i * 7 truncated to a char gives a varying pattern, so a misplaced or repeated chunk would
    // not compare equal.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    std::ofstream(dir.file("f"), std::ios::binary) << bytes;
    const std::vector<uint8_t> got = ReadRegularFile(dir.file("f"));
    EXPECT_EQ(std::string(got.begin(), got.end()), bytes);
    std::ofstream(dir.file("empty"), std::ios::binary);
    // An empty file reads as an empty vector, not as an error.
    EXPECT_TRUE(ReadRegularFile(dir.file("empty")).empty());
}
