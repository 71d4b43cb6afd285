#pragma once

// Local-memory handles as plug-ins know them. The program exports these with C linkage, so a
// plug-in resolves them from the executable when it is loaded; both sides share one heap.
//
// A fixed block's handle is its address; a moveable block's handle is a separate token that
// LocalLock turns into the address. Every live handle is recorded, so a handle the host did not
// hand out (or already freed) is recognised: LocalSize gives 0, LocalLock null, LocalFree
// returns it unchanged.

#include <stddef.h>

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u

#ifdef __cplusplus
extern "C" {
#endif

// Null when the size is beyond what any picture needs or memory runs out.
void* LocalAlloc(unsigned flags, size_t bytes);
void* LocalLock(void* handle);
// Non-zero while a moveable block is still locked.
int LocalUnlock(void* handle);
size_t LocalSize(void* handle);
// Null on success; the handle itself when it is not a live one.
void* LocalFree(void* handle);

#ifdef __cplusplus
}
#endif
