/*
 * Maps file extensions to picture readers and reads files through them. Find first runs any
 * pending registration work, then lowers the extension and searches from the newest entry back.
 * ReadPictureFile takes the text after the last dot of the file name, finds its reader and opens
 * the path as a RegularFile before the reader gets it. Icon and metafile readers return pictures
 * marked unassignable, which AssignToBitmap refuses.
 */
#include "formats/picture_formats.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "formats/bmp_codec.h"
#include "platform/graphic_error.h"
#include "formats/jpeg_codec.h"
#include "platform/regular_file.h"
#include "platform/errors.h"

namespace {

// Each byte goes to tolower through unsigned char, so bytes above 127 are passed as non-negative
// values.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Icons and metafiles are offered by the open dialog, but their content has no pixels we
// can take: the file is checked for being readable, and the assignment then fails.
PictureReader UnassignableReader(const char* kind) {
    // kind is kept as a pointer, so it must outlive the reader; the string literals passed in do.
    return [kind](const std::string& path) {
        const RegularFile readable(path);
        Picture p;
        p.kind = kind;
        p.assignable = false;
        return p;
    };
}

}  // namespace

std::string ExtensionOf(const std::string& path) {
    // Only the file name is searched, so a dot in a directory is never taken: "dir.v2/photo.JPG"
    // gives "JPG", "a.tar.gz" gives "gz", "README" gives "".
    const std::string name = std::filesystem::path(path).filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

PictureFormatRegistry::PictureFormatRegistry() {
    Register("wmf", "ﾒﾀﾌｧｲﾙ", UnassignableReader("TMetafile"));
    Register("emf", "ｴﾝﾊﾝｽ ﾒﾀﾌｧｲﾙ", UnassignableReader("TMetafile"));
    Register("ico", "ｱｲｺﾝ", UnassignableReader("TIcon"));
    Register("bmp", "ﾋﾞｯﾄﾏｯﾌﾟ", [](const std::string& path) {
        Picture p;
        p.bitmap = ReadBmpFile(path, &p.profile);
        return p;
    });
    Register("jpeg", "JPEG Image File", JpegFileReader{});
    Register("jpg", "JPEG Image File", JpegFileReader{});
}

Picture JpegFileReader::operator()(const std::string& path) const {
    Picture p;
    p.bitmap = ReadJpegFile(path, &p.profile, &p.metadata);
    p.kind = "TJPEGImage";
    return p;
}

void PictureFormatRegistry::Register(const std::string& extension, const std::string& description,
                                     PictureReader reader) {
    // Stored lower case; Find lowers its argument too, so "JPG" and "jpg" match.
    entries_.push_back(PictureFormat{Lower(extension), description, std::move(reader)});
}

void PictureFormatRegistry::Unregister(const std::string& extension,
                                       const std::string& description) {
    const std::string ext = Lower(extension);
    // Both must match, so a reader registered for the same extension under another description
    // stays.
    std::erase_if(entries_, [&](const PictureFormat& f) {
        return f.extension == ext && f.description == description;
    });
}

void PictureFormatRegistry::UnregisterIf(const std::function<bool(const PictureFormat&)>& pick) {
    std::erase_if(entries_, pick);
}

void PictureFormatRegistry::Settle() const {
    if (!pending_) return;
    // Taken out first: the work registers entries and may look them up.
    const std::function<void()> complete = std::move(pending_);
    // A moved-from std::function is in an unspecified state, so it is cleared here; HasPending is
    // then false and a nested Settle returns at once.
    pending_ = nullptr;
    complete();
}

const PictureFormat* PictureFormatRegistry::Find(const std::string& extension) const {
    Settle();
    const std::string ext = Lower(extension);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->extension == ext) return &*it;
    return nullptr;
}

PictureFormatRegistry& PictureFormats() {
    static PictureFormatRegistry registry;
    return registry;
}

Picture ReadPictureFile(const PictureFormatRegistry& registry, const std::string& path) {
    const std::string ext = ExtensionOf(path);
    const PictureFormat* format = registry.Find(ext);
    if (!format) RaiseMessageError("拡張子 ." + ext + " の画像形式は処理できません");
    // Every reader, the plug-ins' included, sees only regular files: a FIFO would hang the
    // read and a device would never end.
    { const RegularFile readable(path); }
    return format->reader(path);
}

Bitmap AssignToBitmap(Picture picture) {
    if (!picture.assignable)
        RaiseMessageError(picture.kind + " を TBitmap に代入することはできません");
    return std::move(picture.bitmap);
}
