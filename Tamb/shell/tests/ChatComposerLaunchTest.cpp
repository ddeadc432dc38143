// The real tamb under an X server (Xvfb), driven by real keys (xdotool),
// its chat agent the stand-in: a chat tab's composer sends a typed line to
// the agent, holds a second one while the turn runs, and Escape stops the
// turn.

#include "shell/tests/CodexOnDisplay.h"
#include "shell/tests/TambOnDisplay.h"

#include <QtGui/QColor>
#include <QtGui/QImage>

#include <map>

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::recordedInput;
using on_display::TambOnDisplay;
using on_display::waitFor;

// Starts tamb on its display with the stand-in agent first on the agents'
// PATH, recording its input in `records` under the session's root. The
// agent holds every turn open (until stdin ends), so a line sent during a
// turn waits in the queue.
bool startWithAHangingStandIn(TambOnDisplay &session)
{
    const auto [records, scenarios] = session.installStandInAgent();
    std::ofstream(scenarios + "/default.ndjson") << R"({"expect":{"type":"user"}})" << "\n" << R"({"hang":true})" << "\n";
    return session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                         {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"});
}

// The window's frame on the screen.
QRect windowFrame(TambOnDisplay &session)
{
    std::istringstream ids(session.xdotool({"search", "--onlyvisible", "--class", "tamb"}));
    std::string id;
    if (!std::getline(ids, id) || id.empty()) return {};
    std::istringstream geometry(session.xdotool({"getwindowgeometry", "--shell", id}));
    std::map<std::string, int> values;
    for (std::string line; std::getline(geometry, line);)
        if (const size_t equals = line.find('='); equals != std::string::npos && line.substr(0, equals) != "WINDOW" &&
                                                   line.substr(0, equals) != "SCREEN")
            values[line.substr(0, equals)] = std::stoi(line.substr(equals + 1));
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

// The chat's bubbles at the right of the transcript: the runs, at least
// 20 pixels tall, of a fill a little off the transcript's colour down a
// column just inside their trailing edge (which stands 20 points inside
// the transcript's column, here the pane's width), above the chat's pills
// and composer (the window's last 100 pixels).
int bubblesOnScreen(const QImage &screen, const QRect &window)
{
    if (screen.isNull() || window.isEmpty()) return -1;
    const int x = window.right() - 26;
    const int top = window.top() + 100, bottom = window.bottom() - 100;
    const QColor ground = screen.pixelColor(x, top);
    int runs = 0, run = 0;
    for (int y = top; y <= bottom + 1; ++y) {
        const QColor here = y <= bottom ? screen.pixelColor(x, y) : ground;
        const int off = std::abs(here.lightness() - ground.lightness());
        if (off >= 4 && off <= 40) {
            ++run;
            continue;
        }
        if (run >= 20) ++runs;
        run = 0;
    }
    return runs;
}

TEST(TambUnderX, AChatTabSendsATypedLineQueuesTheNextAndEscapeStopsTheTurn)
{
    TambOnDisplay session("under-x");
    const std::string records = session.root + "/records";
    ASSERT_TRUE(startWithAHangingStandIn(session)) << "Xvfb and tamb came up";
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";

    session.xdotool({"type", "--delay", "20", "first line from the keys"});
    session.xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("first line from the keys") != std::string::npos; }, 20s))
        << "Return sent the line to the agent";

    // The sent line is the chat's one bubble.
    const QRect frame = windowFrame(session);
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_TRUE(waitFor([&] { return bubblesOnScreen(session.screen("sent"), frame) == 1; }, 10s)) << "the sent line shows";

    // While the turn runs, a second line waits in the queue, as a bubble
    // of its own under the first.
    session.xdotool({"type", "--delay", "20", "second line waits"});
    session.xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return bubblesOnScreen(session.screen("queued"), frame) == 2; }, 10s))
        << "the queued line shows as a bubble";
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(recordedInput(records).find("second line waits"), std::string::npos) << "queued, not sent";

    // Escape stops the turn: the agent is asked to interrupt it.
    session.xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return recordedInput(records).find("\"interrupt\"") != std::string::npos; }, 10s));
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(recordedInput(records).find("second line waits"), std::string::npos) << "the stopped turn holds its queue";

    // Quit: the keeper holds the chat's agent for the next launch, and lets
    // it go once its hold's timer runs out, leaving nothing running.
    session.quit();
    std::vector<std::string> held;
    EXPECT_TRUE(waitFor([&] { return !(held = session.heldSessions()).empty(); }, 10s)) << "the keeper holds the agent";
    EXPECT_TRUE(waitFor([&] { return session.processes().empty(); }, 50s))
        << "still running after the keeper's hold of 30 s:" << on_display::describeProcesses(session.processes());
}

