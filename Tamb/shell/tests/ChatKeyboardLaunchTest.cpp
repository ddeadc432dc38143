// The real tamb under an X server (Xvfb), its chat agent the stand-in,
// driven by the keyboard alone once Ctrl+Alt+C opened a chat tab: a line
// is sent, a permission allowed, a question answered with its second
// option, a plan rejected, a held queue released and an error card
// dismissed, each by keys (xdotool), each answer reaching the agent as its
// records show.

#include "shell/tests/TambOnDisplay.h"

namespace tamb::shell {
namespace keyboard_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::recordedInput;
using on_display::TambOnDisplay;
using on_display::waitFor;

std::string permissionStep(const std::string &id, const std::string &tool, const std::string &input)
{
    return R"({"send":{"type":"control_request","request_id":")" + id + R"(","request":{"subtype":"can_use_tool","tool_name":")" +
           tool + R"(","input":)" + input + "}}}";
}

TEST(TambUnderX, EveryCardOfAChatIsAnsweredByTheKeyboardAlone)
{
    TambOnDisplay session("keyboard-under-x");
    const auto [records, scenarios] = session.installStandInAgent();
    const std::string question = R"({"questions":[{"question":"Which database?","header":"Database","multiSelect":false,)"
                                 R"("options":[{"label":"Postgres"},{"label":"SQLite"}]}]})";
    std::ofstream(scenarios + "/default.ndjson")
        << R"({"expect":{"type":"user"}})" << "\n"
        << R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"s"}})" << "\n"
        << permissionStep("perm-k", "Bash", R"({"command":"ls"})") << "\n"
        << R"({"expect":{"type":"control_response","request_id":"perm-k"}})" << "\n"
        << permissionStep("ask-k", "AskUserQuestion", question) << "\n"
        << R"({"expect":{"type":"control_response","request_id":"ask-k"}})" << "\n"
        << permissionStep("plan-k", "ExitPlanMode", R"({"plan":"# Plan\n1. Add the card\n"})") << "\n"
        << R"({"expect":{"type":"control_response","request_id":"plan-k"}})" << "\n"
        << R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"done"}})" << "\n"
        // The next turn runs long enough for a line to wait behind it.
        << R"({"expect":{"type":"user"}})" << "\n"
        << R"({"sleep":6000})" << "\n"
        // The line released from the queue: the agent fails, which leaves the error card.
        << R"({"expect":{"type":"user"}})" << "\n"
        << R"({"stderr":"fatal: the disk is full\n"})" << "\n"
        << R"({"exit":3})" << "\n";
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";
    const auto focus = [&] { return session.keyboardFocus().value_or(""); };
    const auto key = [&](const std::string &name) { session.xdotool({"key", "--clearmodifiers", name}); };
    // Presses `name` until the keyboard is in the view named `target`.
    const auto pressUntil = [&](const std::string &name, const std::string &target) {
        for (int press = 0; press < 24; ++press) {
            if (waitFor([&] { return focus() == target; }, 300ms)) return true;
            key(name);
        }
        return waitFor([&] { return focus() == target; }, 1s);
    };
    const auto answered = [&](const std::string &text) {
        return waitFor([&] { return recordedInput(records).find(text) != std::string::npos; }, 20s);
    };
    // The agent's stdin holds the answer to its request `id`, with `text` in it.
    const auto answeredWith = [&](const std::string &id, const std::string &text) {
        return waitFor([&] {
            std::istringstream lines(recordedInput(records));
            for (std::string line; std::getline(lines, line);)
                if (line.find("control_response") != std::string::npos && line.find("\"" + id + "\"") != std::string::npos &&
                    line.find(text) != std::string::npos)
                    return true;
            return false;
        }, 20s);
    };
    // The card the agent asks for comes a moment after what it answers.
    const auto cardTime = [] { std::this_thread::sleep_for(2s); };

    session.xdotool({"type", "--delay", "20", "start the work"});
    key("Return");
    ASSERT_TRUE(answered("start the work")) << "Return sent the line";
    cardTime();

    // The permission: Tab from the composer to Allow, then Return.
    ASSERT_TRUE(pressUntil("Tab", "permissionAllow")) << "Tab reaches Allow; the keyboard is in " << focus();
    key("Return");
    ASSERT_TRUE(answeredWith("perm-k", R"("behavior":"allow")")) << recordedInput(records);
    ASSERT_TRUE(session.composerHasTheKeyboard(10s)) << "the composer has the keyboard again, not " << focus();
    cardTime();

    // The question: Tab to its options, one more to the second, Space.
    ASSERT_TRUE(pressUntil("Tab", "questionOption")) << "Tab reaches the options; the keyboard is in " << focus();
    key("Tab");
    ASSERT_TRUE(waitFor([&] { return focus() == "questionOption"; }, 2s)) << focus();
    key("space");
    ASSERT_TRUE(answeredWith("ask-k", R"("Which database?":"SQLite")")) << recordedInput(records);
    // The composer has the keyboard again, until the plan that comes next takes it.
    ASSERT_TRUE(waitFor([&] { return focus() == "composerTextView" || focus() == "planCard"; }, 10s)) << focus();

    // The plan takes the composer's place and its keyboard, which it holds
    // on the card itself; Shift+Tab goes back round to the reject button in
    // its header, Return rejects.
    ASSERT_TRUE(waitFor([&] { return focus() == "planCard"; }, 20s)) << "the plan card has the keyboard, not " << focus();
    ASSERT_TRUE(pressUntil("shift+Tab", "cardIconButton.xmark")) << "the reject button; the keyboard is in " << focus();
    key("Return");
    ASSERT_TRUE(answeredWith("plan-k", R"("behavior":"deny")")) << recordedInput(records);
    ASSERT_TRUE(session.composerHasTheKeyboard(10s)) << "the composer is back with the keyboard, not " << focus();
    cardTime();

    // A line sent, one more waiting behind its turn, Escape stops the turn
    // and holds the queue; Tab reaches "Resume" and Space sends the line.
    session.xdotool({"type", "--delay", "20", "second turn"});
    key("Return");
    ASSERT_TRUE(answered("second turn"));
    session.xdotool({"type", "--delay", "20", "waiting line"});
    key("Return");
    std::this_thread::sleep_for(500ms);
    key("Escape");
    ASSERT_TRUE(answered("\"interrupt\"")) << "Escape stopped the turn";
    EXPECT_EQ(recordedInput(records).find("waiting line"), std::string::npos) << "the stopped turn holds its queue";
    ASSERT_TRUE(pressUntil("Tab", "queuedResume")) << "Tab reaches Resume; the keyboard is in " << focus();
    key("space");
    EXPECT_TRUE(answered("waiting line")) << "Resume sent the held line";
    EXPECT_TRUE(session.composerHasTheKeyboard(10s)) << "the composer has the keyboard after Resume, not " << focus();
    cardTime();

    // The agent failed on the released line: Tab to the error card's
    // dismiss button, Return.
    ASSERT_TRUE(pressUntil("Tab", "cardIconButton.xmark")) << "the error card's dismiss button; the keyboard is in " << focus();
    key("Return");
    ASSERT_TRUE(session.composerHasTheKeyboard(10s)) << "the composer has the keyboard after the dismissal, not " << focus();
}

