// The real tamb under an X server (Xvfb), driven by real keys and clicks
// (xdotool), its chat agent the stand-in, with a private HOME: a shell the
// agent sends to the background shows on the chat's pill with the shell
// glyph and 1, a click opens the popover with its elapsed time, its Stop
// reaches the agent and the pill lets the task go; the chat's tab and list
// row sweep in live ink while it works, and its marks turn amber once a
// card waits for the user. What the window shows is read from the running
// instance's report of its windows and from the display's picture.

#include "shell/tests/TambOnDisplay.h"

namespace tamb::shell {
namespace background_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::recordedInput;
using on_display::TambOnDisplay;
using on_display::waitFor;

// The window's report of its background work, once it reports one.
std::optional<JSONValue> backgroundWorkOf(const TambOnDisplay &session)
{
    const std::optional<JSONValue> list = session.windows();
    const JSONValue *report = list ? list->asArray()->front().find("backgroundWork") : nullptr;
    if (!report || !report->isObject()) return std::nullopt;
    return *report;
}

// The agent's lines of a turn with two shells in the background, "npm test"
// and `second`, up to its answer to the user's Stop of one of them.
std::string twoShellsAndAStop(const std::string &second)
{
    return std::string(R"({"answer":{"subtype":"stop_task","wait":true}})" "\n")
        + R"({"expect":{"type":"user"}})" "\n"
        + R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"$uuid"}})" "\n"
        + R"({"send":{"type":"system","subtype":"background_tasks_changed","tasks":[{"task_id":"b1","task_type":"local_bash","description":"npm test"},)"
        + R"({"task_id":"b2","task_type":"local_bash","description":")" + second + R"("}]}})" "\n"
        + R"({"expect":{"type":"control_request","subtype":"stop_task"}})" "\n"
        + R"({"send":{"type":"control_response","response":{"subtype":"success","request_id":"$request_id","response":{}}}})" "\n";
}

// Tamb up with the stand-in agent, a new chat opened by its key, and the
// line that sets the agent to work typed into it and sent.
void startAndAskForTheTests(TambOnDisplay &session, const std::string &records, const std::string &scenarios)
{
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(waitFor([&] { return session.windows().has_value(); }, 20s));
    const std::string title = session.windows()->asArray()->front().string("title").value_or("");
    ASSERT_TRUE(session.keyboardReaches(title, 20s)) << "the keys go to " << session.displayKeyboardWindow();
    session.pressKeys({"ctrl+alt+c"});
    ASSERT_TRUE(session.composerHasTheKeyboard()) << "the new chat's composer takes the keys";
    session.xdotool({"type", "--delay", "20", "run the tests in the background"});
    session.pressKeys({"Return"});
}

// A click at a point the window's report gives (on the screen).
void clickAt(TambOnDisplay &session, const JSONValue *pair)
{
    session.xdotool({"mousemove", std::to_string(pair->asArray()->at(0).asInteger().value_or(0)),
                     std::to_string(pair->asArray()->at(1).asInteger().value_or(0)), "click", "1"});
}

// Amber pixels on the display: the chat's spark and its list row.
int amberOnScreen(const QImage &screen)
{
    int found = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            found += c.hsvSaturation() > 120 && c.hueF() > 0.08 && c.hueF() < 0.16 && c.value() > 120;
        }
    return found;
}

