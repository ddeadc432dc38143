// The real tamb under X: Ctrl+, opens Settings at Appearance; its Dark
// picture turns the workspace window dark at once and is stored; Tokyo
// Night, picked by keys, recolours the open editor; Ctrl+W closes Settings
// and the keys go back to the workspace window.

#include "TambOnDisplay.h"

#include "foundation/Keychain.h"
#include "foundation/testing/PixelsNear.h"
#include "foundation/testing/PrivateKeyring.h"
#include "shell/CLIWait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <map>

namespace tamb::shell {
namespace {

using namespace on_display;
namespace fs = std::filesystem;

bool settingsFileHas(const std::string &path, const std::string &part)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {}).find(part) != std::string::npos;
}

double settingsMeanLightness(const QImage &image)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4, ++count) sum += image.pixelColor(x, y).lightnessF();
    return count ? sum / count : 0;
}

int settingsPixelsNear(const QImage &image, const QColor &colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += std::abs(pixel.red() - colour.red()) <= tolerance && std::abs(pixel.green() - colour.green()) <= tolerance &&
                     std::abs(pixel.blue() - colour.blue()) <= tolerance;
        }
    return count;
}

// Tamb started, and Ctrl+, from its window: the Settings window's id,
// focused at Appearance, or empty with the step that failed added to the
// test's failures.
std::string startedInSettings(TambOnDisplay &session)
{
    if (!session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) {
        ADD_FAILURE() << "Xvfb and tamb came up";
        return {};
    }
    const std::string window = session.windowWithTheKeys();
    if (window.empty()) {
        ADD_FAILURE() << "the window is on the display";
        return {};
    }
    EXPECT_TRUE(session.keysGoTo(window)) << "the keys go to " << session.displayKeyboardWindow();
    const std::string settings = session.openSettings(15s);
    if (settings.empty()) ADD_FAILURE() << "Settings opened";
    return settings;
}

// What the display shows of the window `id` above the screen row `limit`.
QImage workspaceAbove(TambOnDisplay &session, const std::string &id, int limit)
{
    const std::string geometry = session.xdotool({"getwindowgeometry", id});
    int x = 0, y = 0, width = 0, height = 0;
    const size_t position = geometry.find("Position: "), size = geometry.find("Geometry: ");
    if (position == std::string::npos || size == std::string::npos) return {};
    if (std::sscanf(geometry.c_str() + position, "Position: %d,%d", &x, &y) != 2) return {};
    if (std::sscanf(geometry.c_str() + size, "Geometry: %dx%d", &width, &height) != 2) return {};
    const QImage screen = session.screen("workspace");
    if (screen.isNull() || limit <= y) return {};
    return screen.copy(x, y, width, std::min(height, limit - y));
}

// A picture from `grab` once two of them a moment apart agree (the last
// one taken after 10 s, agreed or not).
QImage settledPicture(const std::function<QImage()> &grab)
{
    QImage last = grab(), now;
    waitFor([&] {
        std::this_thread::sleep_for(300ms);
        now = grab();
        const bool same = !now.isNull() && tamb::testing::pixelsApart(now, last) == 0;
        last = now;
        return same;
    }, 10s);
    return last;
}

// The Dark picture is the rightmost of the three; its scene's deep violet
// backdrop is found in the picture of the window.
std::optional<QPoint> settingsDarkThumbnail(const QImage &settings)
{
    std::optional<QPoint> rightmost;
    for (int y = 0; y < settings.height(); ++y)
        for (int x = 0; x < settings.width(); ++x) {
            const QColor pixel = settings.pixelColor(x, y);
            if (pixel.blue() > pixel.red() + 20 && pixel.red() > pixel.green() && pixel.blue() < 120 && (!rightmost || x > rightmost->x()))
                rightmost = QPoint(x, y);
        }
    if (rightmost) rightmost->rx() -= 30;
    return rightmost;
}

// The name of the window `id`; empty when it has none or is gone.
std::string windowName(TambOnDisplay &session, const std::string &id)
{
    Result<CapturedRun> done = session.runOnDisplay("/usr/bin/xdotool", {"getwindowname", id});
    std::string name = done && done->status.code == 0 ? done->standardOutput : std::string();
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}


