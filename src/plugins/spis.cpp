/*
 * Finds, loads and registers picture plug-ins. LoadSPI can first run a plug-in in a separate probe
 * process. It then loads the plug-in as a plain TSPI to read its API version, and loads it again
 * as the class that version picks; that class's CheckAPI demands the entry points it needs. TSPIs
 * is a single-instance collection: Search walks the folders chosen by SearchOptions, or the folder
 * named in the mask, and skips files already held. Each load passes the OnSearching and OnSearch
 * hooks before Insert, which registers an input plug-in's extensions with the format registry.
 * Library loads are counted per file name, so only the last holder unloads.
 */
#include "plugins/spis.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>

#include "app/settings.h"
#include "app/startup_values.h"
#include "platform/program_files.h"
#include "platform/user_store.h"
#include "plugins/spi_bitmap.h"
#include "plugins/spi_probe.h"
#include "support/paths.h"

namespace {

// The per-user key whose "Path" value names the folder that spsSusieDir searches.
const char kSusieKey[] = "\\Software\\Tovarick\\Susie\\Plug-in";

// The one live TSPIs. Its constructor sets this and refuses a second instance; its destructor
// clears it.
TSPIs* instance = nullptr;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits at every ';' and keeps empty pieces. "*.a;;*.b" gives "*.a", "", "*.b"; an empty filter
// gives one empty entry; a trailing ';' adds a trailing empty one. RegisterExtensions skips empty
// entries, and Declares never matches them.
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

// The path as the loaded library is known by: absolute, symbolic links resolved.
std::string FullPath(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    // canonicalFilePath is empty for a file that does not exist, so the absolute path, with links
    // unresolved, stands in then.
    const QString canonical = info.canonicalFilePath();
    return (canonical.isEmpty() ? info.absoluteFilePath() : canonical).toStdString();
}

std::string WithSeparator(std::string folder) {
    // An empty folder comes back empty. Search treats that as "no folder" and skips the option.
    if (!folder.empty()) AddOrRemoveTrailingBackslash(folder, 0);
    return folder;
}

std::string SusieFolder() {
    try {
        // Reading must not create the key, and UserStore creates its file on opening.
        if (!std::filesystem::exists(UserStore::FilePathForKey(kSusieKey))) return {};
        const UserStore store(kSusieKey);
        // A missing Path value reads as empty, the same as a missing store file or a store that
        // throws.
        return store.Read("", "Path").value_or("");
    } catch (const std::exception&) {
        return {};
    }
}

// QLibrary objects of one path share a single load, and unloading any of them unloads it for
// all; count the holders so the last one unloads.
std::map<QString, int>& LoadedLibraries() {
    static std::map<QString, int> counts;
    return counts;
}

// Empty before start-up has set it, which means the running executable's folder.
const std::string& ProgramFolder() { return startup.programFolder; }

}  // namespace

// --- TSPI -------------------------------------------------------------------------------------

std::unique_ptr<TSPI> TSPI::Create(const std::string& fileName) { return Make<TSPI>(fileName); }

TSPI::TSPI() = default;

// Only a loaded library was counted by Open, so anything else has nothing to undo. Two TSPIs of
// one file give a count of 2: the first destructor drops it to 1 and returns, and the second
// erases the entry and unloads.
TSPI::~TSPI() {
    if (!library_ || !library_->isLoaded()) return;
    auto& counts = LoadedLibraries();
    // Looked up under QLibrary's own file name, the same key Open incremented.
    const auto it = counts.find(library_->fileName());
    if (it != counts.end() && --it->second > 0) return;
    if (it != counts.end()) counts.erase(it);
    library_->unload();
}

