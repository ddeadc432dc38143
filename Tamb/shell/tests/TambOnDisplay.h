#pragma once

// The real tamb under an X server of its own (Xvfb, no window manager),
// with a private HOME and XDG folders, a project folder, and `bin` first
// on the agents' PATH; xdotool gives it real keys and clicks. Shared by
// the tests that drive the built binary.

#include "shell/InstanceChannel.h"

#include "SessionProcesses.h"

#include "foundation/AtomicFile.h"
#include "foundation/Fnv1a.h"
#include "foundation/JSONValue.h"
#include "foundation/Spawn.h"
#include "foundation/testing/EndsWithTheTest.h"
#include "foundation/testing/PrivateKeyring.h"
#include "foundation/testing/TestEnvironment.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamb::shell::on_display {

using namespace std::chrono_literals;

// What the process environment of a test run holds that a user's tamb
// does not: isolated defaults would be thrown away at exit.
inline const std::vector<std::string> kTestOnly = {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "TAMB_NO_RESTORE"};

inline bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// Every stdin line the stand-in agents recorded, in one text.
// What the instance's window report gives as a document tab's "digest":
// the FNV-1a hash of its text, in hexadecimal.
inline std::string reportedDigest(std::string_view text)
{
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(fnv1a64(text)));
    return digest;
}

inline std::string recordedInput(const std::string &records)
{
    namespace fs = std::filesystem;
    std::string all;
    if (!fs::exists(records)) return all;
    for (const auto &entry : fs::directory_iterator(records))
        if (entry.path().extension() == ".stdin") {
            std::ifstream in(entry.path());
            all += std::string(std::istreambuf_iterator<char>(in), {});
        }
    return all;
}

// A child that ends as a session ending ends it (SIGTERM, then SIGKILL
// after a wait), at the latest when it goes.
struct Child {
    std::optional<SpawnedProcess> process;
    explicit Child(SpawnRequest request)
    {
        request.stdoutMode = SpawnRequest::Stdio::Null;
        request.stderrMode = SpawnRequest::Stdio::Null;
        // A test killed by its runner takes tamb with it.
        Result<SpawnedProcess> spawned = spawnProcess(testing::endingWithTheTest(std::move(request)));
        EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message);
        if (spawned) process.emplace(std::move(*spawned));
    }
    explicit Child(SpawnedProcess spawned) : process(std::move(spawned)) {}
    void quit()
    {
        if (!process) return;
        ::kill(process->pid(), SIGTERM);
        if (!waitForExitBlocking(process->pid(), 15000ms)) {
            ::kill(process->pid(), SIGKILL);
            waitForExitBlocking(process->pid());
        }
        process.reset();
    }
    ~Child() { quit(); }
};

// An X server of its own for one test. The server picks a display number
// nobody holds and writes it to a pipe once it accepts connections
// (-displayfd): test processes running side by side never share a number,
// and nobody connects before the server is up.
struct VirtualServer {
    SpawnedProcess process;
    std::string display; // ":N"
};

// Nothing when the server did not come up; a server that was started but
// gave no number is ended here, and the test is told what the server did.
// The wait follows the server: it ends when the server writes its number
// or exits (its end of the pipe closes then). Only a server that does
// neither is given up on, after `timeout`: on a loaded machine a starting
// server, with the keymap compiler it runs, takes many seconds.
inline std::optional<VirtualServer> startVirtualServer(const std::string &xvfb, const std::string &screen,
                                                       std::chrono::milliseconds timeout = 120s)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
    // What the server says on its way down, for the failure's message.
    FILE *said = std::tmpfile();
    SpawnRequest request;
    request.executable = xvfb;
    request.arguments = {"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    request.environment = currentEnvironment();
    request.stdoutMode = SpawnRequest::Stdio::Null;
    request.stderrMode = said ? SpawnRequest::Stdio::Descriptor : SpawnRequest::Stdio::Null;
    if (said) request.stderrDescriptor = ::fileno(said);
    request.extraDescriptors[pipe[1]] = 3;
    // A test killed by its runner takes its server with it.
    Result<SpawnedProcess> spawned = spawnProcess(testing::endingWithTheTest(std::move(request)));
    ::close(pipe[1]);
    EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message);
    if (!spawned) {
        ::close(pipe[0]);
        if (said) std::fclose(said);
        return std::nullopt;
    }
    const auto started = std::chrono::steady_clock::now();
    std::string number;
    bool closed = false;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < started + timeout) {
        pollfd entry{pipe[0], POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        char buffer[16];
        const ssize_t count = ::read(pipe[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            closed = true;
            break;
        }
        number.append(buffer, size_t(count));
    }
    ::close(pipe[0]);
    if (number.find('\n') == std::string::npos) number.clear();
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        const pid_t pid = spawned->pid();
        std::string how = "was still starting";
        std::optional<ExitStatus> ended;
        if (closed) {
            ended = waitForExitBlocking(pid, 5000ms);
            how = !ended ? "closed its end of the pipe without a number"
                  : ended->exited ? "exited with status " + std::to_string(ended->code)
                                  : "was killed by signal " + std::to_string(ended->signal);
        }
        if (!ended) Child(std::move(*spawned)).quit();
        std::string stderrText;
        if (said) {
            std::rewind(said);
            char buffer[4096];
            while (const size_t count = std::fread(buffer, 1, sizeof buffer, said)) stderrText.append(buffer, count);
            std::fclose(said);
        }
        if (stderrText.size() > 2000) stderrText = "..." + stderrText.substr(stderrText.size() - 2000);
        ADD_FAILURE() << "The X server (" << xvfb << ", pid " << pid << ") wrote no display number in " << waited.count() << " ms: it "
                      << how << ". It said:\n" << stderrText;
        return std::nullopt;
    }
    if (said) std::fclose(said);
    return VirtualServer{std::move(*spawned), ":" + number};
}

