/*
 * Exercises Document's commands (New, Open, Reopen, DropFiles, SaveDocument) through FakeHost,
 * which supplies scripted answers and dialog results and records questions, captions, infos, new
 * views and dialog setups. The fixture resets the global settings, handoff and startup values and
 * gives each test its own temporary folder. Most tests check that a failed command leaves the file
 * name, picture, flags and captions as they were. Later tests cover the format registry's lookup
 * order and the desktop shortcut file, with HOME redirected to a temporary folder.
 */
#include "mainwindow/document.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../fake_host.h"
#include "../temp_dir.h"
#include "settings/handoff.h"
#include "settings/settings.h"
#include "settings/startup_values.h"
#include "mainwindow/desktop_shortcut.h"
#include "formats/bmp_codec.h"
#include "platform/program_files.h"
#include "platform/errors.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file. A missing file yields an empty vector.
std::vector<uint8_t> FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 5 × 3 four-bit palette picture whose index is (x + y) % 16, so pixel (4, 2) is 6, the value
// the Open test checks.
Bitmap FourBitPicture() {
    Bitmap b(5, 3, pf4bit);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) b.setPixel(x, y, static_cast<uint32_t>((x + y) % 16));
    return b;
}

class DocumentCommands : public ::testing::Test {
protected:
    // settings, handoff and startup are globals shared by all tests, so each test starts them from
    // defaults. The title "vornix" is the caption prefix the tests expect.
    void SetUp() override {
        settings = Settings{};
        handoff = HandoffState{};
        startup = StartupValues{};
        startup.applicationTitle = "vornix";
        // mkdtemp rewrites the X's in place, so the pattern must be a writable array rather than a
        // literal.
        char pattern[] = "/tmp/vornix-doc-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override {
        fs::remove_all(dir);
        // Some tests switch on handoff modes, and resetting here keeps them from reaching later
        // tests through the global.
        handoff = HandoffState{};
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // A document opened from a 4-bit bitmap file named name.
    void OpenFourBit(const std::string& name) {
        WriteBmpFile(FourBitPicture(), Path(name));
        doc.OpenDocumentFile(Path(name));
    }

    fs::path dir;
    FakeHost host;
    PictureFormatRegistry formats;
    Editor editor{host};
    // Members are built in declaration order, so host and editor exist before doc takes references
    // to them.
    Document doc{host, editor, formats};
};

}  // namespace

