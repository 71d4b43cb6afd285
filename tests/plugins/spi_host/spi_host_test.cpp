/*
 * Tests how plug-in files are loaded, described, collected and searched. LoadSPI and TSPI::Create
 * choose a class by API version and entry points, and a TSPIs collection registers each import
 * filter's extensions in a PictureFormatRegistry. A search first runs each plug-in through a
 * separate probe program, whose verdicts are cached, and only then loads it in the plug-in
 * process. The later tests check that a started or armed search runs beside the caller, and that a
 * lookup, the plug-in list or the collection's release either finishes it or gives it up. Only one
 * TSPIs may exist at a time, so each test's collection is gone before the next is built.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../../settings/temp_config.h"
#include "settings/settings.h"
#include "settings/startup_values.h"
#include "platform/user_store.h"
#include "plugins/spi_bitmap.h"
#include "plugins/spi_probe.h"
#include "plugins/spis.h"
#include "spi_test_support.h"

namespace {

// A freshly built registry holds only the built-in formats, so its size marks where plug-in
// entries begin; the extensions from there on are returned in registration order.
std::vector<std::string> ExtensionsAfterBuiltIns(const PictureFormatRegistry& registry) {
    const size_t builtIns = PictureFormatRegistry().Entries().size();
    std::vector<std::string> out;
    for (size_t i = builtIns; i < registry.Entries().size(); ++i)
        out.push_back(registry.Entries()[i].extension);
    return out;
}

// fs::canonical resolves symlinks and throws if the path is missing. Plug-in file names are
// compared in this form.
std::string Canonical(const std::string& path) { return fs::canonical(path).string(); }

}  // namespace

TEST(LoadSPI, ChoosesTheClassByAPIVersion) {
    TempDir dir;
    struct Case {
        const char* plugin;
        bool loads;
        bool importFilter;
        size_t filters;
    };
    // The expected results: nogetpicture lacks GetPicture and gives no plug-in; unknownapi loads
    // as a plain TSPI, not an import filter; info2no3 loads with no filters; masks declares two
    // filter and description pairs.
    for (const Case c : {Case{"scripted", true, true, 1}, Case{"nogetpicture", false, false, 0},
                         Case{"unknownapi", true, false, 1}, Case{"info2no3", true, true, 0},
                         Case{"masks", true, true, 2}}) {
        SCOPED_TRACE(c.plugin);
        const std::unique_ptr<TSPI> spi = LoadSPI(dir.AddTestPlugin(c.plugin));
        ASSERT_EQ(spi != nullptr, c.loads);
        if (!spi) continue;
        EXPECT_EQ(dynamic_cast<TInSPI*>(spi.get()) != nullptr, c.importFilter);
        EXPECT_EQ(spi->IsLoader(), c.importFilter);
        EXPECT_EQ(spi->Filters().size(), c.filters);
        EXPECT_EQ(spi->Descriptions().size(), c.filters);
    }
}

TEST(LoadSPI, ReadsInformationTexts) {
    TempDir dir;
    const auto spi = LoadSPI(dir.AddTestPlugin("masks"));
    ASSERT_NE(spi, nullptr);
    EXPECT_EQ(spi->APIVersion(), "00IN");
    EXPECT_EQ(spi->PluginName(), "masks");
    // Filter strings are kept exactly as declared, semicolons and case included, one per pair.
    EXPECT_EQ(spi->Filters(), (std::vector<std::string>{"*.jpg;*.jpeg;*.jpe", "*.tst1;*.GIF"}));
    EXPECT_EQ(spi->Descriptions(), (std::vector<std::string>{"JPEG (plug-in)", "mixed"}));
    EXPECT_EQ(spi->FileName(), Canonical(dir / "masks.spi"));
    // Loaded once: version, name, two pairs and the empty sixth text, each asked once.
    const TestSpiControl* state = PluginState(dir / "masks.spi");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->infoCalls, 7);
}

TEST(LoadSPI, FilesThatAreNoPluginsGiveNothing) {
    TempDir dir;
    // Seven bytes that are not a shared object. LoadSPI returns null, as it does for a missing
    // file, while TSPI::Create throws ESPIFOpenErrorSPI with a message that starts with the path.
    const std::string text = dir.Write("text.spi", {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    EXPECT_EQ(LoadSPI(text), nullptr);
    EXPECT_EQ(LoadSPI(dir / "missing.spi"), nullptr);
    try {
        TSPI::Create(text);
        FAIL() << "no error";
    } catch (const ESPIFOpenErrorSPI& e) {
        EXPECT_EQ(std::string(e.what()), text + ":Susie Pluginがロードできませんでした");
    }
}

TEST(TSPI, MissingEntryPointsRaiseInvalidAPI) {
    TempDir dir;
    const std::string path = dir.AddTestPlugin("nogetpicture");
    try {
        // TInSPI::Create refuses a plug-in without GetPicture, naming the entry point and the
        // canonical path in ESPIInvalidAPI.
        TInSPI::Create(path);
        FAIL() << "no error";
    } catch (const ESPIInvalidAPI& e) {
        EXPECT_EQ(std::string(e.what()),
                  "GetPictureは[" + Canonical(path) + "]では使えないSusie Plugin APIです");
    }
    // As a plain TSPI it loads, and the wrapper checks before calling.
    const std::unique_ptr<TSPI> plain = TSPI::Create(path);
    SPIPicture picture;
    EXPECT_THROW(plain->GetPicture("", 0, 1, picture, nullptr, 0), ESPIInvalidAPI);
    EXPECT_FALSE(plain->HasProc("GetPicture"));
    EXPECT_TRUE(plain->HasProc("GetPictureInfo"));
}

TEST(TSPIs, OnlyOneCollectionAtATime) {
    PictureFormatRegistry registry;
    {
        // Instance() points at the live collection. A second constructor throws ESPIDupCreateSPIs
        // without touching the pointer, and only the first one's destruction clears it.
        TSPIs first(registry);
        EXPECT_EQ(TSPIs::Instance(), &first);
        try {
            TSPIs second(registry);
            FAIL() << "no error";
        } catch (const ESPIDupCreateSPIs& e) {
            EXPECT_STREQ(e.what(), "TSPIs は複数生成できません");
        }
        EXPECT_EQ(TSPIs::Instance(), &first) << "the failed one must not unset the first";
    }
    EXPECT_EQ(TSPIs::Instance(), nullptr);
    TSPIs again(registry);
    EXPECT_EQ(TSPIs::Instance(), &again);
}

TEST(TSPIs, RegistersMasksLastFirstAndRefusesGifOnly) {
    TempDir dir;
    dir.AddTestPlugin("masks");
    PictureFormatRegistry registry;
    TSPIs spis(registry);
    std::vector<std::string> asked;
    // Setting graphicClass to null is how the handler refuses a single extension; every extension
    // is still offered to the handler first.
    spis.OnPictureRegister = [&](TSPIs&, TInSPI&, const std::string& ext, const std::string&,
                                 TGraphicClass& graphicClass) {
        asked.push_back(ext);
        if (!AcceptPluginFormat(ext)) graphicClass = nullptr;
    };
    spis.Search(dir / "*.spi");
    ASSERT_EQ(spis.Count(), 1);
    // Each filter string is offered last pattern first, and the strings in declaration order.
    // '*.jpg;*.jpeg;*.jpe' gives jpe, jpeg, jpg; then '*.tst1;*.GIF' gives GIF, tst1.
    EXPECT_EQ(asked, (std::vector<std::string>{"jpe", "jpeg", "jpg", "GIF", "tst1"}));
    // Refusing GIF leaves tst1, declared before it in the same string, registered.
    EXPECT_EQ(ExtensionsAfterBuiltIns(registry),
              (std::vector<std::string>{"jpe", "jpeg", "jpg", "tst1"}));
    EXPECT_EQ(registry.Find("jpg")->description, "JPEG (plug-in)");
    EXPECT_EQ(registry.Find("jpe")->description, "JPEG (plug-in)");
    // 'gif' finds nothing, even though GIF was offered, so the refused extension left no entry
    // under any case.
    EXPECT_EQ(registry.Find("gif"), nullptr);
    EXPECT_NE(registry.Find("JPG")->reader.target<SPIBitmapReader>(), nullptr)
        << "the plug-in's entry is the newest";
}

TEST(TSPIs, AcceptPluginFormatRefusesGifInAnyCase) {
    // Only a case-insensitive exact 'gif' is refused; 'gifs', 'jif' and an empty extension pass.
    for (const char* ext : {"gif", "GIF", "Gif", "gIf"})
        EXPECT_FALSE(AcceptPluginFormat(ext)) << ext;
    for (const char* ext : {"png", "gifs", "jif", ""}) EXPECT_TRUE(AcceptPluginFormat(ext)) << ext;
}

TEST(TSPIs, SearchSkipsHiddenFilesFoldersAndLoadedPaths) {
    TempDir dir;
    dir.AddTestPlugin("scripted", "a.spi");
    // A hidden file, a folder named like a plug-in and a wrong extension are all skipped, while
    // UPPER.SPI matches *.spi despite its case.
    dir.AddTestPlugin("scripted", ".hidden.spi");
    dir.AddTestPlugin("scripted", "folder.spi/inside.spi");
    dir.AddTestPlugin("scripted", "UPPER.SPI");
    dir.AddTestPlugin("scripted", "other.txt");
    TempDir elsewhere;
    fs::create_symlink(dir / "a.spi", elsewhere / "link.spi");

    PictureFormatRegistry registry;
    TSPIs spis(registry);
    std::vector<std::string> seen;
    spis.OnSearching = [&](TSPIs&, const std::string& path, bool&) { seen.push_back(path); };
    spis.Search(dir / "*.spi");
    // UPPER.SPI comes before a.spi, as in byte order.
    EXPECT_EQ(seen, (std::vector<std::string>{dir / "UPPER.SPI", dir / "a.spi"}));
    EXPECT_EQ(spis.Count(), 2);

    seen.clear();
    // A second spelling of the same folder and a symlink to a loaded file are both recognised as
    // already loaded, so OnSearching is not even called.
    spis.Search(dir.path() + "/*.spi");
    spis.Search(elsewhere / "*.spi");  // the same file by another path
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(spis.Count(), 2);
    // a.spi sits at index 1, after UPPER.SPI, and IndexOf compares names with their case kept.
    EXPECT_EQ(spis.IndexOf(Canonical(dir / "a.spi")), 1);
    EXPECT_EQ(spis.IndexOf(Canonical(dir.path()) + "/A.SPI"), -1) << "file names keep their case";
}

TEST(TSPIs, EventsDecideAndErrorsReleaseThePlugin) {
    TempDir dir;
    for (const char* name : {"a.spi", "b.spi", "c.spi", "d.spi"})
        dir.AddTestPlugin("scripted", name);
    PictureFormatRegistry registry;
    TSPIs spis(registry);
    // OnSearching sees only the path, before anything is loaded, so refusing a.spi keeps it from
    // ever being tried.
    spis.OnSearching = [&](TSPIs&, const std::string& path, bool& accept) {
        accept = path != dir / "a.spi";
    };
    // OnSearch sees the loaded plug-in. Declining b and throwing for c both drop it and have the
    // plug-in process release it, and the exception does not escape Search.
    spis.OnSearch = [&](TSPIs&, TSPI& spi, bool& accept) {
        if (spi.FileName() == Canonical(dir / "b.spi")) accept = false;
        if (spi.FileName() == Canonical(dir / "c.spi")) throw EGeneral("refused");
    };
    spis.Search(dir / "*.spi");
    ASSERT_EQ(spis.Count(), 1);
    EXPECT_EQ(spis.Items(0)->FileName(), Canonical(dir / "d.spi"));
    EXPECT_EQ(PluginState(dir / "a.spi"), nullptr) << "refused before anything loaded it";
    for (const char* name : {"b.spi", "c.spi"}) EXPECT_TRUE(ReleasedByProcess(dir / name)) << name;
    EXPECT_FALSE(ReleasedByProcess(dir / "d.spi"));
    // No plug-in is loaded into the test process itself.
    for (const char* name : {"a.spi", "b.spi", "c.spi", "d.spi"})
        EXPECT_FALSE(LoadedHere(dir / name)) << name;
}

TEST(TSPIs, FailedRegistrationTakesThePluginOutOfTheList) {
    TempDir dir;
    PictureFormatRegistry registry;
    TSPIs spis(registry);
    spis.OnPictureRegister = [](TSPIs&, TInSPI&, const std::string&, const std::string&,
                                TGraphicClass&) { throw EGeneral("no"); };
    std::unique_ptr<TSPI> spi = LoadSPI(dir.AddTestPlugin("scripted"));
    ASSERT_NE(spi, nullptr);
    // Add lets the registration error escape, but only after taking the plug-in out and releasing
    // it.
    EXPECT_THROW(spis.Add(std::move(spi)), EGeneral);
    EXPECT_EQ(spis.Count(), 0);
    EXPECT_TRUE(ReleasedByProcess(dir / "scripted.spi"));
    spis.Search(dir / "*.spi");  // the same inside a search: swallowed
    EXPECT_EQ(spis.Count(), 0);
}

TEST(TSPIs, ListForPutsDeclaringPluginsFirstLastLoadedFirst) {
    TempDir dir;
    PictureFormatRegistry registry;
    TSPIs spis(registry);
    spis.Add(LoadSPI(dir.AddTestPlugin("scripted", "a.spi")));    // *.tst
    spis.Add(LoadSPI(dir.AddTestPlugin("masks", "b.spi")));       // *.jpg ...
    spis.Add(LoadSPI(dir.AddTestPlugin("unknownapi", "x.spi")));  // not an import filter
    spis.Add(LoadSPI(dir.AddTestPlugin("scripted", "c.spi")));    // *.tst
    TSPI* a = spis.Items(0);
    TSPI* b = spis.Items(1);
    TSPI* c = spis.Items(3);
    struct Case {
        const char* ext;
        std::vector<TSPI*> order;
    };
    // For .TST the plug-ins declaring the extension come first, newest first (c before a),
    // followed by the rest in order. x.spi never appears because it is not a TInSPI. An undeclared
    // extension, or none at all, gives plain load order.
    for (const Case& k : {Case{".TST", {c, a, b}}, Case{".jpeg", {b, a, c}}, Case{"", {a, b, c}},
                          Case{".png", {a, b, c}}}) {
        std::vector<TSPI*> list;
        spis.ListFor<TInSPI>(list, k.ext);
        EXPECT_EQ(list, k.order) << k.ext;
    }
}

TEST(TSPIs, DeleteReleasesButKeepsRegistrations) {
    TempDir dir;
    PictureFormatRegistry registry;
    TSPIs spis(registry);
    dir.AddTestPlugin("scripted");
    spis.Search(dir / "*.spi");
    ASSERT_EQ(spis.Count(), 1);
    // Delete releases the plug-in but leaves its tst entry in the registry. Deleting past the end
    // throws EGeneral.
    spis.Delete(0);
    EXPECT_EQ(spis.Count(), 0);
    EXPECT_TRUE(ReleasedByProcess(dir / "scripted.spi"));
    EXPECT_NE(registry.Find("tst"), nullptr);
    EXPECT_THROW(spis.Delete(0), EGeneral);
}

TEST(TSPIs, SearchesTheOptionFoldersInOrder) {
    TempConfigHome config;
    TempDir susie, app, current;
    susie.AddTestPlugin("scripted", "s.spi");
    app.AddTestPlugin("scripted", "a.spi");
    current.AddTestPlugin("scripted", "c.spi");
    // The spsSusieDir folder is read from the Path key of [General] in the ini under the temporary
    // config home.
    config.Put("Tovarick/Susie/Plug-in.ini", "[General]\nPath=" + susie.path() + "\n");
    // The program folder and the current directory are swapped for temporary ones and restored at
    // the end.
    const std::string savedFolder = startup.programFolder;
    startup.programFolder = app.path() + "/";
    const fs::path savedCurrent = fs::current_path();
    fs::current_path(current.path());

    struct Case {
        TSPISearchOptions options;
        std::vector<std::string> seen;
    };
    // Folders are searched in a fixed order, spsSusieDir, then the app folder, then the current
    // one, whatever order the flags are written in. No flags means nothing is searched.
    for (const Case& c : {Case{spsSusieDir | spsAppDir, {susie / "s.spi", app / "a.spi"}},
                          Case{spsCurrentDir | spsSusieDir | spsAppDir,
                               {susie / "s.spi", app / "a.spi", current / "c.spi"}},
                          Case{spsAppDir, {app / "a.spi"}}, Case{0, {}}}) {
        PictureFormatRegistry registry;
        TSPIs spis(registry);
        spis.SearchOptions = c.options;
        std::vector<std::string> seen;
        spis.OnSearching = [&](TSPIs&, const std::string& path, bool& accept) {
            seen.push_back(path);
            // Declining every path records the order without loading anything.
            accept = false;
        };
        // Loaded() runs the search over the folders chosen by SearchOptions.
        spis.Loaded();
        EXPECT_EQ(seen, c.seen) << c.options;
    }
    fs::current_path(savedCurrent);
    startup.programFolder = savedFolder;
}

TEST(TSPIs, NoSusieKeyMeansNoSusieFolderAndNothingCreated) {
    TempConfigHome config;
    // Without the ini the folder is empty, and asking for it must not create the file.
    EXPECT_EQ(SPISearchFolder(spsSusieDir), "");
    EXPECT_FALSE(fs::exists(config.File("Tovarick/Susie/Plug-in.ini")));
    config.Put("Tovarick/Susie/Plug-in.ini", "[General]\nOther=1\n");
    EXPECT_EQ(SPISearchFolder(spsSusieDir), "");
    // A separator is appended only when Path lacks one, and a Path before any section is read too.
    config.Put("Tovarick/Susie/Plug-in.ini", "[General]\nPath=/opt/susie/\n");
    EXPECT_EQ(SPISearchFolder(spsSusieDir), "/opt/susie/") << "no second separator";
    config.Put("Tovarick/Susie/Plug-in.ini", "Path=/opt/susie\n");
    EXPECT_EQ(SPISearchFolder(spsSusieDir), "/opt/susie/");
    // For the system and data folders only the endings are compared.
    EXPECT_EQ(SPISearchFolder(spsSystemDir).substr(SPISearchFolder(spsSystemDir).size() - 12),
              "/lib/vornix/");
    EXPECT_EQ(SPISearchFolder(spsWindowsDir).substr(SPISearchFolder(spsWindowsDir).size() - 14),
              "/share/vornix/");
}

TEST(UserStore, EmptySectionReadsATopLevelValue) {
    TempConfigHome config;
    config.Put("k/v.ini", "Path=/top\n[sec]\nPath=/in-section\n");
    // The backslash-separated key names the file k/v.ini under the config home.
    const UserStore store("\\k\\v");
    EXPECT_EQ(store.Read("", "Path"), "/top");
    EXPECT_EQ(store.Read("sec", "Path"), "/in-section");
    EXPECT_EQ(store.Read("", "Missing"), std::nullopt);
}

TEST(SPIProbe, ReportsHowTheTrialRunEnded) {
    TempDir dir;
    const std::string probe = kRuntimeDir + "/vornix-spi-probe";
    const std::string text = dir.Write("text.spi", {'x'});
    struct Case {
        std::string program, plugin;
        ProbeResult result;
    };
    // Each trial is limited to 1500 ms and every case must end within 5 s, so a hanging plug-in is
    // cut off rather than waited for. A plug-in lacking GetPicture still answers; a crash, an
    // overrun or a file that is no plug-in fails; a missing program never starts.
    for (const Case& c :
         {Case{probe, dir.AddTestPlugin("scripted"), ProbeResult::Answered},
          Case{probe, dir.AddTestPlugin("nogetpicture"), ProbeResult::Answered},
          Case{probe, dir.AddTestPlugin("crashinfo"), ProbeResult::Failed},
          Case{probe, dir.AddTestPlugin("overrun"), ProbeResult::Failed},
          Case{probe, dir.AddTestPlugin("hanginfo"), ProbeResult::TimedOut},
          Case{probe, text, ProbeResult::Failed},
          Case{dir / "no-such-probe", dir / "scripted.spi", ProbeResult::NotStarted}}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunProbe(c.program, c.plugin, 1500), c.result) << c.plugin;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.plugin;
    }
}

// The probe's verdicts are kept between searches: an unchanged plug-in is not tried again, a
// changed one is, and a damaged or foreign cache is ignored and written anew.
TEST(TSPIs, TheProbeCacheSkipsUnchangedPluginsAndTriesChangedOnes) {
    TempDir dir;
    const std::string plugin = dir.AddTestPlugin("scripted", "a.spi");
    const std::string cache = dir / "cache/probe.cache";
    // Each search builds a fresh registry and collection, so only the cache file carries verdicts
    // from one search to the next.
    auto search = [&] {
        PictureFormatRegistry registry;
        TSPIs spis(registry);
        spis.Probe.cacheFile = cache;
        spis.Search(dir / "*.spi");
        EXPECT_EQ(spis.Count(), 1);
    };
    search();
    const TestSpiControl* state = PluginState(plugin);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->probeLoads, 1);
    search();
    EXPECT_EQ(state->probeLoads, 1) << "unchanged: not tried again";
    // Moving the modification time 5 s ahead marks the plug-in as changed.
    fs::last_write_time(plugin, fs::last_write_time(plugin) + std::chrono::seconds(5));
    search();
    EXPECT_EQ(state->probeLoads, 2) << "changed: tried again";
    // A file that is no cache, and one whose first line matches but whose second line differs, are
    // each ignored once, probing again, and then rewritten so the next search skips the probe.
    for (const std::string bad : {"garbage\n", "VORNIX-PROBE-CACHE 1\nanother program\nA\tx\n"}) {
        SCOPED_TRACE(bad);
        std::ofstream(cache, std::ios::trunc) << bad;
        const int before = state->probeLoads;
        search();
        EXPECT_EQ(state->probeLoads, before + 1) << "ignored";
        search();
        EXPECT_EQ(state->probeLoads, before + 1) << "written anew";
    }
}

TEST(TSPIs, PluginsThatCrashOrHangWhileProbedAreSkipped) {
    TempDir dir;
    for (const char* name : {"crashinfo", "hanginfo", "overrun", "scripted"})
        dir.AddTestPlugin(name);
    PictureFormatRegistry registry;
    TSPIs spis(registry);
    // By default the probe program is the one in the runtime folder.
    ASSERT_EQ(spis.Probe.program, kRuntimeDir + "/vornix-spi-probe");
    spis.Probe.timeoutMs = 1500;
    spis.Search(dir / "*.spi");
    ASSERT_EQ(spis.Count(), 1);
    EXPECT_EQ(spis.Items(0)->FileName(), Canonical(dir / "scripted.spi"));
    // The bad ones never reached the plug-in process, let alone this one.
    for (const char* name : {"crashinfo.spi", "hanginfo.spi", "overrun.spi"}) {
        const TestSpiControl* state = PluginState(dir / name);
        ASSERT_NE(state, nullptr) << name;
        // Each bad plug-in was probed once and never loaded by the plug-in process.
        EXPECT_EQ(state->probeLoads, 1) << name;
        EXPECT_EQ(state->hostLoads, 0) << name;
    }
}

// The window opens while plug-ins are tried: starting a search waits for no trial, several
// hanging plug-ins cost the time limit once, and the first lookup finishes the search with the
// list in the order found.
TEST(TSPIs, AStartedSearchWaitsForNoTrialAndTheFirstLookupFinishesIt) {
    using namespace std::chrono;
    TempDir dir;
    dir.AddTestPlugin("scripted", "a.spi");
    for (const char* name : {"h1.spi", "h2.spi", "h3.spi"}) dir.AddTestPlugin("hanginfo", name);
    dir.AddTestPlugin("scripted", "z.spi");
    PictureFormatRegistry registry;
    TSPIs spis(registry);
    constexpr milliseconds limit{3000};
    spis.Probe.timeoutMs = static_cast<int>(limit.count());
    const auto start = steady_clock::now();
    spis.StartSearch(dir / "*.spi");
    // StartSearch returns before one trial limit has passed, so the trials run in the background.
    EXPECT_LT(steady_clock::now() - start, limit) << "the caller waited for a hanging trial";
    EXPECT_TRUE(spis.SearchPending());
    EXPECT_FALSE(spis.SearchReady()) << "the hanging trials cannot have ended yet";
    EXPECT_TRUE(registry.HasPending());

    // This lookup blocks until the search is done. Finishing three hanging trials within 2 × limit
    // shows they ran side by side.
    EXPECT_NE(registry.Find("tst"), nullptr);
    EXPECT_LT(steady_clock::now() - start, 2 * limit) << "the hanging trials' limits added up";
    EXPECT_FALSE(spis.SearchPending());
    EXPECT_FALSE(registry.HasPending());
    std::vector<std::string> names;
    for (int i = 0; i < spis.Count(); ++i)
        names.push_back(fs::path(spis.Items(i)->FileName()).filename().string());
    // The list keeps the order found, a.spi before z.spi, and leaves out the hanging ones.
    EXPECT_EQ(names, (std::vector<std::string>{"a.spi", "z.spi"}));
    for (const char* name : {"h1.spi", "h2.spi", "h3.spi"})
        EXPECT_EQ(PluginState(dir / name)->hostLoads, 0) << name;
}

namespace {

// The plug-in process's time limits as they were before the test shortened them.
class LimitsRestored {
  public:
    // Copies Limits when built and writes the copy back when destroyed, so every exit from a test
    // restores them. The process must outlive the guard.
    explicit LimitsRestored(PluginProcess& process) : process_(process), limits_(process.Limits) {}
    ~LimitsRestored() { process_.Limits = limits_; }

  private:
    PluginProcess& process_;
    PluginCallLimits limits_;
};

}  // namespace

// Plug-ins that pass their trial and then hang while the plug-in process loads them: the loads
// run beside the caller too, so it waits for none of them, and finishing the search once it is
// ready takes no time; the others load.
TEST(TSPIs, PluginsThatHangOnlyInThePluginProcessDoNotHoldUpTheCaller) {
    using namespace std::chrono;
    PluginProcess& process = PluginProcess::Instance();
    const LimitsRestored restore(process);
    constexpr milliseconds limit{1500};
    // The plug-in process's load limit is set to the same 1500 ms as the probe limit.
    process.Limits.loadMs = static_cast<int>(limit.count());
    TempDir dir;
    dir.AddTestPlugin("scripted", "a.spi");
    for (const char* name : {"h1.spi", "h2.spi"}) dir.AddTestPlugin("hangoutsideprobe", name);
    dir.AddTestPlugin("scripted", "z.spi");
    PictureFormatRegistry registry;
    TSPIs spis(registry);
    spis.Probe.timeoutMs = static_cast<int>(limit.count());
    const auto start = steady_clock::now();
    spis.StartSearch(dir / "*.spi");
    // Starting must take under half the limit.
    EXPECT_LT(steady_clock::now() - start, limit / 2);
    // The trials are over within the limit; the first hanging load is not.
    std::this_thread::sleep_for(limit + limit / 3);
    EXPECT_FALSE(spis.SearchReady());
    // Waits up to 6 × 1500 ms = 9 s from the start for the search to become ready.
    while (!spis.SearchReady() && steady_clock::now() - start < 6 * limit)
        std::this_thread::sleep_for(milliseconds(20));
    ASSERT_TRUE(spis.SearchReady());
    const auto finishing = steady_clock::now();
    // Once the search is ready, finishing it does no loading on this thread, so it returns within
    // 300 ms.
    spis.FinishSearch();
    EXPECT_LT(steady_clock::now() - finishing, milliseconds(300)) << "loaded on the caller's thread";
    std::vector<std::string> names;
    for (int i = 0; i < spis.Count(); ++i)
        names.push_back(fs::path(spis.Items(i)->FileName()).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"a.spi", "z.spi"}));
    for (const char* name : {"h1.spi", "h2.spi"}) {
        const TestSpiControl* state = PluginState(dir / name);
        ASSERT_NE(state, nullptr) << name;
        EXPECT_EQ(state->probeLoads, 1) << name;
        // Both passed their trial and were loaded once by the process, yet neither is in the list.
        EXPECT_EQ(state->hostLoads, 1) << name;
    }
    EXPECT_NE(registry.Find("tst"), nullptr);
}

// A collection released while such a load hangs gives it up instead of waiting for it; the
// next collection is served as usual.
TEST(TSPIs, ReleasedWhileAPluginHangsInTheProcessItGivesTheLoadUp) {
    using namespace std::chrono;
    PluginProcess& process = PluginProcess::Instance();
    const LimitsRestored restore(process);
    constexpr milliseconds limit{3000};
    process.Limits.loadMs = static_cast<int>(limit.count());
    TempDir dir;
    dir.AddTestPlugin("hangoutsideprobe", "h.spi");
    dir.AddTestPlugin("scripted", "z.spi");
    PictureFormatRegistry registry;
    auto releasing = steady_clock::now();
    {
        TSPIs spis(registry);
        spis.Probe.timeoutMs = 1000;
        spis.StartSearch(dir / "*.spi");
        std::this_thread::sleep_for(milliseconds(1300));  // past the trials, into the hanging load
        EXPECT_FALSE(spis.SearchReady());
        releasing = steady_clock::now();
    }
    // Release returns within 1 s, a third of the 3 s load limit, so the hanging load was given up
    // rather than waited out.
    EXPECT_LT(steady_clock::now() - releasing, limit / 3);
    EXPECT_FALSE(registry.HasPending());
    // A new collection on the same registry loads z.spi as usual.
    TSPIs again(registry);
    again.Search(dir / "z.spi");
    EXPECT_EQ(again.Count(), 1);
}

// The window's search is armed while the window is made: no trial runs until it is started,
// and a lookup made before then runs it whole.
TEST(TSPIs, AnArmedSearchRunsNothingUntilStartedOrNeeded) {
    TempDir dir;
    const std::string plugin = dir.AddTestPlugin("scripted", "a.spi");
    for (const bool startFirst : {true, false}) {
        SCOPED_TRACE(startFirst ? "started" : "needed by a lookup");
        // Clears the plug-in's recorded state so each pass starts with no probe counted.
        ForgetPluginState(plugin);
        PictureFormatRegistry registry;
        TSPIs spis(registry);
        spis.ArmSearch(dir / "*.spi");
        EXPECT_TRUE(spis.SearchPending());
        EXPECT_FALSE(spis.SearchReady());
        EXPECT_TRUE(registry.HasPending());
        // After 300 ms with the search armed, nothing has been tried yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(PluginState(plugin), nullptr) << "tried before the search was started";
        if (startFirst) {
            spis.StartArmedSearch();
            // Waits up to 200 × 20 ms = 4 s for the started search to become ready.
            for (int i = 0; i < 200 && !spis.SearchReady(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(spis.SearchReady());
        }
        // This lookup finishes the search; in the pass without a start, it runs the whole search
        // here.
        EXPECT_NE(registry.Find("tst"), nullptr);
        EXPECT_FALSE(spis.SearchPending());
        EXPECT_FALSE(registry.HasPending());
        ASSERT_EQ(spis.Count(), 1);
        const TestSpiControl* state = PluginState(plugin);
        ASSERT_NE(state, nullptr);
        // Exactly one probe in either pass.
        EXPECT_EQ(state->probeLoads, 1);
    }
}

// Whatever asks first, the list or a reader, sees every plug-in; a collection released while
// its search runs waits for the trials and leaves the registry with no work pending.
TEST(TSPIs, ThePluginListAndReleaseFinishAPendingSearch) {
    TempDir dir;
    dir.AddTestPlugin("scripted", "a.spi");
    dir.AddTestPlugin("hanginfo", "h.spi");
    PictureFormatRegistry registry;
    {
        TSPIs spis(registry);
        spis.Probe.timeoutMs = 1500;
        spis.StartSearch(dir / "*.spi");
        // Count() finishes the pending search first, so it sees a.spi but not h.spi, whose trial
        // hangs.
        ASSERT_EQ(spis.Count(), 1);
        EXPECT_EQ(spis.IndexOf(Canonical(dir / "a.spi")), 0);
    }
    PictureFormatRegistry unused;
    {
        TSPIs spis(unused);
        spis.Probe.timeoutMs = 1500;
        // Leaving the scope releases the collection mid-search. Afterwards the registry has
        // nothing pending and no tst entry.
        spis.StartSearch(dir / "*.spi");
    }
    EXPECT_FALSE(unused.HasPending());
    EXPECT_EQ(unused.Find("tst"), nullptr) << "a search given up registers nothing";
}

TEST(TSPIs, WithoutItsProbeProgramNothingIsLoaded) {
    TempDir dir;
    dir.AddTestPlugin("scripted");
    PictureFormatRegistry registry;
    TSPIs spis(registry);
    // With the probe program pointing at a path that does not exist, no plug-in passes its trial,
    // so none loads.
    spis.Probe.program = dir / "vornix-spi-probe";
    spis.Search(dir / "*.spi");
    EXPECT_EQ(spis.Count(), 0);
}

TEST(LoadPlugins, UseSpiZeroSearchesNothing) {
    TempConfigHome config;
    // settings.val_usespi is global, so it is saved here and put back after the loop.
    const int saved = settings.val_usespi;
    for (const int use : {0, 1}) {
        settings.val_usespi = use;
        PictureFormatRegistry registry;
        // The program folder of a test is the build's bin folder, with the real plug-ins.
        std::unique_ptr<TSPIs> spis = LoadPlugins(registry, AcceptPluginFormat);
        // With 0, no plug-in loads and png, which the built-ins here lack, stays unregistered.
        EXPECT_EQ(spis->Count() > 0, use == 1) << use;
        EXPECT_EQ(registry.Find("png") != nullptr, use == 1) << use;
        // The collection must be released before the next pass builds another, since only one may
        // exist.
        ReleasePlugins(spis);
    }
    settings.val_usespi = saved;
}

TEST(LoadPlugins, RealGifPluginLoadsButGifIsNeverRegistered) {
    TempConfigHome config;
    const int saved = settings.val_usespi;
    settings.val_usespi = 1;
    PictureFormatRegistry registry;
    std::unique_ptr<TSPIs> spis = LoadPlugins(registry, AcceptPluginFormat);
    std::vector<std::string> names;
    for (int i = 0; i < spis->Count(); ++i)
        names.push_back(fs::path(spis->Items(i)->FileName()).filename().string());
    // The gif plug-in loads like the rest; the list is in file-name order.
    EXPECT_EQ(names, (std::vector<std::string>{"ifgif.spi", "ifheif.spi", "ifjxl.spi", "ifpng.spi",
                                               "iftiff.spi", "ifwebp.spi"}));
    // AcceptPluginFormat refuses gif, so none of the registered extensions is gif; the rest appear
    // plug-in by plug-in.
    EXPECT_EQ(ExtensionsAfterBuiltIns(registry),
              (std::vector<std::string>{"heif", "heic", "avif", "jxl", "png", "tiff", "tif", "webp"}));
    TempDir dir;
    // Reading a .GIF file then fails in the registry with EGeneral, because no reader is
    // registered for it.
    const std::string gif = dir.Write("x.GIF", {'G', 'I', 'F', '8', '9', 'a'});
    try {
        ReadPictureFile(registry, gif);
        FAIL() << "no error";
    } catch (const EGeneral& e) {
        EXPECT_STREQ(e.what(), "拡張子 .GIF の画像形式は処理できません");
    }
    // ReleasePlugins nulls the pointer, clears the instance and removes the plug-in extensions,
    // while the built-in jpg entry stays.
    ReleasePlugins(spis);
    EXPECT_EQ(spis, nullptr);
    EXPECT_EQ(TSPIs::Instance(), nullptr);
    EXPECT_TRUE(ExtensionsAfterBuiltIns(registry).empty()) << "unregistered at the end";
    EXPECT_NE(registry.Find("jpg"), nullptr);
    settings.val_usespi = saved;
}
