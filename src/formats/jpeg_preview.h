#pragma once

// How a JPEG file is read for a preview box: the sizes decided here, the reading in jpeg_codec.

// The reduction the library's DCT scaling decodes a width x height picture by for the box: the
// largest of 8, 4, 2 and 1 at which the picture, fitted whole into the box, is not enlarged.
int JpegPreviewDenominator(int width, int height, int boxWidth, int boxHeight);

// Whether an embedded thumbnail can stand in for the picture in the box: it has the picture's
// shape, to a pixel, and fitted whole into the box it is not enlarged.
bool ThumbnailServesPreview(int thumbWidth, int thumbHeight, int width, int height, int boxWidth,
                            int boxHeight);