// A picture on the display's clipboard, pasted with Ctrl+V, goes to the
// agent with the line sent after it; a click on Stop stops that turn.
TEST(TambUnderX, APastedPictureGoesToTheAgentWithTheNextLineAndStopStopsTheTurn)
{
    TambOnDisplay session("under-x-paste");
    const std::string records = session.root + "/records";
    ASSERT_TRUE(startWithAHangingStandIn(session)) << "Xvfb and tamb came up";
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";

    // A 40 × 30 orange picture, held on the clipboard by a program of its own.
    const std::string picture = session.root + "/orange.png", ready = session.root + "/clipboard-ready";
    QImage orange(40, 30, QImage::Format_RGB32);
    orange.fill(QColor(255, 140, 0));
    ASSERT_TRUE(orange.save(QString::fromStdString(picture), "PNG"));
    SpawnRequest hold;
    hold.executable = testing::binaryDir() + "/bin/tamb_clipboard_holder";
    hold.arguments = {picture, ready};
    hold.environment = currentEnvironment();
    hold.environment["DISPLAY"] = session.display;
    hold.environment["QT_QPA_PLATFORM"] = "xcb";
    on_display::Child holder(hold);
    ASSERT_TRUE(waitFor([&] { return fs::exists(ready); }, 20s)) << "the picture is on the clipboard";

    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    session.xdotool({"key", "--clearmodifiers", "ctrl+v"});
    // The picture is read off the clipboard and decoded off the main thread:
    // the line goes once it waits in the composer.
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> list = session.windows();
        return list && list->asArray()->front().integer("composerPictures") == 1;
    }, 20s)) << "the pasted picture waits in the composer";
    session.xdotool({"type", "--delay", "20", "what is this"});
    session.xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("what is this") != std::string::npos; }, 20s))
        << "Return sent the line";
    const std::string sent = recordedInput(records);
    EXPECT_NE(sent.find("\"type\":\"image\""), std::string::npos) << "the pasted picture went with it";
    EXPECT_EQ(sent.find("orange.png"), std::string::npos) << "as a picture, not as its file's name";
    holder.quit();

    // A click on Stop, the last control at the foot of the composer while
    // the turn runs, stops it.
    std::istringstream geometry(session.xdotool({"getwindowgeometry", "--shell", window}));
    int width = 0, height = 0;
    for (std::string line; std::getline(geometry, line);) {
        if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) height = std::stoi(line.substr(7));
    }
    ASSERT_GT(width, 100);
    ASSERT_GT(height, 100);
    EXPECT_EQ(recordedInput(records).find("\"interrupt\""), std::string::npos);
    session.xdotool({"mousemove", "--window", window, std::to_string(width - 30), std::to_string(height - 29), "click", "1"});
    EXPECT_TRUE(waitFor([&] { return recordedInput(records).find("\"interrupt\"") != std::string::npos; }, 10s))
        << "the agent is asked to interrupt the turn";
}

