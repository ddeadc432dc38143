// The real tamb under an X server (Xvfb), driven by real clicks and keys
// (xdotool), with a private HOME, on a repository made here: the sidebar's
// source-control mode lists the changes, its staged-state boxes stage and
// unstage in the real index, Delete on a row asks before it discards, a
// summary typed into the commit box commits with Ctrl+Return, and the branch
// chip's "Browse Branches" opens the repository browser, whose history
// shows the commits with their authors' pictures from a local server and
// whose navigator checks out another branch.

#include "shell/tests/TambOnDisplay.h"
#include "shell/tests/WindowTestGit.h"

#include "foundation/JSONValue.h"
#include "git/avatar/AvatarStore.h"
#include "git/avatar/tests/AvatarTestSupport.h"
#include "git/avatar/tests/LocalAvatarServer.h"

#include <algorithm>

namespace tamb::shell {
namespace scm_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::TambOnDisplay;
using on_display::waitFor;

// Where the pane's parts stand in a window of the default size (1040 by
// 640), in the window's own coordinates: the branch chip in its bar, the
// change rows under the "Changes" heading (24 points each) with their
// staged-state boxes before the git letters, and the commit summary at the sidebar's
// foot.
constexpr int kChipX = 29, kChipY = 132;
constexpr int kBoxX = 186, kRowX = 60, kFirstRowY = 186, kRowHeight = 24;
constexpr int kSummaryX = 50, kSummaryY = 532;
// In the repository browser's window: the navigator's "topic" row (under
// Working Copy, Branches and main, below the title band), and the first
// commit row's avatar.
constexpr int kTopicX = 58, kTopicY = 83;
constexpr int kAvatarX = 235, kAvatarY = 76;

TEST(TambUnderX, TheSourceControlModeStagesDiscardsAfterAskingCommitsAndSwitchesBranches)
{
    TambOnDisplay session("scm-under-x");
    const std::string project = session.project;
    std::ofstream(project + "/notes.txt") << "notes\n";
    runWindowTestGit(project, {"init", "-q"});
    // The identity the application's commit takes.
    runWindowTestGit(project, {"config", "user.name", "t"});
    runWindowTestGit(project, {"config", "user.email", "t@t"});
    runWindowTestGit(project, {"add", "-A"});
    runWindowTestGit(project, {"commit", "-q", "-m", "first"});
    runWindowTestGit(project, {"branch", "topic"});
    std::ofstream(project + "/README.md", std::ios::app) << "more\n";
    std::ofstream(project + "/notes.txt", std::ios::app) << "scratch\n";
    const auto git = [&](const std::vector<std::string> &arguments) { return runWindowTestGit(project, arguments); };
    const auto staged = [&] { return git({"diff", "--cached", "--name-only"}); };

    // The authors' pictures come from a server of the test's own, which the
    // settings name as the e-mail-hash service, with its authority.
    tamb::testing::LocalAvatarServer pictures([](const std::string &) {
        return tamb::testing::LocalAvatarServer::Reply{200, tamb::testing::avatarPicture(Qt::magenta, 64), false};
    });
    {
        JSONValue::Object services;
        services["hashHost"] = JSONValue(pictures.host());
        services["certificateFile"] = JSONValue(tamb::testing::LocalAvatarServer::certificatePath());
        JSONValue::Object settings;
        settings["avatarServices"] = JSONValue(std::move(services));
        std::ofstream(session.config + "/org.tamb.Tamb/defaults.json") << JSONValue(std::move(settings)).serialize();
    }
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty()) << "the window is on the display";
    const auto click = [&](int x, int y, const char *button = "1") {
        session.xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", button});
        std::this_thread::sleep_for(400ms);
    };
    session.xdotool({"key", "--clearmodifiers", "ctrl+shift+c"});
    // The scan has listed both changes once their boxes are drawn.
    const auto boxDrawn = [&](int row) {
        const QImage picture = session.grab(window);
        int ink = 0;
        for (int y = kFirstRowY + row * kRowHeight - 7; y <= kFirstRowY + row * kRowHeight + 7; ++y)
            for (int x = kBoxX - 7; x <= kBoxX + 7; ++x) ink += picture.valid(x, y) && qGray(picture.pixel(x, y)) < 200;
        return ink > 10;
    };
    ASSERT_TRUE(waitFor([&] { return boxDrawn(0) && boxDrawn(1); }, 15s)) << "the source-control mode lists both changes";

    // The box of the first row (README.md) stages it in the real index; a
    // second click unstages it.
    click(kBoxX, kFirstRowY);
    ASSERT_TRUE(waitFor([&] { return staged() == "README.md\n"; }, 10s)) << "the box staged README.md: " << staged();
    click(kBoxX, kFirstRowY);
    ASSERT_TRUE(waitFor([&] { return staged().empty(); }, 10s)) << "the box unstaged README.md";

