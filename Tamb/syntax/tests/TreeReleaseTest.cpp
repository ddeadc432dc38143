/*
 * These tests drive the bookkeeping for giving up an idle syntax tree and bringing it back. A
 * release is noted, a restore starts under a parse number, and the parse landing with that number
 * ends it. Window and idle checks are queued on the main queue, so the tests that schedule them
 * pump it until a later item has run.
 */
#include "syntax/TreeRelease.h"

#include "MemoryHighlightView.h"

#include "foundation/Dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tamb;
using namespace tamb::syntax;
using tamb::syntax::testing::runMainQueueUntil;

namespace {

TEST(TreeRelease, OnlyTheParseThatBringsTheTreeBackEndsItsRestore)
{
    TreeRelease release;
    release.noteIdleRelease();
    EXPECT_TRUE(release.released());
    EXPECT_EQ(release.idleReleases(), 1u);
    release.noteHeld();
    // The restore is tied to parse 7, so parse 6 landing leaves it open and a second landing of 7
    // finds nothing to end.
    release.restoreStarted(7);
    EXPECT_TRUE(release.restoring());
    EXPECT_FALSE(release.restoreLanded(6)) << "an earlier parse";
    EXPECT_TRUE(release.restoring());
    EXPECT_TRUE(release.restoreLanded(7));
    EXPECT_FALSE(release.restoring());
    EXPECT_FALSE(release.restoreLanded(7)) << "landed once";
    release.noteReleased();
    EXPECT_EQ(release.idleReleases(), 1u) << "a release for a window is not an idle one";
}

TEST(TreeRelease, UseRestartsTheIdleTime)
{
    TreeRelease release;
    release.noteUse();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto idle = release.idleFor();
    // The sleep lasts at least 30 ms, which makes this a lower bound that a loaded machine can't
    // break.
    EXPECT_GE(idle, std::chrono::milliseconds(30));
    release.noteUse();
    EXPECT_LT(release.idleFor(), idle);
}

TEST(TreeRelease, AWindowCheckIsScheduledOnceAndChecksAreCancelled)
{
    // The counters are declared outside the block because the queued closures refer to them and
    // could outlive the release.
    int windowChecks = 0;
    int idleChecks = 0;
    {
        TreeRelease release;
        release.scheduleWindowCheck([&] { ++windowChecks; });
        release.scheduleWindowCheck([&] { windowChecks += 100; });
        release.scheduleIdleCheck(std::chrono::milliseconds(1), [&] { ++idleChecks; });
        release.cancelChecks();
        // Marks the window check as no longer pending, so that the next one is queued and its
        // cancelling is left to the destructor.
        release.windowCheckDue();
        release.scheduleWindowCheck([&] { ++windowChecks; });
        // Goes with the release, cancelled.
    }
    // A later item on the same queue: once it ran, so would have the checks.
    bool later = false;
    mainQueue().asyncAfter(std::chrono::milliseconds(60), [&] { later = true; });
    ASSERT_TRUE(runMainQueueUntil([&] { return later; }));
    EXPECT_EQ(windowChecks, 0);
    EXPECT_EQ(idleChecks, 0);
}

TEST(TreeRelease, AScheduledCheckRunsOnTheMainQueue)
{
    TreeRelease release;
    int windowChecks = 0;
    release.scheduleWindowCheck([&] {
        release.windowCheckDue();
        ++windowChecks;
    });
    // Dropped while the first is pending; had it run too, the count would reach 101.
    release.scheduleWindowCheck([&] { windowChecks += 100; });
    ASSERT_TRUE(runMainQueueUntil([&] { return windowChecks > 0; }));
    bool later = false;
    mainQueue().asyncAfter(std::chrono::milliseconds(60), [&] { later = true; });
    ASSERT_TRUE(runMainQueueUntil([&] { return later; }));
    EXPECT_EQ(windowChecks, 1) << "the second was not scheduled beside the first";
}

} // namespace
