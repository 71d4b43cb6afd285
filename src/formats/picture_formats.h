#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formats/colour_profile.h"
#include "formats/photo_metadata.h"
#include "platform/bitmap.h"

// A decoded picture: a bitmap, or a kind whose content cannot be put into a bitmap.
struct Picture {
    std::string kind = "TBitmap";  // the picture kind's name, as the assignment error names it
    bool assignable = true;
    Bitmap bitmap;
    ColourProfile profile;  // what the bitmap's values mean
    PhotoMetadata metadata;
};

using PictureReader = std::function<Picture(const std::string& path)>;

// The built-in JPEG reader; a type of its own, so that a preview can tell it from a plug-in's.
struct JpegFileReader {
    Picture operator()(const std::string& path) const;
};

struct PictureFormat {
    std::string extension;  // lower case, no dot
    std::string description;
    PictureReader reader;
};

// Extension to reader. Lookups search from the newest entry back, so the latest wins.
class PictureFormatRegistry {
public:
    // The built-in entries: metafiles, icon, bitmap, JPEG.
    PictureFormatRegistry();
    void Register(const std::string& extension, const std::string& description, PictureReader reader);
    // Removes every entry of that description and extension.
    void Unregister(const std::string& extension, const std::string& description);
    // Removes the entries the predicate picks (the plug-in host's own, by their reader).
    void UnregisterIf(const std::function<bool(const PictureFormat&)>& pick);
    const PictureFormat* Find(const std::string& extension) const;
    const std::vector<PictureFormat>& Entries() const {
        Settle();
        return entries_;
    }
    // Work that still adds entries (plug-ins being tried while the window opens): it runs once,
    // before the next lookup. Null drops it.
    void SetPending(std::function<void()> complete) { pending_ = std::move(complete); }
    bool HasPending() const { return static_cast<bool>(pending_); }

private:
    void Settle() const;

    std::vector<PictureFormat> entries_;
    mutable std::function<void()> pending_;
};

PictureFormatRegistry& PictureFormats();

// Reads a file through the registry by its extension (the text after the last dot).
Picture ReadPictureFile(const PictureFormatRegistry& registry, const std::string& path);

// Copies a picture's content into a bitmap; kinds without pixels fail with the assignment text.
Bitmap AssignToBitmap(Picture picture);

std::string ExtensionOf(const std::string& path);  // without the dot; "" when there is none