// The shells of terminals started in one of `folders`: processes whose
// working folder is one of them and that lead a terminal's session.
inline std::set<pid_t> shellsIn(const std::set<std::string> &folders)
{
    std::set<pid_t> shells;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        const std::string cwd = std::filesystem::read_symlink(entry.path() / "cwd", error).string();
        if (error || !folders.contains(cwd)) continue;
        // A process that ends meanwhile cannot be read (a stream would throw).
        const Result<std::string> stat = readFile((entry.path() / "stat").string());
        if (!stat) continue;
        const std::string &line = *stat;
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state, parent, group, session, terminal;
        fields >> state >> parent >> group >> session >> terminal;
        // The shell leads the session of its terminal; its subshells do not.
        if (state != "Z" && terminal != "0" && session == name) shells.insert(pid_t(std::stol(name)));
    }
    return shells;
}

struct TambOnDisplay {
    std::string root, home, config, data, cache, run, project, bin, display;
    std::unique_ptr<Child> x;
    std::unique_ptr<Child> tamb;
    SpawnRequest request;
    // What tamb is started with; unset: no restore, the project as its folder.
    std::optional<std::vector<std::string>> launchArguments;

    explicit TambOnDisplay(const std::string &name) : root(testing::makeTemporaryFolder(name))
    {
        namespace fs = std::filesystem;
        home = root + "/home", config = root + "/config", data = root + "/data", cache = root + "/cache", run = root + "/run",
        project = root + "/project", bin = root + "/bin";
        for (const std::string &folder : {home, config + "/org.tamb.Tamb", data, cache, run, project, bin}) fs::create_directories(folder);
        ::chmod(run.c_str(), 0700);
        std::ofstream(project + "/README.md") << "# project\n";
        // The agents' release checks go to a local port nothing listens on,
        // never to the internet.
        std::ofstream(config + "/org.tamb.Tamb/defaults.json") << R"({"agentReleaseHost":"http://127.0.0.1:9"})";
        std::ofstream(bin + "/login-shell") << "#!/bin/sh\nexec /usr/bin/printenv PATH\n";
        fs::permissions(bin + "/login-shell", fs::perms::owner_all, fs::perm_options::replace);
    }

    // Starts the display and tamb on it, with `extra` over the environment
    // and `erased` taken out of it, on the project folder without a restore
    // unless `arguments` are given; true once tamb lists its window.
    bool start(const std::map<std::string, std::string> &extra, const std::vector<std::string> &erased,
               std::optional<std::vector<std::string>> arguments = std::nullopt)
    {
        namespace fs = std::filesystem;
        if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) {
            ADD_FAILURE() << "Xvfb and xdotool are part of the test setup";
            return false;
        }
        std::optional<VirtualServer> server = startVirtualServer("/usr/bin/Xvfb", "1280x800x24");
        EXPECT_TRUE(server) << "Xvfb did not start";
        if (!server) return false;
        display = server->display;
        x = std::make_unique<Child>(std::move(server->process));
        // A session bus of the test process's own (ended at its exit):
        // without one, D-Bus starts a bus for the display (dbus-launch
        // --autolaunch) that outlives the test.
        if (Result<void> bus = testing::PrivateKeyring::shared().start(); !bus) {
            ADD_FAILURE() << bus.error().message;
            return false;
        }

