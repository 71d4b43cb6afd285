#pragma once

#include <cstdint>
#include <vector>

// What a photo carries besides its pixels and colours, as the blocks its file held them in,
// each whole with its signature: an APP1 Exif payload ("Exif\0\0" and a TIFF block), an APP1
// XMP payload (its namespace, a NUL, the packet) and an APP13 payload ("Photoshop 3.0\0" and
// resource blocks, IPTC among them). They are carried, not read: only a save's Exif is changed,
// by ExifMadeTrue. Empty: none.
struct PhotoMetadata {
    std::vector<uint8_t> exif;
    std::vector<uint8_t> xmp;
    std::vector<uint8_t> iptc;
    bool empty() const { return exif.empty() && xmp.empty() && iptc.empty(); }
};

inline constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // and its NUL
inline constexpr char kPhotoshopSignature[] = "Photoshop 3.0";     // and its NUL
