/*
 * Runs a table of limit messages through `mentionsResetTime`, which decides from the wording alone
 * whether a message gives a clock time for the reset.
 */
#include "assistant/accounts/PlanUsage.h"

#include <gtest/gtest.h>
#include <utility>

namespace tamb {
namespace {

TEST(UsageLimitNotice, StatesResetTime)
{
    // A row is true when the word reset or resets, in either case, is followed closely by a clock
    // time. In "Resets in a few hours at 17:30" the gap is 19 characters, so it counts;
    // "resetting" does not, nor does a time without the word.
    const std::pair<const char *, bool> rows[] = {
        {"5-hour limit reached \xE2\x88\x99 resets 3pm", true},
        {"You've hit your limit \xC2\xB7 resets 2am (Europe/Berlin)", true},
        {"Limit reached. Resets Dec 18, 2026 at 3:45 PM (America/New_York)", true},
        {"Your limit resets Jan 3 at 10am", true},
        {"Usage limit reached; it will reset around 4:30", true},
        {"The quota resets soon, come back at 16:30", true},
        // The clock time lies beyond 24 characters of the word.
        {"The quota resets when your plan's period ends at 16:30", false},
        // A full stop ends the short pattern's reach.
        {"The limit resets later. Retry at 4:30", false},
        {"Usage limit reached", false},
        {"Limit reached at 3pm", false},
        {"", false},
        {"Usage limit reached, resets 4pm (Europe/Berlin)", true},
        {"USAGE LIMIT REACHED, RESETS 4PM (EUROPE/BERLIN)", true},
        {"Limit reached, resets soon", false},
        {"Resets in a few hours at 17:30", true},
        {"It resets. At 17:30 you can go on", false},
        {"resetting at 17:30", false},
        {"Limit reached at 17:30", false},
    };
    for (const auto &[text, states] : rows) EXPECT_EQ(UsageLimitNotice::mentionsResetTime(text), states) << text;
}

} // namespace
} // namespace tamb
