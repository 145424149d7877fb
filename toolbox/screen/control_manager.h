// The Control Manager's inside, for the Dialog Manager.
#pragma once

#include <cstdint>

namespace toolbox {

// Whether procID is one of the kinds of control drawn here; a dialog's
// control items are these kinds, counted from ctrlItem.
bool is_control_kind(int16_t procID);

}  // namespace toolbox
