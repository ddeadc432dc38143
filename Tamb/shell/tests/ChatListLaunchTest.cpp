// The real tamb under an X server (Xvfb), driven by real keys (xdotool),
// its chat agent the stand-in, with a private HOME: a chat started from
// the keyboard asks a side question, is closed into the Recent list, is
// reopened from the sidebar's Assistant mode, and is reopened again from
// that list after the application was quit and started anew.

#include "shell/tests/TambOnDisplay.h"

namespace tamb::shell {
namespace chatlist_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::recordedInput;
using on_display::TambOnDisplay;
using on_display::waitFor;

TEST(TambUnderX, AChatIsListedReopenedFromTheAssistantModeAndAgainAfterARelaunch)
{
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool")) << "Xvfb and xdotool are part of the test setup";
    TambOnDisplay session("chatlist-under-x");
    const std::string records = session.root + "/records", scenarios = session.root + "/scenarios";
    for (const std::string &folder : {records, scenarios}) fs::create_directories(folder);
    fs::copy_file(testing::sourceDir() + "/Tamb/assistant/claude/tests/standin/claude", session.bin + "/claude");
    fs::permissions(session.bin + "/claude", fs::perms::owner_all, fs::perm_options::replace);
    // Every turn gets the default answer; a side question its own.
    std::ofstream(scenarios + "/default.ndjson")
        << R"({"answer":{"subtype":"side_question","response":{"response":"It is **the parser**."}}})" << "\n";

    // The window's assistant tabs as the running instance reports them.
    const auto assistantTabs = [&] {
        const std::optional<JSONValue> list = session.windows();
        if (!list) return -1;
        int count = 0;
        if (const JSONValue *tabs = list->asArray()->front().find("tabs"); tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray())
                if (tab.string("kind") == "assistant") ++count;
        return count;
    };
    std::string windowID;
    const auto focusWindow = [&] {
        windowID = session.focusWindow();
        EXPECT_FALSE(windowID.empty()) << "the window is on the display";
    };
    // The Assistant mode from its key; the list's first chat row (under
    // the "Open" and "Recent" headings, 24 points each) takes a click and
    // opens in a tab.
    const auto reopenFromTheList = [&](int tabsBefore) {
        session.xdotool({"key", "--clearmodifiers", "ctrl+shift+a"});
        std::this_thread::sleep_for(1000ms);
        session.xdotool({"mousemove", "--window", windowID, "60", "179", "click", "1"});
        waitFor([&] { return assistantTabs() > tabsBefore; }, 5s);
        return assistantTabs() == tabsBefore + 1;
    };

    {
        ASSERT_TRUE(session.start(500, {{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                                  {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
            << "Xvfb and tamb came up";
        focusWindow();

        // A chat from the keys: its line reaches the agent and is answered.
        session.xdotool({"key", "--clearmodifiers", "ctrl+alt+c"});
        ASSERT_TRUE(waitFor([&] { return assistantTabs() == 1; }, 10s));
        std::this_thread::sleep_for(1000ms);
        session.xdotool({"type", "--delay", "20", "remember the parser tables"});
        session.xdotool({"key", "Return"});
        ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("remember the parser tables") != std::string::npos; }, 20s));
        std::this_thread::sleep_for(1500ms);

        // A side question from the composer reaches the chat's agent.
        session.xdotool({"type", "--delay", "20", "/btw what is this?"});
        session.xdotool({"key", "Return"});
        EXPECT_TRUE(waitFor([&] {
            const std::string input = recordedInput(records);
            return input.find("side_question") != std::string::npos && input.find("what is this?") != std::string::npos;
        }, 20s)) << "the side chat asked the agent";
        std::this_thread::sleep_for(1000ms);
        // The side chat's panel has the keyboard: the window takes it back.
        focusWindow();

    // Closed, the chat goes to Recent; the list opens it again.
        session.xdotool({"key", "--clearmodifiers", "ctrl+w"});
        ASSERT_TRUE(waitFor([&] { return assistantTabs() == 0; }, 10s)) << "the chat tab closed";
        std::this_thread::sleep_for(1000ms);
        EXPECT_TRUE(reopenFromTheList(0)) << "the stored chat opened from the Assistant mode";
        session.quit();
    }

    // Started anew (no tabs restored): the chat is still in the list.
    {
        ASSERT_TRUE(session.relaunch()) << "tamb came up again";
        focusWindow();
        ASSERT_EQ(assistantTabs(), 0);
        EXPECT_TRUE(reopenFromTheList(0)) << "the stored chat opened after the relaunch";
    }
}

} // namespace chatlist_under_x
} // namespace tamb::shell
