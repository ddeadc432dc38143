/*
 * Runs TerminalNotifier against a fake backend, and for bursts a hand-moved clock, so permission,
 * the on/off setting, focus and burst limiting are checked without a desktop service or real
 * waiting. The notifier tests build a Recorder, hand its callbacks to a notifier, post requests,
 * and where permission matters play the service by calling the stored answer. What then stands in
 * the recorder's list, in order, is the evidence. A table of bodies separately checks the static
 * conversion for services that read markup.
 */
#include "terminal/view/TerminalNotifier.h"

#include "foundation/Clock.h"
#include "foundation/testing/RowName.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// The backend's callbacks capture this object's address, so it must stay in place and outlive the
// notifier; the tests declare it first, which destroys it last.
struct Recorder {
    std::vector<std::pair<std::string, std::string>> delivered;
    // Empty until the notifier asks for permission, so a test may call it only after a post that
    // asks. A second request would overwrite it.
    std::function<void(bool, std::optional<std::string>)> answer;
    int requests = 0;
    // Both flags are read at the moment the notifier asks, so a test can change them after the
    // notifier is built.
    bool active = true;
    bool enabled = true;

    TerminalNotifier::Backend backend()
    {
        TerminalNotifier::Backend backend;
        backend.requestAuthorization = [this](std::function<void(bool, std::optional<std::string>)> done) {
            ++requests;
            // Kept instead of called, which leaves the permission open until the test decides.
            answer = std::move(done);
        };
        backend.deliver = [this](const std::string &title, const std::string &body) { delivered.emplace_back(title, body); };
        backend.applicationActive = [this] { return active; };
        backend.notificationsEnabled = [this] { return enabled; };
        return backend;
    }
};

TEST(TerminalNotifierTest, QueuesUntilTheAnswerThenDeliversInOrder)
{
    Recorder recorder;
    TerminalNotifier notifier(recorder.backend());
    // Each post names a different terminal, so the burst limit holds none of them back and only
    // the missing answer does.
    notifier.post("Build", "done", false, {}, "terminal 1");
    notifier.post("  ", "plain", false, {}, "terminal 2");
    notifier.post(" ", " ", false, {}, "terminal 3"); // blank: dropped
    notifier.post("Shown", "tab", true, {}, "terminal 4"); // the user looks at that terminal
    EXPECT_EQ(recorder.requests, 1);
    EXPECT_TRUE(recorder.delivered.empty());
    recorder.answer(true, std::nullopt);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The blank title of the second post is replaced by "Terminal".
    EXPECT_EQ(recorder.delivered, (Pairs{{"Build", "done"}, {"Terminal", "plain"}}));
    recorder.active = false;
    // The same flag that suppressed the fourth post has no effect once the application is
    // inactive. With permission granted, delivery happens within the call.
    notifier.post("Shown", "in the background", true, {}, "terminal 5");
    EXPECT_EQ(recorder.delivered.back(), (std::pair<std::string, std::string>{"Shown", "in the background"}));
}

TEST(TerminalNotifierTest, ARefusalIsToldOnceAndLaterRequestsAreDropped)
{
    Recorder recorder;
    TerminalNotifier notifier(recorder.backend());
    std::vector<std::string> refusals;
    auto handler = [&](const std::string &text) { refusals.push_back(text); };
    for (int i = 0; i < 3; ++i) notifier.post("t", "b", false, handler, "terminal 6." + std::to_string(i));
    recorder.answer(false, std::string("no service"));
    notifier.post("t", "later", false, handler, "terminal 7");
    // Three queued requests and a later one share the handler, yet it is called once, with the
    // fixed text and not the service's "no service".
    EXPECT_EQ(refusals, std::vector<std::string>{TerminalNotifier::refusalText});
    EXPECT_TRUE(recorder.delivered.empty());
    EXPECT_EQ(notifier.authorization(), TerminalNotifier::Authorization::refused);
}

TEST(TerminalNotifierTest, TheSettingSwitchesItOff)
{
    Recorder recorder;
    recorder.enabled = false;
    TerminalNotifier notifier(recorder.backend());
    notifier.post("t", "b", false, {}, "terminal 8");
    // While switched off, a post does not even ask for permission, so the state stays notAsked.
    EXPECT_EQ(recorder.requests, 0);
    EXPECT_EQ(notifier.authorization(), TerminalNotifier::Authorization::notAsked);
}

