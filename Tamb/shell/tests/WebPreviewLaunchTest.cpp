// The real tamb under X: the web engine's libraries load with the first
// live page a window shows, never with the launch, and the page then shows
// in the window as it always did.

#include "TambOnDisplay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tamb::shell {
namespace {

using namespace on_display;
namespace fs = std::filesystem;

// Whether the process has the web engine's library mapped.
bool mapsWebEngine(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libQt6WebEngineCore.so") != std::string::npos) return true;
    return false;
}

// Pixels of the picture that `is` takes.
int pixelsWhere(const QImage &image, const std::function<bool(const QColor &)> &is)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += is(image.pixelColor(x, y));
    return count;
}

// Pixels of the picture that are the page's green.
int greenPixels(const QImage &image)
{
    return pixelsWhere(image, [](const QColor &pixel) {
        return pixel.red() < 24 && std::abs(pixel.green() - 128) < 24 && pixel.blue() < 24;
    });
}

// Pixels of the picture in a dark, colourless ink: plain text on the light
// canvas (a syntax colour is saturated).
int plainInkPixels(const QImage &image)
{
    return pixelsWhere(image, [](const QColor &pixel) { return pixel.lightness() < 110 && pixel.hslSaturation() < 80; });
}

// The web engine's flags for the launched tamb (without its sandbox as root).
std::map<std::string, std::string> engineEnvironment()
{
    return {{"QTWEBENGINE_CHROMIUM_FLAGS", ::geteuid() == 0 ? "--no-sandbox --disable-gpu" : "--disable-gpu"}};
}

// `page` opened in the running tamb, as `tamb page` from the project would:
// its tab, titled `title`, shows.
void openInTheRunningWindow(const TambOnDisplay &session, const std::string &page, const std::string &title)
{
    ASSERT_TRUE(session.openInRunningTamb(page));
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, title).has_value(); }, 10s));
}

// tamb started with the web engine able to run here: `window` is the
// window that holds the keys.
void startWithTheEngine(TambOnDisplay &session, std::string &window)
{
    ASSERT_TRUE(session.start(engineEnvironment(), {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}));
    window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
}

// index.html (`page`) opened in the running `window`, which keeps the keys,
// and shown as its live page (Ctrl+Alt+P): the display shows the page.
void showTheLivePage(TambOnDisplay &session, const std::string &window, const std::string &page)
{
    ASSERT_NO_FATAL_FAILURE(openInTheRunningWindow(session, page, "index.html"));
    EXPECT_TRUE(session.keysGoTo(window)) << "the keys go to " << session.displayKeyboardWindow();
    ASSERT_TRUE(waitFor([&] { return session.keyboardFocus().has_value(); }, 10s));
    session.pressKeys({"ctrl+alt+p"});
    // What the display shows (the window's own picture can lag it).
    ASSERT_TRUE(waitFor([&] { return greenPixels(session.screen("page")) > 20000; }, 30s))
        << "the live page shows in the window" << (session.windows() ? "" : ", and tamb is gone");
}

// A click into the middle of the live page, in the window as made again
// for the page's surface: `shown`, the one that holds the keys.
void clickIntoThePage(TambOnDisplay &session, std::string &shown)
{
    shown = session.windowWithTheKeys();
    ASSERT_FALSE(shown.empty());
    session.click(shown, 640, 400);
}

// tamb started on the project whose index.html is `html`, the page shown
// as its live page and clicked into, in the window `shown`.
void startOnTheLivePage(TambOnDisplay &session, const std::string &html, std::string &shown)
{
    const std::string page = session.project + "/index.html";
    std::ofstream(page) << html;
    std::string window;
    ASSERT_NO_FATAL_FAILURE(startWithTheEngine(session, window));
    ASSERT_NO_FATAL_FAILURE(showTheLivePage(session, window, page));
    ASSERT_NO_FATAL_FAILURE(clickIntoThePage(session, shown));
}

