// Modules of the toolbox that lie beside its library, in the build folder
// and installed alike, opened only when something first needs them, so that
// a run that needs none never loads the libraries they bring.
#pragma once

#include <string>

namespace toolbox {

// The symbol `entry` of the module `file` beside this library, opened now;
// null, with *error saying why, if either cannot be found. `what` names the
// module for the error ("the window backend").
void* open_module_beside(const char* file, const char* entry, const char* what, std::string* error);

}  // namespace toolbox