TEST(SettingsOnDisplay, ControlCommaOpensSettingsDarkTurnsTheWindowDarkTokyoNightRecoloursTheEditor)
{
    TambOnDisplay session("settings-on-display");
    const std::string file = session.project + "/main.py";
    std::ofstream(file) << "def greet(name):\n    return \"hi \" + name\n\n\nclass Greeter:\n    def run(self):\n        return greet(\"x\")\n";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(session.openInRunningTamb(file));
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, "main.py").has_value(); }, 10s));
    std::this_thread::sleep_for(1s);
    const QImage before = session.grab(window);
    ASSERT_FALSE(before.isNull());
    EXPECT_GT(settingsMeanLightness(before), 0.6) << "the desktop's light palette at first";

    EXPECT_TRUE(session.keysGoTo(window)) << "the keys go to " << session.displayKeyboardWindow();
    session.pressKeys({"ctrl+comma"});
    std::vector<std::string> settings;
    ASSERT_TRUE(waitFor([&] { return !(settings = session.windowsNamed("^Appearance$")).empty(); }, 15s)) << "Settings opened at Appearance";
    std::this_thread::sleep_for(700ms);
    const QImage shown = session.grab(settings.front());
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(900, 560));
    const std::optional<QPoint> dark = settingsDarkThumbnail(shown);
    ASSERT_TRUE(dark) << "the appearance pictures show";
    // Settings is moved below the workspace window's upper part, so what
    // the display shows there is the workspace window itself (a window's
    // own picture may lag what the screen shows, and is black where
    // another window covers it).
    session.xdotool({"windowmove", "--sync", settings.front(), "0", "420"});
    session.click(settings.front(), dark->x(), dark->y());
    EXPECT_TRUE(waitFor([&] {
        const QImage upper = workspaceAbove(session, window, 420);
        return !upper.isNull() && settingsMeanLightness(upper) < 0.35;
    }, 5s)) << "the whole workspace window turned dark at once";
    EXPECT_LE(settingsPixelsNear(workspaceAbove(session, window, 420), QColor(0xBB, 0x9A, 0xF7), 24), 20) << "Bluloco has no such violet";
    EXPECT_TRUE(waitFor([&] { return settingsFileHas(session.config + "/org.tamb.Tamb/defaults.json", "\"dark\""); }, 5s));

    // The keyboard from the Dark picture: the editor font, the light
    // theme, the dark theme; Down picks Tokyo Night, the entry after
    // Bluloco.
    session.pressKeys({"Tab", "Tab", "Tab", "Down"});
    EXPECT_TRUE(waitFor([&] { return settingsFileHas(session.config + "/org.tamb.Tamb/defaults.json", "tokyo-night"); }, 5s));
    EXPECT_TRUE(waitFor([&] {
        const QImage upper = workspaceAbove(session, window, 420);
        return !upper.isNull() && settingsPixelsNear(upper, QColor(0xBB, 0x9A, 0xF7), 24) > 20;
    }, 10s)) << "the editor's keywords in Tokyo Night's violet";

    // Close (Ctrl+W) closes Settings as it closes any window, and the
    // display gives the keys back to the workspace window.
    ASSERT_EQ(session.displayKeyboardWindow(), "Appearance");
    session.pressKeys({"ctrl+w"});
    EXPECT_TRUE(waitFor([&] { return session.windowsNamed("^Appearance$").empty(); }, 10s)) << "Ctrl+W closed Settings";
    const std::string workspace = windowName(session, window);
    EXPECT_TRUE(waitFor([&] { return session.displayKeyboardWindow() == workspace; }, 10s))
        << "the keys go back to " << workspace << ", not to " << session.displayKeyboardWindow();
    EXPECT_TRUE(tabTitled(session, "main.py").has_value()) << "the editor's tab stays";
}