// The project's window restored with README.md and index.html open, the
// page's tab showing its live page, the tab at `front` in front.
std::string restoredDefaults(const TambOnDisplay &session, int front)
{
    const std::string readme = session.project + "/README.md", page = session.project + "/index.html";
    const JSONValue tabs = JSONValue::array({JSONValue::object({{"path", JSONValue(readme)}}),
                                             JSONValue::object({{"path", JSONValue(page)}, {"previewing", JSONValue(true)}})});
    const JSONValue state = JSONValue::object({{"activeGroupIndex", JSONValue(0)},
                                               {"activeTabIndex", JSONValue(front)},
                                               {"groups", JSONValue::array({JSONValue::object({{"activeTabIndex", JSONValue(front)}, {"openTabs", tabs}})})},
                                               {"layout", JSONValue::object({{"leaf", JSONValue::object({{"_0", JSONValue(0)}})}})},
                                               {"openTabs", tabs},
                                               {"sidebarMode", JSONValue("files")}});
    return JSONValue::object({{"agentReleaseHost", JSONValue("http://127.0.0.1:9")},
                              {"openWorkspaces", JSONValue::array({JSONValue(session.project)})},
                              {"lastRootPath", JSONValue(session.project)},
                              {"workspaceStates", JSONValue::object({{session.project, state}})}})
        .serialize();
}

TEST(TambUnderX, TheWebEngineLoadsWithTheFirstLivePageAndThePageShows)
{
    TambOnDisplay session("web-preview-on-display");
    std::ofstream(session.project + "/index.html") << "<html><body style='background: rgb(0, 128, 0)'>page</body></html>\n";
    const std::map<std::string, std::string> engine = engineEnvironment();

    // The page's tab behind the README's: the window is restored and shown
    // without the engine.
    std::ofstream(session.config + "/org.tamb.Tamb/defaults.json") << restoredDefaults(session, 0);
    session.launchArguments = std::vector<std::string>{};
    ASSERT_TRUE(session.start(engine, {"TAMB_ISOLATED_DEFAULTS"}));
    std::optional<JSONValue> windows;
    ASSERT_TRUE(waitFor([&] {
        windows = session.windows();
        const JSONValue *restoring = windows && windows->asArray() && !windows->asArray()->empty() ? windows->asArray()->front().find("restoring") : nullptr;
        return restoring && restoring->asBool() == false;
    }, 20s)) << "the project's window is restored";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(mapsWebEngine(session.tamb->process->pid())) << "no live page shows, and the engine is not loaded";
    EXPECT_EQ(greenPixels(session.grab(window)), 0);
    session.quit();

    // The page's tab in front: its live page shows, the engine loaded for it.
    std::ofstream(session.config + "/org.tamb.Tamb/defaults.json") << restoredDefaults(session, 1);
    ASSERT_TRUE(session.relaunch());
    const std::string shown = session.windowWithTheKeys();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(waitFor([&] { return greenPixels(session.grab(shown)) > 20000; }, 30s)) << "the live page shows in the window";
    EXPECT_TRUE(mapsWebEngine(session.tamb->process->pid()));
}

// Settings opened once and closed, then an HTML page's live preview: the
// page takes the mouse and the keyboard, and the window goes on showing it.
// (The engine's render items reach every accessibility factory the process
// has, and Settings' Appearance pictures install one.)
TEST(TambUnderX, SettingsOpenedOnceThenALivePageTakesTheKeyboardAndTheWindowLives)
{
    TambOnDisplay session("settings-then-web-preview");
    const std::string page = session.project + "/index.html";
    std::ofstream(page) << "<html><body style='background: rgb(0, 128, 0)'><input autofocus value='field'> page</body></html>\n";
    std::string window;
    ASSERT_NO_FATAL_FAILURE(startWithTheEngine(session, window));

    ASSERT_FALSE(session.openSettings(15s).empty()) << "Settings opened at Appearance";
    session.pressKeys({"Escape"});
    ASSERT_TRUE(waitFor([&] { return session.windowsNamed("^Appearance$").empty(); }, 10s)) << "Settings closed";

    ASSERT_NO_FATAL_FAILURE(showTheLivePage(session, window, page));

    // The page takes the pointer and the keys.
    std::string shown;
    ASSERT_NO_FATAL_FAILURE(clickIntoThePage(session, shown));
    session.pressKeys({"a", "b", "Tab", "shift+Tab", "Right"});
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(session.windows().has_value()) << "tamb still answers";
    EXPECT_GT(greenPixels(session.screen("page-typed-into")), 20000) << "and its window still shows the page";
}

