// The real tamb under an X server (Xvfb), driven by real keys (xdotool),
// its chat agent the stand-in: a typed line gets a reply with prose, a
// Python fence, a diff fence, a table, a picture from the project, a to-do
// list, tool steps, an edit and a failure, and the window's pixels show
// each of them. The instance's report names the view of every row, the
// edit's card opens onto its diff, and a secondary click opens the block's
// menu, or the selection's where the click selects a word.

#include "shell/tests/TambOnDisplay.h"

#include "look/palette/SyntaxTheme.h"

#include <QtGui/QColor>
#include <QtGui/QImage>

namespace tamb::shell {
namespace blocks_under_x {

using namespace std::chrono_literals;
using on_display::clipboardText;
using on_display::TambOnDisplay;
using on_display::TranscriptOnDisplay;
using on_display::waitFor;

int countPixels(const QImage &image, const std::function<bool(QColor)> &test)
{
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) found += test(image.pixelColor(x, y));
    return found;
}

TEST(TambUnderX, AStandInReplyShowsItsProseCodeTablePictureToDosStepsAndFailure)
{
    TambOnDisplay session("blocks-under-x");
    // The transcript shows the agent's reasoning too, as a reader sets it
    // in the chat's mode menu.
    std::ofstream(session.config + "/org.tamb.Tamb/defaults.json")
        << R"({"agentReleaseHost":"http://127.0.0.1:9","assistant.transcriptMode":"thinking"})";
    const auto [records, scenarios] = session.installStandInAgent();
    // A magenta picture in the project, which the reply shows by its relative path.
    QImage picture(120, 60, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    ASSERT_TRUE(picture.save(QString::fromStdString(session.project + "/pic.png"), "PNG"));
    std::ofstream(session.project + "/greet.py") << "a = 1\nb = 0\n";
    const std::string file = JSONValue(session.project + "/greet.py").serialize();
    std::ofstream(scenarios + "/default.ndjson")
        << R"json({"expect":{"type":"user"}})json" << "\n"
        << R"json({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"$uuid"}})json" << "\n"
        << R"json({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"thinking","thinking":"The greeting needs a name."},)json"
        << R"json({"type":"text","text":"Here is the function:\n\n```python\ndef greet(name):\n    return name\n```\n\n```diff\n-a = 1\n+a = 2\n```\n\n| Name | Value |\n|---|---|\n| a | 2 |\n\n![pic](pic.png)"},)json"
        << R"json({"type":"tool_use","id":"t1","name":"TodoWrite","input":{"todos":[{"content":"Write greet","status":"completed","activeForm":"Writing"},{"content":"Test greet","status":"in_progress","activeForm":"Testing"}]}}]}}})json"
        << "\n"
        << R"json({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"Todos updated"}]}}})json" << "\n"
        << R"json({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"tool_use","id":"t2","name":"Bash","input":{"command":"true","description":"Run the tests"}}]}}})json"
        << "\n"
        << R"json({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t2","content":"1 passed"}]}}})json" << "\n"
        << R"json({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"tool_use","id":"t3","name":"Edit","input":{"file_path":)json" << file
        << R"json(,"old_string":"a = 1","new_string":"a = 2"}}]}}})json" << "\n"
        << R"json({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t3","content":"The file has been updated."}]}}})json" << "\n"
        << R"json({"send":{"type":"result","subtype":"error_during_execution","is_error":true,"result":"The agent stopped: disk full"}})json" << "\n";
    ASSERT_FALSE(session.startChatAndSend(records, scenarios, "write greet").empty());

    // The reply's pieces, each by the colours only it draws.
    const auto magenta = [](QColor c) { return c.red() > 240 && c.green() < 20 && c.blue() > 240; };
    const auto failureRed = [](QColor c) { return c.red() > 200 && c.green() < 110 && c.blue() < 110; };
    const auto green = [](QColor c) { return c.hsvSaturation() > 60 && c.hueF() > 0.2 && c.hueF() < 0.45 && c.value() > 90; };
    QImage screen;
    ASSERT_TRUE(waitFor([&] {
        screen = session.screen("reply");
        return countPixels(screen, failureRed) > 20 && countPixels(screen, magenta) > 2000;
    }, 30s)) << "the failure and the picture came on screen";
    EXPECT_GE(countPixels(screen, magenta), 118 * 58) << "the picture at its own size, framed";
    EXPECT_GT(countPixels(screen, green), 20) << "the done to-do's check and the diff's added line";
    // The Python fence takes the syntax theme's colours once they land: its
    // function name in the theme's function colour.
    const QColor function = QColor::fromRgb(QRgb(SyntaxTheme::current(false).function & 0xFFFFFF));
    const auto near = [&](QColor c) {
        return std::abs(c.red() - function.red()) < 40 && std::abs(c.green() - function.green()) < 40 && std::abs(c.blue() - function.blue()) < 40;
    };
    EXPECT_TRUE(waitFor([&] { return countPixels(session.screen("coloured"), near) > 10; }, 20s)) << "the fence coloured by the highlighter";

    // Each block as the view the instance reports for its row. The
    // transcript is taller than its view: the rows are gathered from its
    // end, then with the wheel turned up to its start.
    TranscriptOnDisplay shown{session};
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    std::map<std::string, TranscriptOnDisplay::Row> rows;
    const auto gather = [&] {
        for (const auto &row : shown.rowsInView()) rows[row.key] = row;
    };
    const auto [middleX, middleY] = shown.viewportMiddle();
    session.xdotool({"mousemove", "--window", window, std::to_string(middleX), std::to_string(middleY)});
    gather();
    for (int turn = 0; turn < 8 && shown.number("clipY") > 0; ++turn) {
        session.xdotool({"click", "--repeat", "3", "--delay", "30", "4"});
        std::this_thread::sleep_for(300ms);
        gather();
    }
    std::string listed;
    for (const auto &[key, row] : rows) listed += row.kind + " | " + row.block + " | " + row.view + "\n";
    const auto showsAs = [&](const std::string &kind, const std::string &block, const std::string &view) {
        return std::any_of(rows.begin(), rows.end(), [&](const auto &entry) {
            const auto &row = entry.second;
            return row.kind == kind && row.block.find(block) != std::string::npos && row.view.find(view) != std::string::npos;
        });
    };
    EXPECT_TRUE(showsAs("bubble", "userBubble", "")) << listed;
    EXPECT_TRUE(showsAs("prose", "item.thinking", "")) << "the reasoning\n" << listed;
    EXPECT_TRUE(showsAs("prose", "proseRun", "")) << "the prose\n" << listed;
    EXPECT_TRUE(showsAs("code", "code(len=32)", "")) << "the Python fence\n" << listed;
    EXPECT_TRUE(showsAs("code", "code(len=13)", "")) << "the diff fence\n" << listed;
    EXPECT_TRUE(showsAs("block", "item.todos", "Write greet")) << "the to-do list\n" << listed;
    EXPECT_TRUE(showsAs("header", "item.tool(Bash", "")) << "the tool step\n" << listed;
    EXPECT_TRUE(showsAs("header", "item.edit(greet.py)", "")) << "the edit's step\n" << listed;
    EXPECT_TRUE(showsAs("block", "failure", "failure")) << listed;

    // Back at the end, a click on the edit's header opens its card onto the diff.
    for (int turn = 0; turn < 8 && !shown.flag("atBottom"); ++turn) {
        session.xdotool({"click", "--repeat", "3", "--delay", "30", "5"});
        std::this_thread::sleep_for(300ms);
    }
    const auto inView = [&](const std::string &block) -> std::optional<TranscriptOnDisplay::Row> {
        for (const auto &row : shown.rowsInView())
            if (row.block.find(block) != std::string::npos) return row;
        return std::nullopt;
    };
    const auto middleOf = [&](const TranscriptOnDisplay::Row &row) {
        const auto [top, bottom] = shown.viewportSpan();
        return (std::max(row.y, top) + std::min(row.y + row.height, bottom)) / 2;
    };
    const auto edit = inView("item.edit(greet.py)");
    ASSERT_TRUE(edit) << "the edit's header in view";
    session.xdotool({"mousemove", "--window", window, std::to_string(edit->x + 60), std::to_string(middleOf(*edit))});
    session.xdotool({"click", "1"});
    // The card's body is the edit's diff, a code row under its header
    // (where the header is now: at the chat's end the view may have gone
    // down to keep the last line above the composer), with the added
    // line's wash in green and the removed one's in red.
    std::optional<TranscriptOnDisplay::Row> diff;
    EXPECT_TRUE(waitFor([&] {
        std::optional<int> header;
        for (const auto &row : shown.rowsInView())
            if (row.kind == "header" && row.block == edit->block) header = row.y;
        for (const auto &row : shown.rowsInView())
            if (row.kind == "code" && row.block == edit->block && header && row.y > *header) diff = row;
        return bool(diff);
    }, 10s)) << "the edit's diff under its header";
    if (diff) {
        const QImage opened = session.screen("edit-opened");
        // The rows are placed in the window, which the display shows at its own place.
        std::istringstream geometry(session.xdotool({"getwindowgeometry", "--shell", window}));
        int left = 0, top = 0;
        for (std::string line; std::getline(geometry, line);) {
            if (line.rfind("X=", 0) == 0) left = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0) top = std::stoi(line.substr(2));
        }
        const QImage body = opened.copy(left + diff->x, top + diff->y, diff->width, diff->height);
        EXPECT_GT(countPixels(body, [](QColor c) { return c.green() > c.red() + 8 && c.green() > c.blue(); }), 50) << "the added line's wash";
        EXPECT_GT(countPixels(body, [](QColor c) { return c.red() > c.green() + 8 && c.red() > c.blue(); }), 50) << "the removed line's wash";
    }

    // A secondary click on the failure, with nothing selected, opens its
    // block's menu, whose Copy takes the failure's text.
    const auto failure = inView("failure");
    ASSERT_TRUE(failure);
    session.xdotool({"mousemove", "--window", window, std::to_string(failure->x + failure->width / 2), std::to_string(middleOf(*failure))});
    session.xdotool({"click", "3"});
    std::this_thread::sleep_for(800ms);
    session.xdotool({"key", "Down"});
    session.xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return clipboardText(session).find("disk full") != std::string::npos; }, 10s)) << clipboardText(session);

    // On a word of the Python fence the click selects the word, and the
    // selection's menu wins over the block's: its Copy, after the two Ask
    // Assistant entries, takes only the word.
    std::optional<TranscriptOnDisplay::Row> python;
    for (int turn = 0; turn < 8; ++turn) {
        python = inView("code(len=32)");
        if (python && python->y >= shown.viewportSpan().first) break;
        session.xdotool({"click", "4"});
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(python && python->y >= shown.viewportSpan().first) << "the Python fence in view";
    // "def" leads the fence's first line, inside the plate's padding.
    session.xdotool({"mousemove", "--window", window, std::to_string(python->x + 18), std::to_string(python->y + 29)});
    session.xdotool({"click", "3"});
    std::this_thread::sleep_for(800ms);
    for (int step = 0; step < 3; ++step) session.xdotool({"key", "Down"});
    session.xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return clipboardText(session) == "def"; }, 10s)) << clipboardText(session);
}

} // namespace blocks_under_x
} // namespace tamb::shell
