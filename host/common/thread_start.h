// Starting a thread where the system may refuse one (an address-space or a
// thread limit): the caller then does with fewer threads, or the work
// itself, instead of ending the process.
#pragma once

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ondule {

// The cores of the machine, at least 1: what the command uses when not
// told how many jobs or threads to run.
inline unsigned core_count() { return std::max(1u, std::thread::hardware_concurrency()); }

// false when thread was not started; it is left as it was.
template <typename Body>
bool start_thread(std::thread& thread, Body&& body) {
    try {
        thread = std::thread(std::forward<Body>(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Adds a thread to threads; false when none could be started.
template <typename Body>
bool add_thread(std::vector<std::thread>& threads, Body&& body) {
    try {
        threads.emplace_back(std::forward<Body>(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace ondule
