// Ending a run from outside: Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed
// terminal). The first one asks the run to stop at the next row, and the
// command then exits with 128 + the signal's number; a second one removes
// the temporary output and ends the process at once. SIGXFSZ is ignored,
// so that a write past the file size limit fails and is reported instead.
// The display going away under the --dialog window stops the run as well,
// as a failure (status 1) unless a signal came first.
#pragma once

namespace ondule::cancellation {

void install_handlers();
bool requested();
// The same request from the window: Escape or Command-'.' during the run.
void request();
// The same when the window's display has gone away.
void request_for_lost_display();
// The signal that asked the run to stop; SIGINT for a request from the window.
int stop_signal();
// 128 + stop_signal(): 130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP; 1
// for a lost display.
int exit_status();
// "cancelled", or "cancelled by SIGTERM" and the like, or "the display went
// away".
const char* describe();
// The temporary file to remove if the process has to end at once.
void set_temporary_file(const char* path);
void clear_temporary_file();

}  // namespace ondule::cancellation
