#pragma once

#include "platform/bitmap.h"
#include "platform/rect.h"

// Nearest-neighbour stretch copy without blending (colour-on-colour): copies `sourceRect` of
// `source` onto `targetRect` of `target`, converting colours to the target's format (nearest
// palette entry for indexed targets).
//
// Per axis, the k-th target pixel counted from the Left (Top) edge, k = 0 .. |extent| - 1, takes
// source pixel j = k * |source extent| / |target extent| (integer division) counted from the
// source rectangle's Left (Top) edge. An edge-reversed rectangle (Right < Left) covers columns
// Right .. Left - 1 counted from Left - 1 downwards, so reversing exactly one of the two
// rectangles mirrors the copy on that axis, as a negative extent does for StretchBlt.
//
// Pixels whose target or source position falls outside its bitmap are skipped; nothing outside
// either bitmap is read or written. Empty rectangles or bitmaps copy nothing. The source may be
// the target itself.
void StretchCopyRect(Bitmap& target, Rect targetRect, const Bitmap& source, Rect sourceRect);
