#pragma once

#include <memory>

#include "platform/bitmap.h"

// Passed around as a small integer; the angle matters only for ekRotate.
enum TEffectKind { ekEmboss = 0, ekRotate = 1, ekGrayscale = 2, ekInverseRGB = 3 };

// Each routine returns a new bitmap that the caller owns and never changes its source. Failures
// raise EGeneral: "Bitmapがありません" (null), "Bitmapが空です" (width or height 0),
// "対応していない形式のBitmapです" (a pixel layout the routine cannot read).

// 24-bit result: each pixel is the difference of the average brightness of its upper-left and
// lower-right neighbours (rows and columns clamped at the edges) around a mid-grey of 128.
std::unique_ptr<Bitmap> EmbossBitmap(const Bitmap* source);

// 24-bit result: Y = (77 R + 151 G + 28 B) div 256 in all three channels.
std::unique_ptr<Bitmap> GrayscaleBitmap(const Bitmap* source);

// 24-bit result: every channel becomes 255 minus its value.
std::unique_ptr<Bitmap> InvertBitmap(const Bitmap* source);

// Turns by `angle` degrees clockwise after reducing it to 0..359 (-90 is 270, 450 is 90); only
// 90, 180 and 270 are accepted, anything else raises "対応していない加工内容です" before the other
// checks. The result keeps the source's pixel format and a copy of its palette; a quarter turn
// swaps width and height.
std::unique_ptr<Bitmap> RotateBitmap(const Bitmap* source, int angle);

// The same routines writing into a bitmap the caller provides, which must not be the source: for
// the colour effects a 24-bit bitmap of the source's size, for the turns one of the source's
// format and the turned size. Every pixel is written, so its old contents do not matter; the
// palette is left as it is. The checks and errors are those above, raised before anything is
// written.
void EmbossInto(const Bitmap* source, Bitmap& target);
void GrayscaleInto(const Bitmap* source, Bitmap& target);
void InvertInto(const Bitmap* source, Bitmap& target);
void RotateInto(const Bitmap* source, int angle, Bitmap& target);
// The turn fitted into `target` (any size), which must not be the source: the same pixels as
// stretching RotateBitmap's result over all of `target` with StretchCopyRect, in one pass where
// both have the same direct format.
void RotateFittedInto(const Bitmap* source, int angle, Bitmap& target);
// The size RotateBitmap gives for a source of this size: width and height swapped by a quarter
// turn. False, and nothing set, for an angle it does not accept.
bool RotatedSize(int angle, int width, int height, int& rotatedWidth, int& rotatedHeight);
