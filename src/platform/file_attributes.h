#pragma once

#include <sys/stat.h>

// What a replacement file takes over from the file it replaces, given the old file's status
// and a descriptor naming it (O_PATH is enough): owner and group where this process may set
// them (root always), the permission bits without set-user-ID and set-group-ID, and the
// extended attributes, the access-control list among them. File capabilities are never
// carried over. False when something that guards the file could not be set.
bool CarryOverAttributes(const struct stat& old, int oldFd, int newFd);

// Permission bits for a file that did not exist: 0666 less the process's umask.
mode_t NewFileMode();
