// plug-in-ondule-ripple: the procedure GIMP knows, its arguments and run
// modes. GIMP starts this program once to ask what it offers (query) and
// once for every call (run).
#include <libgimp/gimp.h>

#include <gegl.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "ripple_drawable.h"
#include "ripple_values.h"

namespace {

using namespace ondule_gimp;

// These come first in the list query() installs: from_arguments() skips this many, and run() adds
// it to the table's size for the expected count. A fixed argument added in query() has to be
// counted here too.
constexpr int kFixedArguments = 3;  // run-mode, image, drawable

std::string help_text() {
    std::string text =
        "Distorts the active layer with concentric cosine ripples, within the bounds of the "
        "selection; a soft selection fades the displacement. The filter is Ondule's own plug-in, "
        "run as the ondule command runs it.";
    for (const ArgumentInfo& a : argument_infos())
        text += std::string("\n") + a.name + ": " + a.description;
    return text;
}

void query() {
    std::vector<GimpParamDef> args = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
         const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), "
                            "RUN-WITH-LAST-VALS (2) }")},
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable")},
    };
    // The entries only point at the names and descriptions. Each table entry is taken by reference
    // because the c_str() of a copy would dangle before the install call reads it.
    for (const ArgumentInfo& a : argument_infos())
        args.push_back({GIMP_PDB_INT32, const_cast<gchar*>(a.name),
                        const_cast<gchar*>(a.description.c_str())});
    const std::string help = help_text();
    gimp_install_procedure(kProcedureName, "Ripple the layer with concentric cosine waves",
                           help.c_str(), "Ondule maintainers", "Ondule maintainers", "2026",
                           "Ondule Ripple\u2026", "RGB*, GRAY*", GIMP_PLUGIN, gint(args.size()), 0,
                           args.data(), nullptr);
    gimp_plugin_menu_register(kProcedureName, "<Image>/Filters/Distorts");
}

// Lives until GIMP has read the return values, after run() returns.
GimpParam gReturned[2];
std::string gMessage;

// Fills the shared return array: the status, then the message as a second value unless it is
// empty. The array holds only a pointer to the characters, so the message is copied into gMessage
// to outlive the caller's string.
void give_back(GimpPDBStatusType status, const std::string& message, gint* count,
               GimpParam** values) {
    gReturned[0].type = GIMP_PDB_STATUS;
    gReturned[0].data.d_status = status;
    *values = gReturned;
    *count = 1;
    if (message.empty()) return;
    gMessage = message;
    gReturned[1].type = GIMP_PDB_STRING;
    gReturned[1].data.d_string = const_cast<gchar*>(gMessage.c_str());
    *count = 2;
}

// Reads the five values by position without checking them, so run() has to compare the count
// first. The order must match argument_infos(), or a number would be taken for another argument.
RippleValues from_arguments(const GimpParam* params) {
    const GimpParam* p = params + kFixedArguments;
    RippleValues values;
    values.amount = p[0].data.d_int32;
    values.ridges = p[1].data.d_int32;
    values.style = p[2].data.d_int32;
    values.interpolation = p[3].data.d_int32;
    values.edge = p[4].data.d_int32;
    return values;
}

void run(const gchar*, gint count, const GimpParam* params, gint* returnedCount,
         GimpParam** returned) {
    const int arguments = int(argument_infos().size());
    const auto mode = GimpRunMode(params[0].data.d_int32);
    const gint32 image = params[1].data.d_image;
    const gint32 drawable = params[2].data.d_drawable;
    gegl_init(nullptr, nullptr);

    // An interactive run starts its dialog from these and a run with the last values applies them
    // as they are; a non-interactive run replaces them below.
    RippleValues values = last_values();
    if (mode == GIMP_RUN_NONINTERACTIVE) {
        // With five entries in the table, 3 + 5 = 8 arguments are expected; a call with 7 ends
        // with "takes 8 arguments, not 7".
        if (count != kFixedArguments + arguments) {
            give_back(GIMP_PDB_CALLING_ERROR,
                      std::string(kProcedureName) + " takes " +
                          std::to_string(kFixedArguments + arguments) + " arguments, not " +
                          std::to_string(count),
                      returnedCount, returned);
            return;
        }
        values = from_arguments(params);
        if (const std::string why = out_of_range(values); !why.empty()) {
            give_back(GIMP_PDB_CALLING_ERROR, why, returnedCount, returned);
            return;
        }
    }
    RippleOutcome outcome;
    // GIMP calls run() through a C function pointer, so an exception from the filter becomes a
    // status here instead of unwinding into the library. bad_alloc derives from std::exception, so
    // its handler has to come first.
    try {
        outcome = ripple_drawable(image, drawable, values, mode == GIMP_RUN_INTERACTIVE);
    } catch (const std::bad_alloc&) {
        outcome.status = GIMP_PDB_EXECUTION_ERROR;
        outcome.message = "out of memory";
    } catch (const std::exception& e) {
        outcome.status = GIMP_PDB_EXECUTION_ERROR;
        outcome.message = e.what();
    }
    if (outcome.status == GIMP_PDB_SUCCESS) {
        // Only a success is remembered, so any other outcome leaves the earlier values in place.
        // outcome.used is stored rather than values, since a dialog may have changed them.
        remember(outcome.used);
        if (mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
    }
    give_back(outcome.status, outcome.message, returnedCount, returned);
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

MAIN()
