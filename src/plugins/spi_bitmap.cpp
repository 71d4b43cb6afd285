#include "plugins/spi_bitmap.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <istream>
#include <iterator>
#include <optional>
#include <vector>

#include "formats/bmp_colour.h"
#include "formats/bmp_codec.h"
#include "platform/regular_file.h"
#include "platform/worker_threads.h"
#include "plugins/plugin_process.h"
#include "plugins/spis.h"

namespace {

constexpr size_t kSupportBytes = 2048;  // what IsSupported may always read
constexpr size_t kSkippedHeader = 128;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The Windows rounding: to nearest, halves away from zero; -1 for a zero divisor or overflow.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const int64_t product = static_cast<int64_t>(number) * numerator;
    int64_t q = product / denominator;
    const int64_t r = product % denominator;
    if (2 * (r < 0 ? -r : r) >= (denominator < 0 ? -int64_t{denominator} : denominator))
        q += ((product < 0) != (denominator < 0)) ? -1 : 1;
    if (q > INT32_MAX || q < INT32_MIN) return -1;
    return static_cast<int>(q);
}

// The depths and codings a device-independent bitmap can have.
bool KnownDibCoding(unsigned bpp, uint32_t compression) {
    switch (compression) {
        case kBiRgb:
            return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
        case kBiRle8:
            return bpp == 8;
        case kBiRle4:
            return bpp == 4;
        case kBiBitfields:
        case kBiAlphaBitfields:
            return bpp == 16 || bpp == 32;
        default:
            return false;
    }
}

std::string ExtensionWithDot(const std::string& fileName) {
    const std::string ext = ExtensionOf(fileName);
    return ext.empty() ? std::string() : "." + ext;
}

}  // namespace

// --- TInSPIAble -------------------------------------------------------------------------------

TInSPIAble::TInSPIAble(TSPIBitmap& owner) : owner_(owner) {}

void TInSPIAble::LoadFromStream(std::istream& stream) {
    stream.clear();
    stream.seekg(0);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(stream)),
                                  std::istreambuf_iterator<char>());
    LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void TInSPIAble::LoadFromMemory(const uint8_t* data, size_t size) {
    // Shared with the plug-in process once, for every call of this load.
    SharedInput shared(data, size);
    const std::string bare = !Ext.empty() && Ext[0] == '.' ? Ext.substr(1) : Ext;
    const bool nativeFirst = Ext.empty() || EqualsIgnoringCase(bare, NativeExt);
    const bool ok = nativeFirst ? ReadBuiltIn(data, size) || ReadWithPlugins(data, size)
                                : ReadWithPlugins(data, size) || ReadBuiltIn(data, size);
    if (!ok) throw ESPIUnsupportedPicture();
}

bool TInSPIAble::ReadBuiltIn(const uint8_t* data, size_t size) {
    try {
        static_cast<Bitmap&>(owner_) = ReadBmp(data, size);
        return true;
    } catch (const EInvalidGraphic&) {
    } catch (const EGeneral&) {
    }
    return false;
}

bool TInSPIAble::ReadWithPlugins(const uint8_t* data, size_t size) {
    if (TargetSPI) return TryPlugin(*TargetSPI, data, size);
    TSPIs* spis = TSPIs::Instance();
    if (!spis) return false;
    spis->FinishSearch();
    std::vector<TSPI*> candidates;
    spis->ListFor<TInSPI>(candidates, Ext);
    for (TSPI* spi : candidates)
        if (TryPlugin(static_cast<TInSPI&>(*spi), data, size)) return true;
    return false;
}

bool TInSPIAble::TryPlugin(TInSPI& spi, const uint8_t* data, size_t size) {
    Notify(TProgressStage::psStarting, 0, false);
    bool ok;
    try {
        ok = Decode(spi, data, size);
        if (!ok && SkipHeader && size > kSkippedHeader)
            ok = Decode(spi, data + kSkippedHeader, size - kSkippedHeader);
    } catch (...) {
        Notify(TProgressStage::psEnding, 100, true);
        throw;
    }
    Notify(TProgressStage::psEnding, 100, true);
    return ok;
}

