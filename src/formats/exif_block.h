#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Readings from an APP1 payload ("Exif\0\0" and a TIFF block), and the one change a save makes
// to it. Every offset is checked against the block, so a malformed one only means the value is
// not there.

// The Exif orientation (1..8), or 1 when there is none or the block is malformed.
int ExifOrientation(const uint8_t* app1, size_t size);

// Where the thumbnail of the second image directory lies inside the payload: true with the
// offset from the payload's start and the length, false when there is none or it does not fit.
bool ExifThumbnail(const uint8_t* app1, size_t size, size_t& offset, size_t& length);

// The payload made true of a picture saved upright at width x height: orientation 1, the Exif
// directory's pixel sizes the saved ones, and no thumbnail (its directory unlinked, its bytes
// cut when they end the block). Everything else is kept byte for byte. Empty when the block is
// malformed: a block we cannot keep true is dropped.
std::vector<uint8_t> ExifMadeTrue(const uint8_t* app1, size_t size, uint32_t width,
                                  uint32_t height);