// With a Messages API account as the default, Ctrl+, then Assistant shows
// the key field; a key typed there and Return reaches the keyring, under
// the item the Claude provider reads.
TEST(SettingsOnDisplay, TheAPIKeyTypedInSettingsReachesTheKeyring)
{
    TambOnDisplay session("settings-key-on-display");
    std::ofstream(session.config + "/org.tamb.Tamb/defaults.json")
        << R"({"agentReleaseHost":"http://127.0.0.1:9","assistant.accounts":[{"id":"api","nickname":"API","kindRawValue":"claude"}],)"
        << R"("assistant.activeAccount":"api"})";
    ASSERT_TRUE(testing::PrivateKeyring::shared().start());
    // The account store keeps a default only when it has a token.
    ASSERT_TRUE(keychainWrite("sk-ant-oat01-standin", "oauth-token.api"));
    ASSERT_TRUE(keychainWrite("", "anthropic-api-key"));
    struct Forget {
        ~Forget()
        {
            (void)keychainWrite("", "oauth-token.api");
            (void)keychainWrite("", "anthropic-api-key");
        }
    } forget;
    const std::string settings = startedInSettings(session);
    ASSERT_FALSE(settings.empty());
    // The sidebar has the keys: down to Assistant.
    session.pressKeys({"Down", "Down", "Down"});
    ASSERT_TRUE(waitFor([&] { return !session.windowsNamed("^Assistant$").empty(); }, 10s)) << "the Assistant section";
    std::this_thread::sleep_for(500ms);
    // The key field: the first row of the page, at its trailing edge.
    session.click(settings, 771, 108);
    session.xdotool({"type", "--delay", "20", "sk-ant-api03-ondisplay"});
    session.pressKeys({"Return"});
    EXPECT_TRUE(waitFor([] { return keychainRead("anthropic-api-key") == std::optional<std::string>("sk-ant-api03-ondisplay"); }, 10s))
        << "the typed key is in the keyring";
}

// What holds the keyboard in any of tamb's windows, by object name.
std::optional<std::string> settingsHeldBy(const TambOnDisplay &session)
{
    const std::optional<JSONValue> reply = session.report();
    return reply ? reply->string("keyboardFocus") : std::nullopt;
}

