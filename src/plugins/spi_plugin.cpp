/*
 * Forwards each plug-in call to the shared plug-in process and turns its answers into the return
 * values the Susie API uses. LoadSPI may first run a trial in a child process. It then loads the
 * file as a plain TSPI through Open to learn its API version, and moves that load into the
 * subclass the version names through TakeOver, which checks the subclass's entry points. Entry
 * points are known only as a bit mask reported by the process, and each call first requires its
 * bit. When a check fails, CheckAPIOrUnload unloads the process-side library before the error
 * passes on.
 */
#include "plugins/spi_plugin.h"

#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cstring>
#include <utility>

#include "plugins/spi_bitmap.h"
#include "plugins/spi_probe.h"

namespace {

PluginProcess& Process() { return PluginProcess::Instance(); }

// Bit positions follow the order of spimsg::kEntryNames. A name not in the table gives -1, which
// HasProc treats as absent.
int EntryBit(const char* name) {
    for (int i = 0; i < spimsg::kEntryCount; ++i)
        if (std::strcmp(spimsg::kEntryNames[i], name) == 0) return i;
    return -1;
}

}  // namespace

std::string SPIFullPath(const std::string& path) {
    // canonicalFilePath is empty when the file does not exist, so the absolute path is used then,
    // and a missing file still gets a stable name.
    const QFileInfo info(QString::fromStdString(path));
    const QString canonical = info.canonicalFilePath();
    return (canonical.isEmpty() ? info.absoluteFilePath() : canonical).toStdString();
}

std::unique_ptr<TSPI> TSPI::Create(const std::string& fileName) { return Make<TSPI>(fileName); }

TSPI::~TSPI() {
    if (id_) Process().Unload(id_);
}

void TSPI::Open(const std::string& fileName) {
    fileName_ = SPIFullPath(fileName);
    // An empty full path falls back to the name as given.
    if (fileName_.empty()) fileName_ = fileName;
    const std::optional<spimsg::LoadResult> loaded = Process().Load(fileName_, id_);
    if (!loaded) throw ESPIInvalidSPI(fileName);
    if (loaded->status == spimsg::LoadStatus::NotLoaded) throw ESPIFOpenErrorSPI(fileName);
    // The entry mask is stored before the check because CheckAPI reads it. Version, name and
    // filters are kept only once the check has passed.
    entries_ = loaded->entries;
    CheckAPIOrUnload();
    if (loaded->hasVersion) apiVersion_ = loaded->apiVersion;
    if (loaded->hasName) pluginName_ = loaded->pluginName;
    for (const auto& [mask, description] : loaded->filters) {
        filters_.push_back(mask);
        descriptions_.push_back(description);
    }
}

void TSPI::TakeOver(TSPI& loaded) {
    // The source's id is set to 0 so that its destructor does not unload what this object now
    // owns. If the check then fails, CheckAPIOrUnload unloads it from here.
    id_ = std::exchange(loaded.id_, 0);
    entries_ = loaded.entries_;
    fileName_ = loaded.fileName_;
    apiVersion_ = loaded.apiVersion_;
    pluginName_ = loaded.pluginName_;
    filters_ = loaded.filters_;
    descriptions_ = loaded.descriptions_;
    CheckAPIOrUnload();
}

void TSPI::CheckAPIOrUnload() {
    // The destructor does not run for a half-built object: release it here.
    try {
        CheckAPI();
    } catch (...) {
        if (id_) Process().Unload(id_);
        id_ = 0;
        throw;
    }
}

bool TSPI::HasProc(const char* name) const {
    const int bit = EntryBit(name);
    // For bit 3, entries_ 0b1000 gives true and 0b0111 gives false.
    return bit >= 0 && (entries_ >> bit & 1u);
}

void TSPI::Require(bool present, const char* name) const {
    if (!present) throw ESPIInvalidAPI(name, fileName_);
}

void TSPI::CheckAPI() const { Require(HasProc("GetPluginInfo"), "GetPluginInfo"); }

int TSPI::GetPluginInfo(int infoNo, char* buf, int bufLen) const {
    Require(HasProc("GetPluginInfo"), "GetPluginInfo");
    const auto answer = Process().Info(id_, infoNo);
    if (!answer) return 0;
    if (buf && bufLen > 0) {
        // At most bufLen-1 bytes are copied and the buffer is always terminated: text "00IN" with
        // bufLen 3 gives "00". The plug-in's result is returned, not the copied length.
        const size_t n = std::min(answer->text.size(), static_cast<size_t>(bufLen - 1));
        std::memcpy(buf, answer->text.data(), n);
        buf[n] = '\0';
    }
    return answer->result;
}

int TSPI::IsSupported(const char* fileName, const void* data) const {
    Require(HasProc("IsSupported"), "IsSupported");
    bool cancelled = false;
    // A null file name is sent as an empty string.
    const auto answer = Process().IsSupported(id_, fileName ? fileName : "", data, &cancelled);
    if (cancelled) throw ESPIReadCancelled();
    return answer.value_or(0);
}