        request = SpawnRequest();
        request.executable = testing::binaryDir() + "/bin/tamb";
        request.arguments = arguments ? *arguments
                                      : launchArguments.value_or(std::vector<std::string>{"--no-restore", "--folder", project});
        request.environment = currentEnvironment();
        request.environment["DISPLAY"] = display;
        request.environment["QT_QPA_PLATFORM"] = "xcb";
        request.environment["HOME"] = home;
        request.environment["XDG_CONFIG_HOME"] = config;
        request.environment["XDG_DATA_HOME"] = data;
        request.environment["XDG_CACHE_HOME"] = cache;
        request.environment["XDG_RUNTIME_DIR"] = run;
        request.environment["PATH"] = bin + ":" + request.environment["PATH"];
        request.environment["SHELL"] = bin + "/login-shell";
        for (const auto &[name, value] : extra) request.environment[name] = value;
        for (const std::string &name : erased) request.environment.erase(name);
        return relaunch();
    }

    // Starts tamb again as `start` did (after `quit`); true once it lists its window.
    bool relaunch()
    {
        launchedAt = std::chrono::steady_clock::now();
        tamb = std::make_unique<Child>(request);
        if (!tamb->process) return false;
        return waitFor([&] { return windows().has_value(); }, 20s);
    }
    // When tamb was last started.
    std::chrono::steady_clock::time_point launchedAt;
    // For five seconds after a launch tamb gives the keyboard to its front
    // window whenever none of its windows has it. A test of where the
    // keyboard goes waits those repairs out first, so that they cannot hide
    // a keyboard left nowhere.
    void waitOutLaunchRepairs() const { std::this_thread::sleep_until(launchedAt + 6s); }
    // Quits tamb as the session ending does, waiting for the exit.
    void quit()
    {
        if (tamb) tamb->quit();
        tamb.reset();
    }
    // Ends tamb at once, as a crash does: SIGKILL, nothing saved on the way.
    void kill()
    {
        if (!tamb || !tamb->process) return;
        ::kill(tamb->process->pid(), SIGKILL);
        waitForExitBlocking(tamb->process->pid());
        tamb->process.reset();
        tamb.reset();
    }

    // Every process of this session still running: tamb, its keeper, the
    // shells and agents.
    std::vector<pid_t> processes() const { return processesWithRuntimeFolder(run); }

    // The keys of the sessions tamb's keeper holds after tamb quit, asked
    // over its rendezvous socket as the next launch asks; none when no
    // keeper holds any. The hold goes on: the question claims nothing.
    std::vector<std::string> heldSessions() const
    {
        return heldSessionKeys(run);
    }

    // Quits tamb and ends what it left running (see endSessionProcesses);
    // true when nothing was left.
    bool end(std::chrono::milliseconds timeout = 20s)
    {
        quit();
        return endSessionProcesses(run, timeout);
    }
    ~TambOnDisplay() { end(); }

    // The running instance's report of its windows, its keyboard and its
    // menus; none before it answers.
    std::optional<JSONValue> report() const
    {
        InstanceRequest ask;
        ask.command = "windows";
        return sendToRunningInstance(run + "/org.tamb.Tamb/" + instanceSocketName, ask);
    }

    // The desktop's default program for links of `schemes` ("mailto",
    // "https"): a recorder, `name`, that writes each link it is handed on a
    // line of the file whose path this gives.
    std::string installRecordingHandler(const std::string &name, const std::string &title,
                                        const std::vector<std::string> &schemes) const
    {
        namespace fs = std::filesystem;
        const std::string recorded = root + "/" + name + ".txt";
        fs::create_directories(data + "/applications");
        std::ofstream(bin + "/" + name) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << recorded << "'\n";
        fs::permissions(bin + "/" + name, fs::perms::owner_all);
        std::string types, defaults;
        for (const std::string &scheme : schemes) {
            types += "x-scheme-handler/" + scheme + ";";
            defaults += "x-scheme-handler/" + scheme + "=" + name + ".desktop\n";
        }
        std::ofstream(data + "/applications/" + name + ".desktop")
            << "[Desktop Entry]\nType=Application\nName=" << title << "\nExec=" << bin << "/" << name << " %u\nMimeType=" << types << "\n";
        std::ofstream(config + "/mimeapps.list") << "[Default Applications]\n" << defaults;
        return recorded;
    }

    // `path` handed to the running instance, as a second `tamb path` run
    // in the project hands it; false when the instance does not answer.
    bool openInRunningTamb(const std::string &path) const
    {
        InstanceRequest open;
        open.workingDirectory = project;
        open.arguments = {path};
        return sendToRunningInstance(run + "/org.tamb.Tamb/" + instanceSocketName, open).has_value();
    }

    // The running instance's windows, as it reports them; none before it answers.
    std::optional<JSONValue> windows() const
    {
        const std::optional<JSONValue> reply = report();
        const JSONValue *list = reply ? reply->find("windows") : nullptr;
        if (!list || !list->asArray() || list->asArray()->empty()) return std::nullopt;
        return *list;
    }

    // The titles of the front window's tabs; none before it answers.
    std::vector<std::string> frontTabTitles() const
    {
        std::vector<std::string> titles;
        const std::optional<JSONValue> list = windows();
        const JSONValue *tabs = list ? list->asArray()->front().find("tabs") : nullptr;
        if (tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray()) titles.push_back(tab.string("title").value_or(""));
        return titles;
    }

    // The title of the window of tamb's (a panel or a question too) that
    // holds the keyboard; nothing while none does or before it answers.
    std::optional<std::string> keyboardWindow() const
    {
        const std::optional<JSONValue> reply = report();
        return reply ? reply->string("keyboardWindow") : std::nullopt;
    }

    // How many menus tamb shows (a submenu counts as one more); -1 before it answers.
    int popupsOpen() const
    {
        const std::optional<JSONValue> reply = report();
        return reply ? int(reply->integer("popups").value_or(-1)) : -1;
    }
    // Waits until tamb shows `count` menus.
    bool popupsReach(int count, std::chrono::milliseconds timeout = 10s) const
    {
        return waitFor([&] { return popupsOpen() == count; }, timeout);
    }

    // `executable` with `arguments`, to be run on the display.
    SpawnRequest requestOnDisplay(const std::string &executable, std::vector<std::string> arguments) const
    {
        SpawnRequest call;
        call.executable = executable;
        call.arguments = std::move(arguments);
        call.environment = currentEnvironment();
        call.environment["DISPLAY"] = display;
        return call;
    }

    // What `executable` printed and how it ended, run with `arguments` on
    // the display (ten seconds at the most).
    Result<CapturedRun> runOnDisplay(const std::string &executable, std::vector<std::string> arguments) const
    {
        CaptureOptions options;
        options.timeout = 10s;
        return runAndCaptureBlocking(requestOnDisplay(executable, std::move(arguments)), options);
    }

    std::string xdotool(std::vector<std::string> arguments)
    {
        Result<CapturedRun> done = runOnDisplay("/usr/bin/xdotool", std::move(arguments));
        EXPECT_TRUE(done && done->status.code == 0) << (done ? done->standardError : done.error().message);
        return done ? done->standardOutput : std::string();
    }

    // A click at (x, y) in the window `id`, then a moment for it to land.
    void click(const std::string &id, int x, int y, const char *button = "1")
    {
        xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", button});
        std::this_thread::sleep_for(400ms);
    }
    // Keys pressed one after another, as xdotool names them, with no
    // modifier held over from before.
    void pressKeys(const std::vector<std::string> &keys)
    {
        for (const std::string &key : keys) {
            xdotool({"key", "--clearmodifiers", key});
            std::this_thread::sleep_for(150ms);
        }
    }

    // A picture of the window `id` as the X server shows it (xwd's
    // ZPixmap of 24-bit colour in 32-bit pixels); a null image when xwd
    // fails.
    QImage grab(const std::string &id)
    {
        Result<CapturedRun> done = runOnDisplay("/usr/bin/xwd", {"-id", id, "-silent"});
        if (!done || done->status.code != 0) return {};
        const std::string &bytes = done->standardOutput;
        const auto field = [&](size_t index) -> uint32_t {
            if (bytes.size() < (index + 1) * 4) return 0;
            const auto *at = reinterpret_cast<const unsigned char *>(bytes.data() + index * 4);
            return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
        };
        const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7), bitsPerPixel = field(11),
                       bytesPerLine = field(12), colours = field(19);
        const size_t start = size_t(headerSize) + size_t(colours) * 12;
        if (bitsPerPixel != 32 || width == 0 || height == 0 || bytes.size() < start + size_t(bytesPerLine) * height) return {};
        QImage image(int(width), int(height), QImage::Format_RGB32);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const auto *pixel = reinterpret_cast<const unsigned char *>(bytes.data() + start + y * bytesPerLine + x * 4);
                image.setPixel(int(x), int(y), byteOrder == 0 ? qRgb(pixel[2], pixel[1], pixel[0]) : qRgb(pixel[1], pixel[2], pixel[3]));
            }
        return image;
    }

    // The stand-in agent's folders: what it reads is recorded in `records`,
    // and it plays the scenarios of `scenarios`.
    struct StandInFolders {
        std::string records;
        std::string scenarios;
    };

    // The stand-in agent first on PATH, its two folders made here, under
    // the session's root.
    StandInFolders installStandInAgent() const
    {
        namespace fs = std::filesystem;
        StandInFolders folders{root + "/records", root + "/scenarios"};
        for (const std::string &folder : {folders.records, folders.scenarios}) fs::create_directories(folder);
        fs::copy_file(testing::sourceDir() + "/Tamb/assistant/claude/tests/standin/claude", bin + "/claude");
        fs::permissions(bin + "/claude", fs::perms::owner_all, fs::perm_options::replace);
        return folders;
    }

    // The stand-in's one scenario: after the user's first line, one
    // assistant message of `reply` (already escaped for a JSON string), and
    // the turn's end.
    static void writeOneReplyScenario(const std::string &scenarios, const std::string &reply)
    {
        std::ofstream scenario(scenarios + "/default.ndjson");
        scenario << R"({"expect":{"type":"user"}})" << "\n";
        scenario << R"({"send":{"type":"system","subtype":"init","session_id":"$uuid","model":"claude-standin"}})" << "\n";
        scenario << R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":")" << reply << R"("}]}}})" << "\n";
        scenario << R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"done","duration_ms":5}})" << "\n";
    }

    // The ids of the visible windows whose name matches `pattern`; none is
    // no failure.
    std::vector<std::string> windowsNamed(const std::string &pattern)
    {
        Result<CapturedRun> done = runOnDisplay("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", pattern});
        std::vector<std::string> ids;
        std::istringstream lines(done ? done->standardOutput : std::string());
        for (std::string id; std::getline(lines, id);)
            if (!id.empty()) ids.push_back(id);
        return ids;
    }

    // The name of the window the display gives the keys to, asked of the
    // display itself rather than of tamb; empty while they go to no window
    // (the root window, or none).
    std::string displayKeyboardWindow() const
    {
        Result<CapturedRun> done = runOnDisplay("/usr/bin/xdotool", {"getwindowfocus", "getwindowname"});
        if (!done || done->status.code != 0) return {};
        std::string name = done->standardOutput;
        while (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }
    // Waits until the display gives the keys to the window titled `title`
    // and tamb agrees: that window is active, or what holds the keyboard
    // lies in it.
    bool keyboardReaches(const std::string &title, std::chrono::milliseconds timeout = 10s) const
    {
        const auto active = [&] {
            if (keyboardWindow() == title) return true;
            const std::optional<JSONValue> list = windows();
            if (list)
                for (const JSONValue &window : *list->asArray())
                    if (window.string("title") == title) return window.boolean("active").value_or(false);
            return false;
        };
        return waitFor([&] { return displayKeyboardWindow() == title && active(); }, timeout);
    }
    // Whether the display shows the window titled `upper` over the one
    // titled `lower` (the root's children, top first as xwininfo lists them).
    bool stackedAbove(const std::string &upper, const std::string &lower) const
    {
        Result<CapturedRun> done = runOnDisplay("/usr/bin/xwininfo", {"-root", "-children"});
        if (!done || done->status.code != 0) return false;
        const std::string &listing = done->standardOutput;
        const size_t above = listing.find("\"" + upper + "\""), below = listing.find("\"" + lower + "\"");
        return above != std::string::npos && below != std::string::npos && above < below;
    }

    // The texts of the alerts tamb shows now, as the instance reports them.
    std::vector<std::string> alertTexts() const
    {
        std::vector<std::string> texts;
        const std::optional<JSONValue> shown = report();
        if (const JSONValue *alerts = shown ? shown->find("alerts") : nullptr; alerts && alerts->asArray())
            for (const JSONValue &alert : *alerts->asArray()) texts.push_back(alert.string("text").value_or(""));
        return texts;
    }

    // The object name of what holds the keyboard in tamb's active window,
    // as the instance reports it; nothing while none of its windows is active.
    std::optional<std::string> keyboardFocus() const
    {
        const std::optional<JSONValue> list = windows();
        if (!list) return std::nullopt;
        for (const JSONValue &window : *list->asArray())
            if (window.boolean("active").value_or(false)) return window.string("focus").value_or("");
        return std::nullopt;
    }

    // The display's id of tamb's front window: of the visible windows of
    // its class (a side panel or a sheet is one too), the one titled as the
    // instance says its front window is.
    std::string frontWindowID()
    {
        const std::optional<JSONValue> list = windows();
        const std::string title = list ? list->asArray()->front().string("title").value_or("") : "";
        std::istringstream ids(xdotool({"search", "--sync", "--onlyvisible", "--class", "tamb"}));
        for (std::string id; std::getline(ids, id);) {
            if (id.empty()) continue;
            std::string name = xdotool({"getwindowname", id});
            while (!name.empty() && name.back() == '\n') name.pop_back();
            if (name == title) return id;
        }
        return {};
    }

    // The user's answer to the trust question about `folder`, given at an
    // earlier launch: stored where tamb keeps its trust decisions.
    void trustDecidedBefore(const std::string &folder, bool trusted) const
    {
        std::filesystem::create_directories(data + "/org.tamb.Tamb");
        std::ofstream(data + "/org.tamb.Tamb/workspace-trust.json")
            << R"({"version": 1, "workspaces": {")" << folder << R"(": )" << (trusted ? "true" : "false") << "}}";
    }

    // The workspace trust question, up and holding the keyboard on its safe
    // answer, answered by keys ("Trust": Tab and Space; "Don't Trust":
    // Return); true once it is gone. A failed step is added to the test's
    // failures.
    bool answerTrustQuestion(bool trust)
    {
        const auto focus = [&]() -> std::optional<std::string> {
            const auto reply = report();
            return reply ? reply->string("keyboardFocus") : std::nullopt;
        };
        if (!waitFor([&] { return focus() == "workspaceTrustDecline"; }, 20s)) {
            ADD_FAILURE() << "the question holds the keyboard on its safe answer: " << focus().value_or("(none)");
            return false;
        }
        if (trust) {
            pressKeys({"Tab"});
            if (!waitFor([&] { return focus() == "workspaceTrustAccept"; }, 10s)) {
                ADD_FAILURE() << "Tab reaches Trust: " << focus().value_or("(none)");
                return false;
            }
            pressKeys({"space"});
        } else {
            pressKeys({"Return"});
        }
        return waitFor([&] { return windowsNamed("Trust this workspace").empty(); }, 10s);
    }

    // The front window's id once it holds the keys, as tamb's own
    // activation gives them (there is no window manager, and the test
    // focuses nothing itself): the next key reaches it. Empty, with the
    // window the keys go to instead added to the failures, when it does
    // not come to hold them.
    std::string windowWithTheKeys()
    {
        std::string id;
        if (!waitFor([&] { return !(id = frontWindowID()).empty(); }, 20s)) return {};
        // The front window's title as it is at each look: a tab shown
        // meanwhile retitles it.
        std::string title;
        const auto reached = [&] {
            const std::optional<JSONValue> list = windows();
            title = list ? list->asArray()->front().string("title").value_or("") : "";
            return !title.empty() && keyboardReaches(title, 0ms) && keyboardFocus().has_value();
        };
        if (!waitFor(reached, 20s)) {
            ADD_FAILURE() << "the keys go to \"" << displayKeyboardWindow() << "\", not to " << title;
            return {};
        }
        return id;
    }

    // Waits until the display gives the keys to the window `id` (a
    // question, a panel, a window tamb opened), as tamb hands them over.
    bool keysGoTo(const std::string &id, std::chrono::milliseconds timeout = 10s) const
    {
        return waitFor([&] {
            Result<CapturedRun> done = runOnDisplay("/usr/bin/xdotool", {"getwindowfocus"});
            std::string focused = done && done->status.code == 0 ? done->standardOutput : std::string();
            while (!focused.empty() && focused.back() == '\n') focused.pop_back();
            return focused == id;
        }, timeout);
    }

    // Waits until the chat composer's text holds the keyboard.
    bool composerHasTheKeyboard(std::chrono::milliseconds timeout = 20s) const
    {
        return waitFor([&] { return keyboardFocus() == "composerTextView"; }, timeout);
    }

    // What the display shows now, taken by a program of its own and kept as
    // `name`.png in the session's folder; a null image when it could not be taken.
    QImage screen(const std::string &name) const
    {
        const std::string path = root + "/" + name + ".png";
        SpawnRequest grab;
        grab.executable = testing::binaryDir() + "/bin/tamb_screen_grab";
        grab.arguments = {path};
        grab.environment = currentEnvironment();
        grab.environment["DISPLAY"] = display;
        grab.environment["QT_QPA_PLATFORM"] = "xcb";
        CaptureOptions options;
        options.timeout = 20s;
        Result<CapturedRun> done = runAndCaptureBlocking(grab, options);
        if (!done || done->status.code != 0) return {};
        return QImage(QString::fromStdString(path));
    }

    // The front window with the keys, then a new assistant tab; true once
    // its composer has the keyboard.
    bool openChatTab()
    {
        if (windowWithTheKeys().empty()) return false;
        xdotool({"key", "--clearmodifiers", "ctrl+alt+c"});
        return composerHasTheKeyboard();
    }

    // Settings… by its key (Ctrl+,): the Settings window's id once it shows
    // at Appearance holding the keys; empty when it has not within `timeout`.
    std::string openSettings(std::chrono::milliseconds timeout)
    {
        pressKeys({"ctrl+comma"});
        std::vector<std::string> opened;
        if (!waitFor([&] { return !(opened = windowsNamed("^Appearance$")).empty(); }, timeout)) return {};
        if (!keyboardReaches("Appearance", timeout)) {
            ADD_FAILURE() << "Settings came up without the keys, which go to \"" << displayKeyboardWindow() << "\"";
            return {};
        }
        return opened.front();
    }

    // Tamb started with the stand-in agent of `records` and `scenarios`, a
    // new chat tab opened and `line` sent from its composer with Return:
    // the window's id once the agent has read the line, or empty, with the
    // step that failed added to the test's failures.
    std::string startChatAndSend(const std::string &records, const std::string &scenarios, const std::string &line)
    {
        if (!start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) {
            ADD_FAILURE() << "Xvfb and tamb came up";
            return {};
        }
        if (!openChatTab()) {
            ADD_FAILURE() << "a chat tab's composer has the keyboard";
            return {};
        }
        const std::string window = windowWithTheKeys();
        if (window.empty()) {
            ADD_FAILURE() << "the window is on the display";
            return {};
        }
        xdotool({"type", "--delay", "20", line});
        xdotool({"key", "Return"});
        if (!waitFor([&] { return recordedInput(records).find(line) != std::string::npos; }, 20s)) {
            ADD_FAILURE() << "the line went to the agent";
            return {};
        }
        return window;
    }
};

