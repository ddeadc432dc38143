// The real tamb under an X server (Xvfb), its chat agent the stand-in: the
// user sends a line and goes to another program; the agent then asks to
// run a tool, and the card it raises asks the window system for the user's
// attention for Tamb's window (a program watching the screen's root window,
// as a window manager does, is told: _NET_WM_STATE with the window's id).

#include "shell/tests/TambOnDisplay.h"

#include <cstdio>

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::Child;
using on_display::recordedInput;
using on_display::TambOnDisplay;
using on_display::waitFor;

// `command` run by the shell on the session's display.
SpawnRequest onDisplay(const TambOnDisplay &session, const std::string &command)
{
    return session.requestOnDisplay("/bin/sh", {"-c", command});
}

// The ClientMessages of type _NET_WM_STATE that `log` (what xev printed
// watching the root window) shows for the window `id` (hexadecimal, as xev
// writes it).
int stateMessagesFor(const std::string &log, const std::string &id)
{
    std::istringstream lines(on_display::fileText(log));
    int found = 0;
    bool clientMessage = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("ClientMessage event", 0) == 0) {
            clientMessage = line.find("window " + id + ",") != std::string::npos;
            continue;
        }
        if (clientMessage && line.find("(_NET_WM_STATE)") != std::string::npos) ++found;
        clientMessage = false;
    }
    return found;
}

TEST(TambUnderX, ACardThatOpensWhileTheUserIsInAnotherProgramAsksForAttentionForTheWindow)
{
    TambOnDisplay session("under-x-attention");
    const auto [records, scenarios] = session.installStandInAgent();
    const std::string go = session.root + "/card-now";
    std::ofstream(scenarios + "/default.ndjson")
        << R"({"expect":{"type":"user"}})" "\n"
        << R"({"send":{"type":"system","subtype":"init","session_id":"$uuid","model":"claude-standin"}})" "\n"
        << R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":"Let me look."}]}}})" "\n"
        << R"({"waitFor":")" << go << R"("})" "\n"
        << R"({"send":{"type":"control_request","request_id":"p1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}}}})" "\n"
        << R"({"hang":true})" "\n";
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}));
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    char hexadecimal[32];
    std::snprintf(hexadecimal, sizeof hexadecimal, "0x%lx", std::stoul(window));
    session.xdotool({"type", "--delay", "20", "look around"});
    session.xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("look around") != std::string::npos; }, 20s)) << "the line went to the agent";

    // What the window system is asked from now on (a watcher of the root
    // window, as a window manager is), seen to watch once the other program
    // the user goes to maps its window; that window takes the keyboard.
    session.waitOutLaunchRepairs();
    const std::string log = session.root + "/root-events.txt";
    Child watcher(onDisplay(session, "exec /usr/bin/stdbuf -oL /usr/bin/xev -root -event structure -event substructure > '" + log + "' 2>&1"));
    ASSERT_TRUE(waitFor([&] { return fs::exists(log); }, 20s)) << "the root window is watched";
    // A map before the watcher listens goes unseen: the other program is
    // started again (the one before ended) until the watcher sees its window.
    std::unique_ptr<Child> other;
    bool seen = false;
    for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
        other = std::make_unique<Child>(onDisplay(session, "exec /usr/bin/xmessage -geometry 300x80+900+680 another program"));
        seen = waitFor([&] { return on_display::fileText(log).find("MapNotify") != std::string::npos; }, 10s);
    }
    ASSERT_TRUE(seen) << "the root's watcher sees the other program's window";
    std::vector<std::string> others;
    ASSERT_TRUE(waitFor([&] { return !(others = session.windowsNamed("^xmessage$")).empty(); }, 20s)) << "the other program shows";
    session.xdotool({"windowfocus", others.front()});
    ASSERT_TRUE(waitFor([&] { return !session.keyboardWindow().has_value(); }, 20s)) << "Tamb no longer has the keyboard";

    EXPECT_EQ(stateMessagesFor(log, hexadecimal), 0) << "nothing asked before the card";
    std::ofstream(go) << "now\n";
    EXPECT_TRUE(waitFor([&] { return stateMessagesFor(log, hexadecimal) > 0; }, 20s))
        << "the card asked for attention for Tamb's window (" << hexadecimal << "); the root saw:\n" << on_display::fileText(log);
    EXPECT_FALSE(session.keyboardWindow().has_value()) << "the keyboard stays with the other program";
    other->quit();
    watcher.quit();
    EXPECT_TRUE(session.end()) << "nothing of the session is left running";
}

} // namespace
} // namespace tamb::shell
