#include "core_spread.h"

#include <sched.h>

namespace ondule {

namespace {

// The allowed core that is the n-th (from 0) in the set, or -1.
int nth_core(const cpu_set_t& allowed, int n) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed) && n-- == 0) return cpu;
    return -1;
}

}  // namespace

int current_core() { return sched_getcpu(); }

// Allocates nothing: a helper thread calls it where memory may have run out.
void move_to_core_after(int first, unsigned slot) {
    if (first < 0) return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    const int cores = CPU_COUNT(&allowed);
    if (cores < 2) return;
    int at = 0;  // allowed cores below first
    for (int cpu = 0; cpu < first && cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) ++at;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(nth_core(allowed, int((unsigned(at) + slot) % unsigned(cores))), &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) sched_setaffinity(0, sizeof allowed, &allowed);
}

}  // namespace ondule