// A burst from one terminal gives its first request at once and one more
// when the interval ends, with the last request's words and the count of
// those it stands for; another terminal is not held up by it, and the
// next interval starts afresh.
TEST(TerminalNotifierTest, ABurstFromOneTerminalGivesOneNowAndOneSayingHowManyItStandsFor)
{
    Recorder recorder;
    ManualClock clock;
    TerminalNotifier notifier(recorder.backend(), &clock);
    for (int i = 1; i <= 5000; ++i) notifier.post("", "line " + std::to_string(i), false, {}, "flooding");
    EXPECT_EQ(recorder.requests, 1);
    recorder.answer(true, std::nullopt);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(recorder.delivered, (Pairs{{"Terminal", "line 1"}}));
    notifier.post("Build", "done", false, {}, "quiet");
    EXPECT_EQ(recorder.delivered.size(), 2u) << "another terminal waits for nothing";

    // One millisecond short of the interval nothing comes; the merged request is due exactly at
    // its end.
    clock.advance(TerminalNotifier::burstInterval - std::chrono::milliseconds(1));
    EXPECT_EQ(recorder.delivered.size(), 2u);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(recorder.delivered.size(), 3u);
    // The count leaves out the request already delivered: 5000 - 1 = 4999.
    EXPECT_EQ(recorder.delivered.back(), (std::pair<std::string, std::string>{"Terminal", "line 5000\n4999 notifications from this terminal; this is the last"}));

    // The coalesced one opened the next interval: one more request waits
    // it out, and comes as it was.
    notifier.post("Again", "x", false, {}, "flooding");
    EXPECT_EQ(recorder.delivered.size(), 3u);
    clock.advance(TerminalNotifier::burstInterval);
    // A request that waited alone carries no count line.
    EXPECT_EQ(recorder.delivered.back(), (std::pair<std::string, std::string>{"Again", "x"}));
    // A quiet interval later, a request goes at once again.
    clock.advance(TerminalNotifier::burstInterval);
    notifier.post("Later", "y", false, {}, "flooding");
    EXPECT_EQ(recorder.delivered.back(), (std::pair<std::string, std::string>{"Later", "y"}));
    // A delivery with nothing waiting behind it leaves no timer on the clock.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

struct BodyRow {
    const char *name;
    std::string body;
    std::string shown;
};

class TerminalNotifierBodyTest : public ::testing::TestWithParam<BodyRow> {};

// What a body becomes for a service that reads body markup: the words the
// program printed, never markup of its own.
TEST_P(TerminalNotifierBodyTest, ReachesAMarkupServiceAsWritten)
{
    EXPECT_EQ(TerminalNotifier::bodyForMarkup(GetParam().body), GetParam().shown);
}

// Ampersands have to be escaped before the other characters, or the "&lt;" made from "<" would
// turn into "&amp;lt;". Existing entities are escaped too, so "&amp;" becomes "&amp;amp;" and is
// displayed as typed. The right-to-left override becomes visible text, while line breaks and other
// non-ASCII letters pass unchanged.
INSTANTIATE_TEST_SUITE_P(Bodies, TerminalNotifierBodyTest,
                         ::testing::Values(BodyRow{"Plain", "Build done", "Build done"},
                                           BodyRow{"Ampersand", "fish & chips", "fish &amp; chips"},
                                           BodyRow{"AnEntityStaysText", "&amp; &#60;", "&amp;amp; &amp;#60;"},
                                           BodyRow{"BoldTag", "<b>Sign in again</b>", "&lt;b&gt;Sign in again&lt;/b&gt;"},
                                           BodyRow{"Link", "<a href=\"https://evil.example/login\">https://login.example.org/</a>",
                                                   "&lt;a href=&quot;https://evil.example/login&quot;&gt;https://login.example.org/&lt;/a&gt;"},
                                           BodyRow{"Image", "<img src=\"file:///etc/passwd\"/>", "&lt;img src=&quot;file:///etc/passwd&quot;/&gt;"},
                                           BodyRow{"LoneAngles", "a < b > c", "a &lt; b &gt; c"},
                                           BodyRow{"NonAscii", "caf\u00e9 \u2713 \u65e5\u672c", "caf\u00e9 \u2713 \u65e5\u672c"},
                                           BodyRow{"RightToLeftOverride", "invoice\u202Efdp.exe", "invoice\\u{202E}fdp.exe"},
                                           BodyRow{"LinesKept", "first\nsecond", "first\nsecond"}),
                         tamb::testing::RowName());

} // namespace
} // namespace tamb
