// The filter over one drawable, within the selection, as one undo step.
#pragma once

#include <libgimp/gimp.h>

#include <string>

#include "ripple_values.h"

namespace ondule_gimp {

struct RippleOutcome {
    GimpPDBStatusType status = GIMP_PDB_SUCCESS;
    std::string message;  // why, when the status is not success
    RippleValues used;    // what was applied: with a dialog, what the user confirmed
};

// With a dialog, values are where it starts; without, what is applied.
RippleOutcome ripple_drawable(gint32 image, gint32 drawable, const RippleValues& values,
                              bool withDialog);

}  // namespace ondule_gimp