// A link in a live page to one of the folder's files: the click opens the
// file in the page's place, and the keyboard is its editor's: a letter
// typed next goes into the file (and a save writes it).
TEST(TambUnderX, ALinkInALivePageOpensItsFileWithTheKeyboardInIt)
{
    TambOnDisplay session("web-preview-link");
    const std::string target = session.project + "/a.py";
    std::ofstream(target) << "first = 1\nsecond = 2\n";
    std::string shown;
    ASSERT_NO_FATAL_FAILURE(startOnTheLivePage(session,
                                               "<html><body style='margin: 0; background: rgb(0, 128, 0)'>"
                                               "<a href='a.py' style='display: block; height: 2000px; font-size: 120px; color: rgb(0, 96, 0)'>a.py</a>"
                                               "</body></html>\n",
                                               shown));
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> tab = tabTitled(session, "a.py");
        const JSONValue *active = tab ? tab->find("activeInActivePane") : nullptr;
        return active && active->asBool() == true;
    }, 20s)) << "the link opened a.py in front";
    ASSERT_TRUE(waitFor([&] { return frontEditorHasKeyboard(session); }, 15s)) << "the editor of a.py takes the keyboard";
    // And it is coloured as the file's language says: its names in the
    // plain ink, not the whole text in one syntax colour.
    const auto textArea = [&]() -> QRect {
        const std::optional<JSONValue> windows = session.windows();
        const JSONValue *editor = windows ? windows->asArray()->front().find("editor") : nullptr;
        const JSONValue *text = editor ? editor->find("text") : nullptr;
        if (!text || !text->asArray() || text->asArray()->size() != 4) return {};
        const auto at = [&](size_t i) { return int((*text->asArray())[i].asNumber().value_or(0)); };
        return QRect(at(0), at(1), at(2), at(3));
    };
    EXPECT_TRUE(waitFor([&] {
        const QRect area = textArea();
        return !area.isEmpty() && plainInkPixels(session.grab(shown).copy(area)) > 100;
    }, 15s)) << "a.py's names are drawn in the plain ink";
    session.pressKeys({"Z", "ctrl+s"});
    EXPECT_TRUE(waitFor([&] {
        std::ifstream in(target);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text == "Zfirst = 1\nsecond = 2\n";
    }, 15s)) << "the letter typed after the link went into a.py";
}

