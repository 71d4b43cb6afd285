#include "formats/exif_block.h"

#include <cstring>

namespace {

constexpr size_t kHeader = 6;  // "Exif\0\0"

// The TIFF block after the header, in its own byte order; reads past its end give 0.
class TiffBlock {
  public:
    TiffBlock(const uint8_t* app1, size_t size) {
        if (size < kHeader + 8 || std::memcmp(app1, "Exif\0\0", kHeader) != 0) return;
        tiff_ = app1 + kHeader;
        length_ = size - kHeader;
        if (tiff_[0] == 'I' && tiff_[1] == 'I')
            little_ = true;
        else if (tiff_[0] != 'M' || tiff_[1] != 'M')
            tiff_ = nullptr;
        if (tiff_ && u16(2) != 42) tiff_ = nullptr;
    }
    bool valid() const { return tiff_ != nullptr; }
    uint64_t length() const { return length_; }
    uint32_t u16(uint64_t at) const {
        if (at + 2 > length_) return 0;
        const uint8_t* p = tiff_ + at;
        return little_ ? (p[0] | p[1] << 8) : (p[0] << 8 | p[1]);
    }
    uint32_t u32(uint64_t at) const {
        if (at + 4 > length_) return 0;
        return little_ ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2));
    }
    // The entry of `tag` in the directory at `ifd`, or 0 when it has none or runs past the end.
    uint64_t Entry(uint64_t ifd, uint32_t tag) const {
        if (ifd + 2 > length_) return 0;
        const uint32_t entries = u16(ifd);
        for (uint32_t i = 0; i < entries; ++i) {
            const uint64_t entry = ifd + 2 + uint64_t{12} * i;
            if (entry + 12 > length_) return 0;
            if (u16(entry) == tag) return entry;
        }
        return 0;
    }
    // The single value of a SHORT or LONG entry, or -1.
    int64_t Value(uint64_t entry) const {
        constexpr uint32_t kShort = 3, kLong = 4;
        if (entry == 0 || u32(entry + 4) != 1) return -1;
        if (u16(entry + 2) == kShort) return u16(entry + 8);
        if (u16(entry + 2) == kLong) return u32(entry + 8);
        return -1;
    }
    uint64_t NextDirectory(uint64_t ifd) const {
        if (ifd + 2 > length_) return 0;
        return u32(ifd + 2 + uint64_t{12} * u16(ifd));
    }

  private:
    const uint8_t* tiff_ = nullptr;
    uint64_t length_ = 0;
    bool little_ = false;
};

}  // namespace

int ExifOrientation(const uint8_t* app1, size_t size) {
    const TiffBlock tiff(app1, size);
    if (!tiff.valid()) return 1;
    const uint64_t entry = tiff.Entry(tiff.u32(4), 0x0112);
    constexpr uint32_t kShort = 3;
    if (entry == 0 || tiff.u16(entry + 2) != kShort) return 1;
    const int64_t value = tiff.Value(entry);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

bool ExifThumbnail(const uint8_t* app1, size_t size, size_t& offset, size_t& length) {
    const TiffBlock tiff(app1, size);
    if (!tiff.valid()) return false;
    const uint64_t second = tiff.NextDirectory(tiff.u32(4));
    if (second == 0) return false;
    const int64_t start = tiff.Value(tiff.Entry(second, 0x0201));
    const int64_t bytes = tiff.Value(tiff.Entry(second, 0x0202));
    if (start <= 0 || bytes <= 0 || static_cast<uint64_t>(start + bytes) > tiff.length())
        return false;
    offset = kHeader + static_cast<size_t>(start);
    length = static_cast<size_t>(bytes);
    return true;
}
