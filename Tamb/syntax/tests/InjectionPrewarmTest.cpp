/*
 * Checks the scheduling and bookkeeping of InjectionPrewarm without a highlighter or a parse. A
 * manual clock makes the pauses exact: a scheduled step runs when the clock passes its time, and
 * the chain counts as scheduled until finished is called. The remaining tests cover failed keys
 * and counts of blocks.
 */
#include "syntax/InjectionPrewarm.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace tamb;
using namespace tamb::syntax;

namespace {

TEST(InjectionPrewarmChain, AStepRunsOnceAfterThePauseOnTheClockGiven)
{
    ManualClock clock;
    InjectionPrewarm prewarm;
    auto queue = std::make_shared<ImmediateQueue>();
    prewarm.setEnvironment(clock, queue);
    EXPECT_EQ(&prewarm.queue(), queue.get());
    int steps = 0;
    EXPECT_FALSE(prewarm.scheduled());
    prewarm.schedule([&] {
        // The step reports itself as due but does not schedule another, so a single run is
        // expected however far the clock goes on.
        prewarm.stepDue();
        ++steps;
    });
    EXPECT_TRUE(prewarm.scheduled());
    // One unit short of the 40 ms pause, then exactly on it.
    clock.advance(std::chrono::milliseconds(39));
    EXPECT_EQ(steps, 0) << "the steps keep a pause between them";
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(prewarm.scheduled()) << "the chain goes on until it is finished";
    prewarm.finished();
    EXPECT_FALSE(prewarm.scheduled());
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(steps, 1);
}

TEST(InjectionPrewarmChain, StoppingCancelsTheStepScheduled)
{
    ManualClock clock;
    InjectionPrewarm prewarm;
    prewarm.setEnvironment(clock, std::make_shared<ImmediateQueue>());
    int steps = 0;
    prewarm.schedule([&] { ++steps; });
    EXPECT_EQ(clock.pendingCount(), 1u);
    prewarm.stop();
    EXPECT_EQ(clock.pendingCount(), 0u);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(steps, 0);
}

TEST(InjectionPrewarmChain, FailuresAreKeptUntilForgotten)
{
    InjectionPrewarm prewarm;
    const InjectedTreeKey block{std::string(), 40, "javascript", std::string()};
    // Same language as the block's key, but with the group marker and start 0, so a failure is
    // kept by the whole key and not by language.
    const InjectedTreeKey group{"combined", 0, "javascript", std::string()};
    prewarm.noteFailed(block);
    EXPECT_TRUE(prewarm.failed(block));
    EXPECT_FALSE(prewarm.failed(group));
    prewarm.forgetFailures();
    EXPECT_FALSE(prewarm.failed(block));
}

TEST(InjectionPrewarmChain, ThePlainBlocksCountHoldsForItsBlocksAlone)
{
    InjectionPrewarm prewarm;
    EXPECT_EQ(prewarm.uncombinedBlocks(1), std::nullopt);
    // The count of 7 is stored under stamp 3 and is given back for that stamp only.
    prewarm.setUncombinedBlocks(3, 7);
    EXPECT_EQ(prewarm.uncombinedBlocks(3), 7u);
    EXPECT_EQ(prewarm.uncombinedBlocks(4), std::nullopt) << "other blocks";
    prewarm.countBlocksRead(5);
    prewarm.countBlocksRead(1);
    EXPECT_EQ(prewarm.blocksRead(), 6u);
}

} // namespace
