// Every allocation of a run can fail: the run then ends with memFullErr,
// and after Finish nothing is left allocated and nothing released twice.
#include <gtest/gtest.h>

#include "test_host.h"
#include "toolbox_control/managers.h"

TEST(AllocationFailure, EachAllocationOfARunInTurn) {
    for (int16_t style : {0, 1, 2, 5}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(testing::Message() << "style " << style << ", allocation " << n);
            TestHost host;
            host.set_image(70, 50, 3);
            host.set_params(-20, 4, style);
            const int64_t live = toolbox::live_blocks();  // the parameter block
            toolbox::reset_memory_counters();
            toolbox::fail_nth_allocation(n);
            int16_t result = host.run();
            const bool hit = toolbox::allocation_count() >= n;
            toolbox::fail_nth_allocation(0);
            EXPECT_EQ(result, hit ? memFullErr : 0);
            EXPECT_EQ(toolbox::live_blocks(), live);
            EXPECT_EQ(toolbox::bad_releases(), 0);
            // A second Finish finds nothing to release.
            EXPECT_EQ(host.call(kSelectorFinish), 0);
            EXPECT_EQ(toolbox::bad_releases(), 0);
            if (!hit) break;
            if (n > 10) {
                ADD_FAILURE() << "more allocations than a run makes";
                break;
            }
        }
    }
}

TEST(AllocationFailure, TablesFailingLeaveNoTableBehind) {
    // Style 0 allocates sine, cosine and index tables, then the coordinate
    // buffer; a failed table still gets the buffer and the run stops.
    for (int n : {1, 2, 3}) {
        TestHost host;
        host.set_image(40, 40, 1);
        host.set_params(30, 5, kStyleAngular);
        ASSERT_EQ(host.call(kSelectorPrepare), 0);
        const int64_t live = toolbox::live_blocks();
        toolbox::reset_memory_counters();
        toolbox::fail_nth_allocation(n);
        EXPECT_EQ(host.call(kSelectorStart), memFullErr) << n;
        EXPECT_EQ(toolbox::live_blocks(), live + 1) << "only the coordinate buffer, " << n;
        EXPECT_EQ(toolbox::allocation_sizes().back(), 40 * 40 * 8);
        EXPECT_EQ(host.call(kSelectorFinish), 0);
        EXPECT_EQ(toolbox::live_blocks(), live);
        EXPECT_EQ(toolbox::bad_releases(), 0);
    }
}