void TSPI::Open(const std::string& fileName) {
    // Every symbol resolved at load: a library needing something the program lacks fails here
    // instead of at its first call.
    library_ =
        std::make_unique<QLibrary>(QFileInfo(QString::fromStdString(fileName)).absoluteFilePath());
    library_->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    // A failed load throws before the count is taken, so the count only ever reflects successful
    // loads.
    if (!library_->load()) throw ESPIFOpenErrorSPI(fileName);
    ++LoadedLibraries()[library_->fileName()];
    // fileName_ is the full path that IndexOf compares with FullPath of each candidate, so both
    // sides resolve links the same way. The given name is the fallback.
    fileName_ = FullPath(fileName);
    if (fileName_.empty()) fileName_ = fileName;

    // resolve gives null for a missing symbol. These nulls stay in entries_, and the wrappers'
    // Require turns one into ESPIInvalidAPI at call time.
    entries_.GetPluginInfo = reinterpret_cast<SpiGetPluginInfoFn>(GetProc("GetPluginInfo"));
    entries_.ConfigurationDlg = GetProc("ConfigurationDlg");
    entries_.IsSupported = reinterpret_cast<SpiIsSupportedFn>(GetProc("IsSupported"));
    entries_.GetPictureInfo = reinterpret_cast<SpiGetPictureInfoFn>(GetProc("GetPictureInfo"));
    entries_.GetPicture = reinterpret_cast<SpiGetPictureFn>(GetProc("GetPicture"));
    entries_.GetPreview = GetProc("GetPreview");
    entries_.GetArchiveInfo = GetProc("GetArchiveInfo");
    entries_.GetFileInfo = GetProc("GetFileInfo");
    entries_.GetFile = GetProc("GetFile");

    // Throws ESPIInvalidAPI here when an entry point the class requires is missing, before any
    // info is read.
    CheckAPI();

    // Info 0 is the API version and info 1 the name. From 2 on, filter and description pairs
    // follow until either read fails: answers for 2 to 5 give two pairs, while answers for 2 and 3
    // but not 5 give one.
    ReadInfo(0, apiVersion_);
    ReadInfo(1, pluginName_);
    std::string filter, description;
    for (int n = 2; ReadInfo(n, filter) && ReadInfo(n + 1, description); n += 2) {
        filters_.push_back(filter);
        descriptions_.push_back(description);
    }
}

// Any result of 0 or less means "no such entry". The zeroed buffer ends shorter text at its
// terminator, and strnlen caps the copied text at 256 characters when no terminator comes sooner.
bool TSPI::ReadInfo(int infoNo, std::string& text) const {
    // The plug-in is told 255; the room behind keeps a careless one off the stack.
    char buf[1024] = {};
    if (GetPluginInfo(infoNo, buf, 255) <= 0) return false;
    text.assign(buf, strnlen(buf, 256));
    return true;
}

// The base class needs only GetPluginInfo. Each subclass calls its parent first and then adds its
// own, so TInSPI requires GetPluginInfo, IsSupported, GetPictureInfo and GetPicture.
void TSPI::CheckAPI() const {
    Require(reinterpret_cast<const void*>(entries_.GetPluginInfo), "GetPluginInfo");
}

void* TSPI::GetProc(const char* name) const {
    return reinterpret_cast<void*>(library_->resolve(name));
}

void TSPI::Require(const void* entry, const char* name) const {
    if (!entry) throw ESPIInvalidAPI(name, fileName_);
}

// Every wrapper checks its entry point on each call, so calling an optional entry a plug-in lacks
// throws instead of jumping through null.
int TSPI::GetPluginInfo(int infoNo, char* buf, int bufLen) const {
    Require(reinterpret_cast<const void*>(entries_.GetPluginInfo), "GetPluginInfo");
    return entries_.GetPluginInfo(infoNo, buf, bufLen);
}

int TSPI::IsSupported(const char* fileName, void* data) const {
    Require(reinterpret_cast<const void*>(entries_.IsSupported), "IsSupported");
    return entries_.IsSupported(fileName, data);
}

int TSPI::GetPictureInfo(const char* buf, intptr_t len, unsigned flag, PictureInfo* info) const {
    Require(reinterpret_cast<const void*>(entries_.GetPictureInfo), "GetPictureInfo");
    return entries_.GetPictureInfo(buf, len, flag, info);
}

int TSPI::GetPicture(const char* buf, intptr_t len, unsigned flag, void** hbInfo, void** hbm,
                     SpiProgressCallback progress, intptr_t data) const {
    Require(reinterpret_cast<const void*>(entries_.GetPicture), "GetPicture");
    return entries_.GetPicture(buf, len, flag, hbInfo, hbm, progress, data);
}

