#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/colour_profile.h"
#include "formats/photo_metadata.h"
#include "platform/bitmap.h"

// JPEG files through libjpeg. Failures throw EJpegError ("JPEG ｴﾗｰ #<code>") with the library's
// message number, or one of the codes below for limits of our own.

// More scans than kJpegMaxScans: a few bytes each can cost a pass over the whole picture.
inline constexpr int kJpegErrorTooManyScans = 1000;
inline constexpr int kJpegMaxScans = 100;
// What the library may allocate for whole-picture buffers (progressive and multi-scan files).
// Larger needs fail with the library's "no backing store" error.
inline constexpr long kJpegMaxLibraryMemory = 512L << 20;

// Decodes at full size: grayscale files to pf8bit with a 256-entry grey palette, everything else
// to pf24bit (CMYK and YCCK converted to RGB; Adobe files store CMYK inverted). An Exif
// orientation of 2..8 is applied, so the picture comes back upright. A file whose width * height
// exceeds kMaxBitmapPixels fails with JERR_IMAGE_TOO_BIG before any pixel memory is taken.
// Data that the library can recover from (a file cut short, garbage between markers) is not an
// error: what is there is decoded and the missing part comes out grey. Anything after the last
// row of the picture is not read.
// With `profile`, the file's ICC profile (APP2 segments) is stored there; see ColourProfile.
// With `metadata`, its first Exif and XMP (APP1) and Photoshop (APP13) blocks.
Bitmap ReadJpeg(const uint8_t* data, size_t size, ColourProfile* profile = nullptr,
                PhotoMetadata* metadata = nullptr);
// Also throws EFileOpenError when the file cannot be opened; a read error midway is EJpegError.
Bitmap ReadJpegFile(const std::string& path, ColourProfile* profile = nullptr,
                    PhotoMetadata* metadata = nullptr);
// A picture for a preview box, upright as above: the file's Exif thumbnail where it can stand in
// (see ThumbnailServesPreview), else the picture decoded by the library's DCT scaling, reduced
// as far as JpegPreviewDenominator allows. Box sides of 0 read at full size.
Bitmap ReadJpegFilePreview(const std::string& path, int boxWidth, int boxHeight);
// ReadJpeg that also reports how many recoverable-damage warnings the library gave.
Bitmap ReadJpegCountingWarnings(const uint8_t* data, size_t size, int* warnings);

// Encodes from the library's defaults with quality `quality` modulo 256 (its low byte: 300 is 44,
// -1 is 255) through the library's scaling with baseline tables forced, which clamps it to
// 1..100. Any pixel format is accepted (converted to 24 bpp on a copy). An empty bitmap throws
// EJpegError. A profile other than sRGB is embedded in APP2 segments; a grey file gets the
// greys of the sRGB colours instead. The metadata's blocks are written as they came, the Exif
// made true of the saved picture (ExifMadeTrue) or left out when it cannot be.
std::vector<uint8_t> WriteJpeg(const Bitmap& bitmap, int quality, bool grayscale, bool progressive,
                               const ColourProfile& profile = {},
                               const PhotoMetadata& metadata = {});
// Writes beside the target and renames over it once complete: a failure (EJpegError, or
// EFileCreateError when the file cannot be written) leaves any old file as it was.
void WriteJpegFile(const Bitmap& bitmap, const std::string& path, int quality, bool grayscale,
                   bool progressive, const ColourProfile& profile = {},
                   const PhotoMetadata& metadata = {});