// The front window's chat transcript, as the running instance reports it:
// where the reader is, what is found, and the rows in view.
struct TranscriptOnDisplay {
    TambOnDisplay &session;

    // The front window's chat transcript, as the instance reports it.
    std::optional<JSONValue> transcript() const
    {
        const std::optional<JSONValue> windows = session.windows();
        if (!windows) return std::nullopt;
        const JSONValue *found = windows->asArray()->front().find("transcript");
        if (!found || !found->isObject()) return std::nullopt;
        return *found;
    }
    int64_t number(std::string_view key) const
    {
        const auto report = transcript();
        return report ? report->integer(key).value_or(-1) : -1;
    }
    bool flag(std::string_view key) const
    {
        const auto report = transcript();
        return report && report->boolean(key).value_or(false);
    }
    // The rows in view, each as its kind, key and place in the window.
    struct Row {
        std::string key, kind, block, view;
        int x = 0, y = 0, width = 0, height = 0;
        std::string text; // a prose row's, a bubble's or a divider's words
    };
    std::vector<Row> rowsInView() const
    {
        std::vector<Row> rows;
        const auto report = transcript();
        const JSONValue *list = report ? report->find("rowsInView") : nullptr;
        if (!list || !list->asArray()) return rows;
        for (const JSONValue &entry : *list->asArray())
            rows.push_back({entry.string("key").value_or(""), entry.string("kind").value_or(""), entry.string("block").value_or(""),
                            entry.string("view").value_or(""), int(entry.integer("x").value_or(0)),
                            int(entry.integer("y").value_or(0)), int(entry.integer("width").value_or(0)), int(entry.integer("height").value_or(0)),
                            entry.string("text").value_or("")});
        return rows;
    }
    // Whether a row in view reads `words`.
    bool shows(const std::string &words) const
    {
        for (const Row &row : rowsInView())
            if (row.text.find(words) != std::string::npos) return true;
        return false;
    }
    // The viewport's top and bottom, and its middle, in the window.
    std::pair<int, int> viewportSpan() const
    {
        const auto report = transcript();
        const JSONValue *box = report ? report->find("viewportInWindow") : nullptr;
        if (!box) return {0, 0};
        const int top = int(box->integer("y").value_or(0));
        return {top, top + int(box->integer("height").value_or(0))};
    }
    std::pair<int, int> viewportMiddle() const
    {
        const auto report = transcript();
        const JSONValue *box = report ? report->find("viewportInWindow") : nullptr;
        if (!box) return {0, 0};
        return {int(box->integer("x").value_or(0) + box->integer("width").value_or(0) / 2),
                int(box->integer("y").value_or(0) + box->integer("height").value_or(0) / 2)};
    }
};

