#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Writes a new file under a temporary name beside `path` and renames it over the target only
// once `fill` has written all of it and it has reached the disk, so a failure leaves any old
// file as it was and no temporary behind. A symbolic link at `path` keeps pointing to the
// replaced file; an existing file's permission bits carry over. `fill` returns false when a
// write failed. Throws EFileCreateError naming `path`; exceptions from `fill` pass through.
void ReplaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& fill);

// write() until all `size` bytes are out, retrying after signals. False on any error.
bool WriteFully(int fd, const void* data, size_t size);
