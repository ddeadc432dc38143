/*
 * Drives the latency recorder with a hand-advanced clock, so that expected latencies are exact:
 * first switched off, then matching insertions to key-downs, then filled past its limit.
 */
#include "editor/view/TypingLatency.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tamb {

TEST(TypingLatency, InsertionsTakeTheOldestKeyDownOnlyWhileOn)
{
    ManualClock clock;
    TypingLatency latency(clock);
    latency.markKeyDown();
    latency.markInsertion(1);
    EXPECT_TRUE(latency.samples().empty()) << "off: nothing recorded";
    EXPECT_EQ(latency.unmatchedInsertions(), 0);

    latency.setEnabled(true);
    latency.markKeyDown();
    clock.advance(2ms);
    latency.markKeyDown();
    clock.advance(3ms);
    // Two key-downs wait, the second 2 ms after the first, and 5 ms have passed since the first.
    // The first two insertions therefore give 5 ms and 3 ms; the third finds no key-down left and
    // counts as unmatched.
    latency.markInsertion(1);
    latency.markInsertion(2);
    latency.markInsertion(1);
    ASSERT_EQ(latency.samples().size(), 2u);
    EXPECT_EQ(latency.samples()[0].latency(), 5ms) << "the oldest key-down first";
    EXPECT_EQ(latency.samples()[1].latency(), 3ms);
    EXPECT_EQ(latency.samples()[1].characters, 2);
    EXPECT_EQ(latency.unmatchedInsertions(), 1);

    for (size_t i = 0; i < TypingLatency::maxPending + 10; ++i) latency.markKeyDown();
    EXPECT_EQ(latency.pendingCount(), TypingLatency::maxPending) << "bounded";
    latency.setEnabled(false);
    EXPECT_EQ(latency.pendingCount(), 0u);
    EXPECT_TRUE(latency.samples().empty());
}

} // namespace tamb