// "/permissions" in a chat, and the mode pill's "Permissions…", open the
// permissions sheet, a window of its own, which asks the agent for its
// rules; Escape closes it, and the keyboard is back in the composer either
// way: with no window manager to give it back, what is typed next would
// otherwise reach no window at all.
TEST(TambUnderX, ThePermissionsSheetAsksTheAgentAndGivesTheKeyboardBackToTheComposer)
{
    TambOnDisplay session("under-x-permissions");
    const auto [records, scenarios] = session.installStandInAgent();
    fs::create_directories(session.project + "/.claude");
    std::ofstream(session.project + "/.claude/settings.local.json") << R"j({"permissions":{"allow":["Bash(git *)"]}})j";
    // The user's own checkout, trusted before: its settings reach the agent.
    session.trustDecidedBefore(fs::canonical(session.project).string(), true);
    // The launch's own repair of a window without the keyboard, over its
    // first seconds, would hide a keyboard lost to no window at all.
    std::ofstream(session.config + "/org.tamb.Tamb/defaults.json")
        << R"({"agentReleaseHost":"http://127.0.0.1:9","tambQuiet":"keyrepair"})";
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";
    const auto sheetShown = [&] { return !session.windowsNamed("^Permissions$").empty(); };
    const auto front = [&] {
        const std::optional<JSONValue> list = session.windows();
        return list ? list->asArray()->front() : JSONValue();
    };
    const auto draft = [&] { return front().string("composerDraft").value_or(""); };
    // Escape closes the sheet, and the keyboard is the window's composer's
    // again: `typed` goes to its draft. The pointer is moved off the window
    // first: with the display's keyboard on no window, keys would go to the
    // one under it.
    const auto escapeThenType = [&](const std::string &typed) {
        SCOPED_TRACE("then typed: " + typed);
        session.xdotool({"mousemove", "0", "0"});
        session.xdotool({"key", "Escape"});
        EXPECT_TRUE(waitFor([&] { return !sheetShown(); }, 10s)) << "Escape closes it";
        EXPECT_TRUE(waitFor([&] { return session.keyboardWindow() == front().string("title"); }, 10s))
            << "the window has the keyboard again, not " << session.keyboardWindow().value_or("none");
        EXPECT_TRUE(session.composerHasTheKeyboard(10s)) << "its composer has it";
        session.xdotool({"type", "--delay", "20", typed});
        EXPECT_TRUE(waitFor([&] { return draft() == typed; }, 10s)) << "what is typed is the draft's: " << draft();
    };

    // By the slash command.
    session.xdotool({"type", "--delay", "20", "/permissions"});
    session.xdotool({"key", "Escape"}); // the slash menu
    session.xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor(sheetShown, 20s)) << "the sheet is on the display";
    EXPECT_TRUE(waitFor([&] { return recordedInput(records).find("\"tamb-perms\"") != std::string::npos; }, 20s))
        << "the sheet asked a short-lived agent for its settings";
    EXPECT_TRUE(waitFor([&] { return session.keyboardWindow() == std::optional<std::string>("Permissions"); }, 10s))
        << "the sheet has the keyboard";
    escapeThenType("after");
    session.xdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
    ASSERT_TRUE(waitFor([&] { return draft().empty(); }, 10s));

    // By the mode pill's menu: a click on the pill, its last row. The
    // menu's first arrow lands on the checked row, "Accept Edits"; the next
    // goes up to "Manual", and the one after round to the bottom row.
    const JSONValue shown = front();
    const JSONValue *pill = shown.find("modePill");
    ASSERT_TRUE(pill && pill->asArray() && pill->asArray()->size() == 2) << "the composer shows its mode pill";
    const std::string id = session.frontWindowID();
    session.click(id, int(pill->asArray()->at(0).asInteger().value_or(0)), int(pill->asArray()->at(1).asInteger().value_or(0)));
    ASSERT_TRUE(session.popupsReach(1)) << "the mode menu opens";
    session.xdotool({"key", "Up", "Up", "Up"});
    session.xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor(sheetShown, 20s)) << "\"Permissions\u2026\" opens the sheet";
    escapeThenType("again");
}

// Every file under `folder` whose text holds `needle`.
// How many files under `folder` hold `needle`.
size_t filesHolding(const std::string &folder, const std::string &needle)
{
    size_t found = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::ifstream in(it->path());
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text.find(needle) != std::string::npos) ++found;
    }
    return found;
}

bool someFileHolds(const std::string &folder, const std::string &needle) { return filesHolding(folder, needle) > 0; }

// Where the default button of a card ("Allow") is on the display, below
// `top`: the button whose sides are drawn in the accent (the style's
// highlight), found as two tall accent runs facing each other; its centre.
std::optional<QPoint> accentButtonCentre(const QImage &shot, int top)
{
    const auto accent = [](const QColor &c) { return c.blue() > 140 && c.blue() - c.red() > 70 && c.green() > 80 && c.green() < 200; };
    struct Run {
        int x, top, bottom;
    };
    std::vector<Run> runs;
    for (int x = 0; x < shot.width(); ++x) {
        int start = -1;
        for (int y = std::max(top, 0); y <= shot.height(); ++y) {
            const bool on = y < shot.height() && accent(shot.pixelColor(x, y));
            if (on && start < 0) start = y;
            if (!on && start >= 0) {
                if (y - start >= 14 && y - start <= 40) runs.push_back({x, start, y - 1});
                start = -1;
            }
        }
    }
    for (const Run &left : runs)
        for (const Run &right : runs)
            if (right.x - left.x >= 30 && right.x - left.x <= 200 && std::abs(right.top - left.top) <= 2 &&
                std::abs(right.bottom - left.bottom) <= 2)
                return QPoint((left.x + right.x) / 2, (left.top + left.bottom) / 2);
    return std::nullopt;
}

