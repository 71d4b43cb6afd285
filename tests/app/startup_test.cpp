/*
 * Tests of start-up: values derived from the program path, clamping of the stored window position
 * and title wait, parsing of the fixed-size handoff record, and the command-line switches that
 * read such a record. Each record file is written to /tmp from a valid record with one field
 * changed, and it is deleted when its RecordFile goes out of scope. Unreadable records must raise
 * EInOutError with the code and text that InOutErrorText gives.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "settings/handoff.h"
#include "settings/startup_values.h"
#include "app/window_placement.h"
#include "platform/errors.h"

namespace fs = std::filesystem;

TEST(StartupValues, DerivedFromProgramPath) {
    const StartupValues v = DeriveStartupValues("/opt/my apps/vornix", 1024, 768);
    EXPECT_EQ(v.applicationTitle, "vornix");
    EXPECT_EQ(v.programFolder, "/opt/my apps/");
    EXPECT_EQ(v.programPath, "/opt/my apps/vornix");
    EXPECT_EQ(v.programBaseName, "vornix");
    EXPECT_EQ(v.helpPagePath, "/opt/my apps/HELP.HTM");
    EXPECT_EQ(v.settingsKey, "\\SOFTWARE\\quorix\\VORNIX");
    EXPECT_EQ(v.commonKey, "\\SOFTWARE\\quorix\\Common");
    EXPECT_EQ(v.screenWidth, 1024);
    EXPECT_EQ(v.screenHeight, 768);
}

TEST(WindowPlacement, ClampsIntoScreenAndTitleWait) {
    // On a 1024×768 screen a top beyond the bottom becomes 768 minus the height (5000 with 300
    // gives 468), and a negative top becomes 0. A window taller than the screen is pulled up to
    // 768 - 900 = -132 even from 0. The extreme pair is expected back unchanged.
    struct Case {
        int32_t top, height, expectTop;
    } cases[] = {{-50, 300, 0}, {5000, 300, 468}, {100, 300, 100}, {5000, 900, -132},
                 {0, 900, -132}, {INT32_MAX, INT32_MIN, INT32_MAX}};
    for (const auto& c : cases) {
        Settings s;
        s.top = c.top;
        s.height = c.height;
        // The same rule sideways: left -7 with width 2000 is expected at 1024 - 2000 = -976.
        s.left = -7;
        s.width = 2000;
        const WindowGeometry g = ClampWindowPlacement(s, 1024, 768);
        EXPECT_EQ(g.top, c.expectTop) << c.top << " " << c.height;
        // The clamp also writes its result back into the settings.
        EXPECT_EQ(s.top, c.expectTop);
        EXPECT_EQ(g.left, 1024 - 2000);
        EXPECT_EQ(g.height, c.height);
        EXPECT_EQ(g.width, 2000);
    }
    Settings s;
    s.val_titlewait = 20000;
    ClampWindowPlacement(s, 800, 600);
    EXPECT_EQ(s.val_titlewait, 10000);
    s.val_titlewait = -5;
    ClampWindowPlacement(s, 800, 600);
    EXPECT_EQ(s.val_titlewait, -5);
}

namespace {

// Four bytes in host byte order at the offset.
void PutInt(FixedRecord& b, size_t offset, int32_t v) { std::memcpy(b.data() + offset, &v, 4); }

// A length byte followed by the text with no terminator; later bytes stay zero from the
// value-initialised record.
void PutShortString(FixedRecord& b, size_t offset, const std::string& s) {
    b[offset] = static_cast<uint8_t>(s.size());
    std::memcpy(b.data() + offset + 1, s.data(), s.size());
}

// A record that ProcessCommandLine accepts; each case below changes one field of it.
FixedRecord ValidRecord(const std::string& imageName) {
    FixedRecord b{};
    PutShortString(b, 0, "Drusel_C_System");
    // The parser reads the values at offsets 29 and 49 back as notifyWindow and notifyValue.
    PutInt(b, 29, 0x1234567);
    PutInt(b, 41, 1);
    PutInt(b, 45, 7);
    PutInt(b, 49, 42);
    PutShortString(b, 73, imageName);
    return b;
}

class RecordFile {
public:
    // size pads with zeros or cuts the record short, so files shorter or longer than 1353 bytes
    // can be tried.
    explicit RecordFile(const FixedRecord& bytes, size_t size = kFixedRecordSize) {
        char pattern[] = "/tmp/vornix-record-XXXXXX";
        const int fd = mkstemp(pattern);
        // Only the unique name is kept; the stream below reopens the file and writes the bytes.
        close(fd);
        path_ = pattern;
        std::ofstream out(path_, std::ios::binary);
        std::vector<char> data(size, 0);
        std::memcpy(data.data(), bytes.data(), std::min(size, bytes.size()));
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    ~RecordFile() { fs::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

TEST(HandoffRecord, FieldsAtTheirOffsets) {
    // "画像.bmp" in code page 932.
    const HandoffRecord r = ParseHandoffRecord(ValidRecord("\x89\xe6\x91\x9c.bmp"));
    EXPECT_TRUE(r.Valid());
    EXPECT_EQ(r.notifyWindow, 0x1234567u);
    EXPECT_EQ(r.notifyValue, 42);
    // The name is expected in UTF-8.
    EXPECT_EQ(r.imageFileName, "画像.bmp");
}

TEST(CommandLine, SwitchesAndRecordChecks) {
    FixedRecord badHeader = ValidRecord("/p/a.bmp");
    badHeader[15] = 'M';  // last character of the header
    FixedRecord version2 = ValidRecord("/p/a.bmp");
    PutInt(version2, 41, 2);
    FixedRecord kind6 = ValidRecord("/p/a.bmp");
    PutInt(kind6, 45, 6);
    FixedRecord longerHeader = ValidRecord("/p/a.bmp");
    // The same text with one more character, so the length byte grows to 16 and the record must be
    // refused.
    PutShortString(longerHeader, 0, "Drusel_C_System2");
    RecordFile good(ValidRecord("/p/a.bmp")), bad(badHeader), v2(version2), k6(kind6),
        longer(longerHeader), zeroInName(ValidRecord(std::string("/p/a.bmp\0.png", 14))), exact(ValidRecord("/p/a.bmp"), 1353), bigger(ValidRecord("/p/b.bmp"), 3000);

    // Only "/a" or "/a1" followed by exactly one good record file turns on handoff, and "/a1" also
    // turns on in-place mode. A single argument becomes the start-up file even when it looks like
    // a switch. An upper-case or unknown switch, an extra argument, or any refused record gives no
    // file and no mode. Records of exactly 1353 bytes and of 3000 bytes are both read.
    struct Case {
        std::vector<std::string> args;
        std::string startup;
        bool handoff, inPlace;
    } cases[] = {
        {{}, "", false, false},
        {{"/p/x.bmp"}, "/p/x.bmp", false, false},
        {{"/a"}, "/a", false, false},
        {{"/a", good.path()}, "/p/a.bmp", true, false},
        {{"/a1", good.path()}, "/p/a.bmp", true, true},
        {{"/a", bigger.path()}, "/p/b.bmp", true, false},
        {{"/a", exact.path()}, "/p/a.bmp", true, false},
        {{"/A", good.path()}, "", false, false},
        {{"/x", good.path()}, "", false, false},
        {{"/a", good.path(), "more"}, "", false, false},
        {{"/a", bad.path()}, "", false, false},
        {{"/a", v2.path()}, "", false, false},
        {{"/a1", k6.path()}, "", false, false},
        {{"/a", longer.path()}, "", false, false},
        {{"/a1", zeroInName.path()}, "", false, false},
    };
    for (const auto& c : cases) {
        const CommandLine cl = ProcessCommandLine(c.args);
        const std::string label = c.args.empty() ? "none" : c.args[0];
        EXPECT_EQ(cl.startupFileName, c.startup) << label << " " << c.args.size();
        EXPECT_EQ(cl.handoffMode, c.handoff) << label << " " << c.args.size();
        EXPECT_EQ(cl.inPlaceMode, c.inPlace) << label << " " << c.args.size();
    }
    // The parsed record is kept in the result.
    EXPECT_EQ(ProcessCommandLine({"/a", good.path()}).record.notifyValue, 42);
}

TEST(CommandLine, UnreadableRecordRaisesWithItsCode) {
    try {
        // A missing file raises code 2 with its fixed text.
        ProcessCommandLine({"/a", "/tmp/vornix-no-such-record"});
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.code(), 2);
        EXPECT_STREQ(e.what(), "ﾌｧｲﾙが見つかりません");
    }
    // One byte short of the record, so the read reaches the end and raises code 100.
    RecordFile shortFile(ValidRecord("/p/a.bmp"), 1352);
    try {
        ProcessCommandLine({"/a1", shortFile.path()});
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.code(), 100);
    }
}

TEST(CommandLine, HandoffResult) {
    EXPECT_EQ(HandoffResult(true), 1);
    EXPECT_EQ(HandoffResult(false), 2);
}
