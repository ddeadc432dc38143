#include "language/LSPPrewarm.h"

#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {
namespace {

using namespace std::chrono_literals;

// Stand-ins for two restored windows' models.
struct PrewarmedWindow {
    std::shared_ptr<int> model = std::make_shared<int>(0);
    bool key = false;
    int warmed = 0;

    LSPPrewarm::Registration registration()
    {
        return {model, [this] { return key; }, [this] { ++warmed; }};
    }
};

// A prewarmer over a clock of the test's and a queue that runs at once.
class LSPPrewarmRounds : public ::testing::Test {
protected:
    ManualClock clock;
    ImmediateQueue queue;
    LSPPrewarm prewarm;
};

TEST_F(LSPPrewarmRounds, OnlyTheKeyWindowOfARoundIsWarmedAfterTheLeadIn)
{
    PrewarmedWindow first, second;
    second.key = true;
    prewarm.schedule(first.registration(), clock, queue);
    clock.advance(1s);
    prewarm.schedule(second.registration(), clock, queue); // joins the pending firing
    EXPECT_EQ(prewarm.waitingCount(), 2u);
    clock.advance(999ms);
    EXPECT_EQ(first.warmed + second.warmed, 0);
    clock.advance(1ms);
    EXPECT_EQ(first.warmed, 0);
    EXPECT_EQ(second.warmed, 1);
    EXPECT_FALSE(prewarm.scheduled());
    EXPECT_EQ(prewarm.waitingCount(), 0u);
    EXPECT_EQ(clock.pendingCount(), 0u);

    // A later registration starts a new round; with no key window the
    // first registration of the round is taken.
    second.key = false;
    prewarm.schedule(first.registration(), clock, queue);
    prewarm.schedule(second.registration(), clock, queue);
    clock.advance(LSPPrewarm::leadIn);
    EXPECT_EQ(first.warmed, 1);
    EXPECT_EQ(second.warmed, 1);
}

TEST_F(LSPPrewarmRounds, AWindowClosedDuringTheLeadInIsSkipped)
{
    PrewarmedWindow closed, open;
    closed.key = true;
    prewarm.schedule(closed.registration(), clock, queue);
    prewarm.schedule(open.registration(), clock, queue);
    closed.model.reset();
    clock.advance(LSPPrewarm::leadIn);
    EXPECT_EQ(closed.warmed, 0);
    EXPECT_EQ(open.warmed, 1);

    // The only registration gone: nothing happens.
    PrewarmedWindow alone;
    prewarm.schedule(alone.registration(), clock, queue);
    alone.model.reset();
    clock.advance(LSPPrewarm::leadIn);
    EXPECT_EQ(alone.warmed, 0);
    EXPECT_FALSE(prewarm.scheduled());
}

TEST_F(LSPPrewarmRounds, ARoundOfModelsAllGoneGivesWayToTheNext)
{
    PrewarmedWindow stranded, fresh;
    {
        ManualClock gone;
        prewarm.schedule(stranded.registration(), gone, queue);
    }
    stranded.model.reset();
    prewarm.schedule(fresh.registration(), clock, queue);
    EXPECT_EQ(prewarm.waitingCount(), 1u);
    clock.advance(LSPPrewarm::leadIn);
    EXPECT_EQ(fresh.warmed, 1);
    EXPECT_EQ(stranded.warmed, 0);
}

} // namespace
} // namespace tamb