void TLoaderSPI::CheckAPI() const {
    TSPI::CheckAPI();
    Require(reinterpret_cast<const void*>(entries_.IsSupported), "IsSupported");
}

void TInSPI::CheckAPI() const {
    TLoaderSPI::CheckAPI();
    Require(reinterpret_cast<const void*>(entries_.GetPictureInfo), "GetPictureInfo");
    Require(reinterpret_cast<const void*>(entries_.GetPicture), "GetPicture");
}

void TAmSPI::CheckAPI() const {
    TLoaderSPI::CheckAPI();
    Require(entries_.GetArchiveInfo, "GetArchiveInfo");
    Require(entries_.GetFileInfo, "GetFileInfo");
    Require(entries_.GetFile, "GetFile");
}

// Any other version string, the empty one included, loads as a plain TSPI. That is no TInSPI, so
// Insert registers no formats for it.
TSPIClass ClassForAPIVersion(const std::string& apiVersion) {
    if (apiVersion == "00IN") return &TInSPI::Create;
    if (apiVersion == "00AM") return &TAmSPI::Create;
    if (apiVersion == "00XN") return &TXnSPI::Create;
    return &TSPI::Create;
}

std::string DefaultProbeProgram() {
    // Looked up from ProgramFolder, where empty means the running executable's folder.
    return FindProgramFile(HelperProgram("vornix-spi-probe"), ProgramFolder());
}

// With an empty probe program the probe is skipped. Otherwise any result but Answered rejects the
// file, TimedOut and NotStarted included. The three plug-in errors give null; other exceptions
// reach the caller.
std::unique_ptr<TSPI> LoadSPI(const std::string& fileName, const SPIProbe& probe) {
    try {
        if (!probe.program.empty() &&
            RunProbe(probe.program, FullPath(fileName), probe.timeoutMs) != ProbeResult::Answered)
            throw ESPIInvalidSPI(fileName);
        // A plain TSPI reads the API version; the chosen class then loads the file afresh.
        std::unique_ptr<TSPI> first = TSPI::Create(fileName);
        // first still holds its load here, so the count goes from 1 to 2 and back to 1. The
        // library stays loaded between the two opens instead of being unloaded and loaded again.
        std::unique_ptr<TSPI> spi = ClassForAPIVersion(first->APIVersion())(fileName);
        first.reset();
        return spi;
    } catch (const ESPIFOpenErrorSPI&) {
    } catch (const ESPIInvalidAPI&) {
    } catch (const ESPIInvalidSPI&) {
    }
    return nullptr;
}

// --- the collection ---------------------------------------------------------------------------

TGraphicClass& DefaultGraphicClass() {
    // One shared default, copied afresh for each extension by RegisterExtensions.
    static TGraphicClass graphicClass = SPIBitmapReader{};
    return graphicClass;
}

std::string SPISearchFolder(TSPISearchOption option) {
    // Each option maps to one folder; a value outside the switch gives an empty string, which
    // Search skips.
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

// The instance pointer is cleared first. Clear then destroys the items one at a time, each
// unloading its library when it is the last holder.
TSPIs::~TSPIs() {
    if (instance == this) instance = nullptr;
    Clear();
}

TSPIs* TSPIs::Instance() { return instance; }

void TSPIs::Loaded() {
    // Searches only when AutoSearch is set, using the standard mask.
    if (AutoSearch) Search("*.spi");
}

void TSPIs::Search(const std::string& mask) {
    const size_t slash = mask.rfind(kPathSeparator);
    if (slash != std::string::npos) {
        SearchFolder(mask.substr(0, slash + 1), mask.substr(slash + 1));
        return;
    }
    for (const TSPISearchOption option :
         {spsSusieDir, spsAppDir, spsCurrentDir, spsSystemDir, spsWindowsDir}) {
        if (!(SearchOptions & option)) continue;
        const std::string folder = SPISearchFolder(option);
        // An empty folder would mean the current one, which has an option of its own.
        if (!folder.empty()) SearchFolder(folder, mask);
    }
}

// folder must end with a separator, since names are appended to it directly.
void TSPIs::SearchFolder(const std::string& folder, const std::string& mask) {
    // Files only: hidden files and folders are left out; masks match in any letter case.
    const QDir dir(QString::fromStdString(folder));
    const QStringList names =
        dir.entryList(QStringList{QString::fromStdString(mask)}, QDir::Files, QDir::Name);
    std::vector<std::string> paths;
    for (const QString& name : names) {
        const std::string path = folder + name.toStdString();
        // Paths already held are dropped before any hook runs or library loads. The check is
        // against the items held when this scan began.
        if (IndexOf(FullPath(path)) < 0) paths.push_back(path);
    }
    for (const std::string& path : paths) {
        bool accept = true;
        // OnSearching can refuse a file by its path before it is loaded.
        if (OnSearching) OnSearching(*this, path, accept);
        if (!accept) continue;
        std::unique_ptr<TSPI> spi;
        try {
            spi = LoadSPI(path, Probe);
        } catch (const std::exception&) {
            // Whatever else a library raises while it loads, the window still has to open.
        }
        if (!spi) continue;
        try {
            accept = true;
            // OnSearch sees the loaded plug-in and can still refuse it. A refused spi is destroyed
            // at the end of this iteration, which unloads its library.
            if (OnSearch) OnSearch(*this, *spi, accept);
            if (accept) Add(std::move(spi));
        } catch (const std::exception&) {
            // The plug-in is released (by Insert, or here by spi); the search goes on.
        }
    }
}

// Throws EGeneral for any index outside 0 to Count() - 1.
TSPI* TSPIs::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EGeneral("リストのインデックスが範囲を超えています (" + std::to_string(index) + ")");
    return items_[static_cast<size_t>(index)].get();
}

