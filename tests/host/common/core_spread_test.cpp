// A worker moved to a core of its own ends up there, and free to go
// anywhere it could go before.
#include "core_spread.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace ondule_test {
namespace {

using namespace ondule;

std::vector<int> allowed_cores(cpu_set_t* mask) {
    CPU_ZERO(mask);
    EXPECT_EQ(sched_getaffinity(0, sizeof *mask, mask), 0);
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, mask)) cores.push_back(cpu);
    return cores;
}

TEST(CoreSpread, MovesAWorkerToTheSlotsCoreAndLeavesItFreeToMove) {
    cpu_set_t before;
    const std::vector<int> cores = allowed_cores(&before);
    if (cores.size() < 3) GTEST_SKIP() << "needs three cores";
    struct Case {
        int first;
        unsigned slot;
        int expected;
    };
    const int last = int(cores.size()) - 1;
    const Case cases[] = {
        {cores[0], 1, cores[1]},
        {cores[1], 1, cores[2]},
        {cores[last], 1, cores[0]},                    // round the end
        {cores[0], unsigned(cores.size()), cores[0]},  // as many slots as cores
    };
    for (const Case& c : cases) {
        // The kernel may move it on at once when that core is busy: a few tries.
        int landed = -1;
        cpu_set_t after;
        for (int attempt = 0; attempt < 3 && landed != c.expected; ++attempt)
            std::thread([&] {
                move_to_core_after(c.first, c.slot);
                landed = current_core();
                sched_getaffinity(0, sizeof after, &after);
            }).join();
        EXPECT_EQ(landed, c.expected) << "from core " << c.first << ", slot " << c.slot;
        EXPECT_TRUE(CPU_EQUAL(&after, &before)) << "from core " << c.first << ", slot " << c.slot;
    }
}

}  // namespace
}  // namespace ondule_test
