// The real tamb under an X server (Xvfb), driven by real keys (xdotool),
// its chat agent the stand-in, with a private HOME: a chat started from
// the keyboard asks a side question, is closed into the Recent list, is
// reopened from the sidebar's Assistant mode, and is reopened again from
// that list after the application was quit and started anew.

#include "shell/InstanceChannel.h"

#include "foundation/JSONValue.h"
#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace tamb::shell {
namespace chatlist_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool waitUntilTrue(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// Every stdin line the stand-in agents recorded, in one text.
std::string agentInput(const std::string &records)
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

struct Started {
    std::optional<SpawnedProcess> process;
    explicit Started(SpawnRequest request)
    {
        request.stdoutMode = SpawnRequest::Stdio::Null;
        request.stderrMode = SpawnRequest::Stdio::Null;
        Result<SpawnedProcess> spawned = spawnProcess(request);
        EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message);
        if (spawned) process.emplace(std::move(*spawned));
    }
    // Quits as the session ending does (SIGTERM), waiting for the exit.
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
    ~Started() { quit(); }
};

TEST(TambUnderX, AChatIsListedReopenedFromTheAssistantModeAndAgainAfterARelaunch)
{
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool")) << "Xvfb and xdotool are part of the test setup";
    const std::string root = testing::makeTemporaryFolder("chatlist-under-x");
    const std::string home = root + "/home", config = root + "/config", data = root + "/data", run = root + "/run",
                      project = root + "/project", bin = root + "/bin", records = root + "/records", scenarios = root + "/scenarios";
    for (const std::string &folder : {home, config + "/org.tamb.Tamb", data, run, project, bin, records, scenarios})
        fs::create_directories(folder);
    ::chmod(run.c_str(), 0700);
    std::ofstream(project + "/README.md") << "# project\n";
    fs::copy_file(testing::sourceDir() + "/Tamb/assistant/claude/tests/standin/claude", bin + "/claude");
    fs::permissions(bin + "/claude", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(bin + "/login-shell") << "#!/bin/sh\nexec /usr/bin/printenv PATH\n";
    fs::permissions(bin + "/login-shell", fs::perms::owner_all, fs::perm_options::replace);
    // Every turn gets the default answer; a side question its own.
    std::ofstream(scenarios + "/default.ndjson")
        << R"({"answer":{"subtype":"side_question","response":{"response":"It is **the parser**."}}})" << "\n";

    const std::string display = ":" + std::to_string(500 + ::getpid() % 400);
    SpawnRequest xRequest;
    xRequest.executable = "/usr/bin/Xvfb";
    xRequest.arguments = {display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    xRequest.environment = currentEnvironment();
    Started x(xRequest);
    ASSERT_TRUE(waitUntilTrue([&] { return fs::exists("/tmp/.X11-unix/X" + display.substr(1)); }, 10s)) << "Xvfb came up";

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
    request.environment["TAMB_STANDIN_RECORDS"] = records;
    request.environment["TAMB_STANDIN_SCENARIOS"] = scenarios;
    request.environment.erase("TAMB_ISOLATED_DEFAULTS");
    request.environment.erase("TAMB_ROOT");

    // The window's tabs as the running instance reports them.
    const auto assistantTabs = [&] {
        InstanceRequest windows;
        windows.command = "windows";
        std::optional<JSONValue> reply = sendToRunningInstance(run + "/org.tamb.Tamb/" + instanceSocketName, windows);
        const JSONValue *list = reply ? reply->find("windows") : nullptr;
        if (!list || !list->asArray() || list->asArray()->empty()) return -1;
        int count = 0;
        if (const JSONValue *tabs = list->asArray()->front().find("tabs"); tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray())
                if (tab.string("kind") == "assistant") ++count;
        return count;
    };
    const auto xdotool = [&](std::vector<std::string> arguments) {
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
    };
    std::string windowID;
    const auto focusWindow = [&] {
        const std::string window = xdotool({"search", "--sync", "--onlyvisible", "--class", "tamb"});
        std::istringstream ids(window);
        EXPECT_TRUE(std::getline(ids, windowID) && !windowID.empty()) << "the window is on the display";
        xdotool({"windowfocus", "--sync", windowID});
        std::this_thread::sleep_for(500ms);
    };
    // The Assistant mode from its key; the list's first chat row (under
    // the "Open" and "Recent" headings, 24 points each) takes a click and
    // opens in a tab.
    const auto reopenFromTheList = [&](int tabsBefore) {
        xdotool({"key", "--clearmodifiers", "ctrl+shift+a"});
        std::this_thread::sleep_for(1000ms);
        xdotool({"mousemove", "--window", windowID, "60", "179", "click", "1"});
        waitUntilTrue([&] { return assistantTabs() > tabsBefore; }, 5s);
        return assistantTabs() == tabsBefore + 1;
    };

    {
        Started tamb(request);
        ASSERT_TRUE(tamb.process);
        ASSERT_TRUE(waitUntilTrue([&] { return assistantTabs() >= 0; }, 20s));
        focusWindow();

        // A chat from the keys: its line reaches the agent and is answered.
        xdotool({"key", "--clearmodifiers", "ctrl+alt+c"});
        ASSERT_TRUE(waitUntilTrue([&] { return assistantTabs() == 1; }, 10s));
        std::this_thread::sleep_for(1000ms);
        xdotool({"type", "--delay", "20", "remember the parser tables"});
        xdotool({"key", "Return"});
        ASSERT_TRUE(waitUntilTrue([&] { return agentInput(records).find("remember the parser tables") != std::string::npos; }, 20s));
        std::this_thread::sleep_for(1500ms);

        // A side question from the composer reaches the chat's agent.
        xdotool({"type", "--delay", "20", "/btw what is this?"});
        xdotool({"key", "Return"});
        EXPECT_TRUE(waitUntilTrue([&] {
            const std::string input = agentInput(records);
            return input.find("side_question") != std::string::npos && input.find("what is this?") != std::string::npos;
        }, 20s)) << "the side chat asked the agent";
        std::this_thread::sleep_for(1000ms);
        // The side chat's panel has the keyboard: the window takes it back.
        focusWindow();

        // Closed, the chat goes to Recent; the list opens it again.
        xdotool({"key", "--clearmodifiers", "ctrl+w"});
        ASSERT_TRUE(waitUntilTrue([&] { return assistantTabs() == 0; }, 10s)) << "the chat tab closed";
        std::this_thread::sleep_for(1000ms);
        EXPECT_TRUE(reopenFromTheList(0)) << "the stored chat opened from the Assistant mode";
        tamb.quit();
    }

    // Started anew (no tabs restored): the chat is still in the list.
    {
        Started tamb(request);
        ASSERT_TRUE(tamb.process);
        ASSERT_TRUE(waitUntilTrue([&] { return assistantTabs() >= 0; }, 20s));
        focusWindow();
        ASSERT_EQ(assistantTabs(), 0);
        EXPECT_TRUE(reopenFromTheList(0)) << "the stored chat opened after the relaunch";
    }
}

} // namespace chatlist_under_x
} // namespace tamb::shell
