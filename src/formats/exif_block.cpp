#include "formats/exif_block.h"

#include <cstring>
#include <vector>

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
    bool little() const { return little_; }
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

namespace {

// Writes into a copy of the payload in the block's byte order; `at` counts from the TIFF start.
class TiffWriter {
  public:
    TiffWriter(std::vector<uint8_t>& payload, bool little) : p_(payload), little_(little) {}
    void u16(uint64_t at, uint32_t v) {
        uint8_t* q = p_.data() + kHeader + at;
        q[little_ ? 0 : 1] = static_cast<uint8_t>(v);
        q[little_ ? 1 : 0] = static_cast<uint8_t>(v >> 8);
    }
    void u32(uint64_t at, uint32_t v) {
        u16(at + (little_ ? 0 : 2), v & 0xFFFF);
        u16(at + (little_ ? 2 : 0), v >> 16);
    }

  private:
    std::vector<uint8_t>& p_;
    bool little_;
};

constexpr uint32_t kShort = 3, kLong = 4;

// A single SHORT or LONG value set in place; a SHORT too small for it becomes a LONG, whose one
// value fits the same four bytes.
void SetValue(const TiffBlock& tiff, TiffWriter& out, uint64_t entry, uint32_t value) {
    if (entry == 0 || tiff.u32(entry + 4) != 1) return;
    const uint32_t type = tiff.u16(entry + 2);
    if (type != kShort && type != kLong) return;
    if (type == kShort && value <= 0xFFFF) {
        out.u16(entry + 8, value);
        return;
    }
    out.u16(entry + 2, kLong);
    out.u32(entry + 8, value);
}

}  // namespace

std::vector<uint8_t> ExifMadeTrue(const uint8_t* app1, size_t size, uint32_t width,
                                  uint32_t height) {
    const TiffBlock tiff(app1, size);
    const uint64_t first = tiff.valid() ? tiff.u32(4) : 0;
    // A block whose first directory does not fit is nothing we can keep true.
    if (first < 8 || first + 2 > tiff.length() ||
        first + 2 + uint64_t{12} * tiff.u16(first) + 4 > tiff.length())
        return {};
    std::vector<uint8_t> out(app1, app1 + size);
    TiffWriter writer(out, tiff.little());
    // The pixels are saved upright.
    const uint64_t orientation = tiff.Entry(first, 0x0112);
    if (orientation != 0 && tiff.u16(orientation + 2) == kShort) SetValue(tiff, writer, orientation, 1);
    // The sizes the Exif directory states are the saved picture's.
    const int64_t exif = tiff.Value(tiff.Entry(first, 0x8769));
    if (exif >= 8) {
        SetValue(tiff, writer, tiff.Entry(static_cast<uint64_t>(exif), 0xA002), width);
        SetValue(tiff, writer, tiff.Entry(static_cast<uint64_t>(exif), 0xA003), height);
    }
    // The thumbnail shows the unedited picture: its directory is unlinked, and when its bytes end
    // the block they go too.
    size_t thumbnail = 0, length = 0;
    const bool tail = ExifThumbnail(app1, size, thumbnail, length) && thumbnail + length == size;
    writer.u32(first + 2 + uint64_t{12} * tiff.u16(first), 0);
    if (tail && thumbnail > kHeader + 8) out.resize(thumbnail);
    return out;
}