    // Delete on the second row (notes.txt) asks first: Escape keeps the
    // change; asked again, the destructive button discards it.
    // The question is a window of its own, which takes the keyboard.
    const std::optional<std::string> mainTitle = session.keyboardWindow();
    ASSERT_TRUE(mainTitle) << "the window has the keyboard";
    // The question is told apart from the workspace window by being none of
    // the windows the instance lists, not by its title: the click on the row
    // opens its diff, which retitles the workspace window meanwhile.
    const auto inAWorkspaceWindow = [&](const std::optional<std::string> &title) {
        const std::optional<JSONValue> list = session.windows();
        if (!title || !list) return false;
        for (const JSONValue &window : *list->asArray())
            if (window.string("title") == *title) return true;
        return false;
    };
    std::optional<std::string> question;
    const auto asked = [&] {
        return waitFor([&] {
            question = session.keyboardWindow();
            return question && !inAWorkspaceWindow(question);
        }, 10s);
    };
    click(kRowX, kFirstRowY + kRowHeight);
    session.xdotool({"key", "Delete"});
    ASSERT_TRUE(asked()) << "Delete asks first";
    session.xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return inAWorkspaceWindow(session.keyboardWindow()); }, 10s))
        << "Escape answers the question (\"" << question.value_or("") << "\" has the keyboard, the main window was \""
        << mainTitle.value_or("") << "\"; windows: " << session.windows().value_or(JSONValue()).serialize() << ")";
    // A discard would run off the main thread: time for a wrong one to land.
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(git({"diff", "--name-only", "--", "notes.txt"}), "notes.txt\n") << "nothing is discarded without a yes";
    session.windowWithTheKeys();
    click(kRowX, kFirstRowY + kRowHeight);
    session.xdotool({"key", "Delete"});
    ASSERT_TRUE(asked()) << "Delete asks again";
    // The keyboard starts on Cancel; Tab moves it to "Discard Changes".
    session.xdotool({"key", "Tab"});
    session.xdotool({"key", "space"});
    ASSERT_TRUE(waitFor([&] { return git({"diff", "--name-only", "--", "notes.txt"}).empty(); }, 10s)) << "notes.txt was discarded";
    session.windowWithTheKeys();

    // Staged, then a summary and Ctrl+Return: the commit is in the log.
    click(kBoxX, kFirstRowY);
    ASSERT_TRUE(waitFor([&] { return staged() == "README.md\n"; }, 10s));
    click(kSummaryX, kSummaryY);
    session.xdotool({"type", "--delay", "20", "From the pane"});
    session.xdotool({"key", "--clearmodifiers", "ctrl+Return"});
    ASSERT_TRUE(waitFor([&] { return git({"log", "-1", "--format=%s"}) == "From the pane\n"; }, 10s)) << "Ctrl+Return committed";
    EXPECT_TRUE(git({"status", "--porcelain"}).empty());

    // The branch chip's menu, without an upstream: "Browse Branches", then
    // the copy row. Browsing opens the repository browser's window.
    click(kChipX, kChipY);
    session.xdotool({"key", "Down"});
    session.xdotool({"key", "Return"});
    std::string browser;
    ASSERT_TRUE(waitFor([&] {
        const std::vector<std::string> found = session.windowsNamed("^Repository");
        browser = found.empty() ? std::string() : found.front();
        return !browser.empty();
    }, 10s)) << "the browser's window came up";
    // Wide enough for all three columns: the navigator shows only above
    // 1000 points.
    session.xdotool({"windowsize", browser, "1200", "760"});
    std::this_thread::sleep_for(600ms);

    // Its history lists the two commits, each with the author's picture
    // from the local server, which the cache keeps.
    const std::string avatarPath = "/avatar/" + AvatarStore::sha256Hex("t@t") + "?s=64&d=404";
    EXPECT_TRUE(waitFor([&] {
        const auto asked = pictures.paths();
        return std::find(asked.begin(), asked.end(), avatarPath) != asked.end();
    }, 15s)) << "the history asked the local server for the author's picture";
    const auto magenta = [&] {
        const QImage picture = session.grab(browser);
        int count = 0;
        for (int y = kAvatarY - 12; y <= kAvatarY + 12 + 46; ++y)
            for (int x = kAvatarX - 12; x <= kAvatarX + 12; ++x) {
                if (!picture.valid(x, y)) continue;
                const QColor pixel = picture.pixelColor(x, y);
                count += pixel.red() > 200 && pixel.blue() > 200 && pixel.green() < 60;
            }
        return count;
    };
    EXPECT_TRUE(waitFor([&] { return magenta() > 2 * 150; }, 15s)) << "both rows draw the picture: " << magenta();
    EXPECT_TRUE(waitFor([&] {
        return fs::exists(session.cache + "/org.tamb.Tamb/Avatars/" +
                          AvatarStore::sha256Hex("https://" + pictures.host() + avatarPath) + ".img");
    }, 10s)) << "the picture is cached on disk";

    // The navigator's "topic" row offers Check Out first; it switches
    // branches and closes the browser.
    session.xdotool({"mousemove", "--window", browser, std::to_string(kTopicX), std::to_string(kTopicY), "click", "3"});
    std::this_thread::sleep_for(600ms);
    session.xdotool({"key", "Down"});
    session.xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return git({"rev-parse", "--abbrev-ref", "HEAD"}) == "topic\n"; }, 10s)) << "the browser checked out topic";
}

} // namespace scm_under_x
} // namespace tamb::shell
