#pragma once

#include <sys/uio.h>

#include <vector>

// Writes `pieces` one after another into `fd` from offset 0, as a new file's contents; false on
// any error. A big file goes to the disk directly, through a small buffer of our own: through
// the page cache it would first need as much fresh memory as the file, and a system slow to
// supply that memory makes it the bulk of a save. Where the file system takes no direct writes,
// everything goes through the page cache.
bool WriteGathered(int fd, const std::vector<iovec>& pieces);