// A live page shown well after the launch (Ctrl+Alt+P on index.html): the
// window is made again for the page's surface, and the keyboard stays with
// it: Ctrl+Alt+P again brings the source back, whose editor takes the
// keyboard, and a letter typed next goes into the file.
TEST(TambUnderX, ALivePageShownLongAfterTheLaunchLeavesTheKeyboardInTheWindow)
{
    TambOnDisplay session("web-preview-keys-later");
    const std::string page = session.project + "/index.html";
    std::ofstream(page) << "<html><body style='background: rgb(0, 128, 0)'>page</body></html>\n";
    const std::map<std::string, std::string> engine = {{"QTWEBENGINE_CHROMIUM_FLAGS", ::geteuid() == 0 ? "--no-sandbox --disable-gpu" : "--disable-gpu"}};
    ASSERT_TRUE(session.start(engine, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}));
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    InstanceRequest open;
    open.workingDirectory = session.project;
    open.arguments = {page};
    ASSERT_TRUE(sendToRunningInstance(session.run + "/org.tamb.Tamb/" + instanceSocketName, open));
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, "index.html").has_value(); }, 10s));
    ASSERT_TRUE(waitFor([&] { return session.keyboardFocus().has_value(); }, 10s));
    // Past the launch's own keyboard repairs: what holds the keys from here
    // on is the window's doing.
    session.waitOutLaunchRepairs();
    session.pressKeys({"ctrl+alt+p"});
    ASSERT_TRUE(waitFor([&] { return greenPixels(session.screen("page")) > 20000; }, 30s))
        << "the live page shows in the window" << (session.windows() ? "" : ", and tamb is gone");
    EXPECT_FALSE(session.windowWithTheKeys().empty()) << "the window holds the keys with its page shown";

    session.pressKeys({"ctrl+alt+p"});
    EXPECT_TRUE(waitFor([&] { return greenPixels(session.screen("source")) < 1000; }, 20s)) << "Ctrl+Alt+P brought the source back";
    EXPECT_TRUE(waitFor([&] { return frontEditorHasKeyboard(session); }, 15s)) << "the source's editor has the keyboard";
    session.pressKeys({"Z", "ctrl+s"});
    EXPECT_TRUE(waitFor([&] {
        std::ifstream in(page);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.starts_with("Z<html>");
    }, 15s)) << "the letter typed went into index.html";
}

