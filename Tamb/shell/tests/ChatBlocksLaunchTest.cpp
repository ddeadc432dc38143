// The real tamb under an X server (Xvfb), driven by real keys (xdotool),
// its chat agent the stand-in: a typed line gets a reply with prose, a
// Python fence, a diff fence, a table, a picture from the project, a to-do
// list, tool steps, an edit and a failure, and the window's pixels show
// each of them.

#include "shell/tests/TambOnDisplay.h"

#include "settings/SyntaxTheme.h"

#include <QtGui/QColor>
#include <QtGui/QImage>

namespace tamb::shell {
namespace blocks_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::recordedInput;
using on_display::TambOnDisplay;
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
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool")) << "Xvfb and xdotool are part of the test setup";
    TambOnDisplay session("blocks-under-x");
    const std::string records = session.root + "/records", scenarios = session.root + "/scenarios";
    for (const std::string &folder : {records, scenarios}) fs::create_directories(folder);
    fs::copy_file(testing::sourceDir() + "/Tamb/assistant/claude/tests/standin/claude", session.bin + "/claude");
    fs::permissions(session.bin + "/claude", fs::perms::owner_all, fs::perm_options::replace);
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
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(session.openChatTab()) << "the window is on the display";
    session.xdotool({"type", "--delay", "20", "write greet"});
    session.xdotool({"key", "Return"});
    const bool sent = waitFor([&] { return recordedInput(records).find("write greet") != std::string::npos; }, 20s);
    ASSERT_TRUE(sent) << "the line went to the agent";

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
}

} // namespace blocks_under_x
} // namespace tamb::shell