TEST_F(DocumentCommands, NewMakesAFilledPictureAndKeepsNameCaptionAndFlags) {
    editor.state.fileName = "/p/old.bmp";
    editor.state.modified = true;
    // The stored colour reads back through pixelRgb in the opposite byte order, as 0x010203 (red
    // 1, green 2, blue 3).
    settings.val_rcolor = 0x030201;  // red 1, green 2, blue 3
    settings.val_nsizex = 7;
    settings.val_nsizey = 2;
    // The document is modified, so New asks first; answer 6 lets it go on.
    host.answers = {6};
    doc.New();
    EXPECT_EQ(editor.document.width(), 7);
    EXPECT_EQ(editor.document.height(), 2);
    EXPECT_EQ(editor.document.format(), pf24bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(editor.document.pixelRgb(x, y), 0x010203u);
    EXPECT_TRUE(editor.state.pictureLoaded);
    // New keeps the old file name and modified flag and does not touch the caption.
    EXPECT_EQ(editor.state.fileName, "/p/old.bmp");
    EXPECT_TRUE(editor.state.modified);
    EXPECT_TRUE(host.captions.empty());
    EXPECT_EQ(host.newViews, 1);
    EXPECT_EQ(host.questions.size(), 1u);

    host.answers = {7};
    doc.New();
    EXPECT_EQ(host.newViews, 1);  // "No" stops
}

// Untouched settings give 640 × 480 white, and an unmodified document asks nothing.
TEST_F(DocumentCommands, NewDefaultIsWhite640x480) {
    doc.New();
    EXPECT_EQ(editor.document.width(), 640);
    EXPECT_EQ(editor.document.height(), 480);
    EXPECT_EQ(editor.document.pixelRgb(639, 479), 0xFFFFFFu);
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(DocumentCommands, OpenUsesTheDialogAndKeepsTheFileDepth) {
    WriteBmpFile(FourBitPicture(), Path("four.bmp"));
    settings.val_lastdatadir = "/start";
    editor.state.modified = true;
    host.dialogAnswers = {Path("four.bmp")};
    doc.Open();
    ASSERT_EQ(host.openDialogs.size(), 1u);
    const FileDialogSetup& s = host.openDialogs[0];
    EXPECT_EQ(s.title, "画像の設定");
    EXPECT_EQ(s.filterIndex, 2);
    EXPECT_EQ(s.folder, "/start");
    EXPECT_EQ(s.filter,
              "すべてのﾌｧｲﾙ (*.*)|*.*|基本対応ファイル (*.bmp;*.ico;*.emf;*.wmf;*.jpg;*jpeg)|*.bmp;*.ico;*.emf;"
              "*.wmf;*.jpg;*jpeg|ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)|*.bmp|Jpeg(*.jpg;*jpeg)|*.jpg;*jpeg|ｱｲｺﾝ (*.ico)|*.ico|"
              "ｴﾝﾊﾝｽ ﾒﾀﾌｧｲﾙ (*.emf)|*.emf|ﾒﾀﾌｧｲﾙ (*.wmf)|*.wmf");
    EXPECT_EQ(editor.document.format(), pf4bit);
    EXPECT_EQ(editor.document.pixel(4, 2), 6u);
    EXPECT_EQ(editor.state.fileName, Path("four.bmp"));
    EXPECT_FALSE(editor.state.modified);
    EXPECT_EQ(host.captions.back(), "vornix " + Path("four.bmp"));
    // The last data folder becomes the opened file's folder, which here is the temporary folder.
    EXPECT_EQ(settings.val_lastdatadir, dir.string());
    EXPECT_GE(host.commandStateUpdates, 1);

    // A cancelled dialog opens nothing, so no second view is made.
    host.dialogAnswers = {std::nullopt};
    doc.Open();
    EXPECT_EQ(host.newViews, 1);  // cancel stops
}

TEST_F(DocumentCommands, FailedOpenLeavesThePreviousDocumentAlone) {
    OpenFourBit("good.bmp");
    const size_t captions = host.captions.size();
    std::ofstream(Path("bad.bmp")) << "BMnot really a bitmap";
    std::ofstream(Path("icon.ico")) << "icon";
    // Each failure has its own message: a damaged bitmap, a missing file, an unknown extension
    // (shown empty when there is none) and an icon that cannot become a bitmap.
    struct Case {
        std::string path, message;
    } cases[] = {
        {Path("bad.bmp"), "ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です"},
        {Path("missing.bmp"), "ﾌｧｲﾙ " + Path("missing.bmp") + " は開けません"},
        {Path("picture.xyz"), "拡張子 .xyz の画像形式は処理できません"},
        {Path("noextension"), "拡張子 . の画像形式は処理できません"},
        {Path("icon.ico"), "TIcon を TBitmap に代入することはできません"},
    };
    for (const auto& c : cases) {
        try {
            doc.OpenDocumentFile(c.path);
            // Reaching this line means no exception was thrown.
            ADD_FAILURE() << "opened " << c.path;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(editor.state.fileName, Path("good.bmp"));
        EXPECT_EQ(editor.document.format(), pf4bit);
        EXPECT_EQ(host.captions.size(), captions);
        EXPECT_EQ(host.newViews, 1);
    }
}

// Every failure here, whether the pixel cap, a negative size or a view that cannot be allocated,
// must leave the whole old document in place: picture, view size, flags, undo, caption and command
// state.
TEST_F(DocumentCommands, LoadsThatRunOutOfMemoryChangeNothingAndSpeakJapanese) {
    OpenFourBit("good.bmp");
    WriteBmpFile(Bitmap(9, 4, pf24bit), Path("second.bmp"));
    editor.state.modified = true;
    editor.undo.available = true;
    const size_t captions = host.captions.size();
    const int updates = host.commandStateUpdates;
    struct Case {
        const char* what;
        int32_t width, height;  // New's stored size; 0 opens second.bmp instead
        bool viewFails;
        const char* text;
    } cases[] = {
        {"New past the pixel cap", 20000, 20000, false, kTextOutOfMemory},
        {"New of negative width", -5, 10, false, kTextInvalidParameter},
        {"New, window out of memory", 8, 8, true, kTextOutOfMemory},
        {"open, window out of memory", 0, 0, true, kTextOutOfMemory},
    };
    for (const auto& c : cases) {
        settings.val_nsizex = c.width;
        settings.val_nsizey = c.height;
        host.newViewFails = c.viewFails;
        try {
            // A zero width means the case opens second.bmp instead of calling New.
            if (c.width != 0)
                doc.New();
            else
                doc.OpenDocumentFile(Path("second.bmp"));
            ADD_FAILURE() << c.what << " succeeded";
        } catch (const std::exception& e) {
            EXPECT_EQ(FailureText(e), c.text) << c.what;
        }
        EXPECT_EQ(editor.state.fileName, Path("good.bmp")) << c.what;
        EXPECT_EQ(editor.document.format(), pf4bit) << c.what;
        EXPECT_EQ(editor.document.width(), 5) << c.what;
        EXPECT_EQ(editor.viewWidth, 5) << c.what;
        EXPECT_EQ(editor.display.height(), 3) << c.what;
        EXPECT_TRUE(editor.state.pictureLoaded) << c.what;
        EXPECT_TRUE(editor.state.modified) << c.what;
        EXPECT_TRUE(editor.undo.available) << c.what;
        EXPECT_EQ(host.captions.size(), captions) << c.what;
        EXPECT_EQ(host.commandStateUpdates, updates) << c.what;
        EXPECT_EQ(host.newViews, 1) << c.what;
    }
    // The program's own errors keep their text.
    EXPECT_EQ(FailureText(EGeneral("ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です")), "ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です");
    editor.state.modified = false;
}

TEST_F(DocumentCommands, ReopenAndDropOpenTheRightFile) {
    OpenFourBit("a.bmp");
    WriteBmpFile(Bitmap(2, 2, pf24bit), Path("b.bmp"));
    // Only the first dropped file is opened, and an empty drop changes nothing.
    doc.DropFiles({Path("b.bmp"), Path("a.bmp"), Path("c.bmp")});
    EXPECT_EQ(editor.state.fileName, Path("b.bmp"));
    EXPECT_EQ(editor.document.format(), pf24bit);
    doc.DropFiles({});
    EXPECT_EQ(editor.state.fileName, Path("b.bmp"));
    editor.state.modified = true;
    // With the document modified, Reopen asks first: 7 keeps the changes, while 2 goes on and
    // reloads, clearing the modified flag.
    host.answers = {7};
    doc.Reopen();
    EXPECT_TRUE(editor.state.modified);  // "No" kept the changes
    host.answers = {2};               // the box closed counts as going on
    doc.Reopen();
    EXPECT_FALSE(editor.state.modified);

    Editor freshEditor(host);
    Document fresh(host, freshEditor, formats);
    // A document never opened has no file to reopen, so Reopen throws.
    EXPECT_THROW(fresh.Reopen(), std::exception);
}

TEST_F(DocumentCommands, SaveAsAppliesDefaultExtensionAndTheExtensionPicksTheFormat) {
    OpenFourBit("src.bmp");
    enum Kind { kBmp, kJpeg, kPng };
    struct Case {
        std::string typed, written;
        Kind kind;
    } cases[] = {{"photo", "photo.bmp", kBmp},        {"photo.jpg", "photo.jpg", kJpeg},
                 {"photo.JPG", "photo.JPG", kJpeg},   {"photo.jpeg", "photo.jpeg", kBmp},
                 {"photo.png", "photo.png", kPng},    {"photo.Png", "photo.Png", kPng},
                 {"photo.png.x", "photo.png.x", kBmp}};
    for (const auto& c : cases) {
        host.dialogAnswers = {Path(c.typed)};
        EXPECT_EQ(doc.SaveDocument(true), 0);
        const auto bytes = FileBytes(Path(c.written));
        ASSERT_GE(bytes.size(), 8u) << c.written;
        if (c.kind == kJpeg) {
            EXPECT_EQ(bytes[0], 0xFF);
            EXPECT_EQ(bytes[1], 0xD8);
        } else if (c.kind == kPng) {
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
                      (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
            // The PNG keeps the 4-bit palette: depth 4, colour type 3.
            EXPECT_EQ(bytes[24], 4) << "bit depth";  // the 4-bit palette picture keeps its depth
            EXPECT_EQ(bytes[25], 3) << "colour type";
        } else {
            EXPECT_EQ(bytes[0], 'B');
            EXPECT_EQ(bytes[1], 'M');
            EXPECT_EQ(ReadBmpFile(Path(c.written)).format(), pf4bit);  // depth kept
        }
        EXPECT_EQ(editor.state.fileName, Path(c.written));
        EXPECT_EQ(host.captions.back(), "vornix " + Path(c.written));
        EXPECT_EQ(host.infos.back(), "保存が終了しました");
    }
    const FileDialogSetup& s = host.saveDialogs.at(0);
    EXPECT_EQ(s.title, "データの保存");
    EXPECT_EQ(s.filter, "ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)|*.bmp|Jpeg(*.jpg)|*.jpg|PNG 画像 (*.png)|*.png");
    EXPECT_EQ(s.filterIndex, 1);
    EXPECT_EQ(s.fileName, "default");
    EXPECT_EQ(s.defaultExtension, "bmp");
    EXPECT_TRUE(editor.state.saved);

    // Both a cancelled dialog and an empty name return 1 and save nothing.
    host.dialogAnswers = {std::nullopt};
    EXPECT_EQ(doc.SaveDocument(true), 1);
    host.dialogAnswers = {std::string()};
    EXPECT_EQ(doc.SaveDocument(true), 1);
}

TEST_F(DocumentCommands, OverwriteSaveTargets) {
    OpenFourBit("pic.bmp");
    struct Case {
        std::string name, target;
    } cases[] = {{"b.png", "b.BMP"}, {"c.jpg", "c.jpg"}, {"d.Bmp", "d.Bmp"}, {"e", "e.BMP"},
                 {"f.jpeg", "f.BMP"}};
    for (const auto& c : cases) {
        editor.state.fileName = Path(c.name);
        editor.state.modified = true;
        EXPECT_EQ(doc.SaveDocument(false), 0) << c.name;
        EXPECT_TRUE(fs::exists(Path(c.target))) << c.target;
        EXPECT_EQ(editor.state.fileName, Path(c.target));
        EXPECT_FALSE(editor.state.modified);
    }
    EXPECT_TRUE(host.saveDialogs.empty());
    // None of the targets existed beforehand, so no overwrite question was asked.
    EXPECT_TRUE(host.questions.empty());  // none of the targets existed
}

TEST_F(DocumentCommands, OverwriteSaveAsksBeforeReplacingAnExistingFile) {
    OpenFourBit("x.jpg.bmp");
    std::ofstream(Path("x.jpg")) << "old";
    editor.state.fileName = Path("x.jpg");
    // Answer 7 declines: the save returns 1 and the 3-byte file stays. Answer 6 then writes a JPEG
    // in its place.
    host.answers = {7};
    EXPECT_EQ(doc.SaveDocument(false), 1);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], Path("x.jpg") + "\r\nは存在します。よろしいですか？");
    EXPECT_EQ(FileBytes(Path("x.jpg")).size(), 3u);
    host.answers = {6};
    EXPECT_EQ(doc.SaveDocument(false), 0);
    EXPECT_EQ(FileBytes(Path("x.jpg"))[1], 0xD8);

    Editor unnamedEditor(host);
    Document unnamed(host, unnamedEditor, formats);
    // A document that never had a file name goes to the Save As dialog even on an overwrite save.
    unnamedEditor.document = FourBitPicture();
    unnamed.SaveDocument(false);
    EXPECT_EQ(host.saveDialogs.size(), 1u);  // never named: the dialog comes
}

// In place mode reads the file as a bitmap whatever its extension says, and writes a bitmap back
// under the same name with no question or dialog. The caption shows only the title.
TEST_F(DocumentCommands, InPlaceModeReadsAndWritesBitmapsUnderTheSameName) {
    handoff.handoffMode = handoff.inPlaceMode = true;
    for (const std::string name : {"pic.jpg", "pic.png"}) {
        WriteBmpFile(FourBitPicture(), Path(name));  // a bitmap whatever the name says
        doc.OpenDocumentFile(Path(name));
        EXPECT_EQ(editor.document.format(), pf4bit);
        EXPECT_EQ(host.captions.back(), "vornix");
        EXPECT_EQ(doc.SaveDocument(false), 0);
        EXPECT_TRUE(host.questions.empty());
        EXPECT_TRUE(host.saveDialogs.empty());
        EXPECT_EQ(FileBytes(Path(name))[0], 'B') << name;
        EXPECT_EQ(host.infos.back(), "保存が終了しました");
    }
}

TEST_F(DocumentCommands, FailedSaveKeepsOldFileNameAndFlags) {
    OpenFourBit("keep.bmp");
    // A 1024 × 1024 × 24-bit bitmap is about 3 MiB, far past the 4 KiB limit below, so the write
    // must fail partway.
    editor.document = Bitmap(1024, 1024, pf24bit);
    editor.state.modified = true;
    const auto before = FileBytes(Path("keep.bmp"));
    // The file system refuses anything past 4 KiB.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(doc.SaveDocument(false), std::exception);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(FileBytes(Path("keep.bmp")), before);
    EXPECT_EQ(editor.state.fileName, Path("keep.bmp"));
    EXPECT_TRUE(editor.state.modified);
    EXPECT_FALSE(editor.state.saved);
    EXPECT_TRUE(host.infos.empty());
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    // A count of exactly one shows that keep.bmp is all that is left.
    EXPECT_EQ(files, 1u);  // no temporary left behind

    // A folder that does not exist makes Save As throw, and the file name stays as it was.
    host.dialogAnswers = {(dir / "no-such-folder" / "x.bmp").string()};
    EXPECT_THROW(doc.SaveDocument(true), std::exception);
    EXPECT_EQ(editor.state.fileName, Path("keep.bmp"));
}

TEST_F(DocumentCommands, OnlyRegularFilesReachAnyReader) {
    OpenFourBit("good.bmp");
    int pluginReads = 0;
    // A plug-in reader that counts its calls; it must never run for a file that is not regular.
    formats.Register("png", "plug-in", [&](const std::string&) {
        ++pluginReads;
        return Picture{};
    });
    ASSERT_EQ(mkfifo(Path("x.png").c_str(), 0666), 0);
    ASSERT_EQ(mkfifo(Path("x.bmp").c_str(), 0666), 0);
    fs::create_symlink("/dev/zero", Path("zero.png"));
    // The default SIGALRM action ends the process, so a reader blocked on a FIFO kills the run
    // after 20 seconds instead of hanging it. alarm(0) below cancels the alarm.
    alarm(20);  // a reader that waits on the FIFO fails here instead of hanging the run
    // Two FIFOs and a link to /dev/zero, each tried through both Open and Drop, must fail with the
    // cannot-open message.
    for (const char* name : {"x.png", "x.bmp", "zero.png"}) {
        for (const bool drop : {false, true}) {
            try {
                if (drop)
                    doc.DropFiles({Path(name)});
                else
                    doc.OpenDocumentFile(Path(name));
                ADD_FAILURE() << "opened " << name;
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), "ﾌｧｲﾙ " + Path(name) + " は開けません");
            }
            EXPECT_EQ(editor.state.fileName, Path("good.bmp"));
            EXPECT_EQ(editor.document.format(), pf4bit);
        }
    }
    alarm(0);
    EXPECT_EQ(pluginReads, 0);
}

