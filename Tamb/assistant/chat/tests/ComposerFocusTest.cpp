// Who gives a chat's composer the keyboard: a request waits for a composer
// that is not mounted yet, reaches the mounted one with where its caret
// goes, and a composer that goes drops only its own hook.

#include "ChatTestSupport.h"

namespace tamb::chat_testing {
namespace {

TEST(ComposerFocus, ARequestWaitsForAComposerAndReachesTheMountedOne)
{
    ComposerFocus focus;
    focus.request();
    EXPECT_TRUE(focus.pending) << "no composer is mounted: the request waits";

    std::vector<bool> caretToEnd;
    focus.owner = "composer-1";
    focus.handler = [&](bool toEnd) { caretToEnd.push_back(toEnd); };
    focus.pending = false;
    focus.request();
    focus.hasFocus = true;
    focus.request();
    EXPECT_EQ(caretToEnd, (std::vector<bool>{true, false})) << "the caret goes to the end only when the composer gains the keyboard";
    EXPECT_FALSE(focus.pending);
}

TEST(ComposerFocus, AGoingComposerDropsOnlyItsOwnHook)
{
    ComposerFocus focus;
    int calls = 0;
    focus.owner = "composer-2";
    focus.handler = [&](bool) { ++calls; };

    focus.release("composer-1");
    ASSERT_TRUE(focus.handler) << "an older composer going leaves the newer one's hook";
    EXPECT_EQ(focus.owner, "composer-2");

    focus.release("composer-2");
    EXPECT_FALSE(focus.handler);
    EXPECT_FALSE(focus.owner);
    focus.request();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(focus.pending) << "with its hook gone the next request waits again";
}

TEST(ComposerFocus, ATabSwitchTimingIsStampedOnce)
{
    ComposerFocus focus;
    focus.request();
    EXPECT_FALSE(focus.tabSwitchTiming) << "no timing asked for, none made";

    focus.tabSwitchTiming = ComposerFocus::FocusTiming{};
    focus.request();
    ASSERT_TRUE(focus.tabSwitchTiming->focusedAt);
    const double first = *focus.tabSwitchTiming->focusedAt;
    focus.request();
    EXPECT_EQ(*focus.tabSwitchTiming->focusedAt, first) << "the first request is the moment measured";
}

} // namespace
} // namespace tamb::chat_testing
