#pragma once

#include <optional>

#include "platform/bitmap.h"

// The system clipboard. Copy offers the bitmap as image/bmp (palette kept) and as an image other
// programs read; paste takes image/bmp first, else any image the clipboard offers.
bool ClipboardOffersImage();
std::optional<Bitmap> ReadClipboardBitmap();
void WriteClipboardBitmap(const Bitmap& bitmap);
