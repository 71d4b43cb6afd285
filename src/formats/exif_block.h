#pragma once

#include <cstddef>
#include <cstdint>

// Readings from an APP1 payload ("Exif\0\0" and a TIFF block). Every offset is checked against
// the block, so a malformed one only means the value is not there.

// The Exif orientation (1..8), or 1 when there is none or the block is malformed.
int ExifOrientation(const uint8_t* app1, size_t size);

// Where the thumbnail of the second image directory lies inside the payload: true with the
// offset from the payload's start and the length, false when there is none or it does not fit.
bool ExifThumbnail(const uint8_t* app1, size_t size, size_t& offset, size_t& length);