// In a chat tab of the running application, a typed line goes to the
// stand-in agent, whose reply streams in; its request to run a tool shows
// as a card above the composer, a click on "Allow" answers it, and the
// reply that follows is the chat's.
TEST(TambUnderX, APermissionCardAboveTheComposerIsAnsweredByAClick)
{
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool") && fs::exists("/usr/bin/xwd"))
        << "Xvfb, xdotool and xwd are part of the test setup";
    TambOnDisplay session("under-x-permission");
    const std::string records = session.root + "/records", scenarios = session.root + "/scenarios";
    for (const std::string &folder : {records, scenarios}) fs::create_directories(folder);
    fs::copy_file(testing::sourceDir() + "/Tamb/assistant/claude/tests/standin/claude", session.bin + "/claude");
    fs::permissions(session.bin + "/claude", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(scenarios + "/default.ndjson")
        << R"({"expect":{"type":"user"}})" << "\n"
        << R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"s"}})" << "\n"
        << R"({"send":{"type":"stream_event","event":{"type":"message_start"}}})" << "\n"
        << R"({"send":{"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text"}}}})" << "\n"
        << R"({"send":{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Let me look "}}}})" << "\n"
        << R"({"sleep":300})" << "\n"
        << R"({"send":{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"at the folder."}}}})" << "\n"
        << R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Let me look at the folder."},{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}}})" << "\n"
        << R"({"send":{"type":"control_request","request_id":"perm-x","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}}}})" << "\n"
        << R"({"expect":{"type":"control_response","request_id":"perm-x"}})" << "\n"
        << R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"README.md"}]}}})" << "\n"
        << R"({"defaultTurn":true})" << "\n";
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";
    const QImage before = session.screen("card-before");
    ASSERT_FALSE(before.isNull()) << "the display can be read";
    session.xdotool({"type", "--delay", "20", "what is in the folder"});
    session.xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("what is in the folder") != std::string::npos; }, 20s))
        << "Return sent the line to the agent";

    // The card comes with its accented "Allow"; the composer sits below it.
    std::optional<QPoint> allow;
    ASSERT_TRUE(waitFor([&] {
        allow = accentButtonCentre(session.screen("card"), before.height() / 3);
        return allow.has_value();
    }, 20s)) << "the permission card shows its Allow button";
    EXPECT_EQ(recordedInput(records).find("\"behavior\":\"allow\""), std::string::npos) << "nothing answered yet";
    session.xdotool({"mousemove", std::to_string(allow->x()), std::to_string(allow->y()), "click", "1"});
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("\"behavior\":\"allow\"") != std::string::npos; }, 10s))
        << "the click on Allow at " << allow->x() << "," << allow->y() << " answered the agent: " << recordedInput(records);
    EXPECT_EQ(recordedInput(records).find("\"behavior\":\"deny\""), std::string::npos);

    // The reply that follows ends the turn and stays with the chat; the card
    // has gone from the display.
    EXPECT_TRUE(waitFor([&] { return !accentButtonCentre(session.screen("card"), before.height() / 3); }, 10s)) << "the card is gone";
    const bool answered = waitFor([&] { return someFileHolds(session.data, "Hello from the stand-in."); }, 20s);
    session.tamb.reset();
    EXPECT_TRUE(answered || someFileHolds(session.data, "Hello from the stand-in.")) << "the reply is the chat's";
    EXPECT_TRUE(someFileHolds(session.data, "Let me look at the folder.")) << "with the text that streamed before the card";
}

