#pragma once

#include <cstddef>
#include <vector>

#include "platform/rect.h"

// Where a band of the cool bar lands when the user drops it: on the row whose top is nearest to
// where it was let go (or on a new row below the others), moved right past any band it would
// cover; a row it leaves empty closes up. Takes and gives every band's rectangle, in bar pixels.
std::vector<Rect> DropBand(std::vector<Rect> bands, size_t moved, Point at);
