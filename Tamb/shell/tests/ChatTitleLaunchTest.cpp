// The real tamb under an X server (Xvfb), its chat agent the stand-in: a
// chat whose first reply fails (a usage limit) is never given a generated
// title, and is named by its first line: its tab, and the window's title as
// the window system shows it, read that line once it is sent.

#include "shell/tests/TambOnDisplay.h"

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;
using on_display::recordedInput;
using on_display::TambOnDisplay;
using on_display::waitFor;

TEST(TambUnderX, AChatWhoseFirstReplyFailsIsNamedByItsFirstLineInTheWindowsTitle)
{
    TambOnDisplay session("under-x-chat-title");
    const auto [records, scenarios] = session.installStandInAgent();
    const std::string limit = "You've hit your usage limit · resets 5pm (UTC)";
    std::ofstream(scenarios + "/default.ndjson")
        << R"({"expect":{"type":"user"}})" "\n"
        << R"({"send":{"type":"system","subtype":"init","session_id":"$uuid","model":"claude-standin"}})" "\n"
        << R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":")" << limit << R"("}]}}})" "\n"
        << R"({"send":{"type":"result","subtype":"success","is_error":false,"result":")" << limit << R"(","duration_ms":5}})" "\n";
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}));
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    session.xdotool({"type", "--delay", "20", "plan the importer"});
    session.xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("plan the importer") != std::string::npos; }, 20s))
        << "the line went to the agent";

    // The window's name, as the window system has it, once the turn is over.
    std::string name;
    EXPECT_TRUE(waitFor([&] {
        name = session.xdotool({"getwindowname", window});
        while (!name.empty() && name.back() == '\n') name.pop_back();
        return name == "project \xE2\x80\x93 plan the importer";
    }, 20s)) << "the window reads \"" << name << "\"";
    EXPECT_EQ(session.frontTabTitles(), std::vector<std::string>{"plan the importer"});
    EXPECT_TRUE(session.end()) << "nothing of the session is left running";
}

} // namespace
} // namespace tamb::shell
