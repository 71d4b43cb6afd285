#pragma once

// The plug-in process's own local-memory functions (exported to the plug-ins it loads, as the
// program exports its own): large blocks live in sealed memfds, so a picture a plug-in hands
// back can go to the program as it is.

#include <cstddef>

// The memfd behind a live block, sealed against any change, and the block's size; -1 for a
// block kept on the heap. The block can no longer be locked for its bytes: it is handed over.
int SealForHandOver(void* handle, size_t* size);

// LocalFree, but a big block's pages, which take milliseconds to give back, go on a thread of
// their own; the handle is gone at once.
void FreeInBackground(void* handle);
