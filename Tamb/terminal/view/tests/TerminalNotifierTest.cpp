#include "terminal/view/TerminalNotifier.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

struct Recorder {
    std::vector<std::pair<std::string, std::string>> delivered;
    std::function<void(bool, std::optional<std::string>)> answer;
    int requests = 0;
    bool active = true;
    bool enabled = true;

    TerminalNotifier::Backend backend()
    {
        TerminalNotifier::Backend backend;
        backend.requestAuthorization = [this](std::function<void(bool, std::optional<std::string>)> done) {
            ++requests;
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
    notifier.post("Build", "done", false, {});
    notifier.post("  ", "plain", false, {});
    notifier.post(" ", " ", false, {}); // blank: dropped
    notifier.post("Shown", "tab", true, {}); // the user looks at that terminal
    EXPECT_EQ(recorder.requests, 1);
    EXPECT_TRUE(recorder.delivered.empty());
    recorder.answer(true, std::nullopt);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(recorder.delivered, (Pairs{{"Build", "done"}, {"Terminal", "plain"}}));
    recorder.active = false;
    notifier.post("Shown", "in the background", true, {});
    EXPECT_EQ(recorder.delivered.back(), (std::pair<std::string, std::string>{"Shown", "in the background"}));
}

TEST(TerminalNotifierTest, ARefusalIsToldOnceAndLaterRequestsAreDropped)
{
    Recorder recorder;
    TerminalNotifier notifier(recorder.backend());
    std::vector<std::string> refusals;
    auto handler = [&](const std::string &text) { refusals.push_back(text); };
    for (int i = 0; i < 3; ++i) notifier.post("t", "b", false, handler);
    recorder.answer(false, std::string("no service"));
    notifier.post("t", "later", false, handler);
    EXPECT_EQ(refusals, std::vector<std::string>{TerminalNotifier::refusalText});
    EXPECT_TRUE(recorder.delivered.empty());
    EXPECT_EQ(notifier.authorization(), TerminalNotifier::Authorization::refused);
}

TEST(TerminalNotifierTest, TheSettingSwitchesItOff)
{
    Recorder recorder;
    recorder.enabled = false;
    TerminalNotifier notifier(recorder.backend());
    notifier.post("t", "b", false, {});
    EXPECT_EQ(recorder.requests, 0);
    EXPECT_EQ(notifier.authorization(), TerminalNotifier::Authorization::notAsked);
}

} // namespace
} // namespace tamb
