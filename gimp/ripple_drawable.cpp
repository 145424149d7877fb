/*
 * Runs the filter on one GIMP drawable, with or without its dialog, and reports a status, a
 * message and the values used. ripple_drawable first turns away what cannot be filtered, then
 * copies the layer and the selection into images, loads the plug-in and runs it on the copies.
 * Only put_back changes the GIMP image, so a refusal, a failure or a cancel before it leaves the
 * layer as it was.
 */
#include "ripple_drawable.h"

#include <cstring>
#include <memory>

#include "drawable_pixels.h"
#include "errors.h"
#include "gimp_progress.h"
#include "layer_dialog.h"
#include "ondule_dialog_items.h"
#include "plugin_location.h"
#include "plugin_run.h"
#include "thread_start.h"
#include "toolbox_control/managers.h"
#include "toolbox_control/screen.h"

namespace ondule_gimp {

using ondule::Image;

namespace {

RippleOutcome failed(GimpPDBStatusType status, std::string message) {
    RippleOutcome outcome;
    outcome.status = status;
    outcome.message = std::move(message);
    return outcome;
}

// GIMP returns a newly allocated name, freed here after the copy; g_free accepts null.
std::string item_name(gint32 item) {
    gchar* name = gimp_item_get_name(item);
    const std::string text = name ? name : "the drawable";
    g_free(name);
    return text;
}

// An empty string means the drawable may be filtered.
std::string refusal(gint32 drawable) {
    if (gimp_item_is_group(drawable)) return "a layer group cannot be filtered; pick a layer in it";
    if (gimp_item_is_text_layer(drawable))
        return "a text layer cannot be filtered; rasterize it first (Layer > Discard Text "
               "Information)";
    return "";
}

// Loaded on the first call and kept until the process ends. If loading throws, the static stays
// unset and the next call tries again.
const ondule::LoadedPlugin& plugin() {
    static const ondule::LoadedPlugin loaded = ondule::load_plugin(bridge_plugin_path());
    return loaded;
}

// The command's words for a run that did not succeed.
std::string describe_failure(const ondule::FilterResult& result, const std::string& layer) {
    // The most specific cause goes first: a fault of the host, then a dialog fault encoded in the
    // result code, then an alert the user has seen, and last the code's general description.
    if (!result.hostFault.empty()) return layer + ": " + result.hostFault;
    if (DialogFault fault; DecodeDialogFault(result.code, &fault))
        return toolbox::resource_file_beside(plugin().path) + ": " +
               DescribeDialogFault(fault, toolbox::last_dialog_error());
    if (result.alertShown)
        return layer + ": the plug-in refused to run (it showed its alert " +
               std::to_string(toolbox::last_alert()) + ")";
    return layer + ": the filter failed: " + ondule::describe_result(result.code);
}

// The area in drawable coordinates, as the plug-in's rectangle.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    // The order is top, left, bottom, right, with the far edges excluded: x 10, y 20, width 30,
    // height 40 gives {20, 10, 60, 40}. The sums must fit in 16 bits.
    Rect rect() const {
        return Rect{int16_t(y), int16_t(x), int16_t(y + height), int16_t(x + width)};
    }
};

// The job keeps pointers to the images, so they must outlive the run. A null mask means the area
// is filtered without one.
ondule::FilterJob make_job(const Image& source, Image& output, const Image* mask, const Area& area,
                           const RippleValues& values, bool withDialog) {
    ondule::FilterJob job;
    job.source = &source;
    job.output = &output;
    job.mask = mask;
    job.area = area.rect();
    // The dialog starts from its seed and decides these itself.
    if (!withDialog)
        job.settings = ondule::FilterSettings{int16_t(values.amount), int16_t(values.ridges),
                                              int16_t(values.style)};
    job.interpolation = int16_t(values.interpolation);
    job.edge = ondule::EdgePolicy(values.edge);
    job.threads = ondule::core_count();
    return job;
}

// GIMP would blend the result with the selection again on merging, in
// linear light; the plug-in has used the selection as its mask already, so
// the selection is out of the way while the shadow is merged.
void put_back(gint32 image, gint32 drawable, const Image& result, const DrawableFormat& format,
              bool hadSelection) {
    // The group makes saving the selection, merging and restoring a single step for the user's
    // Undo.
    gimp_image_undo_group_start(image);
    gint32 saved = -1;
    if (hadSelection) {
        // Clearing the selection would lose it, so it is kept in a temporary channel, which is
        // removed once the selection is restored from it.
        saved = gimp_selection_save(image);
        gimp_selection_none(image);
    }
    write_shadow(drawable, result, format);
    gimp_drawable_merge_shadow(drawable, TRUE);
    gimp_drawable_update(drawable, 0, 0, result.width, result.height);
    if (hadSelection) {
        gimp_image_select_item(image, GIMP_CHANNEL_OP_REPLACE, saved);
        gimp_image_remove_channel(image, saved);
    }
    gimp_image_undo_group_end(image);
}

}  // namespace