// The display's clipboard text, asked of whoever owns it.
inline std::string clipboardText(const TambOnDisplay &session)
{
    SpawnRequest ask;
    ask.executable = testing::binaryDir() + "/bin/tamb_clipboard_holder";
    ask.arguments = {"--text"};
    ask.environment = currentEnvironment();
    ask.environment["DISPLAY"] = session.display;
    ask.environment["QT_QPA_PLATFORM"] = "xcb";
    CaptureOptions options;
    options.timeout = 10s;
    Result<CapturedRun> done = runAndCaptureBlocking(ask, options);
    return done && done->status.code == 0 ? done->standardOutput : std::string();
}

// The front window's report, once tamb lists a window.
inline std::optional<JSONValue> frontWindow(const TambOnDisplay &session)
{
    const std::optional<JSONValue> windows = session.windows();
    if (!windows || !windows->asArray() || windows->asArray()->empty()) return std::nullopt;
    return windows->asArray()->front();
}

// The front window's title; empty while tamb lists no window.
inline std::string frontTitle(const TambOnDisplay &session)
{
    const std::optional<JSONValue> window = frontWindow(session);
    return window ? window->string("title").value_or("") : "";
}

// Tamb started without a restore on `project` with `file` of it open: the
// front window's title once it shows the file and has the keyboard, or
// empty, with the step that failed added to the test's failures.
inline std::string startedOn(TambOnDisplay &session, const std::string &project, const std::string &file)
{
    if (!session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"},
                       std::vector<std::string>{"--no-restore", "--folder", project, project + "/" + file})) {
        ADD_FAILURE() << "Xvfb and tamb came up";
        return {};
    }
    if (!waitFor([&] { return frontTitle(session).find(file) != std::string::npos; }, 20s)) {
        ADD_FAILURE() << "the front window shows " << file << ", not " << frontTitle(session);
        return {};
    }
    const std::string windowTitle = frontTitle(session);
    if (!session.keyboardReaches(windowTitle, 20s)) {
        ADD_FAILURE() << "the keys go to " << session.displayKeyboardWindow();
        return {};
    }
    return windowTitle;
}

