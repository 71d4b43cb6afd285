#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/colour_profile.h"
#include "platform/bitmap.h"

// Windows bitmap (.bmp) files. Reading keeps the file's depth and palette where a PixelFormat
// holds it (16-bit files with unusual bit fields, and 32-bit ones with non-standard masks, come
// back as pf24bit). Damaged or unsupported data throws EInvalidGraphic; nothing is read or
// allocated past what the file holds and kMaxBitmapPixels and kMaxBitmapSide allow.
// With `profile`, the colour space the header declares is stored there (see BmpHeaderProfile).
Bitmap ReadBmp(const uint8_t* data, size_t size, ColourProfile* profile = nullptr);
// Also throws EFileOpenError when the file cannot be opened or read.
Bitmap ReadBmpFile(const std::string& path, ColourProfile* profile = nullptr);

// The bitmap in its own depth: file header, 40-byte info header, colour table up to 8 bpp,
// bottom-up rows. pf16bit is written with 5-6-5 bit fields, pf15bit as plain 16 bpp.
// An empty bitmap throws EInvalidGraphic.
std::vector<uint8_t> WriteBmp(const Bitmap& bitmap);
// Writes beside the target and renames over it once complete, so a failure (EFileCreateError)
// leaves any old file as it was.
void WriteBmpFile(const Bitmap& bitmap, const std::string& path);