void TSPIs::Insert(int index, std::unique_ptr<TSPI> spi) {
    // index may equal Count(), which appends.
    if (index < 0 || index > Count())
        throw EGeneral("リストのインデックスが範囲を超えています (" + std::to_string(index) + ")");
    if (!spi) return;  // LoadSPI's "none": nothing to add
    TSPI* raw = spi.get();
    items_.insert(items_.begin() + index, std::move(spi));
    // Only input plug-ins register formats. Other kinds are only held in the list.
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

// Filters and descriptions pair by index, and extras on either side are ignored. Each mask's text
// after its first dot is the extension: "*.jpg;*.jpeg" registers "jpeg" then "jpg", in reverse
// order, and "*.tar.gz" gives "tar.gz". A mask without a dot is used whole.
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
            // A hook that sets graphicClass to null refuses this one extension; the others of the
            // filter still register.
            if (graphicClass) registry_.Register(extension, descriptions[i], graphicClass);
        }
    }
}

void TSPIs::Delete(int index) {
    // Called only for its range check, which throws before the erase.
    Items(index);
    items_.erase(items_.begin() + index);
}

void TSPIs::Clear() {
    while (!items_.empty()) Delete(0);
}

int TSPIs::IndexOf(const std::string& fileName) const {
    // File names differ by letter case here, so the comparison is exact.
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->FileName() == fileName) return static_cast<int>(i);
    return -1;
}

// ext must include its dot, since each entry is compared from its last dot on, in any letter case.
// "*.JPG" matches ".jpg" but not "jpg"; an empty ext never matches.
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
    // accept judges each extension. An empty function accepts all, and a refusal nulls only that
    // extension's class.
    spis->OnPictureRegister = [accept = std::move(accept)](
                                  TSPIs&, TInSPI&, const std::string& extension, const std::string&,
                                  TGraphicClass& graphicClass) {
        if (accept && !accept(extension)) graphicClass = nullptr;
    };
    // Searches only when val_usespi is exactly 1, and then only if AutoSearch is set.
    if (settings.val_usespi == 1) spis->Loaded();
    return spis;
}

void ReleasePlugins(std::unique_ptr<TSPIs>& spis) {
    if (!spis) return;
    // The registry reference is taken first because spis no longer exists after reset. The
    // plug-ins are destroyed before their format entries are removed.
    PictureFormatRegistry& registry = spis->Registry();
    spis.reset();
    UnregisterSPIFormats(registry);
}

void UnregisterSPIFormats(PictureFormatRegistry& registry) {
    // By the reader, so a built-in entry of the same extension and description stays.
    registry.UnregisterIf(
        [](const PictureFormat& f) { return f.reader.target<SPIBitmapReader>() != nullptr; });
}
