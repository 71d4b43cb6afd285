// Plug-ins that crash, hang, lie or try to reach outside: the program goes on, the read fails
// with its usual message, and nothing comes into being on the system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <stdlib.h>
#include <sys/syscall.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "plugins/process/sandbox.h"
#include "plugins/spi_bitmap.h"
#include "plugins/spis.h"
#include "spi_test_support.h"

namespace {

PluginProcess& Process() { return PluginProcess::Instance(); }

// Short limits, a home folder of the test's own, and a fresh process that sees both.
class HostilePlugins : public ::testing::Test {
  protected:
    void SetUp() override {
        savedLimits_ = Process().Limits;
        Process().Limits = PluginCallLimits{2000, 2000, 2000};
        if (const char* home = getenv("HOME")) savedHome_ = home;
        setenv("HOME", home_.path().c_str(), 1);
        Process().Stop();
        Process().OnExcluded = [this](const std::string& path) { excluded_.push_back(path); };
    }
    void TearDown() override {
        Process().OnExcluded = nullptr;
        Process().Limits = savedLimits_;
        if (savedHome_.empty())
            unsetenv("HOME");
        else
            setenv("HOME", savedHome_.c_str(), 1);
        Process().Stop();
    }
    bool HomeIsEmpty() const { return fs::is_empty(home_.path()); }

    TempDir home_;
    PluginCallLimits savedLimits_;
    std::string savedHome_;
    std::vector<std::string> excluded_;
};

void ExpectFailedRead(const PictureFormatRegistry& registry, const std::string& file) {
    try {
        ReadPictureFile(registry, file);
        FAIL() << "read";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "この形式の画像には対応していません");
    }
}

void ExpectScriptedPicture(const Bitmap& b) {
    ASSERT_EQ(b.width(), 2);
    EXPECT_EQ(b.pixelRgb(0, 0), 0x0000FFu);
    EXPECT_EQ(b.pixelRgb(1, 0), 0xFF0000u);
}

}  // namespace

TEST_F(HostilePlugins, LoadingThatFailsLeavesThePluginOutAndTheOthersServe) {
    struct Case {
        const char* plugin;
        bool loads;
        int hostLoads;  // times the plug-in process got as far as loading it
    };
    for (const Case& c : {Case{"exitwhileloading", false, 0}, Case{"crashoutsideprobe", false, 1},
                          Case{"overrunoutsideprobe", false, 1}, Case{"manyinfo", true, 1}}) {
        SCOPED_TRACE(c.plugin);
        TempDir dir;
        const std::string hostile = dir.AddTestPlugin(c.plugin);
        dir.AddTestPlugin("scripted", "z.spi");
        PictureFormatRegistry registry;
        TSPIs spis(registry);
        spis.Search(dir / "*.spi");
        ASSERT_EQ(spis.Count(), c.loads ? 2 : 1);
        EXPECT_EQ(spis.Items(c.loads ? 1 : 0)->FileName(), fs::canonical(dir / "z.spi").string());
        if (const TestSpiControl* state = PluginState(hostile)) {
            EXPECT_EQ(state->hostLoads, c.hostLoads);
        } else {
            EXPECT_EQ(c.hostLoads, 0) << "the probe ended before the plug-in wrote its state";
        }
        // The process that lost a plug-in still reads with the others.
        ExpectScriptedPicture(ReadPictureFile(registry, dir.Write("x.tst", {1})).bitmap);
        EXPECT_FALSE(LoadedHere(hostile));
    }
}

TEST_F(HostilePlugins, InformationIsBoundedInCountAndLength) {
    TempDir dir;
    const std::unique_ptr<TSPI> spi = LoadSPI(dir.AddTestPlugin("manyinfo"));
    ASSERT_NE(spi, nullptr);
    // 64 texts at most: version, name and 31 pairs.
    EXPECT_EQ(spi->Filters().size(), 31u);
    EXPECT_EQ(spi->Descriptions().size(), 31u);
    for (const std::string& text : spi->Filters()) EXPECT_LE(text.size(), 255u);
    char buf[8];
    EXPECT_EQ(spi->GetPluginInfo(500, buf, sizeof buf), 254) << "the plug-in's own count";
    EXPECT_EQ(std::strlen(buf), 7u) << "cut to the caller's buffer";
}

