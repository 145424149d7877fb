// The Memory Manager's bookkeeping, which the engine tests lean on.
#include <gtest/gtest.h>

#include "toolbox_control/managers.h"

// Drives the pointer and handle allocator and checks the counts kept beside it: live blocks,
// allocations made and releases refused. Those counts are global, so the fixture resets them
// before and after each test to keep one test's bad releases out of the next.
class MemoryManager : public ::testing::Test {
   protected:
    void SetUp() override { toolbox::reset_memory_counters(); }
    void TearDown() override { toolbox::reset_memory_counters(); }
};

TEST_F(MemoryManager, CountsLiveBlocksOfBothKinds) {
    const int64_t live = toolbox::live_blocks();
    Ptr p = NewPtr(100);
    // A handle is a pointer to a master pointer, yet it adds one live block, not two: with the
    // pointer above, the count rises by 2.
    Handle h = NewHandle(52);
    ASSERT_TRUE(p && h && *h);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 52);
    EXPECT_EQ(toolbox::live_blocks(), live + 2);
    DisposPtr(p);
    DisposHandle(h);
    EXPECT_EQ(toolbox::live_blocks(), live);
    EXPECT_EQ(toolbox::bad_releases(), 0);
}

TEST_F(MemoryManager, FailsTheNthAllocationOnly) {
    toolbox::fail_nth_allocation(3);
    Ptr a = NewPtr(8);
    Handle b = NewHandle(8);
    Ptr c = NewPtr(8);
    EXPECT_EQ(MemError(), memFullErr);
    // The failure strikes once; this success also clears the error that the third call left.
    Ptr d = NewPtr(8);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_TRUE(a && b && d);
    EXPECT_EQ(c, nullptr);
    // The refused request is counted and its size recorded, in call order with the others.
    EXPECT_EQ(toolbox::allocation_count(), 4);
    EXPECT_EQ(toolbox::allocation_sizes(), (std::vector<Size>{8, 8, 8, 8}));
    // Counting restarts when a failure is armed, so 1 means the next allocation even after four.
    toolbox::fail_nth_allocation(1);
    EXPECT_EQ(NewHandle(4), nullptr);
    DisposPtr(a);
    DisposHandle(b);
    DisposPtr(d);
}

TEST_F(MemoryManager, DetectsSecondAndForeignReleases) {
    Ptr p = NewPtr(16);
    DisposPtr(p);
    DisposPtr(p);
    EXPECT_EQ(toolbox::bad_releases(), 1);
    char local[4];
    // A stack address was never handed out by NewPtr, so it is counted as bad and not freed.
    DisposPtr(local);
    EXPECT_EQ(toolbox::bad_releases(), 2);
    Handle h = NewHandle(1);
    DisposHandle(h);
    DisposHandle(h);
    EXPECT_EQ(toolbox::bad_releases(), 3);
    DisposPtr(nullptr);  // nothing to release
    EXPECT_EQ(toolbox::bad_releases(), 3);
}

TEST_F(MemoryManager, NegativeSizeFailsAndZeroSizeSucceeds) {
    EXPECT_EQ(NewPtr(-1), nullptr);
    EXPECT_EQ(MemError(), memFullErr);
    // A block of no bytes still has an address of its own and must be released.
    Ptr p = NewPtr(0);
    EXPECT_NE(p, nullptr);
    DisposPtr(p);
}

TEST_F(MemoryManager, HandleStates) {
    Handle h = NewHandle(10);
    HLock(h);
    EXPECT_TRUE(toolbox::handle_locked(h));
    HUnlock(h);
    EXPECT_FALSE(toolbox::handle_locked(h));
    HPurge(h);
    EXPECT_TRUE(toolbox::handle_purgeable(h));
    HNoPurge(h);
    EXPECT_FALSE(toolbox::handle_purgeable(h));
    DisposHandle(h);
    // The handle is already disposed of here, so the call must report an error instead of locking
    // anything.
    HLock(h);
    EXPECT_EQ(MemError(), nilHandleErr);
}