// The real claude agent of the project's npm tooling, with no account
// signed in: a line typed into a new chat tab ends with the agent's own
// signed-out answer in the chat, not a turn that never ends.
TEST(TambUnderX, TheRealClaudeSignedOutAnswersInTheChat)
{
    const std::string agent = testing::sourceDir() + "/node_modules/@anthropic-ai/claude-code-linux-x64/claude";
    ASSERT_TRUE(fs::exists(agent)) << "the pinned claude agent is installed by the npm tooling";
    TambOnDisplay session("under-x-signed-out");
    fs::create_symlink(agent, session.bin + "/claude");
    ASSERT_TRUE(session.start({},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN", "ANTHROPIC_AUTH_TOKEN"}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";
    session.xdotool({"type", "--delay", "20", "hello from a signed-out chat"});
    session.xdotool({"key", "Return"});

    // The turn ends with the agent's answer, which the chat keeps with its
    // transcript; the application then ends in order.
    const bool answered = waitFor([&] { return someFileHolds(session.data, "Not logged in"); }, 45s);
    session.tamb.reset();
    EXPECT_TRUE(answered || someFileHolds(session.data, "Not logged in")) << "the signed-out answer is in the chat";
    EXPECT_TRUE(someFileHolds(session.data, "hello from a signed-out chat")) << "and so is the line that was sent";
}

// A chat whose agent reported its model ("claude-standin", which the
// account's lineup does not list) reads that model on its pill. Tamb
// quits; the keeper holds the agent, the next launch takes it back, and
// the restored chat still reads the model that agent runs, not the
// account's default.
TEST(TambUnderX, AChatTakenBackFromTheKeeperKeepsTheModelItsAgentReported)
{
    TambOnDisplay session("adopted-model-under-x");
    const auto [records, scenarios] = session.installStandInAgent();
    TambOnDisplay::writeOneReplyScenario(scenarios, "a reply from the stand-in");
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "TAMB_NO_RESTORE"},
                              std::vector<std::string>{"--folder", session.project}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";
    session.xdotool({"type", "--delay", "20", "which model are you"});
    session.xdotool({"key", "Return"});
    on_display::TranscriptOnDisplay shown{session};
    ASSERT_TRUE(waitFor([&] { return shown.number("rows") >= 2; }, 20s)) << "the reply shows";
    const auto pillText = [&] {
        const std::optional<JSONValue> windows = session.windows();
        return windows ? on_display::fieldOf(windows->asArray()->front(), "modelPillText") : std::string();
    };
    ASSERT_TRUE(waitFor([&] { return pillText() == "Standin"; }, 10s)) << "the pill reads the reported model: " << pillText();

    session.quit();
    std::vector<std::string> held;
    ASSERT_TRUE(waitFor([&] { return !(held = session.heldSessions()).empty(); }, 10s)) << "the keeper holds the agent";
    ASSERT_TRUE(session.relaunch()) << "tamb came up again";
    ASSERT_TRUE(waitFor([&] { return session.heldSessions().empty(); }, 20s)) << "the next launch took the agent back";
    ASSERT_TRUE(waitFor([&] { return !pillText().empty(); }, 20s)) << "the chat is back with its pill: " << session.windows().value_or(JSONValue()).serialize();
    EXPECT_TRUE(waitFor([&] { return pillText() == "Standin"; }, 10s)) << "the restored chat's pill reads " << pillText();
}

// The window's working-chats question as the instance reports it: its
// text, its informative text and the answer that holds the keyboard; none
// while no question shows.
std::optional<JSONValue> shownQuestion(const TambOnDisplay &session)
{
    const std::optional<JSONValue> report = session.report();
    const JSONValue *alerts = report ? report->find("alerts") : nullptr;
    if (!alerts || !alerts->asArray() || alerts->asArray()->empty()) return std::nullopt;
    return alerts->asArray()->front();
}

// Two chats at work in the only window; Ctrl+Shift+W asks, naming both,
// with the keyboard on Cancel; Return keeps the window and both turns,
// which end with the agent's replies once it lets them.
TEST(TambUnderX, ReturnOnTheClosingWindowsQuestionKeepsTwoWorkingChatsWorking)
{
    TambOnDisplay session("working-chats-close-under-x");
    const auto [records, scenarios] = session.installStandInAgent();
    const std::string turnsEnd = session.root + "/turns-end";
    std::ofstream(scenarios + "/default.ndjson")
        << R"({"expect":{"type":"user"}})" << "\n"
        << R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"s"}})" << "\n"
        << R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":"Working on it."}]}}})" << "\n"
        << R"({"waitFor":")" << turnsEnd << R"("})" << "\n"
        << R"({"defaultTurn":true})" << "\n";
    ASSERT_FALSE(session.startChatAndSend(records, scenarios, "first job").empty());
    ASSERT_TRUE(session.openChatTab()) << "the second chat's composer has the keyboard";
    session.xdotool({"type", "--delay", "20", "second job"});
    session.xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("second job") != std::string::npos; }, 20s)) << "the second line went";

    session.pressKeys({"ctrl+shift+w"});
    std::optional<JSONValue> question;
    ASSERT_TRUE(waitFor([&] { return (question = shownQuestion(session)) && question->string("focus") == "Cancel"; }, 20s))
        << "the close asks, the keyboard on Cancel: " << (question ? question->serialize() : std::string("no question"));
    EXPECT_EQ(question->string("text"), "2 chats are still working");
    EXPECT_TRUE(question->string("informative").value_or("").starts_with("\u201cfirst job\u201d and \u201csecond job\u201d are working. "))
        << question->serialize();
    session.pressKeys({"Return"});
    ASSERT_TRUE(waitFor([&] { return session.report() && !shownQuestion(session); }, 10s)) << "Return answered";
    std::this_thread::sleep_for(1s);
    const std::optional<JSONValue> windows = session.windows();
    ASSERT_TRUE(windows && windows->asArray());
    EXPECT_EQ(windows->asArray()->size(), 1u) << "the window stays";
    EXPECT_EQ(recordedInput(records).find("\"interrupt\""), std::string::npos) << "no turn was stopped";

    std::ofstream(turnsEnd) << "";
    EXPECT_TRUE(waitFor([&] { return filesHolding(session.data, "Hello from the stand-in.") >= 2; }, 30s))
        << "both turns ended with the agent's reply";
    EXPECT_TRUE(session.end()) << "nothing was left running";
}

