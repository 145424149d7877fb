// Memory Manager.
#pragma once

#include "types.h"

extern "C" {

Ptr NewPtr(Size byteCount);
void DisposPtr(Ptr p);
Handle NewHandle(Size byteCount);
void DisposHandle(Handle h);
Size GetHandleSize(Handle h);
void HLock(Handle h);
void HUnlock(Handle h);
void HNoPurge(Handle h);
void HPurge(Handle h);
// Reports on the latest Memory Manager call, so read it before another such call replaces the
// result.
OSErr MemError(void);

enum : OSErr { nilHandleErr = -109, memWZErr = -111 };

}  // extern "C"
