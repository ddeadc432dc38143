// The real tamb under an X server (Xvfb), driven by real keys (xdotool),
// its chat agent the stand-in: a chat tab's composer sends a typed line to
// the agent, holds a second one while the turn runs, and Escape stops the
// turn.

#include "shell/InstanceChannel.h"

#include "foundation/JSONValue.h"
#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// Every stdin line the stand-in agents recorded, in one text.
std::string recordedInput(const std::string &records)
{
    std::string all;
    if (!fs::exists(records)) return all;
    for (const auto &entry : fs::directory_iterator(records))
        if (entry.path().extension() == ".stdin") {
            std::ifstream in(entry.path());
            all += std::string(std::istreambuf_iterator<char>(in), {});
        }
    return all;
}

struct Child {
    std::optional<SpawnedProcess> process;
    explicit Child(SpawnRequest request)
    {
        request.stdoutMode = SpawnRequest::Stdio::Null;
        request.stderrMode = SpawnRequest::Stdio::Null;
        Result<SpawnedProcess> spawned = spawnProcess(request);
        EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message);
        if (spawned) process.emplace(std::move(*spawned));
    }
    ~Child()
    {
        if (!process) return;
        ::kill(process->pid(), SIGTERM);
        if (!waitForExitBlocking(process->pid(), 10000ms)) {
            ::kill(process->pid(), SIGKILL);
            waitForExitBlocking(process->pid());
        }
    }
};

// A tamb of its own under an X server of its own (no window manager),
// with a private HOME and XDG folders, a project folder, and `bin` first on
// the agents' PATH; xdotool gives it real keys.
struct TambOnDisplay {
    std::string root, home, config, data, run, project, bin, display;
    std::unique_ptr<Child> x;
    std::unique_ptr<Child> tamb;

    explicit TambOnDisplay(const std::string &name) : root(testing::makeTemporaryFolder(name))
    {
        home = root + "/home", config = root + "/config", data = root + "/data", run = root + "/run", project = root + "/project",
        bin = root + "/bin";
        for (const std::string &folder : {home, config + "/org.tamb.Tamb", data, run, project, bin}) fs::create_directories(folder);
        ::chmod(run.c_str(), 0700);
        std::ofstream(project + "/README.md") << "# project\n";
        std::ofstream(bin + "/login-shell") << "#!/bin/sh\nexec /usr/bin/printenv PATH\n";
        fs::permissions(bin + "/login-shell", fs::perms::owner_all, fs::perm_options::replace);
    }

    // Starts the display and tamb on it, with `extra` over the environment
    // and `erased` taken out of it; true once tamb lists its window.
    bool start(int displayBase, const std::map<std::string, std::string> &extra, const std::vector<std::string> &erased)
    {
        display = ":" + std::to_string(displayBase + ::getpid() % 400);
        SpawnRequest xRequest;
        xRequest.executable = "/usr/bin/Xvfb";
        xRequest.arguments = {display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
        xRequest.environment = currentEnvironment();
        x = std::make_unique<Child>(xRequest);
        if (!waitFor([&] { return fs::exists("/tmp/.X11-unix/X" + display.substr(1)); }, 10s)) return false;

        SpawnRequest request;
        request.executable = testing::binaryDir() + "/bin/tamb";
        request.arguments = {"--no-restore", "--folder", project};
        request.environment = currentEnvironment();
        request.environment["DISPLAY"] = display;
        request.environment["QT_QPA_PLATFORM"] = "xcb";
        request.environment["HOME"] = home;
        request.environment["XDG_CONFIG_HOME"] = config;
        request.environment["XDG_DATA_HOME"] = data;
        request.environment["XDG_RUNTIME_DIR"] = run;
        request.environment["PATH"] = bin + ":" + request.environment["PATH"];
        request.environment["SHELL"] = bin + "/login-shell";
        for (const auto &[name, value] : extra) request.environment[name] = value;
        for (const std::string &name : erased) request.environment.erase(name);
        tamb = std::make_unique<Child>(request);
        if (!tamb->process) return false;
        InstanceRequest windows;
        windows.command = "windows";
        return waitFor([&] {
            std::optional<JSONValue> reply = sendToRunningInstance(run + "/org.tamb.Tamb/" + instanceSocketName, windows);
            const JSONValue *list = reply ? reply->find("windows") : nullptr;
            return list && list->asArray() && !list->asArray()->empty();
        }, 20s);
    }

    std::string xdotool(std::vector<std::string> arguments)
    {
        SpawnRequest call;
        call.executable = "/usr/bin/xdotool";
        call.arguments = std::move(arguments);
        call.environment = currentEnvironment();
        call.environment["DISPLAY"] = display;
        CaptureOptions options;
        options.timeout = 10s;
        Result<CapturedRun> done = runAndCaptureBlocking(call, options);
        EXPECT_TRUE(done && done->status.code == 0) << (done ? done->standardError : done.error().message);
        return done ? done->standardOutput : std::string();
    }

    // With no window manager the window takes the keyboard by name; then a
    // new assistant tab, whose composer takes the keyboard.
    bool openChatTab()
    {
        std::istringstream ids(xdotool({"search", "--sync", "--onlyvisible", "--class", "tamb"}));
        std::string id;
        if (!std::getline(ids, id) || id.empty()) return false;
        xdotool({"windowfocus", "--sync", id});
        std::this_thread::sleep_for(500ms);
        xdotool({"key", "--clearmodifiers", "ctrl+alt+c"});
        std::this_thread::sleep_for(1500ms);
        return true;
    }
};

TEST(TambUnderX, AChatTabSendsATypedLineQueuesTheNextAndEscapeStopsTheTurn)
{
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool")) << "Xvfb and xdotool are part of the test setup";
    TambOnDisplay session("under-x");
    const std::string records = session.root + "/records", scenarios = session.root + "/scenarios";
    for (const std::string &folder : {records, scenarios}) fs::create_directories(folder);
    // The stand-in agent first on the agents' PATH; it holds every turn
    // open (until stdin ends), so a second line waits in the queue.
    fs::copy_file(testing::sourceDir() + "/Tamb/assistant/claude/tests/standin/claude", session.bin + "/claude");
    fs::permissions(session.bin + "/claude", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(scenarios + "/default.ndjson") << R"({"expect":{"type":"user"}})" << "\n" << R"({"hang":true})" << "\n";
    ASSERT_TRUE(session.start(90, {{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(session.openChatTab()) << "the window is on the display";

    session.xdotool({"type", "--delay", "20", "first line from the keys"});
    session.xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("first line from the keys") != std::string::npos; }, 20s))
        << "Return sent the line to the agent";

    // While the turn runs, a second line waits in the queue.
    session.xdotool({"type", "--delay", "20", "second line waits"});
    session.xdotool({"key", "Return"});
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(recordedInput(records).find("second line waits"), std::string::npos) << "queued, not sent";

    // Escape stops the turn: the agent is asked to interrupt it.
    session.xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return recordedInput(records).find("\"interrupt\"") != std::string::npos; }, 10s));
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(recordedInput(records).find("second line waits"), std::string::npos) << "the stopped turn holds its queue";
}