TEST(TambUnderX, ABackgroundShellShowsOnThePillAndStopsFromItsPopover)
{
    TambOnDisplay session("background-under-x");
    const auto [records, scenarios] = session.installStandInAgent();
    std::ofstream(scenarios + "/default.ndjson")
        << twoShellsAndAStop("Run the whole integration suite against every fixture repository, then the linters, then the benchmarks, and report every failure with its log")
        << R"({"send":{"type":"system","subtype":"background_tasks_changed","tasks":[]}})" "\n"
        << R"({"send":{"type":"control_request","request_id":"p1","request":{"subtype":"can_use_tool","tool_name":"Bash","display_name":"Shell","input":{"command":"ls"}}}})" "\n"
        << R"({"hang":true})" "\n";

    const auto work = [&] { return backgroundWorkOf(session); };
    const auto entries = [&] {
        std::vector<std::string> shown;
        if (const auto report = work())
            if (const JSONValue *list = report->find("entries"); list && list->asArray())
                for (const JSONValue &entry : *list->asArray())
                    shown.push_back(entry.string("glyph").value_or("") + " " + entry.string("text").value_or(""));
        return shown;
    };
    const auto point = [](const JSONValue *pair) {
        return std::vector<std::string>{std::to_string(pair->asArray()->at(0).asInteger().value_or(0)),
                                        std::to_string(pair->asArray()->at(1).asInteger().value_or(0))};
    };

    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    std::string windowID = session.windowWithTheKeys();
    ASSERT_FALSE(windowID.empty());
    session.xdotool({"key", "--clearmodifiers", "ctrl+alt+c"});
    ASSERT_TRUE(session.composerHasTheKeyboard()) << "the new chat's composer takes the keys";
    session.xdotool({"type", "--delay", "20", "run the tests in the background"});
    session.xdotool({"key", "Return"});

    // The pill opens with the shell glyph and 2.
    ASSERT_TRUE(waitFor([&] { return entries() == std::vector<std::string>{"terminal 2"}; }, 20s)) << ::testing::PrintToString(entries());
    ASSERT_TRUE(waitFor([&] {
        const auto report = work();
        return report && report->boolean("open") == true && report->boolean("docked") == true && report->find("segment");
    }, 10s)) << "the segment opens and docks";
    EXPECT_EQ(work()->string("tint"), "activity");
    EXPECT_EQ(amberOnScreen(session.screen("working")), 0) << "no amber while it works";
    EXPECT_TRUE(waitFor([&] { return work()->boolean("tabInkMoves") == true; }, 5s)) << "the chat's tab sweeps while it works";

    // The chat's row in the Assistant mode sweeps too.
    session.xdotool({"key", "--clearmodifiers", "ctrl+shift+a"});
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> list = session.windows();
        const JSONValue *chatList = list ? list->asArray()->front().find("chatList") : nullptr;
        const JSONValue *rows = chatList ? chatList->find("rows") : nullptr;
        if (!rows || !rows->asArray()) return false;
        bool live = false;
        for (const JSONValue &row : *rows->asArray()) live = live || row.string("ink") == "live";
        return live && chatList->boolean("inkMoves") == true;
    }, 10s)) << "the list row is in live ink and moves";

    // A click on the segment opens the popover with the elapsed time.
    const auto segment = point(work()->find("segment"));
    session.xdotool({"mousemove", segment[0], segment[1], "click", "1"});
    ASSERT_TRUE(waitFor([&] {
        const auto report = work();
        const JSONValue *rows = report ? report->find("popover") : nullptr;
        return rows && rows->asArray() && rows->asArray()->size() == 2;
    }, 10s)) << "the popover shows";
    const JSONValue row = work()->find("popover")->asArray()->front();
    EXPECT_EQ(row.string("headline"), "npm test");
    // The long headline keeps to two lines, the second cut short.
    const std::optional<JSONValue> withRows = work();
    ASSERT_TRUE(withRows && withRows->find("popover") && withRows->find("popover")->asArray()->size() == 2u);
    const JSONValue *lines = withRows->find("popover")->asArray()->at(1).find("lines");
    ASSERT_TRUE(lines && lines->asArray());
    ASSERT_EQ(lines->asArray()->size(), 2u);
    EXPECT_NE(lines->asArray()->back().asString().value_or("").find("\u2026"), std::string::npos);
    // The header lies over the list, whose rows start below its band; the
    // display shows the popover, kept as popover.png.
    const std::optional<JSONValue> opened = work();
    const int64_t band = opened->find("headerBand")->asInteger().value_or(0);
    EXPECT_GT(band, 24);
    EXPECT_LT(band, 60);
    const JSONValue *frame = opened->find("popoverFrame");
    ASSERT_TRUE(frame && frame->asArray() && frame->asArray()->size() == 4u);
    const int64_t frameTop = frame->asArray()->at(1).asInteger().value_or(0);
    for (const JSONValue &each : *opened->find("popover")->asArray()) {
        if (const JSONValue *stop = each.find("stop")) {
            EXPECT_GT(stop->asArray()->at(1).asInteger().value_or(0) - frameTop, band) << "below the header";
        }
    }
    const QImage shownPopover = session.screen("popover-open");
    ASSERT_FALSE(shownPopover.isNull());
    shownPopover
        .copy(QRect(int(frame->asArray()->at(0).asInteger().value_or(0)), int(frameTop), int(frame->asArray()->at(2).asInteger().value_or(0)),
                    int(frame->asArray()->at(3).asInteger().value_or(0))))
        .save(QString::fromStdString(session.root + "/popover.png"));
    const std::string status = row.string("status").value_or("");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), 's') << status;
    EXPECT_TRUE(waitFor([&] {
        const auto report = work();
        const JSONValue *rows = report ? report->find("popover") : nullptr;
        return rows && !rows->asArray()->empty() && rows->asArray()->front().string("status").value_or("") != status;
    }, 5s)) << "the elapsed time ticks";

    // Its Stop reaches the agent, whose report takes the task away.
    const std::optional<JSONValue> shown = work();
    ASSERT_TRUE(shown && shown->find("popover"));
    const JSONValue *stop = shown->find("popover")->asArray()->front().find("stop");
    ASSERT_TRUE(stop);
    const auto stopAt = point(stop);
    session.xdotool({"mousemove", stopAt[0], stopAt[1], "click", "1"});
    EXPECT_TRUE(waitFor([&] { return recordedInput(records).find("stop_task") != std::string::npos; }, 10s)) << "the stop reached the agent";
    EXPECT_TRUE(waitFor([&] { return entries().empty(); }, 10s)) << "the pill lets the stopped task go";

    // The agent asks leave: the chat waits for the user, and its tab is amber.
    EXPECT_TRUE(waitFor([&] { return work() && work()->string("tint") == "attention"; }, 10s));
    EXPECT_TRUE(waitFor([&] { return amberOnScreen(session.screen("attention")) > 8; }, 5s)) << "the chat's spark and row turn amber";
    EXPECT_TRUE(waitFor([&] { return work() && !work()->find("popover"); }, 5s)) << "the popover went with the segment";
}

