#pragma once

// The plug-in process's lock-down: from here on it may read files and map memory, and talk over
// the descriptors it already has, but not open a file for writing, create or remove files, open
// a network socket, start programs, or trace or signal other processes. A call outside the
// policy kills the process. The address space is limited to 4 GB.
// False when the filter could not be installed; the process must not go on then.
bool LockDown();
