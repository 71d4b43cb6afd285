#pragma once

// One loaded plug-in (TSPI and its subclasses). The library itself is loaded in the plug-in
// process; the object holds what the process reported and forwards every call to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/plugin_process.h"
#include "plugins/susie_api.h"
#include "platform/errors.h"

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

// A file that loads but cannot be used: its trial run failed, or it brought the plug-in
// process down while loading.
class ESPIInvalidSPI : public EGeneral {
  public:
    explicit ESPIInvalidSPI(const std::string& fileName)
        : EGeneral(fileName + ":Susie Pluginがロードできませんでした") {}
};

// A trial run of a candidate in a short-lived child process of its own, before the plug-in
// process loads it.
struct SPIProbe {
    std::string program;  // empty: no trial run
    int timeoutMs = 3000;
    std::string cacheFile;  // where verdicts are kept between runs; empty: none kept
};

class TSPI;
// A class chosen at run time: its creating function.
using TSPIClass = std::unique_ptr<TSPI> (*)(const std::string& fileName);

class TSPI {
  public:
    static std::unique_ptr<TSPI> Create(const std::string& fileName);
    virtual ~TSPI();
    TSPI(const TSPI&) = delete;
    TSPI& operator=(const TSPI&) = delete;

    // Raises ESPIInvalidAPI for the first entry point the class needs that is absent.
    virtual void CheckAPI() const;
    virtual bool IsLoader() const { return false; }

    // The library's full path, symbolic links resolved.
    const std::string& FileName() const { return fileName_; }
    const std::string& APIVersion() const { return apiVersion_; }
    const std::string& PluginName() const { return pluginName_; }
    // File masks ("*.png", or several joined by ';') and their descriptions, parallel.
    const std::vector<std::string>& Filters() const { return filters_; }
    const std::vector<std::string>& Descriptions() const { return descriptions_; }

    // Whether the library exports the entry point. Addresses of another process mean nothing
    // here, so this is all that is kept of them.
    bool HasProc(const char* name) const;
    void Require(bool present, const char* name) const;

    // Each raises ESPIInvalidAPI when its entry point is absent. A call the process could not
    // answer (crash, time limit, a plug-in left out) counts as the plug-in's failure: 0 for
    // GetPluginInfo and IsSupported, SPI_INTERNAL_ERROR for the picture calls. IsSupported and
    // GetPictureInfo raise ESPIReadCancelled when the user stopped them.
    int GetPluginInfo(int infoNo, char* buf, int bufLen) const;
    // data: at least 2048 bytes of the file's start.
    int IsSupported(const char* fileName, const void* data) const;
    // lost: the plug-in process failed (crash, time limit) rather than the plug-in answering.
    // text, when given, receives the text behind the information handle; info's handle is null.
    int GetPictureInfo(const char* buf, intptr_t len, unsigned flag, PictureInfo* info,
                       bool* lost = nullptr, std::string* text = nullptr) const;
    // The picture comes back in `picture` instead of two handles; SPI_ABORT when the user
    // cancelled the call (cancelled is then set). sent, when given, runs once the call is on its
    // way to the plug-in process, while the plug-in works.
    int GetPicture(const char* buf, intptr_t len, unsigned flag, SPIPicture& picture,
                   SpiProgressCallback progress, intptr_t data, bool* cancelled = nullptr,
                   const std::function<void()>& sent = {}) const;

  protected:
    TSPI() = default;
    template <class T>
    static std::unique_ptr<TSPI> Make(const std::string& fileName) {
        std::unique_ptr<TSPI> spi(new T);
        spi->Open(fileName);
        return spi;
    }

  private:
    friend std::unique_ptr<TSPI> LoadSPI(const std::string&, const SPIProbe&);
    void Open(const std::string& fileName);
    // Takes over what another object of a plainer class loaded, which no longer owns it; raises
    // ESPIInvalidAPI (and unloads) when an entry point this class needs is absent.
    void TakeOver(TSPI& loaded);
    void CheckAPIOrUnload();
    template <class T>
    static std::unique_ptr<TSPI> Adopt(std::unique_ptr<TSPI> loaded) {
        std::unique_ptr<TSPI> spi(new T);
        spi->TakeOver(*loaded);
        return spi;
    }

    uint32_t id_ = 0;  // in the plug-in process
    uint32_t entries_ = 0;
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


// A loaded plug-in of the class its API version asks for, or null when the file cannot be loaded,
// lacks an entry point its class needs, or fails the trial run.
std::unique_ptr<TSPI> LoadSPI(const std::string& fileName, const SPIProbe& probe = {});

// The path as the loaded library is known by: absolute, symbolic links resolved.
std::string SPIFullPath(const std::string& path);