// Ctrl+Q while a chat works: the question comes with the keyboard on
// Cancel, Tab reaches Quit and Space answers it; tamb quits and the keeper
// holds the agent's server.
void quitLeavingTheTurnToTheKeeper(TambOnDisplay &session)
{
    session.pressKeys({"ctrl+q"});
    std::optional<JSONValue> question;
    ASSERT_TRUE(waitFor([&] { return (question = shownQuestion(session)) && question->string("focus") == "Cancel"; }, 10s))
        << "the quit question shows";
    for (int tab = 0; tab < 4 && question && question->string("focus") != "Quit"; ++tab) {
        session.pressKeys({"Tab"});
        waitFor([&] { return (question = shownQuestion(session)) && question->string("focus") != "Cancel"; }, 5s);
    }
    ASSERT_TRUE(question && question->string("focus") == "Quit") << (question ? question->serialize() : std::string("no question"));
    session.pressKeys({"space"});
    const pid_t app = session.tamb->process->pid();
    ASSERT_TRUE(waitForExitBlocking(app, 20000ms)) << "tamb quit";
    session.tamb->process.reset();
    session.tamb.reset();
    ASSERT_TRUE(waitFor([&] { return !session.heldSessions().empty(); }, 10s)) << "the keeper holds the server";
}

// Tamb launched on the project with a Codex account "cx" on the stand-in
// server as its only account and the active one (`codex`). The server
// answers what a launch asks first (no chats, the signed-in account, no
// limits), then plays `rest`.
bool startOnCodex(TambOnDisplay &session, const std::vector<std::string> &rest, AssistantAccount &codex)
{
    std::vector<std::string> scenario{
        R"({"answer":{"method":"thread/list","result":{"data":[]}}})",
        R"({"answer":{"method":"account/read","result":{"account":{"type":"chatgpt","email":"me@example.com","planType":"plus"},"requiresOpenaiAuth":true}}})",
        R"({"answer":{"method":"account/rateLimits/read","result":{}}})",
    };
    scenario.insert(scenario.end(), rest.begin(), rest.end());
    codex = on_display::codexAccountOnStandIn(session, scenario);
    std::ofstream(session.config + "/org.tamb.Tamb/defaults.json")
        << JSONValue::object({{"agentReleaseHost", JSONValue("http://127.0.0.1:9")},
                              {"assistant.accounts", JSONValue(JSONValue::Array{codex.toJSON()})},
                              {"assistant.activeAccount", JSONValue("cx")}})
               .serialize();
    return session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "TAMB_NO_RESTORE"}, std::vector<std::string>{"--folder", session.project});
}

// A Codex chat streams a reply when the user quits (Ctrl+Q, then Return on
// the question): the keeper holds the server, which writes the rest of the
// reply while Tamb is away. The next launch takes the server back, and the
// jobs that borrow a server at launch (the chat list, the usage read) do
// not close it under the turn: the restored chat shows the words written
// while Tamb was away and the turn ends as the agent ended it.
TEST(TambUnderX, ACodexTurnGoesOnThroughAQuitAndItsRestOfTheReplyShows)
{
    TambOnDisplay session("codex-turn-through-a-quit");
    AssistantAccount codex;
    ASSERT_TRUE(startOnCodex(session, {
        R"({"expect":{"method":"thread/start"}})",
        R"({"send":{"id":"$id","result":{"thread":{"id":"T1"}}}})",
        R"({"expect":{"method":"turn/start"}})",
        R"({"send":{"id":"$id","result":{"turn":{"id":"U1"}}}})",
        R"({"send":{"method":"item/agentMessage/delta","params":{"threadId":"T1","turnId":"U1","delta":"The story begins here. "}}})",
        // The rest comes once Tamb has gone.
        R"({"waitFor":"go"})",
        R"({"send":{"method":"item/agentMessage/delta","params":{"threadId":"T1","turnId":"U1","delta":"It went on while Tamb was away."}}})",
        R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1"}}}})",
        R"({"touch":"sent"})",
    }, codex)) << "Xvfb and tamb came up";
    const std::string home = *codex.configDir;
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";
    session.xdotool({"type", "--delay", "20", "tell me a story"});
    session.pressKeys({"Return"});
    on_display::TranscriptOnDisplay shown{session};
    ASSERT_TRUE(waitFor([&] { return shown.shows("The story begins here."); }, 30s)) << "the reply streams";

    // Ctrl+Q asks, because a turn runs, with the keyboard on Cancel; Tab
    // reaches Quit and Space answers it.
    ASSERT_NO_FATAL_FAILURE(quitLeavingTheTurnToTheKeeper(session));

    // The server writes the rest of its reply with nobody to read it.
    std::ofstream(home + "/go").close();
    ASSERT_TRUE(waitFor([&] { return fs::exists(home + "/sent"); }, 10s)) << "the rest of the reply went out";

    ASSERT_TRUE(session.relaunch()) << "tamb came up again";
    EXPECT_TRUE(waitFor([&] { return shown.shows("It went on while Tamb was away."); }, 30s))
        << "the words written while Tamb was away show in the chat";
    EXPECT_FALSE(someFileHolds(session.data, "Tamb restarted while it was running")) << "the turn did not stop";
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> window = on_display::frontWindow(session);
        const JSONValue *work = window ? window->find("backgroundWork") : nullptr;
        return work && work->isObject() && work->boolean("working") == false;
    }, 20s)) << "the turn ended as the agent ended it";
    EXPECT_TRUE(waitFor([&] { return session.heldSessions().empty(); }, 20s)) << "the next launch took the server back";
}