// Settings › Assistant without claude on the PATH says so and offers Check
// Again; the user installs the agent and presses Check Again by the
// keyboard: the account's row takes the notice's place, and the keyboard
// goes to its actions button, not to the toolbar's Back.
TEST(SettingsOnDisplay, CheckAgainThatFindsTheAgentGivesTheKeysToItsAccountRow)
{
    TambOnDisplay session("settings-check-again");
    // No claude on the PATH: the test program's own stand-in is left out.
    ASSERT_TRUE(session.start({{"PATH", session.bin + ":/usr/local/bin:/usr/bin:/bin"}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    ASSERT_FALSE(session.windowWithTheKeys().empty()) << "the window is on the display";
    ASSERT_FALSE(session.openSettings(15s).empty()) << "Settings opened";
    session.pressKeys({"Down", "Down", "Down"});
    ASSERT_TRUE(waitFor([&] { return !session.windowsNamed("^Assistant$").empty(); }, 10s)) << "the Assistant section";
    bool reached = false;
    for (int press = 0; press < 16 && !reached; ++press) {
        session.xdotool({"key", "--clearmodifiers", "Tab"});
        reached = waitFor([&] { return settingsHeldBy(session) == "checkAgain"; }, 400ms);
    }
    ASSERT_TRUE(reached) << "Tab reaches Check Again; the keyboard is in " << settingsHeldBy(session).value_or("nothing");
    const auto [records, scenarios] = session.installStandInAgent();
    session.xdotool({"key", "--clearmodifiers", "space"});
    EXPECT_TRUE(waitFor([&] { return settingsHeldBy(session) == "accountActions"; }, 15s))
        << "the keyboard is in " << settingsHeldBy(session).value_or("nothing");
    EXPECT_EQ(session.keyboardWindow(), std::optional<std::string>("Assistant"));
}

// Settings › Editor › Install ‘tamb’ Command in PATH…, by the keyboard:
// a file of someone else's at ~/.local/bin/tamb is left alone, with an
// alert; once it is gone the command is installed there for this user,
// with no privileges asked for, and an alert tells so. Each alert's
// Return gives the keyboard back to the button.
TEST(SettingsOnDisplay, TheEditorPanesInstallButtonInstallsForThisUserAndTellsTheOutcome)
{
    TambOnDisplay session("settings-install-on-display");
    // Asking for privileges would run one of these first on the PATH.
    const std::string asked = session.root + "/asked-for-privileges";
    for (const char *tool : {"pkexec", "sudo"}) {
        std::ofstream(session.bin + "/" + tool) << "#!/bin/sh\ntouch '" << asked << "'\nexit 1\n";
        fs::permissions(session.bin + "/" + tool, fs::perms::owner_all, fs::perm_options::replace);
    }
    const std::string command = session.home + "/.local/bin/tamb";
    fs::create_directories(session.home + "/.local/bin");
    std::ofstream(command) << "#!/bin/sh\necho mine\n";
    const std::string settings = startedInSettings(session);
    ASSERT_FALSE(settings.empty());
    ASSERT_TRUE(waitFor([&] { return settingsHeldBy(session) == "sections"; }, 10s)) << settingsHeldBy(session).value_or("none");
    session.pressKeys({"Down"});
    ASSERT_TRUE(waitFor([&] { return !session.windowsNamed("^Editor$").empty(); }, 10s)) << "the Editor section";
    // The pane's first control.
    for (int press = 0; press < 6 && settingsHeldBy(session) != "installShellCommand"; ++press) session.pressKeys({"Tab"});
    ASSERT_EQ(settingsHeldBy(session), std::optional<std::string>("installShellCommand"));

    for (const bool foreign : {true, false}) {
        SCOPED_TRACE(foreign ? "a file of someone else's" : "no file");
        if (!foreign) fs::remove(command);
        session.pressKeys({"space"});
        ASSERT_TRUE(waitFor([&] { return session.keyboardWindow() == "Tamb"; }, 10s))
            << "the alert holds the keyboard: " << session.keyboardWindow().value_or("(none)");
        if (foreign) EXPECT_EQ(fileText(command), "#!/bin/sh\necho mine\n") << "left as it was";
        else {
            EXPECT_NE(fileText(command).find(std::string(shellScriptMarker)), std::string::npos) << "Tamb's command";
            EXPECT_TRUE((fs::status(command).permissions() & fs::perms::owner_exec) != fs::perms::none);
        }
        session.pressKeys({"Return"});
        EXPECT_TRUE(waitFor([&] { return settingsHeldBy(session) == "installShellCommand"; }, 10s))
            << "back on the button: " << settingsHeldBy(session).value_or("none");
    }
    EXPECT_FALSE(fs::exists(asked)) << "no privileges were asked for";
}

// A tamb whose Settings window is open at Appearance, `stored` the look it
// launched with.
struct SettingsShown {
    TambOnDisplay session;
    std::string id;
    std::string workspace; // the workspace window Settings was opened from

    // With `chat`, the workspace window shows a new chat, its composer
    // holding the keyboard, when Settings opens.
    SettingsShown(const std::string &name, const std::string &stored, bool chat = false) : session(name)
    {
        std::ofstream(session.config + "/org.tamb.Tamb/defaults.json")
            << R"({"agentReleaseHost":"http://127.0.0.1:9","appAppearance":")" << stored << R"("})";
        if (!session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) return;
        const std::string window = session.windowWithTheKeys();
        if (window.empty()) return;
        if (chat && !session.openChatTab()) return;
        workspace = window;
        EXPECT_TRUE(session.keysGoTo(window)) << "the keys go to " << session.displayKeyboardWindow();
        const std::string shown = session.openSettings(15s);
        if (shown.empty()) return;
        if (waitFor([&] { return settingsHeldBy(session) == "sections"; }, 10s)) id = shown;
    }
    // The look's picture chosen by the keyboard: Tab (or Shift+Tab) until
    // it holds the keyboard, then Space.
    bool choose(const std::string &look, const std::string &key = "Tab")
    {
        const std::string name = "appearance-" + look;
        for (int press = 0; press < 8 && settingsHeldBy(session) != name; ++press) session.pressKeys({key});
        if (settingsHeldBy(session) != name) return false;
        session.pressKeys({"space"});
        return true;
    }
    // The window once two pictures of it a moment apart agree.
    QImage settled()
    {
        return settledPicture([&] { return session.grab(id); });
    }
};

// The Settings window flipped by its own pictures, Dark and back to the
// desktop's light, shows at once what a Settings window opened afresh in
// that look shows, the same picture chosen there.
TEST(SettingsOnDisplay, ThePicturesFlipTheSettingsWindowToWhatAFreshOneShows)
{
    std::map<std::string, QImage> fresh;
    for (const std::string look : {"dark", "system"}) {
        SettingsShown opened("settings-fresh-" + look, look);
        ASSERT_FALSE(opened.id.empty()) << "Settings opened in " << look;
        ASSERT_TRUE(opened.choose(look));
        fresh[look] = opened.settled();
        ASSERT_FALSE(fresh[look].isNull());
        opened.session.end();
    }
    EXPECT_LT(settingsMeanLightness(fresh["dark"]), 0.35);
    EXPECT_GT(settingsMeanLightness(fresh["system"]), 0.6);

    SettingsShown flipped("settings-flipped", "system");
    ASSERT_FALSE(flipped.id.empty());
    for (const auto &[look, key] : {std::pair<std::string, std::string>{"dark", "Tab"}, {"system", "shift+Tab"}}) {
        ASSERT_TRUE(flipped.choose(look, key)) << look;
        int apart = 0;
        EXPECT_TRUE(waitFor([&] { return (apart = tamb::testing::pixelsApart(flipped.session.grab(flipped.id), fresh[look])) <= 40; }, 5s))
            << "flipped to " << look << ": " << apart << " pixels unlike a fresh window's, pictures in " << [&] {
                   flipped.session.grab(flipped.id).save(QString::fromStdString(flipped.session.root + "/flipped-" + look + ".png"));
                   fresh[look].save(QString::fromStdString(flipped.session.root + "/fresh-" + look + ".png"));
                   return flipped.session.root;
               }();
    }
}

// The workspace window's upper band (its menu, its title and its pane's
// title with the "+", above the text), as the display shows it; Settings
// lies below it.
QImage workspaceBand(SettingsShown &shown)
{
    const QImage upper = workspaceAbove(shown.session, shown.workspace, 420);
    return upper.isNull() ? upper : upper.copy(0, 0, upper.width(), std::min(upper.height(), 100));
}

// The band once two pictures of it a moment apart agree.
QImage settledBand(SettingsShown &shown)
{
    return settledPicture([&] { return workspaceBand(shown); });
}

// Flipped to Dark from Settings, the workspace window is drawn while
// Settings holds the keyboard; given the keyboard back, its pane's title
// shows the look of the window with the keyboard at once, as a window
// launched in Dark does after the same steps.
TEST(SettingsOnDisplay, AWindowFlippedFromSettingsShowsItHasTheKeyboardWhenItGetsItBack)
{
    // Settings moved below the band, the flip seen through, and the
    // keyboard given back as a window manager gives it on a click.
    const auto back = [](SettingsShown &shown) {
        shown.session.xdotool({"windowmove", "--sync", shown.id, "0", "420"});
        if (settingsMeanLightness(settledBand(shown)) >= 0.35) return false;
        // The window manager's part: its click-to-focus.
        shown.session.xdotool({"windowfocus", "--sync", shown.workspace});
        return shown.session.keyboardReaches(windowName(shown.session, shown.workspace));
    };
    QImage fresh;
    {
        SettingsShown opened("settings-band-fresh", "dark", true);
        ASSERT_FALSE(opened.id.empty()) << "Settings opened over a chat";
        ASSERT_TRUE(opened.choose("dark"));
        ASSERT_TRUE(back(opened));
        fresh = settledBand(opened);
        ASSERT_FALSE(fresh.isNull());
        opened.session.end();
    }
    EXPECT_LT(settingsMeanLightness(fresh), 0.35);

    SettingsShown flipped("settings-band-flipped", "system", true);
    ASSERT_FALSE(flipped.id.empty());
    ASSERT_TRUE(flipped.choose("dark"));
    ASSERT_TRUE(waitFor([&] { return settingsFileHas(flipped.session.config + "/org.tamb.Tamb/defaults.json", "\"dark\""); }, 5s));
    ASSERT_TRUE(back(flipped));
    int apart = 0;
    EXPECT_TRUE(waitFor([&] { return (apart = tamb::testing::pixelsApart(workspaceBand(flipped), fresh)) <= 12; }, 5s))
        << apart << " pixels unlike the band of a window launched in Dark, pictures in " << [&] {
               workspaceBand(flipped).save(QString::fromStdString(flipped.session.root + "/flipped-band.png"));
               fresh.save(QString::fromStdString(flipped.session.root + "/fresh-band.png"));
               return flipped.session.root;
           }();
}

} // namespace
} // namespace tamb::shell