// A line sent in a chat whose agent is not installed makes the chat say so
// and offer Check Again; the user installs the agent, reaches the button by
// Tab and presses Space: the keyboard is back in the composer, where a
// typed line lands.
TEST(TambUnderX, CheckAgainThatFindsTheAgentLeavesTheKeyboardInTheComposer)
{
    TambOnDisplay session("check-again-under-x");
    // No claude on the PATH: the test program's own stand-in is left out.
    ASSERT_TRUE(session.start({{"PATH", session.bin + ":/usr/local/bin:/usr/bin:/bin"}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";
    const auto focus = [&] { return session.keyboardFocus().value_or(""); };
    // A line sent finds no agent: the chat says so and offers Check Again.
    session.xdotool({"type", "--delay", "20", "hello"});
    session.xdotool({"key", "--clearmodifiers", "Return"});
    std::this_thread::sleep_for(1s);
    bool reached = false;
    for (int press = 0; press < 24 && !reached; ++press) {
        session.xdotool({"key", "--clearmodifiers", "Tab"});
        reached = waitFor([&] { return focus() == "emptyStateButton"; }, 300ms);
    }
    ASSERT_TRUE(reached) << "Tab reaches Check Again; the keyboard is in " << focus();
    const auto [records, scenarios] = session.installStandInAgent();
    session.xdotool({"key", "--clearmodifiers", "space"});
    EXPECT_TRUE(session.composerHasTheKeyboard(20s)) << "the keyboard is in " << focus();
    // The line that found no agent is still there, the caret after it.
    session.xdotool({"type", "--delay", "20", " after the check"});
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> front = on_display::frontWindow(session);
        return front && front->string("composerDraft") == "hello after the check";
    }, 10s)) << on_display::frontWindow(session).value_or(JSONValue()).serialize();
}

} // namespace keyboard_under_x
} // namespace tamb::shell