TEST_F(DocumentCommands, OverwriteSaveNamesWhereALinkLeadsAndRefusesAPlantedOne) {
    OpenFourBit("pic.bmp");
    std::ofstream(Path("real.bmp")) << "old";
    fs::create_symlink(Path("real.bmp"), Path("link.bmp"));
    editor.state.fileName = Path("link.bmp");
    // Through a link, the question names the link's target, the new bytes go into the target, and
    // the link itself stays a link.
    host.answers = {6};
    EXPECT_EQ(doc.SaveDocument(false), 0);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], Path("real.bmp") + "\r\nは存在します。よろしいですか？");
    EXPECT_EQ(FileBytes(Path("real.bmp"))[0], 'B');
    EXPECT_TRUE(fs::is_symlink(Path("link.bmp")));

    // Only root can give the link another owner with lchown, so the rest of the test runs only as
    // root.
    if (geteuid() != 0) return;  // giving the link another owner needs root
    std::ofstream(Path("real.bmp"), std::ios::trunc) << "old";
    ASSERT_EQ(lchown(Path("link.bmp").c_str(), 12345, 12345), 0);
    editor.state.modified = true;
    try {
        doc.SaveDocument(false);
        ADD_FAILURE() << "saved through a planted link";
    } catch (const std::exception& e) {
        // A link owned by someone else is refused with a create error before any question is
        // asked, and the target keeps its 3 bytes.
        EXPECT_EQ(std::string(e.what()), "ﾌｧｲﾙ " + Path("link.bmp") + " を作成できません");
    }
    EXPECT_EQ(host.questions.size(), 1u);  // refused before asking
    EXPECT_EQ(FileBytes(Path("real.bmp")).size(), 3u);
    EXPECT_TRUE(editor.state.modified);
    EXPECT_EQ(host.infos.size(), 1u);  // only the first save finished
}