// The object the front window reports as `key`, while it reports one.
inline std::optional<JSONValue> frontEntry(const TambOnDisplay &session, const char *key)
{
    const std::optional<JSONValue> window = frontWindow(session);
    const JSONValue *found = window ? window->find(key) : nullptr;
    return found && found->isObject() ? std::optional<JSONValue>(*found) : std::nullopt;
}

// The front window's editor has the keyboard, as the instance reports it.
inline bool frontEditorHasKeyboard(const TambOnDisplay &session)
{
    const std::optional<JSONValue> editor = frontEntry(session, "editor");
    return editor && editor->boolean("hasKeyboard") == true;
}

// The front window's (first) terminal tab as the instance reports it;
// none before it answers or while it has none.
inline std::optional<JSONValue> terminalOf(const TambOnDisplay &session)
{
    const std::optional<JSONValue> window = frontWindow(session);
    const JSONValue *tabs = window ? window->find("tabs") : nullptr;
    if (!tabs || !tabs->asArray()) return std::nullopt;
    for (const JSONValue &tab : *tabs->asArray())
        if (const JSONValue *terminal = tab.find("terminal")) return *terminal;
    return std::nullopt;
}

// A reported rectangle, in the window's coordinates.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    int midX() const { return x + width / 2; }
    int midY() const { return y + height / 2; }
};

// The rectangle a report gives as x, y, width and height; empty without one.
inline Box boxOf(const JSONValue *value)
{
    if (!value) return {};
    return {int(value->integer("x").value_or(0)), int(value->integer("y").value_or(0)), int(value->integer("width").value_or(0)),
            int(value->integer("height").value_or(0))};
}

// The whole of the file at `path`, byte for byte; empty when it cannot be
// read.
inline std::string fileText(const std::string &path)
{
    Result<std::string> text = readFile(path);
    return text ? *text : std::string();
}

// A string field of a reported object; empty when it has none.
inline std::string fieldOf(const JSONValue &value, const char *name)
{
    const JSONValue *found = value.find(name);
    return found && found->asString() ? *found->asString() : "";
}

// The front window's tab titled `title`, once one is.
inline std::optional<JSONValue> tabTitled(const TambOnDisplay &session, const std::string &title)
{
    const std::optional<JSONValue> windows = session.windows();
    if (!windows) return std::nullopt;
    if (const JSONValue *tabs = windows->asArray()->front().find("tabs"); tabs && tabs->asArray())
        for (const JSONValue &tab : *tabs->asArray())
            if (fieldOf(tab, "title") == title) return tab;
    return std::nullopt;
}

} // namespace tamb::shell::on_display