// "/permissions" in a chat opens the permissions sheet, a window of its
// own, which asks the agent for its rules; Escape closes it.
TEST(TambUnderX, SlashPermissionsOpensTheSheetThatAsksTheAgent)
{
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool")) << "Xvfb and xdotool are part of the test setup";
    TambOnDisplay session("under-x-permissions");
    const std::string records = session.root + "/records", scenarios = session.root + "/scenarios";
    for (const std::string &folder : {records, scenarios}) fs::create_directories(folder);
    fs::copy_file(testing::sourceDir() + "/Tamb/assistant/claude/tests/standin/claude", session.bin + "/claude");
    fs::permissions(session.bin + "/claude", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(session.project + "/.claude");
    std::ofstream(session.project + "/.claude/settings.local.json") << R"j({"permissions":{"allow":["Bash(git *)"]}})j";
    ASSERT_TRUE(session.start(130, {{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(session.openChatTab()) << "the window is on the display";
    session.xdotool({"type", "--delay", "20", "/permissions"});
    session.xdotool({"key", "Escape"}); // the slash menu
    session.xdotool({"key", "Return"});
    const auto sheetShown = [&] {
        SpawnRequest call;
        call.executable = "/usr/bin/xdotool";
        call.arguments = {"search", "--onlyvisible", "--name", "^Permissions$"};
        call.environment = currentEnvironment();
        call.environment["DISPLAY"] = session.display;
        Result<CapturedRun> done = runAndCaptureBlocking(call, CaptureOptions{});
        return done && done->status.code == 0 && !done->standardOutput.empty();
    };
    ASSERT_TRUE(waitFor(sheetShown, 20s)) << "the sheet is on the display";
    EXPECT_TRUE(waitFor([&] { return recordedInput(records).find("\"tamb-perms\"") != std::string::npos; }, 20s))
        << "the sheet asked a short-lived agent for its settings";
    session.xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return !sheetShown(); }, 10s)) << "Escape closes it";
}

// Every file under `folder` whose text holds `needle`.
bool someFileHolds(const std::string &folder, const std::string &needle)
{
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::ifstream in(it->path());
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text.find(needle) != std::string::npos) return true;
    }
    return false;
}

// The real claude agent of the project's npm tooling, with no account
// signed in: a line typed into a new chat tab ends with the agent's own
// signed-out answer in the chat, not a turn that never ends.
TEST(TambUnderX, TheRealClaudeSignedOutAnswersInTheChat)
{
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool")) << "Xvfb and xdotool are part of the test setup";
    const std::string agent = testing::sourceDir() + "/node_modules/@anthropic-ai/claude-code-linux-x64/claude";
    ASSERT_TRUE(fs::exists(agent)) << "the pinned claude agent is installed by the npm tooling";
    TambOnDisplay session("under-x-signed-out");
    fs::create_symlink(agent, session.bin + "/claude");
    ASSERT_TRUE(session.start(500, {},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN", "ANTHROPIC_AUTH_TOKEN"}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(session.openChatTab()) << "the window is on the display";
    session.xdotool({"type", "--delay", "20", "hello from a signed-out chat"});
    session.xdotool({"key", "Return"});

    // The turn ends with the agent's answer, which the chat keeps with its
    // transcript; the application then ends in order.
    const bool answered = waitFor([&] { return someFileHolds(session.data, "Not logged in"); }, 45s);
    session.tamb.reset();
    EXPECT_TRUE(answered || someFileHolds(session.data, "Not logged in")) << "the signed-out answer is in the chat";
    EXPECT_TRUE(someFileHolds(session.data, "hello from a signed-out chat")) << "and so is the line that was sent";
}

} // namespace
} // namespace tamb::shell
