// The real tamb under X: Tamb › About Tamb shows the application's icon,
// its pill (which holds the keyboard) opens the Acknowledgements by
// Return, Space or a click, whose column of cards takes the keys (Page Down
// scrolls it), which Escape, Ctrl+W and
// Ctrl+Shift+W close, giving the keys back to About, and Escape then gives
// them back to the workspace window; Help › Report an Issue… hands one
// mail draft to the desktop's mail handler; a terminal's
// $TERM_PROGRAM_VERSION is the build's; a gdbus call of Open on the session
// bus opens a folder in a window of its own; the frame-rate setting shows
// the readout.

#include "TambOnDisplay.h"

#include "foundation/InfoDictionary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tamb::shell {
namespace {

using namespace on_display;
namespace fs = std::filesystem;

// xdotool's answer, or nothing when it fails (a window may go between the
// search and the question).
std::string quietly(TambOnDisplay &session, std::vector<std::string> arguments)
{
    SpawnRequest call;
    call.executable = "/usr/bin/xdotool";
    call.arguments = std::move(arguments);
    call.environment = currentEnvironment();
    call.environment["DISPLAY"] = session.display;
    CaptureOptions options;
    options.timeout = 10s;
    Result<CapturedRun> done = runAndCaptureBlocking(call, options);
    return done && done->status.code == 0 ? done->standardOutput : std::string();
}

// The id of tamb's visible window titled `title`; empty when none is.
std::string windowTitled(TambOnDisplay &session, const std::string &title)
{
    std::istringstream ids(quietly(session, {"search", "--onlyvisible", "--class", "tamb"}));
    for (std::string id; std::getline(ids, id);) {
        if (id.empty()) continue;
        std::string name = quietly(session, {"getwindowname", id});
        while (!name.empty() && name.back() == '\n') name.pop_back();
        if (name == title) return id;
    }
    return {};
}

// Pixels of a picture near a colour.
int pixelsNear(const QImage &image, const QColor &colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += std::abs(pixel.red() - colour.red()) <= tolerance && std::abs(pixel.green() - colour.green()) <= tolerance
                     && std::abs(pixel.blue() - colour.blue()) <= tolerance;
        }
    return count;
}