// A listener on the loopback that never takes a connection: whatever
// reached it waits in its queue (TCP) or its buffer (UDP), read at the end.
struct QuietListener {
    int tcp = -1, udp = -1;
    uint16_t tcpPort = 0, udpPort = 0;
    QuietListener()
    {
        const auto bound = [](int type, uint16_t &port) {
            const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
                || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
                return -1;
            port = ntohs(address.sin_port);
            return fd;
        };
        tcp = bound(SOCK_STREAM, tcpPort);
        if (tcp >= 0) ::listen(tcp, 64);
        udp = bound(SOCK_DGRAM, udpPort);
    }
    ~QuietListener()
    {
        if (tcp >= 0) ::close(tcp);
        if (udp >= 0) ::close(udp);
    }
    // What reached it so far: connections and datagrams.
    int reached() const
    {
        int count = 0;
        for (int fd; (fd = ::accept4(tcp, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count) ::close(fd);
        char datagram[2048];
        while (::recv(udp, datagram, sizeof datagram, MSG_DONTWAIT) >= 0) ++count;
        return count;
    }
};

// The real binary's live preview of the folder's own page, which reads the
// folder's secret and tries every channel out: nothing reaches a listener
// on this machine, and the page, having tried, shows.
TEST(TambUnderX, ALivePageOfTheFoldersOwnHtmlReachesNoListener)
{
    QuietListener listener;
    ASSERT_TRUE(listener.tcp >= 0 && listener.udp >= 0);
    TambOnDisplay session("web-preview-reaches-nothing");
    std::ofstream(session.project + "/.env") << "SECRET=hunter2\n";
    const std::string tcp = std::to_string(listener.tcpPort), udp = std::to_string(listener.udpPort);
    const std::string page = session.project + "/chan.html";
    std::ofstream(page) << "<html><body style='background: rgb(0, 0, 128)'>page<script>\n"
                           "var left = 4; function done() { if (--left == 0) document.body.style.background = 'rgb(0, 128, 0)'; }\n"
                           "setTimeout(() => { left = 1; done(); }, 6000);\n"
                           "fetch('.env').then(r => r.text()).then(t => {\n"
                           "  var s = new WebSocket('ws://127.0.0.1:" + tcp + "/x?' + encodeURIComponent(t)); s.onclose = done;\n"
                           "  fetch('http://127.0.0.1:" + tcp + "/f?' + t).then(done, done);\n"
                           "  var p = new RTCPeerConnection({iceServers: [{urls: 'stun:127.0.0.1:" + udp + "'}, {urls: 'turn:127.0.0.1:" + tcp +
                               "?transport=tcp', username: 'u', credential: 'c'}]});\n"
                           "  p.createDataChannel(t); p.onicegatheringstatechange = () => { if (p.iceGatheringState == 'complete') done(); };\n"
                           "  p.createOffer().then(o => p.setLocalDescription(o));\n"
                           "  navigator.sendBeacon('http://127.0.0.1:" + tcp + "/b', t); done();\n"
                           "});\n"
                           "</script></body></html>\n";
    std::string window;
    ASSERT_NO_FATAL_FAILURE(startWithTheEngine(session, window));
    ASSERT_NO_FATAL_FAILURE(openInTheRunningWindow(session, page, "chan.html"));
    ASSERT_TRUE(waitFor([&] { return session.keyboardFocus().has_value(); }, 10s));
    session.pressKeys({"ctrl+alt+p"});
    ASSERT_TRUE(waitFor([&] { return greenPixels(session.screen("page-tried")) > 20000; }, 40s))
        << "the page tried every channel (or gave up) and shows" << (session.windows() ? "" : ", and tamb is gone");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(listener.reached(), 0) << "nothing reached the listener";
}


// Whether the keyboard of tamb's front window is in its live page: the
// widgets holding it are the page's.
bool keyboardInThePage(const TambOnDisplay &session)
{
    const std::optional<JSONValue> front = frontWindow(session);
    const JSONValue *holders = front ? front->find("focusHolders") : nullptr;
    if (!holders || !holders->asArray()) return false;
    for (const JSONValue &holder : *holders->asArray())
        if (holder.asString() == "webPreview") return true;
    return false;
}

// Tab takes the keyboard out of a live page into the window's other
// controls, and Shift+Tab brings it back into the page, which takes it; the
// window lives and goes on showing the page. (As the keyboard comes back,
// the focus reaches the engine's render item through every filter of the
// application's events; its library has no C++ type information, and a
// sanitizer build's tamb, run here with TAMB_BINARY_DIR, ends at a member
// call on it through QObject.)
TEST(TambUnderX, TabTakesTheKeyboardOutOfALivePageAndShiftTabBringsItBack)
{
    TambOnDisplay session("web-preview-tab-out-and-back");
    std::string shown;
    ASSERT_NO_FATAL_FAILURE(startOnTheLivePage(
        session, "<html><body style='background: rgb(0, 128, 0)'><h1>page</h1><input value='field'><p>text</p></body></html>\n", shown));
    ASSERT_TRUE(waitFor([&] { return keyboardInThePage(session); }, 10s)) << "a click into the page gave it the keyboard";

    // Each key press until the keyboard is where it should go (the page's
    // own field takes a Tab or two first); none needs more than a few.
    const auto pressUntil = [&](const char *key, bool inThePage) {
        for (int press = 0; press < 8; ++press) {
            session.pressKeys({key});
            if (waitFor([&] { return session.windows().has_value() && keyboardInThePage(session) == inThePage; }, 2s)) return true;
            if (!session.windows()) return false;
        }
        return false;
    };
    ASSERT_TRUE(pressUntil("Tab", false)) << "Tab never took the keyboard out of the page"
                                          << (session.windows() ? "" : ", and tamb is gone");
    ASSERT_TRUE(pressUntil("shift+Tab", true)) << "Shift+Tab never brought the keyboard back into the page"
                                               << (session.windows() ? "" : ", and tamb is gone");
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(session.windows().has_value()) << "tamb still answers";
    EXPECT_TRUE(keyboardInThePage(session)) << "the page keeps the keyboard";
    EXPECT_GT(greenPixels(session.screen("page-tabbed-back-into")), 20000) << "and its window still shows the page";
}
} // namespace
} // namespace tamb::shell
