#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Writes the file a save to `path` names (see ResolveSaveTarget: links are followed only
// when the user or the folder's owner made them). Normally the new file is written privately
// as an unnamed file in the target's folder (a named temporary beside the target where the
// file system has no unnamed files), takes over the old file's owner, permission
// bits and extended attributes, and is renamed over the target once `fill` has written all
// of it and it has reached the disk, so a failure leaves the old file as it was and no
// temporary behind. A file with more than one name, or one in a folder we may not create
// files in, is instead written in place from a complete copy made in memory first: other
// names keep seeing it, but a failure while writing it leaves it damaged. A read-only file
// (no write bit at all) or anything but a regular file is refused. `fill` returns false when
// a write failed. `permissions`, when not -1, are the permission bits the file gets instead of
// the old file's or the usual ones. Throws EFileCreateError naming `path`; exceptions from
// `fill` pass through.
void ReplaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& fill,
                           int permissions = -1);

// Removes the named temporaries (".<name>.tmp<pid>-<n>") that saves of this user left in the
// folder when their process died.
void RemoveStaleTemporaries(int folder);

// write() until all `size` bytes are out, retrying after signals. False on any error.
bool WriteFully(int fd, const void* data, size_t size);