TEST(AboutOnDisplay, AboutNoticesIssueReportTerminalVersionScriptedOpenAndFrameRate)
{
    TambOnDisplay session("about-on-display");
    // The desktop's mail program: a recorder of the links it is handed.
    const std::string drafts = session.installRecordingHandler("record-mail", "Record Mail", {"mailto"});
    // The frame-rate readout on from the start, by its setting.
    std::ofstream(session.config + "/org.tamb.Tamb/defaults.json") << R"({"agentReleaseHost":"http://127.0.0.1:9","showFrameMeter":true})";
    ASSERT_TRUE(session.start({{"XDG_CURRENT_DESKTOP", "X-Generic"}, {"SHELL", "/bin/bash"}},
                              {"GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "BROWSER", "TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}));
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());

    // The frame-rate readout shows at the right end of the title band,
    // 49 points in: ink there, under the menu bar.
    EXPECT_TRUE(waitFor([&] {
        const QImage shown = session.grab(window);
        if (shown.isNull()) return false;
        int ink = 0;
        for (int y = 24; y < 52; ++y)
            for (int x = shown.width() - 49 - 200; x < shown.width() - 49; ++x) ink += shown.pixelColor(x, y).lightness() < 140;
        return ink > 40;
    }, 10s)) << "the frame-rate readout shows";

    // Tamb › About Tamb: the first title of the menu bar, its first entry.
    session.xdotool({"mousemove", "--window", window, "20", "8"});
    session.xdotool({"click", "1"});
    ASSERT_TRUE(session.popupsReach(1)) << "the Tamb menu opened";
    session.xdotool({"key", "Down", "Return"});
    std::string about;
    ASSERT_TRUE(waitFor([&] { return !(about = windowTitled(session, "About Tamb")).empty(); }, 20s)) << "the About window shows";
    std::this_thread::sleep_for(500ms);
    const QImage aboutShown = session.grab(about);
    ASSERT_FALSE(aboutShown.isNull());
    EXPECT_EQ(aboutShown.height(), 225);
    // The icon's teal ground, in the window's left half.
    EXPECT_GT(pixelsNear(aboutShown.copy(0, 0, aboutShown.width() / 2, aboutShown.height()), QColor(0x25, 0x58, 0x5c), 24), 1500)
        << "the application's icon shows";
    // The pill, centred 16 points above the bottom edge, holds About's
    // keyboard: Return, Space or a click on it opens the notices; Escape,
    // Close (Ctrl+W) and Close Window (Ctrl+Shift+W) each close them, and
    // the display gives the keys back to About. Nothing here hands a
    // window the keyboard: the display's own focus is asked.
    const auto displayFocus = [&] {
        std::string name = quietly(session, {"getwindowfocus", "getwindowname"});
        while (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    };
    ASSERT_TRUE(waitFor([&] { return displayFocus() == "About Tamb"; }, 10s)) << "About has the keys, not " << displayFocus();
    ASSERT_TRUE(waitFor([&] { return session.report() && session.report()->string("keyboardFocus") == "acknowledgementsPill"; }, 10s))
        << "on its pill";
    for (const auto &[opener, close] : {std::pair{"Return", "Escape"}, std::pair{"space", "ctrl+w"}, std::pair{"click", "ctrl+shift+w"}}) {
        SCOPED_TRACE(std::string(opener) + " opens, " + close + " closes");
        if (std::string(opener) == "click") {
            session.xdotool({"mousemove", "--window", about, std::to_string(aboutShown.width() / 2), "197"});
            session.xdotool({"click", "1"});
        } else {
            session.xdotool({"key", "--clearmodifiers", opener});
        }
        std::string notices;
        ASSERT_TRUE(waitFor([&] { return !(notices = windowTitled(session, "Acknowledgements")).empty(); }, 20s)) << "the notices show";
        ASSERT_TRUE(waitFor([&] { return displayFocus() == "Acknowledgements"; }, 10s)) << "the notices take the keyboard";
        if (std::string(close) == "Escape") {
            std::this_thread::sleep_for(500ms);
            const QImage noticesShown = session.grab(notices);
            EXPECT_EQ(noticesShown.width(), 560);
            // The keys land on the column of cards, no caret in a notice:
            // Page Down scrolls the window on by most of its height.
            EXPECT_TRUE(waitFor([&] { return session.report() && session.report()->string("keyboardFocus") == "acknowledgements"; }, 10s))
                << "the column holds the keys, not " << (session.report() ? session.report()->string("keyboardFocus").value_or("") : std::string());
            const auto thanksTop = [&](const QImage &shown) {
                // The first row of the faded "Thank you…" line's ink, in the
                // band left of the cards' text, or -1.
                for (int y = 0; y < shown.height(); ++y)
                    for (int x = 20; x < 200; ++x)
                        if (qGray(shown.pixel(x, y)) < 200 && qGray(shown.pixel(x, y)) > 60) return y;
                return -1;
            };
            const int before = thanksTop(noticesShown);
            ASSERT_GE(before, 0) << "the thanks line shows at the top";
            session.xdotool({"key", "--clearmodifiers", "Next"});
            QImage scrolled;
            EXPECT_TRUE(waitFor([&] { return thanksTop(scrolled = session.grab(notices)) != before; }, 10s))
                << "Page Down scrolled the notices";
            const QImage &image = scrolled;
            int changed = 0;
            for (int y = 0; y < std::min(image.height(), noticesShown.height()); ++y)
                for (int x = 0; x < std::min(image.width(), noticesShown.width()); ++x) changed += image.pixel(x, y) != noticesShown.pixel(x, y);
            EXPECT_GT(changed, image.width() * image.height() / 10) << "the column moved, not a caret";
        }
        session.xdotool({"key", "--clearmodifiers", close});
        EXPECT_TRUE(waitFor([&] { return windowTitled(session, "Acknowledgements").empty(); }, 10s)) << close << " closed the notices";
        EXPECT_TRUE(waitFor([&] { return displayFocus() == "About Tamb"; }, 10s))
            << close << ": the display gives the keys to " << displayFocus();
        EXPECT_TRUE(waitFor([&] { return session.report() && session.report()->string("keyboardFocus") == "acknowledgementsPill"; }, 10s))
            << "the pill holds them again";
    }
    session.xdotool({"key", "--clearmodifiers", "Escape"});
    EXPECT_TRUE(waitFor([&] { return windowTitled(session, "About Tamb").empty(); }, 10s)) << "Escape closed About";
    std::string workspaceTitle = quietly(session, {"getwindowname", window});
    while (!workspaceTitle.empty() && workspaceTitle.back() == '\n') workspaceTitle.pop_back();
    EXPECT_TRUE(waitFor([&] { return displayFocus() == workspaceTitle; }, 10s))
        << "the keys go back to " << workspaceTitle << ", not to " << displayFocus();

    // Help › Report an Issue…: the last title of the bar, its first entry.
    ASSERT_FALSE(session.windowWithTheKeys().empty());
    session.xdotool({"mousemove", "--window", window, "328", "8"});
    session.xdotool({"click", "1"});
    ASSERT_TRUE(session.popupsReach(1)) << "the Help menu opened";
    session.xdotool({"key", "Down", "Return"});
    ASSERT_TRUE(waitFor([&] { return fs::exists(drafts) && !fileText(drafts).empty(); }, 20s)) << "the mail handler got a draft";
    std::this_thread::sleep_for(1s);
    const std::string draft = fileText(drafts);
    EXPECT_EQ(std::count(draft.begin(), draft.end(), '\n'), 1) << "one draft: " << draft;
    EXPECT_TRUE(draft.starts_with("mailto:issues@tamb.dev?subject=Tamb%20")) << draft;
    EXPECT_EQ(draft.find(session.project), std::string::npos) << "no paths in the report";

    // A terminal's $TERM_PROGRAM_VERSION is the build's version.
    ASSERT_FALSE(session.windowWithTheKeys().empty());
    session.xdotool({"key", "--clearmodifiers", "ctrl+grave"});
    std::this_thread::sleep_for(2s);
    const std::string versionFile = session.root + "/version.txt";
    session.xdotool({"type", "--delay", "15", "echo \"$TERM_PROGRAM_VERSION\" > '" + versionFile + "'\n"});
    ASSERT_TRUE(waitFor([&] { return !fileText(versionFile).empty(); }, 20s)) << "the shell wrote its variable";
    EXPECT_EQ(fileText(versionFile), infoDictionaryString("CFBundleShortVersionString").value_or("none") + "\n");

    // gdbus call … Open DIR opens DIR in a window of its own.
    const std::string other = session.root + "/other-project";
    fs::create_directories(other);
    SpawnRequest call;
    call.executable = "/usr/bin/gdbus";
    call.arguments = {"call", "--session", "--dest", "org.tamb.Tamb", "--object-path", "/org/tamb/Tamb", "--method", "org.tamb.Tamb.Open", "--", other};
    call.environment = currentEnvironment();
    CaptureOptions options;
    options.timeout = 20s;
    Result<CapturedRun> done = runAndCaptureBlocking(call, options);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->status.code, 0) << done->standardError;
    // Whether one of tamb's windows has a title holding `part`.
    const auto windowTitledWith = [&](const std::string &part) {
        const std::optional<JSONValue> list = session.windows();
        if (!list || !list->asArray()) return false;
        for (const JSONValue &shown : *list->asArray())
            if (shown.string("title").value_or("").find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(waitFor([&] { return windowTitledWith("other-project"); }, 20s)) << "a window shows the folder";

    // gdbus call … Clone REPOSITORY true clones it through the repository
    // cloner, answers with the new folder and opens it.
    SpawnRequest make;
    make.executable = "/bin/sh";
    make.arguments = {"-c", "git init -q source-repo && cd source-repo && echo one > one.txt && git add one.txt && "
                            "git -c user.name=T -c user.email=t@example.com commit -q -m first"};
    make.workingDirectory = session.root;
    make.environment = currentEnvironment();
    Result<CapturedRun> made = runAndCaptureBlocking(make, options);
    ASSERT_TRUE(made && made->status.code == 0) << (made ? made->standardError : made.error().message);
    call.arguments = {"call", "--session", "--dest", "org.tamb.Tamb", "--object-path", "/org/tamb/Tamb",
                      "--method", "org.tamb.Tamb.Clone", "--", session.root + "/source-repo", "true"};
    Result<CapturedRun> cloned = runAndCaptureBlocking(call, options);
    ASSERT_TRUE(cloned) << cloned.error().message;
    ASSERT_EQ(cloned->status.code, 0) << cloned->standardError;
    const std::string reply = cloned->standardOutput;
    const size_t quote = reply.find('\'');
    ASSERT_NE(quote, std::string::npos) << reply;
    const std::string folder = reply.substr(quote + 1, reply.find('\'', quote + 1) - quote - 1);
    EXPECT_NE(folder.find("source-repo"), std::string::npos) << reply;
    EXPECT_EQ(fileText(folder + "/one.txt"), "one\n") << "the clone holds the repository's file";
    EXPECT_TRUE(waitFor([&] { return windowTitledWith("source-repo"); }, 20s)) << "a window shows the clone";

    // A clone git cannot make answers with the error the user reads, git's
    // own line after the source.
    const std::string unreachable = "https://127.0.0.1:9/nothing-here.git";
    call.arguments = {"call", "--session", "--dest", "org.tamb.Tamb", "--object-path", "/org/tamb/Tamb",
                      "--method", "org.tamb.Tamb.Clone", "--", unreachable, "false"};
    options.timeout = 60s;
    Result<CapturedRun> failed = runAndCaptureBlocking(call, options);
    ASSERT_TRUE(failed) << failed.error().message;
    EXPECT_NE(failed->status.code, 0) << failed->standardOutput;
    EXPECT_NE(failed->standardError.find("Couldn't clone " + unreachable + ": "), std::string::npos) << failed->standardError;
    EXPECT_EQ(failed->standardError.find("Couldn't clone " + unreachable + ": Couldn't clone"), std::string::npos)
        << "said once: " << failed->standardError;
    EXPECT_TRUE(session.end());
}

// Quit is the application's, whichever of its windows is in front: Ctrl+Q
// in Settings and in About ends Tamb as it does from a workspace window.
TEST(TambUnderX, CtrlQQuitsFromTheSettingsAndTheAboutWindow)
{
    for (const char *opener : {"ctrl+comma", "ctrl+alt+period"}) {
        SCOPED_TRACE(opener);
        TambOnDisplay session("quit-from-a-panel-under-x");
        ASSERT_TRUE(session.start({}, {})) << "Xvfb and tamb came up";
        session.waitOutLaunchRepairs();
        session.xdotool({"key", "--clearmodifiers", opener});
        const std::string panel = std::string(opener) == "ctrl+comma" ? "Appearance" : "About Tamb";
        ASSERT_TRUE(waitFor([&] { return session.displayKeyboardWindow() == panel; }, 15s))
            << "the panel has the keyboard, not " << session.displayKeyboardWindow();
        session.xdotool({"key", "--clearmodifiers", "ctrl+q"});
        const pid_t tamb = session.tamb->process->pid();
        const std::optional<ExitStatus> ended = waitForExitBlocking(tamb, 15000ms);
        ASSERT_TRUE(ended) << "Ctrl+Q in " << panel << " quits";
        session.tamb->process.reset();
        EXPECT_TRUE(ended->exited && ended->code == 0);
    }
}

} // namespace
} // namespace tamb::shell