// The lines the stand-in codex server of `home` received, parsed.
std::vector<JSONValue> codexStdin(const std::string &home)
{
    std::vector<JSONValue> lines;
    std::ifstream in(home + "/stdin.log");
    for (std::string line; std::getline(in, line);)
        if (JSONValue parsed = JSONValue::parse(line); parsed.isObject()) lines.push_back(std::move(parsed));
    return lines;
}

// A Codex turn waits on the user's approval of a command when the user
// quits, and the server writes nothing while Tamb is away. The next launch
// takes the server back and shows the card again; the job that borrows the
// server at launch (the usage read) does not close it under the waiting
// turn, so Allow answers the server's own request and the turn ends with
// the agent's reply.
TEST(TambUnderX, ACodexTurnWaitingOnAnApprovalThroughAQuitGoesOnWhenAllowed)
{
    TambOnDisplay session("codex-approval-through-a-quit");
    AssistantAccount codex;
    ASSERT_TRUE(startOnCodex(session, {
        R"({"answer":{"method":"model/list","result":{"data":[]}}})",
        R"({"answer":{"method":"skills/list","result":{"data":[]}}})",
        R"({"answer":{"method":"config/read","result":{}}})",
        R"({"expect":{"method":"thread/start"}})",
        R"({"send":{"id":"$id","result":{"thread":{"id":"T1"}}}})",
        R"({"expect":{"method":"turn/start"}})",
        R"({"send":{"id":"$id","result":{"turn":{"id":"U1"}}}})",
        R"({"send":{"method":"item/started","params":{"threadId":"T1","turnId":"U1","item":{"id":"c1","type":"commandExecution","command":"make test"}}}})",
        R"({"send":{"id":201,"method":"item/commandExecution/requestApproval","params":{"threadId":"T1","turnId":"U1","itemId":"c1","reason":"Run the tests","command":"make test","availableDecisions":["accept","acceptForSession","decline"]}}})",
        R"({"expect":{"id":201}})",
        R"({"send":{"method":"item/agentMessage/delta","params":{"threadId":"T1","turnId":"U1","delta":"The tests ran after the restart."}}})",
        R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1"}}}})",
    }, codex)) << "Xvfb and tamb came up";
    const std::string home = *codex.configDir;
    const QImage before = session.screen("approval-before");
    ASSERT_FALSE(before.isNull()) << "the display can be read";
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";
    session.xdotool({"type", "--delay", "20", "run the tests"});
    session.pressKeys({"Return"});
    const auto asked = [&](const std::string &method) {
        const std::vector<JSONValue> lines = codexStdin(home);
        return std::any_of(lines.begin(), lines.end(), [&](const JSONValue &line) { return line.string("method") == method; });
    };
    ASSERT_TRUE(waitFor([&] { return asked("turn/start"); }, 30s))
        << "Return sent the line to the server; the chat shows the error \""
        << [&] {
               const std::optional<JSONValue> window = on_display::frontWindow(session);
               return window ? window->string("errorCard").value_or("") : std::string();
           }()
        << "\"";
    ASSERT_TRUE(waitFor([&] { return accentButtonCentre(session.screen("approval"), before.height() / 3).has_value(); }, 30s))
        << "the approval card shows its Allow button";

    ASSERT_NO_FATAL_FAILURE(quitLeavingTheTurnToTheKeeper(session));

    // The next launch takes the server back (its requests are numbered from
    // two million on) and reads the account's usage on it.
    ASSERT_TRUE(session.relaunch()) << "tamb came up again";
    const auto takenBackRead = [&] {
        for (const JSONValue &line : codexStdin(home))
            if (line.string("method") == "account/rateLimits/read" && line.integer("id").value_or(0) >= 2000000) return true;
        return false;
    };
    ASSERT_TRUE(waitFor(takenBackRead, 30s)) << "the usage read of the next launch went to the server taken back";
    std::optional<QPoint> allow;
    ASSERT_TRUE(waitFor([&] { return (allow = accentButtonCentre(session.screen("approval-again"), before.height() / 3)).has_value(); }, 30s))
        << "the restored chat shows the card again";
    session.xdotool({"mousemove", std::to_string(allow->x()), std::to_string(allow->y()), "click", "1"});
    const auto answered = [&] {
        for (const JSONValue &line : codexStdin(home)) {
            const JSONValue *result = line.find("result");
            if (line.integer("id") == 201 && result && result->string("decision") == "accept") return true;
        }
        return false;
    };
    EXPECT_TRUE(waitFor(answered, 20s)) << "Allow answered the request of the server taken back";
    on_display::TranscriptOnDisplay shown{session};
    EXPECT_TRUE(waitFor([&] { return shown.shows("The tests ran after the restart."); }, 30s)) << "the turn went on to its reply";
    EXPECT_TRUE(waitFor([&] { return session.heldSessions().empty(); }, 20s)) << "the next launch took the server back";
}