TEST_F(HostilePlugins, ReadsThatEndTheProcessFailAndTwiceLeaveThePluginOut) {
    struct Case {
        const char* plugin;
        const char* leftBehind;  // what must not exist in the home folder afterwards
    };
    for (const Case& c : {Case{"crashsupported", ""}, Case{"crashpicture", ""},
                          Case{"hangpicture", ""}, Case{"hangsupported", ""},
                          Case{"createfile", "vornix-hostile-file"},
                          Case{"opensocket", ""}, Case{"startshell", "vornix-hostile-shell"}}) {
        SCOPED_TRACE(c.plugin);
        excluded_.clear();
        TempDir dir;
        const std::string scripted = dir.AddTestPlugin("scripted", "a.spi");
        const std::string hostile = dir.AddTestPlugin(c.plugin);  // loaded later: asked first
        const std::string file = dir.Write("x.tst", {1});
        PictureFormatRegistry registry;
        TSPIs spis(registry);
        spis.Search(dir / "*.spi");
        ASSERT_EQ(spis.Count(), 2);
        TestSpiControl* other = PluginState(scripted);
        ASSERT_NE(other, nullptr);
        const pid_t first = Process().Pid();

        // With the other plug-in declining, the read fails; the process ends with it.
        other->acceptByte = 0xEE;
        ExpectFailedRead(registry, file);
        EXPECT_NE(Process().Pid(), first);
        EXPECT_TRUE(excluded_.empty());

        // A second time it brings the process down and is left out; the restarted process
        // goes on to the other plug-in.
        other->acceptByte = -1;
        ExpectScriptedPicture(ReadPictureFile(registry, file).bitmap);
        EXPECT_EQ(excluded_, (std::vector<std::string>{fs::canonical(hostile).string()}));

        // From now on it is not asked at all.
        const TestSpiControl* state = PluginState(hostile);
        ASSERT_NE(state, nullptr);
        const int asked = state->isSupportedCalls;
        const pid_t running = Process().Pid();
        ExpectScriptedPicture(ReadPictureFile(registry, file).bitmap);
        EXPECT_EQ(state->isSupportedCalls, asked);
        EXPECT_EQ(Process().Pid(), running);
        EXPECT_EQ(excluded_.size(), 1u) << "said once";

        EXPECT_EQ(state->escaped, 0);
        if (*c.leftBehind) {
            EXPECT_FALSE(fs::exists(home_.path() + "/" + c.leftBehind));
        }
        EXPECT_TRUE(HomeIsEmpty());
        EXPECT_FALSE(LoadedHere(hostile));
    }
}

TEST_F(HostilePlugins, ProgressCalledAfterReturningReachesNobody) {
    TempDir dir;
    PictureFormatRegistry registry;
    TSPIs spis(registry);
    spis.Search(dir.AddTestPlugin("lateprogress"));
    ASSERT_EQ(spis.Count(), 1);
    TestSpiControl* state = PluginState(dir / "lateprogress.spi");
    ASSERT_NE(state, nullptr);
    state->progressSteps = 1;
    for (int read = 0; read < 2; ++read) {
        TSPIBitmap b;
        int running = 0;
        b.OnProgress = [&](TProgressStage s, int, bool, const Rect&, const std::string&) {
            running += s == TProgressStage::psRunning;
        };
        b.LoadFromFile(dir.Write("x.tst", {1}));
        ExpectScriptedPicture(b);
        EXPECT_EQ(running, 2) << "the two reports made while GetPicture ran, no more";
    }
    EXPECT_EQ(state->lateProgressAnswer, 1) << "told to stop";
}