RippleOutcome ripple_drawable(gint32 image, gint32 drawable, const RippleValues& values,
                              bool withDialog) {
    // Validity is tested first because the calls further down need an existing drawable.
    if (!gimp_item_is_valid(drawable) || !gimp_item_is_drawable(drawable))
        return failed(GIMP_PDB_CALLING_ERROR,
                      "drawable " + std::to_string(drawable) + ": not a drawable of the image");
    const std::string layer = item_name(drawable);
    if (const std::string why = refusal(drawable); !why.empty())
        return failed(GIMP_PDB_CALLING_ERROR, layer + ": " + why);
    std::string why;
    const std::optional<DrawableFormat> format = filter_format(image, drawable, &why);
    if (!format) return failed(GIMP_PDB_CALLING_ERROR, layer + ": " + why);

    // With no selection, the intersection below gives the whole layer.
    Area area;
    RippleOutcome outcome;
    outcome.used = values;
    // A selection that misses the layer leaves nothing to filter.
    if (!gimp_drawable_mask_intersect(drawable, &area.x, &area.y, &area.width, &area.height))
        return outcome;
    // Checked before the pixels are read and the plug-in is loaded, so a missing display costs no
    // work.
    if (withDialog && !ondule::DialogSession::display_available(&why))
        return failed(GIMP_PDB_EXECUTION_ERROR, why);
    // An amount of 0 moves nothing, and the command leaves such an area as it is.
    if (!withDialog && values.amount == 0) return outcome;

    const bool hadSelection = !gimp_selection_is_empty(image);
    Image selection;
    if (hadSelection) {
        selection = read_selection(image, drawable);
        // An empty Image has no data, which later makes the job's mask null. hadSelection stays
        // true, so put_back still sets the selection aside for the merge.
        if (fully_selected(selection, area.x, area.y, area.width, area.height)) selection = Image();
    }
    const Image source = read_drawable(drawable, *format);
    Image result = Image::allocate(source.width, source.height, source.kind, source.depth);
    // put_back writes the whole layer, not just the area, so pixels the run does not touch must
    // already hold the source's values.
    std::memcpy(result.data(), source.data(), source.byte_count());

    // Loading here turns a failure into a message; the later calls to plugin() find it loaded and
    // cannot throw.
    try {
        plugin();
    } catch (const ondule::Failure& e) {
        return failed(GIMP_PDB_EXECUTION_ERROR, e.what());
    }
    std::unique_ptr<LayerDialog> dialog;
    try {
        if (withDialog)
            dialog = std::make_unique<LayerDialog>(source, layer, preferred_dialog(), values);
    } catch (const std::exception& e) {
        return failed(GIMP_PDB_EXECUTION_ERROR, e.what());
    }
    ondule::FilterJob job =
        make_job(source, result, selection.data() ? &selection : nullptr, area, values, withDialog);
    // Null when no dialog was asked for.
    job.interaction = dialog.get();
    ondule::FilterResult filtered;
    {
        GimpProgress progress("Ondule Ripple");
        filtered = ondule::run_plugin(plugin(), job, progress);
        progress.clear();
    }
    // OK and Cancel end the dialog before the image is touched.
    if (withDialog && filtered.code == kResultStopped && !filtered.alertShown)
        return failed(GIMP_PDB_CANCEL, layer + ": cancelled");
    // A stopped run also ends here if the plug-in showed an alert or if there was no dialog to
    // cancel.
    if (!filtered.ok()) return failed(GIMP_PDB_EXECUTION_ERROR, describe_failure(filtered, layer));
    // Without confirmed values, the outcome keeps those the caller passed in.
    if (dialog && dialog->confirmed_values()) outcome.used = *dialog->confirmed_values();
    dialog.reset();  // the window goes before GIMP shows the result
    put_back(image, drawable, result, *format, hadSelection);
    return outcome;
}

}  // namespace ondule_gimp