// A picture dragged from the file tree onto a chat's composer in the other
// pane (the press on its row opens it in the active pane) is attached to
// that chat, and the keyboard goes with it: the next keys land in the
// composer, not in the tree the drag began in.
TEST(TambUnderX, APictureDroppedOnAChatsComposerTakesTheKeyboardThere)
{
    TambOnDisplay session("picture-drop-under-x");
    const auto [records, scenarios] = session.installStandInAgent();
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(220, 30, 30));
    ASSERT_TRUE(picture.save(QString::fromStdString(session.project + "/pic.png")));
    std::ofstream(session.project + "/notes.txt") << "notes\n";
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty()) << "the window is on the display";
    const auto front = [&] { return on_display::frontWindow(session); };
    // notes.txt, its pane split (the new pane, on the right, the active
    // one), a chat there; then a click in the left pane's text.
    session.pressKeys({"ctrl+p"});
    session.xdotool({"type", "--delay", "20", "notes.txt"});
    session.pressKeys({"Return"});
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> shown = front();
        return shown && shown->string("title").value_or("").find("notes.txt") != std::string::npos;
    }, 15s)) << "notes.txt is open";
    session.pressKeys({"ctrl+backslash"});
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> shown = front();
        return shown && shown->integer("paneCount") == 2;
    }, 10s)) << "the window shows two panes";
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";

    const auto pointer = [&] { return on_display::frontEntry(session, "pointer"); };
    std::optional<on_display::Box> row;
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> report = pointer();
        const JSONValue *rows = report ? report->find("rows") : nullptr;
        if (!rows || !rows->asArray()) return false;
        for (const JSONValue &entry : *rows->asArray())
            if (entry.string("name") == "pic.png") row = on_display::boxOf(&entry);
        return row.has_value();
    }, 15s)) << "the tree shows pic.png";
    const QRect frame = windowFrame(session);
    ASSERT_FALSE(frame.isEmpty());
    // The panes begin where the tree's rows end.
    const int sidebar = row->x + row->width, panes = frame.width() - sidebar;
    const auto moveTo = [&](int x, int y) {
        session.xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(60ms);
    };
    moveTo(sidebar + panes / 4, frame.height() / 2);
    session.xdotool({"click", "1"});
    ASSERT_TRUE(waitFor([&] { return session.keyboardFocus() != "composerTextView"; }, 10s)) << "the left pane took the keyboard";

    // pic.png from the tree onto the chat's composer, at the foot of the
    // right pane.
    const int fromX = row->x + 50, fromY = row->midY();
    const int toX = sidebar + panes * 3 / 4, toY = frame.height() - 30;
    moveTo(fromX, fromY);
    session.xdotool({"mousedown", "1"});
    std::this_thread::sleep_for(150ms);
    for (int step = 1; step <= 12; ++step) moveTo(fromX + (toX - fromX) * step / 12, fromY + (toY - fromY) * step / 12);
    std::this_thread::sleep_for(300ms);
    session.xdotool({"mouseup", "1"});

    // The front chat is the one the picture went to, its composer holds the
    // keyboard, and a typed word is its draft.
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> shown = front();
        return shown && shown->integer("composerPictures") == 1;
    }, 15s)) << "the chat with the picture is the front one";
    EXPECT_TRUE(session.composerHasTheKeyboard(10s)) << "the keyboard is in " << session.keyboardFocus().value_or("nothing");
    session.xdotool({"type", "--delay", "20", "look"});
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> shown = front();
        return shown && shown->string("composerDraft") == "look";
    }, 10s)) << "the typed word is the chat's draft";
    EXPECT_TRUE(fs::exists(session.project + "/pic.png")) << "no file was renamed";
}

} // namespace
} // namespace tamb::shell
