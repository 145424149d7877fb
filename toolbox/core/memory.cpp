// Memory Manager: real blocks with the bookkeeping that tests rely on.
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "toolbox_control/managers.h"

namespace {

// The flags are bookkeeping only: they are set by the H calls and read back by handle_locked and
// handle_purgeable, and no block is moved or purged because of them.
struct HandleState {
    Size size = 0;
    bool locked = false;
    bool purgeable = false;
};

// A block is live exactly while it has an entry in pointers or handles. The one lock guards every
// field, and it is not recursive, so code holding it must not call another function here that
// takes it.
struct Heap {
    std::mutex lock;
    std::unordered_map<Ptr, Size> pointers;
    std::unordered_map<Handle, HandleState> handles;
    OSErr lastError = noErr;
    // Zero means that no failure is armed.
    int failCountdown = 0;
    int64_t allocations = 0;
    // Requested sizes in order of request, failed requests included.
    std::vector<Size> sizes;
    int64_t badReleases = 0;
};

// Never destroyed: other managers release their blocks at exit too.
Heap& heap() {
    static Heap& h = *new Heap;
    return h;
}

// Counts the allocation and tells whether the armed failure hits it.
bool allocation_fails(Heap& h, Size size) {
    ++h.allocations;
    h.sizes.push_back(size);
    // With the countdown at 3, two requests pass (3 to 2, 2 to 1) and the third fails on reaching
    // 0. The first test then keeps it disarmed.
    if (h.failCountdown > 0 && --h.failCountdown == 0) return true;
    // A negative size fails too, after it has been counted.
    return size < 0;
}

Ptr allocate_bytes(Size size) {
    // One byte at least, so that a zero-sized block still has its own address.
    return static_cast<Ptr>(std::malloc(size > 0 ? size_t(size) : 1));
}

}  // namespace

extern "C" {

Ptr NewPtr(Size byteCount) {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    Ptr p = allocation_fails(h, byteCount) ? nullptr : allocate_bytes(byteCount);
    if (!p) {
        h.lastError = memFullErr;
        return nullptr;
    }
    h.pointers[p] = byteCount;
    h.lastError = noErr;
    return p;
}

void DisposPtr(Ptr p) {
    // Null is ignored and leaves the last error as it was.
    if (!p) return;
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    // The lookup comes before any use of the address, so an unknown or already released pointer is
    // counted and not touched. A Handle passed here is unknown too, as handles have their own map.
    auto it = h.pointers.find(p);
    if (it == h.pointers.end()) {
        // Never free what we did not hand out, or free it twice.
        ++h.badReleases;
        h.lastError = memWZErr;
        return;
    }
    h.pointers.erase(it);
    std::free(p);
    h.lastError = noErr;
}

Handle NewHandle(Size byteCount) {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    // One handle is one counted allocation, although it takes two blocks from malloc.
    if (allocation_fails(h, byteCount)) {
        h.lastError = memFullErr;
        return nullptr;
    }
    Handle handle = static_cast<Handle>(std::malloc(sizeof(Ptr)));
    Ptr data = allocate_bytes(byteCount);
    // Either malloc may have failed alone; free ignores null, so both can be passed to it.
    if (!handle || !data) {
        std::free(handle);
        std::free(data);
        h.lastError = memFullErr;
        return nullptr;
    }
    *handle = data;
    h.handles[handle] = HandleState{byteCount};
    h.lastError = noErr;
    return handle;
}

void DisposHandle(Handle handle) {
    if (!handle) return;
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    auto it = h.handles.find(handle);
    if (it == h.handles.end()) {
        ++h.badReleases;
        h.lastError = memWZErr;
        return;
    }
    h.handles.erase(it);
    // The data block is found through the handle, so it has to be freed first. The master pointer
    // must still hold the address that NewHandle stored.
    std::free(*handle);
    std::free(handle);
    h.lastError = noErr;
}

// Returns 0 for an empty handle and for an unknown one; MemError tells them apart, with noErr for
// the first and nilHandleErr for the second.
Size GetHandleSize(Handle handle) {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    auto it = h.handles.find(handle);
    if (it == h.handles.end()) {
        h.lastError = nilHandleErr;
        return 0;
    }
    h.lastError = noErr;
    return it->second.size;
}

}  // extern "C"

namespace {

// Applies a change of state to a live handle, or records the error.
template <typename Change>
void change_handle(Handle handle, Change change) {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    auto it = h.handles.find(handle);
    if (it == h.handles.end()) {
        h.lastError = nilHandleErr;
        return;
    }
    // The change runs with the heap locked, so it must not call back into the Memory Manager.
    change(it->second);
    h.lastError = noErr;
}

}  // namespace

extern "C" {

void HLock(Handle h) {
    change_handle(h, [](HandleState& s) { s.locked = true; });
}
void HUnlock(Handle h) {
    change_handle(h, [](HandleState& s) { s.locked = false; });
}
void HNoPurge(Handle h) {
    change_handle(h, [](HandleState& s) { s.purgeable = false; });
}
void HPurge(Handle h) {
    change_handle(h, [](HandleState& s) { s.purgeable = true; });
}

// The error is shared by all threads and is not cleared by reading it; the next call that records
// a result overwrites it.
OSErr MemError(void) {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    return h.lastError;
}

}  // extern "C"

namespace toolbox {

void fail_nth_allocation(int n) {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    // Replaces a countdown still running. Zero or less disarms it, and 1 makes the very next
    // request fail.
    h.failCountdown = n > 0 ? n : 0;
}

int64_t live_blocks() {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    // A handle counts as one block, its master pointer and data together.
    return int64_t(h.pointers.size() + h.handles.size());
}

int64_t bad_releases() {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    return h.badReleases;
}

int64_t allocation_count() {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    return h.allocations;
}

std::vector<Size> allocation_sizes() {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    return h.sizes;
}

// Live blocks and the last error stay as they are, so blocks made before the reset still show in
// live_blocks.
void reset_memory_counters() {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    h.allocations = 0;
    h.sizes.clear();
    h.badReleases = 0;
    h.failCountdown = 0;
}

bool handle_locked(Handle handle) {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    auto it = h.handles.find(handle);
    // An unknown handle reads as unlocked, and the last error is not changed.
    return it != h.handles.end() && it->second.locked;
}

bool handle_purgeable(Handle handle) {
    Heap& h = heap();
    std::lock_guard guard(h.lock);
    auto it = h.handles.find(handle);
    return it != h.handles.end() && it->second.purgeable;
}

}  // namespace toolbox