// Lookup ignores case and the latest registration wins. Unregistering by extension and description
// brings back the built-in entry, and Entries lists the built-ins in a fixed order.
TEST(PictureFormats, LatestRegistrationWinsAndLookupIgnoresCase) {
    PictureFormatRegistry r;
    ASSERT_NE(r.Find("BMP"), nullptr);
    EXPECT_EQ(r.Find("Bmp")->description, "ﾋﾞｯﾄﾏｯﾌﾟ");
    EXPECT_EQ(r.Find("jpeg")->description, "JPEG Image File");
    EXPECT_EQ(r.Find("gif"), nullptr);
    r.Register("BMP", "plug-in", [](const std::string&) { return Picture{}; });
    EXPECT_EQ(r.Find("bmp")->description, "plug-in");
    r.Unregister("bmp", "plug-in");
    EXPECT_EQ(r.Find("bmp")->description, "ﾋﾞｯﾄﾏｯﾌﾟ");
    std::vector<std::string> order;
    for (const auto& e : r.Entries()) order.push_back(e.extension);
    EXPECT_EQ(order, (std::vector<std::string>{"wmf", "emf", "ico", "bmp", "jpeg", "jpg"}));
}

TEST(DesktopShortcut, MadeTwiceAndRefusedWithoutADesktop) {
    char pattern[] = "/tmp/vornix-home-XXXXXX";
    const fs::path home = mkdtemp(pattern);
    const std::string oldHome = getenv("HOME");
    // HOME and XDG_CONFIG_HOME point into a temporary folder so the shortcut is made there, not in
    // the real desktop. Both are restored at the end.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    startup = StartupValues{};
    startup.programBaseName = "my vornix";
    startup.programPath = "/opt/v/my vornix";
    startup.programFolder = "/opt/v/";
    FakeHost host;
    fs::create_directories(home / "Desktop");
    CreateDesktopShortcut(host);
    // A second shortcut with the same name succeeds too. The file takes programBaseName, space
    // included.
    CreateDesktopShortcut(host);
    EXPECT_EQ(host.infos, (std::vector<std::string>{"ショートカットを作成しました", "ショートカットを作成しました"}));
    EXPECT_TRUE(fs::exists(home / "Desktop" / "my vornix.desktop"));
    fs::remove_all(home / "Desktop");
    // With no Desktop folder, the shortcut fails and an error is reported.
    CreateDesktopShortcut(host);
    EXPECT_EQ(host.errors, (std::vector<std::string>{"ショートカットが作成できません"}));
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(home);
}