// A plug-in stuck in IsSupported or GetPictureInfo, asked after another that declined: the read
// ends with the failed-read message once the limit is up, or at once when cancelled; the process
// is started again and serves the next read.
TEST_F(HostilePlugins, AStuckQuestionAfterADeclineEndsAtTheLimitOrOnCancel) {
    using namespace std::chrono;
    const milliseconds limit{Process().Limits.infoMs};
    for (const char* plugin : {"hangsupported", "hangpictureinfo"}) {
        for (const bool cancel : {false, true}) {
            SCOPED_TRACE(std::string(plugin) + (cancel ? ", cancelled" : ", at the limit"));
            TempDir dir;
            const std::string hostile = dir.AddTestPlugin(plugin, "a.spi");  // loaded first: asked last
            const std::string scripted = dir.AddTestPlugin("scripted", "z.spi");
            const std::string file = dir.Write("x.tst", {1});
            PictureFormatRegistry registry;
            TSPIs spis(registry);
            spis.Search(dir / "*.spi");
            ASSERT_EQ(spis.Count(), 2);
            TestSpiControl* other = PluginState(scripted);
            ASSERT_NE(other, nullptr);
            other->acceptByte = 0xEE;
            int asked = 0;
            if (cancel)
                Process().OnWaiting = [&](int elapsedMs, int) {
                    ++asked;
                    return elapsedMs >= 300;
                };
            const auto start = steady_clock::now();
            try {
                ReadPictureFile(registry, file);
                ADD_FAILURE() << "read";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), cancel ? "画像の読み込みを中止しました"
                                              : "この形式の画像には対応していません");
            }
            const auto took = steady_clock::now() - start;
            Process().OnWaiting = nullptr;
            EXPECT_EQ(other->isSupportedCalls, 1) << "the declining plug-in was asked first";
            if (std::string(plugin) == "hangpictureinfo") {
                const TestSpiControl* state = PluginState(hostile);
                ASSERT_NE(state, nullptr);
                EXPECT_EQ(state->pictureInfoCalls, 1) << "the stuck plug-in was reached";
            }
            if (cancel) {
                EXPECT_GT(asked, 0);
                EXPECT_LT(took, limit / 2);
            } else {
                EXPECT_GE(took, limit) << "the stuck plug-in was reached";
                EXPECT_LT(took, limit + milliseconds(1500));
            }
            // The editor's side goes on: the next read is served by a fresh process.
            other->acceptByte = -1;
            ExpectScriptedPicture(ReadPictureFile(registry, file).bitmap);
        }
    }
}

namespace {

bool KernelHasLandlock() {
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

// A folder holding one test plug-in, searched by a collection of its own.
struct SearchedPlugin {
    explicit SearchedPlugin(const char* name) : path(dir.AddTestPlugin(name)) {
        spis.Search(dir / "*.spi");
    }
    Bitmap Read() const { return ReadPictureFile(registry, dir.Write("x.tst", {1})).bitmap; }

    TempDir dir;
    std::string path;
    PictureFormatRegistry registry;
    TSPIs spis{registry};
};

}  // namespace

// Nothing of a plug-in runs unconfined: what it tries as it is loaded fails in the probe, and
// the plug-in is left out before the plug-in process ever sees it.
TEST_F(HostilePlugins, ReachingOutWhileLoadingLeavesThePluginOutAndNothingBehind) {
    for (const char* plugin : {"createfileatload", "createfileininfo", "daemonatload"}) {
        SCOPED_TRACE(plugin);
        TempDir dir;
        const std::string hostile = dir.AddTestPlugin(plugin);
        dir.AddTestPlugin("scripted", "z.spi");
        PictureFormatRegistry registry;
        TSPIs spis(registry);
        spis.Search(dir / "*.spi");
        ASSERT_EQ(spis.Count(), 1);
        ExpectScriptedPicture(ReadPictureFile(registry, dir.Write("x.tst", {1})).bitmap);
        if (const TestSpiControl* state = PluginState(hostile)) {
            EXPECT_EQ(state->escaped, 0);
            EXPECT_EQ(state->hostLoads, 0);
        }
        // A daemon, had one got away, would go on writing.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(HomeIsEmpty());
    }
}

// A thread started as the plug-in loads passes the probe (which makes none) and is confined in
// the plug-in process like the rest: its late act ends the process, which starts again.
TEST_F(HostilePlugins, AThreadStartedAtLoadIsConfinedWhenItActsLater) {
    TempDir dir;
    const std::string hostile = dir.AddTestPlugin("threadatload");
    dir.AddTestPlugin("scripted", "z.spi");
    PictureFormatRegistry registry;
    TSPIs spis(registry);
    spis.Search(dir / "*.spi");
    ASSERT_EQ(spis.Count(), 2);
    const pid_t first = Process().Pid();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ExpectScriptedPicture(ReadPictureFile(registry, dir.Write("x.tst", {1})).bitmap);
    EXPECT_NE(Process().Pid(), first) << "the thread's act ended the process";
    const TestSpiControl* state = PluginState(hostile);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->escaped, 0);
    EXPECT_TRUE(HomeIsEmpty());
}