// A task stopped from the popover while another goes on, then Escape: the
// popover closes and the chat's window has the keys again, shortcuts
// reach it (Ctrl+Shift+A shows the chats) and typing lands in the
// composer, where it can be seen.
TEST(TambUnderX, AfterAStopInTheBackgroundPopoverEscapeGivesTheKeyboardBackToTheChat)
{
    TambOnDisplay session("background-stop-escape");
    const auto [records, scenarios] = session.installStandInAgent();
    std::ofstream(scenarios + "/default.ndjson")
        << twoShellsAndAStop("npm run lint")
        << R"({"send":{"type":"system","subtype":"background_tasks_changed","tasks":[{"task_id":"b2","task_type":"local_bash","description":"npm run lint"}]}})" "\n"
        << R"({"hang":true})" "\n";
    const auto work = [&] { return backgroundWorkOf(session); };
    const auto popoverRows = [&] {
        const auto report = work();
        const JSONValue *rows = report ? report->find("popover") : nullptr;
        return rows && rows->asArray() ? int(rows->asArray()->size()) : -1;
    };
    const auto click = [&](const JSONValue *pair) { clickAt(session, pair); };

    ASSERT_NO_FATAL_FAILURE(startAndAskForTheTests(session, records, scenarios));
    ASSERT_TRUE(waitFor([&] { return work() && work()->find("segment"); }, 20s)) << "the pill shows the background work";
    // Only the popover's closing can give the keyboard back from here on.
    session.waitOutLaunchRepairs();

    click(work()->find("segment"));
    ASSERT_TRUE(waitFor([&] { return popoverRows() == 2; }, 10s)) << "the popover shows both tasks";
    click(work()->find("popover")->asArray()->front().find("stop"));
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("stop_task") != std::string::npos; }, 10s)) << "the stop reached the agent";
    ASSERT_TRUE(waitFor([&] { return popoverRows() == 1; }, 10s)) << "the popover goes on with the other task: " << popoverRows();
    session.pressKeys({"Escape"});
    ASSERT_TRUE(waitFor([&] { return popoverRows() == -1; }, 10s)) << "Escape closed the popover";

    const std::string chatTitle = session.windows()->asArray()->front().string("title").value_or("");
    EXPECT_TRUE(session.keyboardReaches(chatTitle, 10s)) << "the keys go to " << session.displayKeyboardWindow();
    session.xdotool({"type", "--delay", "20", "seen"});
    EXPECT_TRUE(waitFor([&] { return on_display::frontWindow(session)->string("composerDraft") == "seen"; }, 10s))
        << "typing landed in the composer";
    session.pressKeys({"ctrl+shift+a"});
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> window = on_display::frontWindow(session);
        return window && window->find("chatList") && window->find("chatList")->isObject();
    }, 10s)) << "Ctrl+Shift+A reached the window";
    EXPECT_EQ(on_display::frontWindow(session)->string("composerDraft"), "seen") << "nothing else was sent";
}