TEST(DesktopShortcut, StartsTheProgramWithItsIconInstalledOrInTheBuild) {
    TempDir home, installed, build;
    const std::string oldHome = getenv("HOME");
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    fs::create_directories(home / "Desktop");
    const auto touch = [](const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p).put('x');
    };
    // The installed icon's path is written normalised. A build tree's icon is taken from
    // bin/vornix.png next to the program. A program with neither icon gets no Icon line.
    const fs::path installedIcon = installed / kProgramIcon.installedName;
    touch(installedIcon);
    touch(build / "bin" / "vornix.png");
    struct Case {
        fs::path program;
        std::string iconLine;
    } cases[] = {
        {installed / "bin" / "vornix", "Icon=" + installedIcon.lexically_normal().string() + "\n"},
        {build / "bin" / "vornix", "Icon=" + (build / "bin" / "vornix.png").string() + "\n"},
        {home / "elsewhere" / "vornix", ""},  // no icon anywhere: no Icon line
    };
    for (const Case& c : cases) {
        startup = DeriveStartupValues(c.program.string(), 800, 600);
        FakeHost host;
        CreateDesktopShortcut(host);
        ASSERT_EQ(host.infos, (std::vector<std::string>{"ショートカットを作成しました"}));
        std::ifstream in(home / "Desktop" / "vornix.desktop");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // Exec quotes the program's path.
        EXPECT_NE(text.find("Exec=\"" + c.program.string() + "\"\n"), std::string::npos) << text;
        if (c.iconLine.empty())
            EXPECT_EQ(text.find("Icon="), std::string::npos) << text;
        else
            EXPECT_NE(text.find(c.iconLine), std::string::npos) << text;
    }
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    startup = StartupValues{};
}