namespace {

// While a plug-in decodes, the bitmap its picture goes into is readied on another thread. The
// size is the plug-in's word only: bounded as a picture is, and used for nothing else.
class NextPictureBlock {
  public:
    explicit NextPictureBlock(const TPictureInfoRec& record) {
        const PixelFormat format = record.ColorDepth == 24   ? pf24bit
                                   : record.ColorDepth == 32 ? pf32bit
                                                             : pf1bit;
        if (!record.Valid || format == pf1bit || record.Width <= 0 || record.Height <= 0 ||
            static_cast<uint64_t>(record.Width) * static_cast<uint64_t>(record.Height) >
                static_cast<uint64_t>(kMaxBitmapPixels))
            return;
        PrepareNextBlock(RowStride(static_cast<int>(record.Width), format) *
                         static_cast<size_t>(record.Height));
        prepared_ = true;
    }
    ~NextPictureBlock() {
        if (prepared_) DropNextBlock();
    }
    NextPictureBlock(const NextPictureBlock&) = delete;
    NextPictureBlock& operator=(const NextPictureBlock&) = delete;

  private:
    bool prepared_ = false;
};

}  // namespace

bool TInSPIAble::Decode(TInSPI& spi, const uint8_t* data, size_t size) {
    std::array<uint8_t, kSupportBytes> padded{};
    if (size < kSupportBytes) {
        if (size) std::memcpy(padded.data(), data, size);
        data = padded.data();
    }
    const char* buf = reinterpret_cast<const char*>(data);
    const auto len = static_cast<intptr_t>(size);
    if (spi.IsSupported(FileName.c_str(), data) == 0) return false;

    TPictureInfoRec record;
    PictureInfo info{};
    bool lost = false;
    if (spi.GetPictureInfo(buf, len, SPI_INPUT_MEMORY, &info, &lost, &record.Info) == 0) {
        record.Left = info.left;
        record.Top = info.top;
        record.Width = info.width;
        record.Height = info.height;
        record.XDensity = info.x_density;
        record.YDensity = info.y_density;
        record.ColorDepth = info.colorDepth;
        record.Valid = true;
    }
    // A plug-in that brought the process down or ran out of time is not asked for the picture.
    if (lost) return false;
    // Readied once the request is sent: a thread faulting pages in from before then holds up
    // the process's start by a few milliseconds, in the scheduler's queue behind it.
    std::optional<NextPictureBlock> block;
    const std::function<void()> sent = [&] { block.emplace(record); };

    SPIPicture picture;
    callbackError_ = nullptr;
    bool cancelled = false;
    const int result = spi.GetPicture(buf, len, SPI_INPUT_MEMORY, picture, &ProgressCallback,
                                      reinterpret_cast<intptr_t>(this), &cancelled, sent);
    if (callbackError_) {
        const std::exception_ptr error = callbackError_;
        callbackError_ = nullptr;
        std::rethrow_exception(error);
    }
    if (cancelled) throw ESPIReadCancelled();
    if (result != 0) return false;
    if (picture.info.empty() || picture.bitsSize == 0) return false;
    bool done = false;
    if (OnPicture) {
        PictureBits = &picture.bits;
        try {
            OnPicture(reinterpret_cast<const uint8_t*>(picture.info.data()), picture.info.size(),
                      picture.bits.data(), picture.bitsSize, done, record);
        } catch (const EInvalidGraphic&) {
            // A picture refused counts as the plug-in declining: the next one is asked.
            done = false;
        } catch (const EGeneral&) {
            done = false;
        }
        PictureBits = nullptr;
    }
    return done;
}

void TInSPIAble::Notify(TProgressStage stage, int percent, bool redraw) {
    owner_.Progress(stage, percent, redraw, Rect{0, 0, owner_.width(), owner_.height()}, "");
}

int TInSPIAble::ProgressCallback(int nNum, int nDenom, intptr_t lData) {
    if (lData == 0) return 0;
    auto* loader = reinterpret_cast<TInSPIAble*>(lData);
    // A plug-in counting past its total still reports within 1 to 99.
    const int percent = std::clamp(MulDiv(nNum, 98, nDenom) + 1, 1, 99);
    try {
        loader->Notify(TProgressStage::psRunning, percent, false);
    } catch (const EProgressAbort&) {
        return 1;
    } catch (...) {
        loader->callbackError_ = std::current_exception();
        return 1;
    }
    return 0;
}

// --- TSPIBitmap -------------------------------------------------------------------------------

TSPIBitmap::TSPIBitmap() : loader_(std::make_unique<TInSPIAble>(*this)) {
    loader_->OnPicture = [this](const uint8_t* info, size_t infoSize, const uint8_t* bits,
                                size_t bitsSize, bool& done, const TPictureInfoRec& record) {
        PictureFromDIB(info, infoSize, bits, bitsSize, done, record, loader_->PictureBits);
    };
}

TSPIBitmap::TSPIBitmap(const TSPIBitmap& other) : TSPIBitmap() { Assign(other); }

TSPIBitmap& TSPIBitmap::operator=(const TSPIBitmap& other) {
    if (this != &other) Assign(other);
    return *this;
}

