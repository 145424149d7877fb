// The toolbox as hosts and tests drive it: what a platform's own settings
// panel or debugger would offer, in C++.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolbox.h"

namespace toolbox {

// ---- Memory Manager ----
// Make the n-th allocation from now on fail (1 is the next one); 0 disarms.
void fail_nth_allocation(int n);
// Blocks (pointers and handles) allocated and not yet released.
int64_t live_blocks();
// Releases of a block that was not live: a second release, or a foreign address.
int64_t bad_releases();
// Allocations made since the last reset, failed ones included.
int64_t allocation_count();
// The size asked for by each of those allocations, in order.
std::vector<Size> allocation_sizes();
void reset_memory_counters();

// ---- Resource Manager ----
// Opens a resource file; on failure returns false and says why in *error
// (file, line and reason). Replaces any file opened before.
bool open_resource_file(const std::string& path, std::string* error);
void close_resource_file();
// Adds or replaces one resource in memory for this process only.
void set_resource(ResType type, int16_t id, std::vector<uint8_t> data);
void remove_resource(ResType type, int16_t id);
// The copy of a resource GetResource last handed out and that has not been
// released with ReleaseResource: what a caller may have changed in memory.
Handle resource_in_memory(ResType type, int16_t id);
// The resource file installed beside a library or executable.
std::string resource_file_beside(const std::string& path);

// ---- Alerts ----
// Called with the alert's number whenever StopAlert is called; the result
// is the item StopAlert returns.
void set_alert_handler(std::function<int16_t(int16_t alertID)> handler);
int alert_count();
int16_t last_alert();

// ---- Cursors ----
// The cursor SetCursor last showed, and whether it is the watch.
const Cursor* current_cursor();
bool watch_cursor_shown();

}  // namespace toolbox

namespace toolbox {
// Handle state, for tests of who locks and pins what.
bool handle_locked(Handle handle);
bool handle_purgeable(Handle handle);
}  // namespace toolbox
