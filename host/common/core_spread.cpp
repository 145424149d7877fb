#include "core_spread.h"

#include <sched.h>

#include <vector>

namespace ondule {

int current_core() { return sched_getcpu(); }

void move_to_core_after(int first, unsigned slot) {
    if (first < 0) return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
    if (cores.size() < 2) return;
    size_t at = 0;
    while (at < cores.size() && cores[at] < first) ++at;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cores[(at + slot) % cores.size()], &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) sched_setaffinity(0, sizeof allowed, &allowed);
}

}  // namespace ondule
