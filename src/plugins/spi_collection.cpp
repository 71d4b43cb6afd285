#include "plugins/spi_collection.h"

#include <QDir>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cctype>
#include <filesystem>

#include "settings/settings.h"
#include "platform/program_files.h"
#include "platform/user_store.h"
#include "plugins/probe_cache.h"
#include "plugins/spi_bitmap.h"
#include "plugins/spi_probe.h"
#include "support/paths.h"

namespace {

const char kSusieKey[] = "\\Software\\Tovarick\\Susie\\Plug-in";

TSPIs* instance = nullptr;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> SplitMasks(const std::string& filter) {
    std::vector<std::string> entries;
    size_t start = 0;
    for (;;) {
        const size_t end = filter.find(';', start);
        entries.push_back(filter.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return entries;
}

std::string WithSeparator(std::string folder) {
    if (!folder.empty()) AddOrRemoveTrailingBackslash(folder, 0);
    return folder;
}

std::string SusieFolder() {
    try {
        // Reading must not create the key, and UserStore creates its file on opening.
        if (!std::filesystem::exists(UserStore::FilePathForKey(kSusieKey))) return {};
        const UserStore store(kSusieKey);
        return store.Read("", "Path").value_or("");
    } catch (const std::exception&) {
        return {};
    }
}

// Tries the candidates, all at once, and loads those that passed into the plug-in process, one
// after the other. No plug-in code runs here, and nothing of the collection is touched.
std::vector<std::unique_ptr<TSPI>> LoadAccepted(const SPIProbe& probe,
                                                const std::vector<std::string>& paths) {
    std::vector<ProbeResult> trials(paths.size(), ProbeResult::Answered);
    if (!probe.program.empty()) {
        // Only files not tried before, or changed since, are tried now.
        ProbeCache cache(probe.cacheFile, probe.program);
        std::vector<std::string> untried;
        std::vector<size_t> at;
        for (size_t i = 0; i < paths.size(); ++i) {
            const std::string full = SPIFullPath(paths[i]);
            if (const std::optional<ProbeResult> known = cache.Find(full)) {
                trials[i] = *known;
            } else {
                untried.push_back(full);
                at.push_back(i);
            }
        }
        const std::vector<ProbeResult> results = RunProbes(probe.program, untried, probe.timeoutMs);
        for (size_t j = 0; j < results.size(); ++j) {
            trials[at[j]] = results[j];
            cache.Store(untried[j], results[j]);
        }
        cache.Save();
    }
    std::vector<std::unique_ptr<TSPI>> loaded;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (trials[i] != ProbeResult::Answered) continue;
        try {
            if (std::unique_ptr<TSPI> spi = LoadSPI(paths[i])) loaded.push_back(std::move(spi));
        } catch (const std::exception&) {
            // Whatever else goes wrong while a library loads, the window still has to open.
        }
    }
    return loaded;
}

}  // namespace

// --- the collection ---------------------------------------------------------------------------

TGraphicClass& DefaultGraphicClass() {
    static TGraphicClass graphicClass = SPIBitmapReader{};
    return graphicClass;
}

std::string SPISearchFolder(TSPISearchOption option) {
    switch (option) {
        case spsSusieDir:
            return WithSeparator(SusieFolder());
        case spsAppDir:
            // The shipped plug-ins: installed apart from the program, in the build beside it.
            return FindProgramFile(kShippedPluginFolder, ProgramFolder());
        case spsCurrentDir:
            return WithSeparator(QDir::currentPath().toStdString());
        case spsSystemDir:
            return ProgramAreaFolder(ProgramFileArea::Library, ProgramFolder());
        case spsWindowsDir:
            return ProgramAreaFolder(ProgramFileArea::Data, ProgramFolder());
    }
    return {};
}

TSPIs::TSPIs(PictureFormatRegistry& registry) : registry_(registry) {
    if (instance) throw ESPIDupCreateSPIs();
    instance = this;
}

TSPIs::~TSPIs() {
    if (instance == this) instance = nullptr;
    if (armed_) registry_.SetPending(nullptr);
    if (pending_) {
        registry_.SetPending(nullptr);
        // The trials' children and the loads are waited for, not left behind; a load that hangs
        // is given up rather than waited for.
        PluginProcess::Instance().GiveUpCalls(true);
        pending_->loaded.wait();
        PluginProcess::Instance().GiveUpCalls(false);
        pending_.reset();
    }
    Clear();
}

TSPIs* TSPIs::Instance() { return instance; }

void TSPIs::Loaded() {
    if (AutoSearch) Search("*.spi");
}

void TSPIs::Search(const std::string& mask) {
    StartSearch(mask);
    FinishSearch();
}

void TSPIs::ArmSearch(const std::string& mask) {
    FinishSearch();
    armed_ = mask;
    registry_.SetPending([this] { FinishSearch(); });
}

void TSPIs::StartArmedSearch() {
    if (!armed_) return;
    const std::string mask = std::move(*armed_);
    armed_.reset();
    registry_.SetPending(nullptr);
    StartSearch(mask);
}

void TSPIs::StartSearch(const std::string& mask) {
    FinishSearch();  // one at a time, so the list keeps the order of the searches
    std::vector<std::string> paths;
    const size_t slash = mask.rfind(kPathSeparator);
    if (slash != std::string::npos) {
        ListFolder(mask.substr(0, slash + 1), mask.substr(slash + 1), paths);
    } else {
        for (const TSPISearchOption option :
             {spsSusieDir, spsAppDir, spsCurrentDir, spsSystemDir, spsWindowsDir}) {
            if (!(SearchOptions & option)) continue;
            const std::string folder = SPISearchFolder(option);
            // An empty folder would mean the current one, which has an option of its own.
            if (!folder.empty()) ListFolder(folder, mask, paths);
        }
    }
    std::vector<std::string> accepted;
    for (const std::string& path : paths) {
        bool accept = true;
        if (OnSearching) OnSearching(*this, path, accept);
        if (accept) accepted.push_back(path);
    }
    if (accepted.empty()) return;
    // The plug-in process starts while the candidates are tried, all at once: a hanging one
    // costs the probe's time limit once, however many there are. Loading what passed follows on
    // the same thread, so a plug-in that hangs only in the plug-in process does not hold up the
    // window either.
    // Started able to read the candidates' folders, so that loading them needs no new start.
    std::vector<std::string> full;
    for (const std::string& path : accepted) full.push_back(SPIFullPath(path));
    PluginProcess::Instance().AllowReading(full);
    PluginProcess::Instance().Start();
    pending_ = PendingSearch{std::async(
        std::launch::async, [probe = Probe, accepted] { return LoadAccepted(probe, accepted); })};
    registry_.SetPending([this] { FinishSearch(); });
}

bool TSPIs::SearchReady() const {
    return pending_ &&
           pending_->loaded.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void TSPIs::FinishSearch() {
    StartArmedSearch();
    if (!pending_) return;
    registry_.SetPending(nullptr);
    PendingSearch search = std::move(*pending_);
    pending_.reset();
    AddFound(search.loaded.get());
}

void TSPIs::ListFolder(const std::string& folder, const std::string& mask,
                       std::vector<std::string>& paths) const {
    // Files only: hidden files and folders are left out; masks match in any letter case.
    const QDir dir(QString::fromStdString(folder));
    const QStringList names =
        dir.entryList(QStringList{QString::fromStdString(mask)}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const std::string path = folder + name.toStdString();
        const std::string full = SPIFullPath(path);
        if (IndexOf(full) >= 0) continue;
        // The same file reached through another folder is loaded once.
        if (std::any_of(paths.begin(), paths.end(),
                        [&](const std::string& p) { return SPIFullPath(p) == full; }))
            continue;
        paths.push_back(path);
    }
}

void TSPIs::AddFound(std::vector<std::unique_ptr<TSPI>> found) {
    for (std::unique_ptr<TSPI>& spi : found) {
        if (!spi) continue;
        try {
            bool accept = true;
            if (OnSearch) OnSearch(*this, *spi, accept);
            if (accept) Add(std::move(spi));
        } catch (const std::exception&) {
            // The plug-in is released (by Insert, or here by spi); the search goes on.
        }
    }
}

TSPI* TSPIs::Items(int index) const {
    Settle();
    if (index < 0 || index >= Count())
        throw EGeneral("リストのインデックスが範囲を超えています (" + std::to_string(index) + ")");
    return items_[static_cast<size_t>(index)].get();
}

void TSPIs::Insert(int index, std::unique_ptr<TSPI> spi) {
    if (index < 0 || index > Count())
        throw EGeneral("リストのインデックスが範囲を超えています (" + std::to_string(index) + ")");
    if (!spi) return;  // LoadSPI's "none": nothing to add
    TSPI* raw = spi.get();
    items_.insert(items_.begin() + index, std::move(spi));
    auto* in = dynamic_cast<TInSPI*>(raw);
    if (!in) return;
    try {
        RegisterExtensions(*in);
    } catch (...) {
        // Never leave a released plug-in in the list.
        std::erase_if(items_, [raw](const std::unique_ptr<TSPI>& p) { return p.get() == raw; });
        throw;
    }
}

void TSPIs::RegisterExtensions(TInSPI& spi) {
    const auto& filters = spi.Filters();
    const auto& descriptions = spi.Descriptions();
    for (size_t i = 0; i < filters.size() && i < descriptions.size(); ++i) {
        const std::vector<std::string> entries = SplitMasks(filters[i]);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->empty()) continue;
            const size_t dot = it->find('.');
            const std::string extension = dot == std::string::npos ? *it : it->substr(dot + 1);
            // Each entry starts from the default: refusing one extension of a filter string
            // must not take its neighbours with it.
            TGraphicClass graphicClass = DefaultGraphicClass();
            if (OnPictureRegister)
                OnPictureRegister(*this, spi, extension, descriptions[i], graphicClass);
            if (graphicClass) registry_.Register(extension, descriptions[i], graphicClass);
        }
    }
}

