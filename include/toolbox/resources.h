// Resource Manager.
#pragma once

#include "types.h"

extern "C" {

Handle GetResource(ResType type, int16_t id);
void ReleaseResource(Handle resource);
OSErr ResError(void);

enum : OSErr { resNotFound = -192 };

}  // extern "C"
