// The filter's own dialog over GIMP: the command's dialog session, with
// the layer in its window, starting from the procedure's last values
// instead of the command's saved file, and keeping what the user confirms.
#pragma once

#include <optional>

#include "dialog_session.h"
#include "ripple_values.h"

namespace ondule_gimp {

class LayerDialog : public ondule::DialogSession {
   public:
    LayerDialog(const ondule::Image& layer, const std::string& title, ondule::DialogKind kind,
                const RippleValues& start);

    void seed(ParamBlock& block) override;
    void confirmed(const ParamBlock& block) override;

    // The start values with the filter's parameters as confirmed; empty
    // until the run succeeded.
    const std::optional<RippleValues>& confirmed_values() const { return confirmed_; }

   private:
    RippleValues start_;
    std::optional<RippleValues> confirmed_;
};

// The dialog the plug-in's own preference asks for.
ondule::DialogKind preferred_dialog();

}  // namespace ondule_gimp