void TSPIs::Delete(int index) {
    Items(index);
    items_.erase(items_.begin() + index);
}

void TSPIs::Clear() {
    while (!items_.empty()) Delete(0);
}

int TSPIs::IndexOf(const std::string& fileName) const {
    Settle();
    // File names differ by letter case here, so the comparison is exact.
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->FileName() == fileName) return static_cast<int>(i);
    return -1;
}

bool TSPIs::Declares(const TSPI& spi, const std::string& ext) {
    if (ext.empty()) return false;
    const std::string wanted = Lower(ext);
    for (const std::string& filter : spi.Filters()) {
        for (const std::string& entry : SplitMasks(filter)) {
            const size_t dot = entry.rfind('.');
            if (dot != std::string::npos && Lower(entry.substr(dot)) == wanted) return true;
        }
    }
    return false;
}

// --- for the main window ----------------------------------------------------------------------

bool AcceptPluginFormat(const std::string& extension) { return Lower(extension) != "gif"; }

std::unique_ptr<TSPIs> LoadPlugins(PictureFormatRegistry& registry,
                                   std::function<bool(const std::string& format)> accept) {
    auto spis = std::make_unique<TSPIs>(registry);
    // The program's own search keeps the probe's verdicts, so that unchanged plug-ins are not
    // tried again at every start.
    spis->Probe.cacheFile = DefaultProbeCacheFile();
    spis->OnPictureRegister = [accept = std::move(accept)](
                                  TSPIs&, TInSPI&, const std::string& extension, const std::string&,
                                  TGraphicClass& graphicClass) {
        if (accept && !accept(extension)) graphicClass = nullptr;
    };
    if (settings.val_usespi == 1 && spis->AutoSearch) spis->ArmSearch("*.spi");
    return spis;
}

void ReleasePlugins(std::unique_ptr<TSPIs>& spis) {
    if (!spis) return;
    PictureFormatRegistry& registry = spis->Registry();
    spis.reset();
    UnregisterSPIFormats(registry);
}

void UnregisterSPIFormats(PictureFormatRegistry& registry) {
    // By the reader, so a built-in entry of the same extension and description stays.
    registry.UnregisterIf(
        [](const PictureFormat& f) { return f.reader.target<SPIBitmapReader>() != nullptr; });
}