int TSPI::GetPictureInfo(const char* buf, intptr_t len, unsigned flag, PictureInfo* info,
                         bool* lost, std::string* text) const {
    Require(HasProc("GetPictureInfo"), "GetPictureInfo");
    bool cancelled = false;
    const auto answer = Process().PictureInfo(id_, buf, len, flag, &cancelled);
    if (cancelled) throw ESPIReadCancelled();
    // lost separates a process that gave no answer from a plug-in that answered with an error
    // code.
    if (lost) *lost = !answer;
    if (!answer) return SPI_INTERNAL_ERROR;
    *info = PictureInfo{};
    info->left = answer->left;
    info->top = answer->top;
    info->width = answer->width;
    info->height = answer->height;
    info->x_density = answer->xDensity;
    info->y_density = answer->yDensity;
    info->colorDepth = answer->colorDepth;
    // The text comes as it is: no handle to wrap it in and unwrap it again.
    if (answer->hasText && text) *text = answer->text;
    return answer->result;
}

int TSPI::GetPicture(const char* buf, intptr_t len, unsigned flag, SPIPicture& picture,
                     SpiProgressCallback progress, intptr_t data, bool* cancelled,
                     const std::function<void()>& sent) const {
    Require(HasProc("GetPicture"), "GetPicture");
    if (cancelled) *cancelled = false;
    // true only when a progress callback exists and returns nonzero; without a callback nothing is
    // ever reported as stopped.
    const std::function<bool(int, int)> report = [&](int num, int denom) {
        return progress && progress(num, denom, data) != 0;
    };
    // Holds SPI_INTERNAL_ERROR unless Picture writes an answer into it.
    int32_t result = SPI_INTERNAL_ERROR;
    switch (Process().Picture(id_, buf, len, flag, report, result, picture, sent)) {
        case PluginProcess::Outcome::Answered:
            return result;
        case PluginProcess::Outcome::Cancelled:
            if (cancelled) *cancelled = true;
            return SPI_ABORT;
        case PluginProcess::Outcome::Failed:
            break;
    }
    return SPI_INTERNAL_ERROR;
}

void TLoaderSPI::CheckAPI() const {
    // Each class calls its base's check first, so the most basic missing entry is reported: TInSPI
    // checks GetPluginInfo, IsSupported, GetPictureInfo, then GetPicture.
    TSPI::CheckAPI();
    Require(HasProc("IsSupported"), "IsSupported");
}

void TInSPI::CheckAPI() const {
    TLoaderSPI::CheckAPI();
    Require(HasProc("GetPictureInfo"), "GetPictureInfo");
    Require(HasProc("GetPicture"), "GetPicture");
}

void TAmSPI::CheckAPI() const {
    TLoaderSPI::CheckAPI();
    Require(HasProc("GetArchiveInfo"), "GetArchiveInfo");
    Require(HasProc("GetFileInfo"), "GetFileInfo");
    Require(HasProc("GetFile"), "GetFile");
}

TSPIClass ClassForAPIVersion(const std::string& apiVersion) {
    if (apiVersion == "00IN") return &TInSPI::Create;
    if (apiVersion == "00AM") return &TAmSPI::Create;
    if (apiVersion == "00XN") return &TXnSPI::Create;
    return &TSPI::Create;
}

std::unique_ptr<TSPI> LoadSPI(const std::string& fileName, const SPIProbe& probe) {
    try {
        // The trial gets the resolved path and must answer within timeoutMs. A time-out, a crash
        // or a program that never started rejects the file before the plug-in process loads it.
        if (!probe.program.empty() &&
            RunProbe(probe.program, SPIFullPath(fileName), probe.timeoutMs) != ProbeResult::Answered)
            throw ESPIInvalidSPI(fileName);
        // Loaded once, as a plain TSPI that reads the API version; the class that version asks
        // for takes the load over.
        std::unique_ptr<TSPI> plain = TSPI::Create(fileName);
        const TSPIClass chosen = ClassForAPIVersion(plain->APIVersion());
        // The returned creating function is compared against each Create to pick the subclass to
        // Adopt. TakeOver leaves plain without an id, so its destruction here unloads nothing.
        if (chosen == &TInSPI::Create) return TSPI::Adopt<TInSPI>(std::move(plain));
        if (chosen == &TAmSPI::Create) return TSPI::Adopt<TAmSPI>(std::move(plain));
        if (chosen == &TXnSPI::Create) return TSPI::Adopt<TXnSPI>(std::move(plain));
        return plain;
    } catch (const ESPIFOpenErrorSPI&) {
    } catch (const ESPIInvalidAPI&) {
    } catch (const ESPIInvalidSPI&) {
    }
    // Only the three loading errors become null; any other exception, such as one from the plug-in
    // process, passes on to the caller.
    return nullptr;
}
