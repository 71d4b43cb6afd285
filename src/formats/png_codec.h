#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/colour_profile.h"
#include "formats/photo_metadata.h"
#include "platform/bitmap.h"

// PNG files written with libpng. 1, 4 and 8 bpp bitmaps keep their depth as palette images with
// their own palette (padded with black when a pixel names an entry past its end); 15, 16, 24 and
// 32 bpp ones become 8-bit RGB. A profile other than sRGB is embedded as iCCP; the metadata's
// Exif (made true of the saved picture) as eXIf and its XMP as an iTXt chunk; PNG has no place
// for IPTC. An empty bitmap throws EInvalidGraphic.
std::vector<uint8_t> WritePng(const Bitmap& bitmap, const ColourProfile& profile = {},
                              const PhotoMetadata& metadata = {});
// Writes beside the target and renames over it once complete, so a failure (EFileCreateError)
// leaves any old file as it was.
void WritePngFile(const Bitmap& bitmap, const std::string& path,
                  const ColourProfile& profile = {}, const PhotoMetadata& metadata = {});
