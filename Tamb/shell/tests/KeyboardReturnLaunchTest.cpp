// The real tamb under an X server of its own with no window manager,
// driven by real keys (xdotool), asking the display itself who gets the
// keys and never focusing a window itself: an alert that comes up while
// the repository browser has the keyboard (a branch renamed onto one that
// exists) is raised and takes the keyboard, Return dismisses it, and the
// keyboard is back in the browser's navigator; Ctrl+Return there opens the
// commit's diff in the workspace window, which has the keyboard once the
// browser goes. A clone that fails from the Open panel ends in an alert
// whose OK gives the keyboard back to the window the clone was asked from.
// A folder opened with no file gives the keyboard to its file tree, and a
// switch of the sidebar's mode takes it on into the mode shown; opened with
// a file, through the launch's restore, it gives the keyboard to that file.
// A window closed from the keyboard hands it to the window behind it.

#include "shell/tests/TambOnDisplay.h"
#include "shell/tests/WindowTestGit.h"

#include "foundation/JSONValue.h"

namespace tamb::shell {
namespace keyboard_return_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace on_display;

std::string keyboardFocus(const TambOnDisplay &session)
{
    const std::optional<JSONValue> report = session.report();
    return report ? report->string("keyboardFocus").value_or("") : "";
}

// A repository in `project` whose story.txt was committed as "one" and
// has had "two" added since.
void storyWithAnEdit(const std::string &project)
{
    runWindowTestGit(project, {"init", "-q"});
    std::ofstream(project + "/story.txt") << "one\n";
    runWindowTestGit(project, {"add", "."});
    runWindowTestGit(project, {"commit", "-qm", "one"});
    std::ofstream(project + "/story.txt", std::ios::app) << "two\n";
}

TEST(TambUnderX, AnAlertOverTheRepositoryBrowserTakesTheKeyboardAndCtrlReturnLeavesItWithTheDiff)
{
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool") && fs::exists("/usr/bin/xwininfo"))
        << "Xvfb, xdotool and xwininfo are part of the test setup";
    TambOnDisplay session("keyboard-return-repository");
    const std::string project = fs::canonical(session.project).string();
    const auto git = [&](const std::vector<std::string> &arguments) { return runWindowTestGit(project, arguments); };
    storyWithAnEdit(project);
    git({"commit", "-qam", "two"});
    for (const char *branch : {"other", "topic"}) git({"branch", branch});
    const std::string windowTitle = startedOn(session, project, "story.txt");
    ASSERT_FALSE(windowTitle.empty());

    // The browser, wide enough for its navigator; ← takes the keyboard
    // there from the commit list.
    session.pressKeys({"ctrl+shift+y"});
    const std::string browser = "Repository \u2014 project";
    ASSERT_TRUE(session.keyboardReaches(browser, 20s)) << "the keys go to " << session.displayKeyboardWindow();
    const std::vector<std::string> panels = session.windowsNamed("Repository");
    ASSERT_EQ(panels.size(), 1u);
    session.xdotool({"windowsize", "--sync", panels.front(), "1275", "790"});
    ASSERT_TRUE(waitFor([&] {
        const auto windows = session.windows();
        const JSONValue *repository = windows ? windows->asArray()->front().find("repository") : nullptr;
        const JSONValue *rows = repository ? repository->find("navigator") : nullptr;
        if (!rows || !rows->asArray()) return false;
        for (const JSONValue &row : *rows->asArray())
            if (row.asString() == "branches/topic") return true;
        return false;
    }, 20s)) << "the navigator lists the branches";
    session.pressKeys({"Left"});
    ASSERT_TRUE(waitFor([&] { return keyboardFocus(session) == "repositoryNavigator"; }, 10s)) << keyboardFocus(session);

    // The branch under the current one renamed onto main: git refuses.
    session.pressKeys({"Down", "Menu"});
    ASSERT_TRUE(session.popupsReach(1)) << "the branch's menu";
    session.pressKeys({"Down", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE(waitFor([&] { return keyboardFocus(session) == "namingField"; }, 10s)) << keyboardFocus(session);
    session.xdotool({"type", "--delay", "30", "main"});
    session.pressKeys({"Return"});
    const std::string alert = "Couldn\u2019t rename branch";
    ASSERT_TRUE(waitFor([&] { return session.alertTexts() == std::vector<std::string>{alert}; }, 30s));

    // The alert is over the browser and has the keys; Return dismisses it
    // and the keyboard is back in the navigator (once the launch's own
    // repairs of a window without the keyboard are over, so that only the
    // alert's going can give it back).
    session.waitOutLaunchRepairs();
    ASSERT_TRUE(session.keyboardReaches(alert)) << "the keys go to " << session.displayKeyboardWindow();
    EXPECT_TRUE(session.stackedAbove(alert, browser));
    session.screen("rename-alert");
    session.pressKeys({"Return"});
    ASSERT_TRUE(waitFor([&] { return session.alertTexts().empty(); }, 10s)) << "Return dismisses the alert";
    ASSERT_TRUE(session.keyboardReaches(browser)) << "the keys go to " << session.displayKeyboardWindow();
    EXPECT_TRUE(waitFor([&] { return keyboardFocus(session) == "repositoryNavigator"; }, 10s)) << keyboardFocus(session);

    // → to the commits, Ctrl+Return: the commit's diff opens in the
    // workspace window, the browser goes, and the window has the keys.
    session.pressKeys({"Right"});
    ASSERT_TRUE(waitFor([&] { return keyboardFocus(session) == "gitHistoryList"; }, 10s)) << keyboardFocus(session);
    session.pressKeys({"ctrl+Return"});
    ASSERT_TRUE(waitFor([&] { return session.windowsNamed("Repository").empty(); }, 10s)) << "the browser closes";
    ASSERT_TRUE(waitFor([&] { return frontTitle(session).find("(diff)") != std::string::npos; }, 10s)) << frontTitle(session);
    ASSERT_TRUE(session.keyboardReaches(frontTitle(session))) << "the keys go to " << session.displayKeyboardWindow();
    EXPECT_EQ(session.keyboardWindow(), frontTitle(session)) << "a view of the window holds the keyboard";
    EXPECT_TRUE(session.end());
}

TEST(TambUnderX, TheFailedClonesAlertGivesTheKeyboardBackToTheWindowItWasAskedFrom)
{
    TambOnDisplay session("keyboard-return-clone");
    const std::string project = fs::canonical(session.project).string();
    const std::string windowTitle = startedOn(session, project, "README.md");
    ASSERT_FALSE(windowTitle.empty());

    // Ctrl+O, Alt+R to the clone field, a folder that holds no repository.
    session.pressKeys({"ctrl+o"});
    ASSERT_TRUE(session.keyboardReaches("Open")) << "the keys go to " << session.displayKeyboardWindow();
    session.pressKeys({"alt+r"});
    ASSERT_TRUE(waitFor([&] { return keyboardFocus(session) == "cloneRepositoryField"; }, 10s)) << keyboardFocus(session);
    const std::string missing = session.root + "/nothing-here";
    session.xdotool({"type", "--delay", "20", missing});
    session.pressKeys({"Return"});
    ASSERT_TRUE(waitFor([&] { return session.alertTexts() == std::vector<std::string>{"Couldn't clone " + missing}; }, 30s));

    // The alert has the keys: Return is its OK, and the window the clone
    // was asked from has the keys again (the launch's own repairs of a
    // window without the keyboard over first).
    session.waitOutLaunchRepairs();
    session.screen("clone-alert");
    session.pressKeys({"Return"});
    ASSERT_TRUE(waitFor([&] { return session.alertTexts().empty(); }, 10s)) << "Return is the alert's OK";
    ASSERT_TRUE(session.keyboardReaches(windowTitle)) << "the keys go to " << session.displayKeyboardWindow();
    EXPECT_TRUE(session.end());
}

TEST(TambUnderX, AFolderOpenedWithNoFileGivesTheKeyboardToItsTreeAndTheSidebarsModesTakeItOn)
{
    TambOnDisplay session("keyboard-folder-alone");
    const std::string project = fs::canonical(session.project).string();
    storyWithAnEdit(project);
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}, std::vector<std::string>{"--no-restore", "--folder", project}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(waitFor([&] { return frontTitle(session) == "project"; }, 20s)) << frontTitle(session);
    ASSERT_TRUE(session.keyboardReaches("project", 20s)) << "the keys go to " << session.displayKeyboardWindow();

    // Nothing was clicked: the tree has the keys, and ↓ and Return open
    // its first file.
    ASSERT_TRUE(waitFor([&] { return session.keyboardFocus() == "fileOutline"; }, 10s)) << session.keyboardFocus().value_or("(none)");
    session.pressKeys({"Down", "Return"});
    ASSERT_TRUE(waitFor([&] { return session.frontTabTitles() == std::vector<std::string>{"README.md"}; }, 10s))
        << "↓ and Return in the tree open its first file, README.md, not " << ::testing::PrintToString(session.frontTabTitles());

    // Source Control from the tree: its list of changes has the keys.
    session.pressKeys({"ctrl+shift+c"});
    ASSERT_TRUE(waitFor([&] { return session.keyboardFocus() == "gitChangesList"; }, 10s)) << session.keyboardFocus().value_or("(none)");
    EXPECT_TRUE(session.end());
}

// A launch on a folder and one of its files, with the restore the launch
// makes of the folder's last session (here none): the file's tab comes
// after the window came to the front with no tab, and the keys typed then
// go into the file, not into the tree.
TEST(TambUnderX, AFolderOpenedWithAFileThroughItsRestoreGivesTheKeyboardToThatFile)
{
    TambOnDisplay session("keyboard-folder-and-file");
    const std::string project = fs::canonical(session.project).string();
    std::ofstream(project + "/story.txt") << "one\n";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}, std::vector<std::string>{"--folder", project, project + "/story.txt"}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(waitFor([&] { return session.frontTabTitles() == std::vector<std::string>{"story.txt"}; }, 20s))
        << ::testing::PrintToString(session.frontTabTitles());
    ASSERT_TRUE(session.keyboardReaches("project – story.txt", 20s)) << "the keys go to " << session.displayKeyboardWindow();
    // Settled: whatever the launch does with the keyboard is done.
    std::this_thread::sleep_for(1500ms);
    EXPECT_NE(session.keyboardFocus(), "fileOutline") << "the tree kept the keyboard over the file";
    session.pressKeys({"x", "ctrl+s"});
    EXPECT_TRUE(waitFor([&] { return on_display::fileText(project + "/story.txt") == "xone\n"; }, 10s))
        << "the letter went into the file and was saved: " << on_display::fileText(project + "/story.txt");
    EXPECT_TRUE(session.end());
}

// Two windows, the second opened by a later `tamb` on another folder;
// Ctrl+Shift+W closes the front one, and with no window manager to pick
// the next window the one behind takes the keyboard: a letter typed then
// and saved is in its file.
TEST(TambUnderX, AWindowClosedFromTheKeyboardLeavesTheKeysToTheWindowBehindIt)
{
    TambOnDisplay session("keyboard-window-closed");
    const std::string project = fs::canonical(session.project).string();
    const std::string other = fs::canonical(session.home).string() + "/other";
    fs::create_directories(other);
    std::ofstream(project + "/story.txt") << "one\n";
    std::ofstream(other + "/else.txt") << "else\n";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"},
                              std::vector<std::string>{"--no-restore", "--folder", project, project + "/story.txt"}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(session.keyboardReaches("project – story.txt", 20s)) << "the keys go to " << session.displayKeyboardWindow();
    SpawnRequest later = session.request;
    later.arguments = {"--folder", other, other + "/else.txt"};
    later.stdoutMode = SpawnRequest::Stdio::Null;
    later.stderrMode = SpawnRequest::Stdio::Null;
    CaptureOptions options;
    options.timeout = 20s;
    Result<CapturedRun> handed = runAndCaptureBlocking(later, options);
    ASSERT_TRUE(handed && handed->status.code == 0) << "the later tamb handed its folder over";
    ASSERT_TRUE(session.keyboardReaches("other – else.txt", 20s)) << "the keys go to " << session.displayKeyboardWindow();

    // Past the launch's own repairs of the key window, and with the pointer
    // off both windows, so that no window takes the keys for lying under it.
    session.waitOutLaunchRepairs();
    session.xdotool({"mousemove", "1279", "799"});
    session.pressKeys({"ctrl+shift+w"});
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> windows = session.windows();
        return windows && windows->asArray()->size() == 1;
    }, 10s)) << "the front window closed";
    ASSERT_TRUE(session.keyboardReaches("project – story.txt", 10s)) << "the keys go to " << session.displayKeyboardWindow();
    session.pressKeys({"x", "ctrl+s"});
    EXPECT_TRUE(waitFor([&] { return on_display::fileText(project + "/story.txt") == "xone\n"; }, 10s))
        << "the letter went into the window behind and was saved: " << on_display::fileText(project + "/story.txt");
    EXPECT_EQ(on_display::fileText(other + "/else.txt"), "else\n");
    EXPECT_TRUE(session.end());
}

} // namespace keyboard_return_under_x
} // namespace tamb::shell
