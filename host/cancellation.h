// Ctrl-C: the first one asks the run to stop at the next row; a second one
// removes the temporary output and ends the process at once.
#pragma once

namespace ondule::cancellation {

void install_handlers();
bool requested();
// The same request from the window: Escape or Command-'.' during the run.
void request();
// The temporary file to remove if the process has to end at once.
void set_temporary_file(const char* path);
void clear_temporary_file();

}  // namespace ondule::cancellation