// The agent leaves a shell running in the background when its turn ends;
// the user stops that last shell from the popover, and the agent reports
// its background work gone with no turn open. That report starts no turn:
// the pill lets the shell go, the chat does not work (no "Queue a
// message…"), and the next line typed is sent, not held in the queue.
TEST(TambUnderX, StoppingTheLastShellAfterTheTurnEndedStartsNoTurn)
{
    TambOnDisplay session("background-stop-after-turn");
    const auto [records, scenarios] = session.installStandInAgent();
    std::ofstream(scenarios + "/default.ndjson")
        << R"({"answer":{"subtype":"stop_task","wait":true}})" "\n"
        << R"({"expect":{"type":"user"}})" "\n"
        << R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"$uuid"}})" "\n"
        << R"({"send":{"type":"system","subtype":"background_tasks_changed","tasks":[{"task_id":"b1","task_type":"local_bash","description":"npm test"}]}})" "\n"
        << R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":"The tests run in the background."}]}}})" "\n"
        << R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"The tests run in the background.","user_message_uuid":"$uuid"}})" "\n"
        << R"({"expect":{"type":"control_request","subtype":"stop_task"}})" "\n"
        << R"({"send":{"type":"control_response","response":{"subtype":"success","request_id":"$request_id","response":{}}}})" "\n"
        << R"({"send":{"type":"system","subtype":"task_notification","task_id":"b1","status":"stopped"}})" "\n"
        << R"({"send":{"type":"system","subtype":"background_tasks_changed","tasks":[]}})" "\n";
    const auto work = [&] { return backgroundWorkOf(session); };
    const auto click = [&](const JSONValue *pair) { clickAt(session, pair); };
    const auto working = [&] {
        const auto report = work();
        return report && report->boolean("working") == true;
    };

    ASSERT_NO_FATAL_FAILURE(startAndAskForTheTests(session, records, scenarios));
    ASSERT_TRUE(waitFor([&] { return work() && work()->find("segment") && work()->boolean("working") == false; }, 20s))
        << "the turn ended with the shell on the pill";
    session.waitOutLaunchRepairs();

    click(work()->find("segment"));
    ASSERT_TRUE(waitFor([&] {
        const auto report = work();
        const JSONValue *rows = report ? report->find("popover") : nullptr;
        return rows && rows->asArray() && rows->asArray()->size() == 1;
    }, 10s)) << "the popover shows the shell";
    click(work()->find("popover")->asArray()->front().find("stop"));
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("stop_task") != std::string::npos; }, 10s)) << "the stop reached the agent";
    ASSERT_TRUE(waitFor([&] { return work() && !work()->find("segment"); }, 10s)) << "the pill lets the stopped shell go";

    // Nobody started a turn, so the chat does not work on one.
    EXPECT_FALSE(waitFor(working, 3s)) << "the chat shows a turn nobody started";
    EXPECT_NE(work()->string("composerPlaceholder"), "Queue a message\u2026");

    // The next line goes to the agent at once, and its answer shows.
    const std::string chatTitle = session.windows()->asArray()->front().string("title").value_or("");
    ASSERT_TRUE(session.keyboardReaches(chatTitle, 10s)) << "the keys go to " << session.displayKeyboardWindow();
    ASSERT_TRUE(session.composerHasTheKeyboard(10s)) << "the composer has the keys again";
    session.xdotool({"type", "--delay", "20", "and what did they say"});
    session.pressKeys({"Return"});
    EXPECT_TRUE(waitFor([&] { return recordedInput(records).find("and what did they say") != std::string::npos; }, 20s))
        << "the line was sent, not queued: " << work().value_or(JSONValue()).serialize();
    EXPECT_EQ(work()->integer("queued"), 0);
    EXPECT_TRUE(waitFor([&] { return !working(); }, 20s)) << "its turn ends";
}

} // namespace background_under_x
} // namespace tamb::shell
