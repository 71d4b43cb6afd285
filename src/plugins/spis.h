#pragma once

// The plug-in host: loaded plug-ins (TSPI and its subclasses) and the collection that finds them
// and registers their extensions with the picture-format registry.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/picture_formats.h"
#include "plugins/susie_api.h"
#include "support/errors.h"

class QLibrary;

class ESPIInvalidAPI : public EGeneral {
  public:
    // "%sは[%s]では使えないSusie Plugin APIです"
    ESPIInvalidAPI(const std::string& entryName, const std::string& fileName)
        : EGeneral(entryName + "は[" + fileName + "]では使えないSusie Plugin APIです") {}
};

class ESPIFOpenErrorSPI : public EGeneral {
  public:
    // "%s:Susie Pluginがロードできませんでした"
    explicit ESPIFOpenErrorSPI(const std::string& fileName)
        : EGeneral(fileName + ":Susie Pluginがロードできませんでした") {}
};

// A file that loads but cannot be used: here, one whose trial run in a child process crashed,
// hung or failed.
class ESPIInvalidSPI : public EGeneral {
  public:
    explicit ESPIInvalidSPI(const std::string& fileName)
        : EGeneral(fileName + ":Susie Pluginがロードできませんでした") {}
};

class ESPIDupCreateSPIs : public EGeneral {
  public:
    ESPIDupCreateSPIs() : EGeneral("TSPIs は複数生成できません") {}
};

class TSPI;
// A class chosen at run time: its creating function.
using TSPIClass = std::unique_ptr<TSPI> (*)(const std::string& fileName);

// One loaded plug-in. Creating one loads the library, looks up the entry points, checks the ones
// its class needs and reads the plug-in's information; any failure releases the library again.
class TSPI {
  public:
    static std::unique_ptr<TSPI> Create(const std::string& fileName);
    virtual ~TSPI();
    TSPI(const TSPI&) = delete;
    TSPI& operator=(const TSPI&) = delete;

    // Raises ESPIInvalidAPI for the first entry point the class needs that is absent.
    virtual void CheckAPI() const;
    // Whether the class can load content.
    virtual bool IsLoader() const { return false; }

    // The library's full path, symbolic links resolved.
    const std::string& FileName() const { return fileName_; }
    const std::string& APIVersion() const { return apiVersion_; }
    const std::string& PluginName() const { return pluginName_; }
    // File masks ("*.png", or several joined by ';') and their descriptions, parallel.
    const std::vector<std::string>& Filters() const { return filters_; }
    const std::vector<std::string>& Descriptions() const { return descriptions_; }

    void* GetProc(const char* name) const;
    void Require(const void* entry, const char* name) const;

    int GetPluginInfo(int infoNo, char* buf, int bufLen) const;
    int IsSupported(const char* fileName, void* data) const;
    int GetPictureInfo(const char* buf, intptr_t len, unsigned flag, PictureInfo* info) const;
    int GetPicture(const char* buf, intptr_t len, unsigned flag, void** hbInfo, void** hbm,
                   SpiProgressCallback progress, intptr_t data) const;

  protected:
    TSPI();
    template <class T>
    static std::unique_ptr<TSPI> Make(const std::string& fileName) {
        std::unique_ptr<TSPI> spi(new T);
        spi->Open(fileName);
        return spi;
    }

    struct Entries {
        SpiGetPluginInfoFn GetPluginInfo = nullptr;
        void* ConfigurationDlg = nullptr;
        SpiIsSupportedFn IsSupported = nullptr;
        SpiGetPictureInfoFn GetPictureInfo = nullptr;
        SpiGetPictureFn GetPicture = nullptr;
        void* GetPreview = nullptr;
        void* GetArchiveInfo = nullptr;
        void* GetFileInfo = nullptr;
        void* GetFile = nullptr;
    } entries_;

  private:
    void Open(const std::string& fileName);
    // The text of one information, empty when the plug-in has none (returns 0).
    bool ReadInfo(int infoNo, std::string& text) const;

    std::unique_ptr<QLibrary> library_;
    std::string fileName_;
    std::string apiVersion_;
    std::string pluginName_;
    std::vector<std::string> filters_;
    std::vector<std::string> descriptions_;
};

// Never created directly: the base of the classes that load content.
class TLoaderSPI : public TSPI {
  public:
    void CheckAPI() const override;

  protected:
    TLoaderSPI() = default;
};

// Import filter ("00IN").
class TInSPI : public TLoaderSPI {
  public:
    static std::unique_ptr<TSPI> Create(const std::string& fileName) {
        return Make<TInSPI>(fileName);
    }
    void CheckAPI() const override;
    bool IsLoader() const override { return true; }

  private:
    friend class TSPI;
    TInSPI() = default;
};

// Archive extractor ("00AM").
class TAmSPI : public TLoaderSPI {
  public:
    static std::unique_ptr<TSPI> Create(const std::string& fileName) {
        return Make<TAmSPI>(fileName);
    }
    void CheckAPI() const override;
    bool IsLoader() const override { return true; }

  private:
    friend class TSPI;
    TAmSPI() = default;
};

// Export filter ("00XN"): loaded, never used here.
class TXnSPI : public TSPI {
  public:
    static std::unique_ptr<TSPI> Create(const std::string& fileName) {
        return Make<TXnSPI>(fileName);
    }

  private:
    friend class TSPI;
    TXnSPI() = default;
};

// The class for an API version: exact, case-sensitive; TSPI for anything else.
TSPIClass ClassForAPIVersion(const std::string& apiVersion);

// A trial run of a candidate in a short-lived child process, so that a library that crashes or
// hangs while it loads or describes itself never does so inside the program.
struct SPIProbe {
    std::string program;  // empty: no trial run
    int timeoutMs = 3000;
};
// vornix-spi-probe among the running program's files.
std::string DefaultProbeProgram();

// A loaded plug-in of the class its API version asks for, or null when the file cannot be loaded,
// lacks an entry point its class needs, or fails the trial run.
std::unique_ptr<TSPI> LoadSPI(const std::string& fileName, const SPIProbe& probe = {});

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

    int Count() const { return static_cast<int>(items_.size()); }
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
    SPIProbe Probe{DefaultProbeProgram()};
    SearchingEvent OnSearching;
    SearchEvent OnSearch;
    PictureRegisterEvent OnPictureRegister;

  private:
    static bool Declares(const TSPI& spi, const std::string& ext);
    void SearchFolder(const std::string& folder, const std::string& mask);
    void RegisterExtensions(TInSPI& spi);

    PictureFormatRegistry& registry_;
    std::vector<std::unique_ptr<TSPI>> items_;
};

// False for the formats the main window never takes from plug-ins: GIF, in any letter case.
bool AcceptPluginFormat(const std::string& extension);

// For the main window's creation: the collection, searched when val_usespi is 1, registering
// each extension that `accept` takes.
std::unique_ptr<TSPIs> LoadPlugins(PictureFormatRegistry& registry,
                                   std::function<bool(const std::string& format)> accept);
// For its destruction: releases the plug-ins, then unregisters every format bound to the
// plug-in-backed bitmap.
void ReleasePlugins(std::unique_ptr<TSPIs>& spis);
void UnregisterSPIFormats(PictureFormatRegistry& registry);