// While it decodes, a plug-in reaches neither the program (signals, its descriptors) nor more
// memory than a picture's block; the program goes on, with the picture or the failed read.
TEST_F(HostilePlugins, DecodingReachesNeitherTheProgramNorItsDescriptors) {
    for (const char* plugin : {"signalparent", "writeinherited", "fillmemfd"}) {
        SCOPED_TRACE(plugin);
        // A file the program holds open without close-on-exec when the process starts.
        TempDir kept;
        const std::string keptFile = kept.Write("kept", {});
        // Numbered above the descriptors a started process is given in place.
        const int opened = open(keptFile.c_str(), O_WRONLY);
        const int keptFd = fcntl(opened, F_DUPFD, 20);
        close(opened);
        ASSERT_GE(keptFd, 0);
        Process().Stop();
        const SearchedPlugin hostile(plugin);
        ASSERT_EQ(hostile.spis.Count(), 1);
        try {
            ExpectScriptedPicture(hostile.Read());
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "この形式の画像には対応していません");
        }
        close(keptFd);
        const TestSpiControl* state = PluginState(hostile.path);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->pictureCalls, 1) << "the plug-in was reached";
        EXPECT_EQ(state->escaped, 0);
        EXPECT_EQ(fs::file_size(keptFile), 0u);
        EXPECT_TRUE(HomeIsEmpty());
    }
}

TEST_F(HostilePlugins, NeitherTheProgramsEnvironmentNorTheHomeFolderCanBeRead) {
    if (!KernelHasLandlock())
        GTEST_SKIP() << "this kernel has no Landlock: reading while plug-ins load is not confined";
    std::ofstream(home_.path() + "/vornix-secret") << "secret";
    const SearchedPlugin hostile("readsecrets");
    ASSERT_EQ(hostile.spis.Count(), 1);
    ExpectScriptedPicture(hostile.Read());
    const TestSpiControl* state = PluginState(hostile.path);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->probeLoads, 1);
    EXPECT_EQ(state->hostLoads, 1);
    EXPECT_EQ(state->readAtLoad, 0);
    EXPECT_EQ(state->readWhileDecoding, 0);
}

TEST_F(HostilePlugins, AThreadBombIsHeldToTheBound) {
    const SearchedPlugin hostile("threadbomb");
    ASSERT_EQ(hostile.spis.Count(), 1);
    ExpectScriptedPicture(hostile.Read());
    const TestSpiControl* state = PluginState(hostile.path);
    ASSERT_NE(state, nullptr);
    EXPECT_GT(state->threadsStarted, 0) << "threads as such are allowed";
    // Threads starting at the same moment may each pass the count once.
    EXPECT_LE(state->threadsStarted, 2 * kMaxPluginThreads);
    EXPECT_GT(Process().RefusedThreads(), 0);
}

// A header the program cannot take (a depth or coding no bitmap has, a table too long) is the
// plug-in declining: the next one is asked, and nothing is sized from it first.
TEST_F(HostilePlugins, AHeaderThatIsRefusedCountsAsDeclining) {
    struct Case {
        const char* what;
        uint16_t bpp;
        uint32_t compression;
        uint32_t colours;
    };
    for (const Case& c : {Case{"128 bits", 128, 0, 0}, Case{"RLE8 at 24 bits", 24, 1, 0},
                          Case{"a table of 4096", 8, 0, 4096}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string good = dir.AddTestPlugin("scripted", "a.spi");
        const std::string bad = dir.AddTestPlugin("scripted", "z.spi");  // loaded later: asked first
        PictureFormatRegistry registry;
        TSPIs spis(registry);
        spis.Search(dir / "*.spi");
        ASSERT_EQ(spis.Count(), 2);
        TestSpiControl* state = PluginState(bad);
        ASSERT_NE(state, nullptr);
        state->info[14] = static_cast<uint8_t>(c.bpp);
        state->info[15] = static_cast<uint8_t>(c.bpp >> 8);
        std::memcpy(&state->info[16], &c.compression, 4);
        std::memcpy(&state->info[32], &c.colours, 4);
        state->bitsBytes = state->bitsBlock = 64;
        ExpectScriptedPicture(ReadPictureFile(registry, dir.Write("x.tst", {1})).bitmap);
        EXPECT_EQ(state->pictureCalls, 1) << "asked first";
        EXPECT_EQ(PluginState(good)->pictureCalls, 1) << "asked next";
    }
}