TSPIBitmap::~TSPIBitmap() = default;

void TSPIBitmap::Assign(const TSPIBitmap& source) {
    TargetSPI = source.TargetSPI;
    SkipHeader = source.SkipHeader;
    static_cast<Bitmap&>(*this) = static_cast<const Bitmap&>(source);
    profile_ = source.profile_;
}

namespace {

// Gives the loader the file's name and extension for one load and takes them back afterwards.
class NamedLoad {
  public:
    NamedLoad(TInSPIAble& loader, const std::string& fileName) : loader_(loader) {
        loader_.Ext = ExtensionWithDot(fileName);
        loader_.FileName = fileName;
    }
    ~NamedLoad() {
        loader_.Ext.clear();
        loader_.FileName.clear();
    }
    NamedLoad(const NamedLoad&) = delete;
    NamedLoad& operator=(const NamedLoad&) = delete;

  private:
    TInSPIAble& loader_;
};

}  // namespace

void TSPIBitmap::PrepareLoader() {
    loader_->SkipHeader = SkipHeader;
    loader_->TargetSPI = TargetSPI;
}

void TSPIBitmap::LoadFromFile(const std::string& fileName) {
    PrepareLoader();
    const NamedLoad named(*loader_, fileName);
    // A FIFO or device swapped in under the name is refused, never waited on.
    const std::vector<uint8_t> bytes = ReadRegularFile(fileName);
    loader_->LoadFromMemory(bytes.data(), bytes.size());
}

void TSPIBitmap::LoadFromStream(std::istream& stream) {
    PrepareLoader();
    loader_->LoadFromStream(stream);
}

void TSPIBitmap::LoadFromStreamWithName(std::istream& stream, const std::string& fileName) {
    PrepareLoader();
    const NamedLoad named(*loader_, fileName);
    loader_->LoadFromStream(stream);
}

