// The real tamb under an X server of its own with no window manager,
// driven by real keys and clicks (xdotool) and never focusing a window
// itself, asking the display who gets the keys: a menu opened by a click
// on its title and closed by one Escape gives the keyboard back to the
// editor, where Ctrl+Z undoes and typing goes on.

#include "shell/tests/TambOnDisplay.h"

#include "foundation/JSONValue.h"

namespace tamb::shell {
namespace keyboard_walk_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::TambOnDisplay;
using on_display::waitFor;

std::string frontTitle(const TambOnDisplay &session)
{
    const std::optional<JSONValue> windows = session.windows();
    return windows ? windows->asArray()->front().string("title").value_or("") : "";
}

// The class of what holds the keyboard in the front window.
std::string focusClass(const TambOnDisplay &session)
{
    const std::optional<JSONValue> window = on_display::frontWindow(session);
    return window ? window->string("focusClass").value_or("(none)") : "(no window)";
}

// Tamb started without a restore on its project with `file` open; the
// front window's display id once its editor has the keyboard (given by
// tamb's own activation), or empty with the step that failed added to the
// test's failures.
std::string startedOnFile(TambOnDisplay &session, const std::string &file)
{
    const std::string project = fs::canonical(session.project).string();
    if (!session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"},
                       std::vector<std::string>{"--no-restore", "--folder", project, project + "/" + file})) {
        ADD_FAILURE() << "Xvfb and tamb came up";
        return {};
    }
    if (!waitFor([&] { return frontTitle(session).find(file) != std::string::npos; }, 20s)) {
        ADD_FAILURE() << "the front window shows " << file << ", not " << frontTitle(session);
        return {};
    }
    if (!session.keyboardReaches(frontTitle(session), 20s)) {
        ADD_FAILURE() << "the keys go to " << session.displayKeyboardWindow();
        return {};
    }
    const std::string id = session.frontWindowID();
    if (id.empty()) ADD_FAILURE() << "the window is on the display";
    return id;
}

// Each menu title of the bar, clicked and closed with one Escape: the
// editor has the keyboard again at once, Ctrl+Z undoes the letter typed
// before and the next letter lands in the file.
TEST(TambUnderX, AMenuOpenedByAClickAndClosedByEscapeGivesTheKeyboardBackToTheEditor)
{
    TambOnDisplay session("keyboard-walk-menu-escape");
    const std::string project = fs::canonical(session.project).string();
    std::ofstream(project + "/story.txt") << "one\n";
    const std::string window = startedOnFile(session, "story.txt");
    ASSERT_FALSE(window.empty());
    // Past the launch's own repairs of a window without the keyboard, so
    // that only the menu's closing can give it back.
    session.waitOutLaunchRepairs();
    const std::string title = frontTitle(session);

    // The bar's titles, left to right: Tamb, File, Edit, View. The first
    // time, a letter typed before the menu; Ctrl+Z after it undoes it.
    const int titles[] = {20, 60, 102, 145};
    session.pressKeys({"a"});
    std::string saved = "one\n";
    for (const int x : titles) {
        SCOPED_TRACE("the menu at x = " + std::to_string(x));
        session.xdotool({"mousemove", "--window", window, std::to_string(x), "8", "click", "1"});
        ASSERT_TRUE(session.popupsReach(1)) << "the menu opened";
        session.pressKeys({"Escape"});
        ASSERT_TRUE(session.popupsReach(0)) << "one Escape closed it";
        EXPECT_NE(focusClass(session), "QMenuBar") << "the menu bar kept the keyboard";
        EXPECT_TRUE(session.keyboardReaches(title, 10s)) << "the keys go to " << session.displayKeyboardWindow();
        if (x == titles[0]) {
            session.pressKeys({"ctrl+z", "ctrl+s"});
            EXPECT_TRUE(waitFor([&] { return on_display::fileText(project + "/story.txt") == saved; }, 10s))
                << "Ctrl+Z undid the letter and Ctrl+S saved: " << on_display::fileText(project + "/story.txt");
        }
        session.pressKeys({"x", "ctrl+s"});
        saved = "x" + saved;
        EXPECT_TRUE(waitFor([&] { return on_display::fileText(project + "/story.txt") == saved; }, 10s))
            << "a letter went on into the file: " << on_display::fileText(project + "/story.txt");
        saved = on_display::fileText(project + "/story.txt");
    }
    EXPECT_TRUE(session.end());
}

} // namespace keyboard_walk_under_x
} // namespace tamb::shell
