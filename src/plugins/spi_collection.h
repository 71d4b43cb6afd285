#pragma once

// The collection of plug-ins: finds plug-in files, has them tried and loaded, and registers
// the import filters' extensions with the picture-format registry.

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/picture_formats.h"
#include "plugins/helper_programs.h"
#include "plugins/spi_plugin.h"
#include "plugins/spi_probe.h"
#include "platform/errors.h"

class ESPIDupCreateSPIs : public EGeneral {
  public:
    ESPIDupCreateSPIs() : EGeneral("TSPIs は複数生成できません") {}
};

enum TSPISearchOption : unsigned {
    spsSusieDir = 1,
    spsAppDir = 2,
    spsCurrentDir = 4,
    spsSystemDir = 8,
    spsWindowsDir = 16,
};
using TSPISearchOptions = unsigned;

// What a registered extension opens with; empty means "do not register".
using TGraphicClass = PictureReader;
// The class bound to registered extensions: the plug-in-backed bitmap.
TGraphicClass& DefaultGraphicClass();

// The folder searched for an option, with a trailing separator; empty when there is none.
std::string SPISearchFolder(TSPISearchOption option);

// The collection of loaded plug-ins. Only one exists at a time.
class TSPIs {
  public:
    using SearchingEvent =
        std::function<void(TSPIs& sender, const std::string& fileName, bool& accept)>;
    using SearchEvent = std::function<void(TSPIs& sender, TSPI& spi, bool& accept)>;
    using PictureRegisterEvent =
        std::function<void(TSPIs& sender, TInSPI& spi, const std::string& extension,
                           const std::string& description, TGraphicClass& graphicClass)>;

    // Raises ESPIDupCreateSPIs when a collection already exists.
    explicit TSPIs(PictureFormatRegistry& registry = PictureFormats());
    ~TSPIs();
    TSPIs(const TSPIs&) = delete;
    TSPIs& operator=(const TSPIs&) = delete;

    // The existing collection, or null.
    static TSPIs* Instance();

    // Searches "*.spi" when AutoSearch is set.
    void Loaded();
    // A mask with a folder searches that folder only; otherwise the folders of SearchOptions.
    void Search(const std::string& mask);
    // Search in two halves, so the window can open meanwhile: the files are listed and the
    // plug-in process started here; the trials, and the loading of what passed them into the
    // plug-in process, run beside the caller. Until FinishSearch the registry finishes the
    // search itself before its next lookup.
    void StartSearch(const std::string& mask);
    // A search for later: nothing runs yet. StartArmedSearch starts it as StartSearch does;
    // whatever needs the list before then (a lookup, Count, FinishSearch) runs it whole.
    void ArmSearch(const std::string& mask);
    void StartArmedSearch();
    // Waits for the started search's trials and loads, and adds what loaded, in the order found.
    void FinishSearch();
    bool SearchPending() const { return pending_.has_value() || armed_.has_value(); }
    // The pending search's trials and loads have ended: finishing it does not wait for them.
    bool SearchReady() const;

    // The list, like the registry, is complete: a pending search is finished first.
    int Count() const {
        Settle();
        return static_cast<int>(items_.size());
    }
    TSPI* Items(int index) const;
    void Add(std::unique_ptr<TSPI> spi) { Insert(Count(), std::move(spi)); }
    // Registers an import filter's extensions. When that fails the plug-in is taken out of the
    // list again and released before the error passes on.
    void Insert(int index, std::unique_ptr<TSPI> spi);
    // Releases the plug-in; its registered extensions stay.
    void Delete(int index);
    void Clear();
    int IndexOf(const std::string& fileName) const;

    // Appends the plug-ins that are one of Classes; those declaring ext (".png") go to the
    // front, so the last loaded of them comes first.
    template <class... Classes>
    void ListFor(std::vector<TSPI*>& list, const std::string& ext) const {
        Settle();
        for (const auto& spi : items_) {
            if (!(dynamic_cast<const Classes*>(spi.get()) || ...)) continue;
            if (Declares(*spi, ext))
                list.insert(list.begin(), spi.get());
            else
                list.push_back(spi.get());
        }
    }

    PictureFormatRegistry& Registry() const { return registry_; }

    bool AutoSearch = true;
    TSPISearchOptions SearchOptions = spsSusieDir | spsAppDir;
    SPIProbe Probe = [] {
        SPIProbe probe;
        probe.program = DefaultProbeProgram();
        return probe;
    }();
    SearchingEvent OnSearching;
    SearchEvent OnSearch;
    PictureRegisterEvent OnPictureRegister;

  private:
    static bool Declares(const TSPI& spi, const std::string& ext);
    // A collection is never made const, so finishing its search from a reader is sound.
    void Settle() const {
        if (SearchPending()) const_cast<TSPIs*>(this)->FinishSearch();
    }
    // Adds the folder's plug-in files not loaded yet.
    void ListFolder(const std::string& folder, const std::string& mask,
                    std::vector<std::string>& paths) const;
    struct PendingSearch {
        // The plug-ins that passed their trials and loaded, in the order found.
        std::future<std::vector<std::unique_ptr<TSPI>>> loaded;
    };
    void AddFound(std::vector<std::unique_ptr<TSPI>> found);
    void RegisterExtensions(TInSPI& spi);

    PictureFormatRegistry& registry_;
    std::vector<std::unique_ptr<TSPI>> items_;
    std::optional<PendingSearch> pending_;
    std::optional<std::string> armed_;  // the mask of an armed search
};

// False for the formats the main window never takes from plug-ins: GIF, in any letter case.
bool AcceptPluginFormat(const std::string& extension);

// For the main window's creation: the collection, searched when val_usespi is 1, registering
// each extension that `accept` takes. The search is only armed: the window starts it once it
// is shown (see ArmSearch), so that no plug-in work competes with the window's first show.
std::unique_ptr<TSPIs> LoadPlugins(PictureFormatRegistry& registry,
                                   std::function<bool(const std::string& format)> accept);
// For its destruction: releases the plug-ins, then unregisters every format bound to the
// plug-in-backed bitmap.
void ReleasePlugins(std::unique_ptr<TSPIs>& spis);
void UnregisterSPIFormats(PictureFormatRegistry& registry);
