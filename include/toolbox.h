// Every platform routine the plug-in calls, under its platform name. The
// plug-in leaves them undefined; the process that loads it supplies them.
#pragma once

#include "toolbox/controls.h"
#include "toolbox/cursors.h"
#include "toolbox/dialogs.h"
#include "toolbox/events.h"
#include "toolbox/fixmath.h"
#include "toolbox/memory.h"
#include "toolbox/quickdraw.h"
#include "toolbox/resources.h"
#include "toolbox/sound.h"
#include "toolbox/text.h"
#include "toolbox/types.h"
#include "toolbox/windows.h"
