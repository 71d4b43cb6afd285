#pragma once

// The plug-in-backed bitmap: loading offers the file to the import-filter plug-ins and to the
// built-in BMP reader, in an order chosen by the extension.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "formats/colour_profile.h"
#include "formats/picture_formats.h"
#include "platform/bitmap.h"
#include "platform/graphic_error.h"
#include "platform/rect.h"
#include "plugins/shared_memory.h"
#include "platform/errors.h"

class TInSPI;
class TSPIBitmap;

// Nothing could read the data.
class ESPIUnsupportedPicture : public EInvalidGraphic {
  public:
    const char* what() const noexcept override { return "この形式の画像には対応していません"; }
};

// The user stopped a read that took long.
class ESPIReadCancelled : public EGeneral {
  public:
    ESPIReadCancelled() : EGeneral("画像の読み込みを中止しました") {}
};

// Raised by a progress observer to make the plug-in stop, without a message.
class EProgressAbort : public EGeneral {
  public:
    EProgressAbort() : EGeneral("") {}
};

// What GetPictureInfo reported for one attempt.
struct TPictureInfoRec {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    uint16_t XDensity = 0, YDensity = 0;
    int16_t ColorDepth = 0;
    std::string Info;
    bool Valid = false;
};

enum class TProgressStage { psStarting, psRunning, psEnding };
using TProgressEvent = std::function<void(TProgressStage stage, int percentDone, bool redrawNow,
                                          const Rect& rect, const std::string& message)>;

// The handler for a decoded picture: the BITMAPINFO (header and colour table) and the pixel
// bits, each with the size of the block that holds it.
using TSPIPictureEvent =
    std::function<void(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize,
                       bool& done, const TPictureInfoRec& record)>;

// The loading logic of a TSPIBitmap.
class TInSPIAble {
  public:
    explicit TInSPIAble(TSPIBitmap& owner);
    TInSPIAble(const TInSPIAble&) = delete;
    TInSPIAble& operator=(const TInSPIAble&) = delete;

    // The whole stream from its start.
    void LoadFromStream(std::istream& stream);
    // Works on the caller's memory directly. Raises ESPIUnsupportedPicture when neither the
    // plug-ins nor the built-in reader can read it.
    void LoadFromMemory(const uint8_t* data, size_t size);

    std::string Ext;       // the current file's extension with its dot; empty when unnamed
    std::string FileName;  // the current file; empty when unnamed
    const std::string NativeExt = "BMP";
    TSPIPictureEvent OnPicture;
    // While OnPicture runs: the mapping its bits lie in.
    const ReadOnlyMapping* PictureBits = nullptr;
    TInSPI* TargetSPI = nullptr;
    bool SkipHeader = true;

  private:
    // The callback handed to GetPicture; lData is the loader.
    static int ProgressCallback(int nNum, int nDenom, intptr_t lData);
    bool ReadBuiltIn(const uint8_t* data, size_t size);
    bool ReadWithPlugins(const uint8_t* data, size_t size);
    bool TryPlugin(TInSPI& spi, const uint8_t* data, size_t size);
    bool Decode(TInSPI& spi, const uint8_t* data, size_t size);
    void Notify(TProgressStage stage, int percent, bool redraw);

    TSPIBitmap& owner_;
    // An observer's error raised inside the progress callback, rethrown once the plug-in
    // has returned: it must not unwind through the plug-in's code.
    std::exception_ptr callbackError_;
};

class TSPIBitmap : public Bitmap {
  public:
    TSPIBitmap();
    TSPIBitmap(const TSPIBitmap& other);
    TSPIBitmap& operator=(const TSPIBitmap& other);
    ~TSPIBitmap();

    // Copies TargetSPI and SkipHeader, then the bitmap and its profile.
    void Assign(const TSPIBitmap& source);
    // Raises EFileOpenError when the file cannot be read.
    void LoadFromFile(const std::string& fileName);
    void LoadFromStream(std::istream& stream);
    void LoadFromStreamWithName(std::istream& stream, const std::string& fileName);
    // Builds a BMP file from the device-independent bitmap and reads it. Leaves done false, so
    // that the next candidate is tried, when the blocks are too small for what the header says
    // or the header states a size or colour count no picture has.
    // `source`, when given, is the mapping `bits` lie in: a big picture is then taken over band by
    // band, each band given back once copied.
    void PictureFromDIB(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize,
                        bool& done, const TPictureInfoRec& record,
                        const ReadOnlyMapping* source = nullptr);

    void Progress(TProgressStage stage, int percentDone, bool redrawNow, const Rect& rect,
                  const std::string& message);

    TInSPIAble& Loader() { return *loader_; }
    // What the last picture's values mean: the profile a version 5 header embeds after the
    // bits, when the colour library takes it; sRGB otherwise.
    const ColourProfile& Profile() const { return profile_; }

    TInSPI* TargetSPI = nullptr;  // null: every import filter
    bool SkipHeader = true;
    TProgressEvent OnProgress;

  private:
    void PrepareLoader();
    ColourProfile profile_;
    std::unique_ptr<TInSPIAble> loader_;
};

// The reader bound to plug-in extensions in the picture-format registry.
struct SPIBitmapReader {
    Picture operator()(const std::string& path) const;
};
