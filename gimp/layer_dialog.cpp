/*
 * Connects the dialog session to the procedure's values: seed puts the start values into the
 * parameter block, and confirmed takes the user's choice back out for confirmed_values. The
 * session's messages go to GIMP, and the plug-in's preference resource decides which dialog is
 * shown.
 */
#include "layer_dialog.h"

#include <libgimp/gimp.h>

#include "ondule_parameters.h"
#include "toolbox.h"

namespace ondule_gimp {

namespace {
void tell_gimp(const std::string& message) { g_message("%s", message.c_str()); }
}  // namespace

LayerDialog::LayerDialog(const ondule::Image& layer, const std::string& title,
                         ondule::DialogKind kind, const RippleValues& start)
    : DialogSession(layer, title, kind, tell_gimp), start_(start) {}

void LayerDialog::seed(ParamBlock& block) {
    block.amount = int16_t(start_.amount);
    block.ridges = int16_t(start_.ridges);
    block.style = int16_t(start_.style);
}

void LayerDialog::confirmed(const ParamBlock& block) {
    // Copying the start values first keeps those the block does not return, such as interpolation
    // and edge.
    RippleValues values = start_;
    values.amount = block.amount;
    values.ridges = block.ridges;
    values.style = block.style;
    confirmed_ = values;
}

// A missing preference is a byte of 0, as the plug-in reads it.
ondule::DialogKind preferred_dialog() {
    Handle h = GetResource(FourCC("WPRF"), kPreferenceID);
    const bool preview = h && GetHandleSize(h) > 0 && **h != 0;
    if (h) ReleaseResource(h);
    return preview ? ondule::DialogKind::Preview : ondule::DialogKind::Plain;
}

}  // namespace ondule_gimp
