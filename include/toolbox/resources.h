// Resource Manager.
#pragma once

#include "types.h"

extern "C" {

Handle GetResource(ResType type, int16_t id);
void ReleaseResource(Handle resource);
OSErr ResError(void);

// resDamagedErr: the resource is there but cannot be what its type says
// (a dialog template too short for its fields); the fault is recorded as
// a dialog fault.
enum : OSErr { resNotFound = -192, resDamagedErr = -190 };

}  // extern "C"