void TSPIBitmap::PictureFromDIB(const uint8_t* info, size_t infoSize, const uint8_t* bits,
                                size_t bitsSize, bool& done, const TPictureInfoRec&,
                                const ReadOnlyMapping* source) {
    if (!info || !bits || infoSize < kBitmapInfoHeaderSize) return;
    const auto width = static_cast<int32_t>(U32(info + kBihWidth));
    const auto height = static_cast<int32_t>(U32(info + kBihHeight));
    const unsigned bpp = U16(info + kBihBitCount);
    const uint32_t compression = U32(info + kBihCompression);
    // The plug-in's word on depth and coding is checked before any size is worked out from it.
    if (!KnownDibCoding(bpp, compression)) return;
    uint64_t colours = U32(info + kBihClrUsed);
    if (colours == 0) colours = bpp == 1 ? 2 : bpp == 4 ? 16 : bpp == 8 ? 256 : 0;
    if (colours > 256) return;
    // Any other header is taken as the 40 bytes it starts with; one that embeds a profile is
    // whole, its colour table after it.
    const bool embeds = infoSize >= kBitmapV5HeaderSize && U32(info) == kBitmapV5HeaderSize &&
                        U32(info + kBv5CsType) == kProfileEmbedded;
    const uint64_t header = embeds ? kBitmapV5HeaderSize : uint64_t{kBitmapInfoHeaderSize};

    if (width <= 0 || height == 0) return;
    const uint64_t rows =
        height < 0 ? uint64_t{0} - static_cast<uint64_t>(height) : static_cast<uint64_t>(height);
    if (static_cast<uint64_t>(width) * rows > static_cast<uint64_t>(kMaxBitmapPixels)) return;
    const uint64_t imageSize = (static_cast<uint64_t>(width) * bpp + 31) / 32 * 4 * rows;
    // Bit-field masks sit between the header and the colour table; the BMP reader needs them.
    const uint64_t masks = compression == kBiBitfields        ? 12
                           : compression == kBiAlphaBitfields ? 16
                                                              : 0;
    // A version 5 header holds its masks; a plain one is followed by them.
    const uint64_t masksAt = embeds ? uint64_t{kBitmapInfoHeaderSize} : header;
    const uint64_t tableAt = embeds ? header : header + masks;
    if (tableAt > infoSize) return;
    if (colours > (infoSize - tableAt) / 4) return;
    const uint64_t headerSize = tableAt + 4 * colours;
    if (imageSize > bitsSize) return;
    // Read before the bits are taken over: a big picture's block is given back as it is copied.
    ColourProfile profile;
    if (embeds)
        profile = BmpHeaderProfile(info, infoSize, [&](uint64_t offset, uint32_t length) {
            // Named as in a packed DIB: the header and table, then the bits, then the profile.
            if (offset < headerSize + imageSize || offset - headerSize > bitsSize ||
                length > bitsSize - (offset - headerSize))
                return std::vector<uint8_t>();
            const uint8_t* at = bits + (offset - headerSize);
            return std::vector<uint8_t>(at, at + length);
        });

    const bool direct = compression == kBiRgb &&
                        (bpp == 24 || bpp == 32 || (bpp == 8 && colours >= 1 && colours <= 256));
    if (direct) {
        // The common cases go straight into the bitmap: one copy of the bits, no BMP file.
        const PixelFormat format = bpp == 24 ? pf24bit : bpp == 32 ? pf32bit : pf8bit;
        Bitmap b = Bitmap::ForOverwrite(width, static_cast<int>(rows), format);
        const size_t used = static_cast<size_t>(width) * (bpp / 8);
        const size_t stride = static_cast<size_t>((static_cast<uint64_t>(width) * bpp + 31) / 32 * 4);
        if (source && source->data() != bits) source = nullptr;
        // Bands of about 2 MiB, one mapped per core: few calls, and little of the picture mapped.
        const uint64_t band = std::max<uint64_t>(32, (uint64_t{2} << 20) / stride);
        const auto bands = static_cast<int>((rows + band - 1) / band);
        // Both cores copy a big picture; bands share no whole page, so neither frees the other's.
        ForEachBand(bands, 2, [&](int firstBand, int lastBand) {
            const uint64_t end = std::min(rows, static_cast<uint64_t>(lastBand) * band);
            for (uint64_t y0 = static_cast<uint64_t>(firstBand) * band; y0 < end; y0 += band) {
                const uint64_t y1 = std::min(rows, y0 + band);
                // The band's rows in the block: bottom-up blocks hold the top rows last.
                const uint64_t first = height < 0 ? y0 : rows - y1;
                const uint64_t count = y1 - y0;
                if (source) source->WillRead(first * stride, count * stride);
                for (uint64_t y = y0; y < y1; ++y) {
                    const uint64_t from = height < 0 ? y : rows - 1 - y;
                    std::memcpy(b.scanLine(static_cast<int>(y)), bits + from * stride, used);
                }
                if (source) source->Consumed(first * stride, count * stride);
            }
        });
        if (bpp == 8) {
            std::vector<RgbQuad> palette(colours);
            for (uint64_t i = 0; i < colours; ++i) {
                const uint8_t* e = info + tableAt + 4 * i;
                palette[i] = RgbQuad{e[0], e[1], e[2], 0};
            }
            b.setPalette(std::move(palette));
        }
        static_cast<Bitmap&>(*this) = std::move(b);
        profile_ = std::move(profile);
        done = true;
        return;
    }

    const uint64_t offset = 14 + kBitmapInfoHeaderSize + masks + 4 * colours;
    std::vector<uint8_t> file(offset + imageSize);
    file[0] = 'B';
    file[1] = 'M';
    Put32(&file[2], static_cast<uint32_t>(file.size()));
    Put32(&file[10], static_cast<uint32_t>(offset));
    // The header is taken as 40 bytes whatever its size field says, followed by the masks and
    // the colour table.
    std::memcpy(&file[14], info, kBitmapInfoHeaderSize);
    Put32(&file[14 + kBihSize], kBitmapInfoHeaderSize);
    std::memcpy(&file[14 + kBitmapInfoHeaderSize], info + masksAt, masks);
    std::memcpy(&file[14 + kBitmapInfoHeaderSize + masks], info + tableAt, 4 * colours);
    if (imageSize) std::memcpy(&file[offset], bits, imageSize);
    static_cast<Bitmap&>(*this) = ReadBmp(file.data(), file.size());

    if (bpp == 4 && colours > 0) {
        std::vector<RgbQuad> palette(colours);
        for (uint64_t i = 0; i < colours; ++i) {
            const uint8_t* e = info + tableAt + 4 * i;
            palette[i] = RgbQuad{e[0], e[1], e[2], 0};
        }
        setPalette(std::move(palette));
    }
    profile_ = std::move(profile);
    done = true;
}

void TSPIBitmap::Progress(TProgressStage stage, int percentDone, bool redrawNow, const Rect& rect,
                          const std::string& message) {
    if (OnProgress) OnProgress(stage, percentDone, redrawNow, rect, message);
}

Picture SPIBitmapReader::operator()(const std::string& path) const {
    TSPIBitmap bitmap;
    bitmap.LoadFromFile(path);
    Picture picture;
    picture.kind = "TSPIBitmap";
    picture.profile = bitmap.Profile();
    picture.bitmap = std::move(static_cast<Bitmap&>(bitmap));
    return picture;
}
