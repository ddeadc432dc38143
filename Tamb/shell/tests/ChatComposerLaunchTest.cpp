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

TEST(TambUnderX, AChatTabSendsATypedLineQueuesTheNextAndEscapeStopsTheTurn)
{
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool")) << "Xvfb and xdotool are part of the test setup";
    const std::string root = testing::makeTemporaryFolder("under-x");
    const std::string home = root + "/home", config = root + "/config", data = root + "/data", run = root + "/run",
                      project = root + "/project", bin = root + "/bin", records = root + "/records", scenarios = root + "/scenarios";
    for (const std::string &folder : {home, config + "/org.tamb.Tamb", data, run, project, bin, records, scenarios})
        fs::create_directories(folder);
    ::chmod(run.c_str(), 0700);
    std::ofstream(project + "/README.md") << "# project\n";
    // The stand-in agent first on the agents' PATH; it holds every turn
    // open (until stdin ends), so a second line waits in the queue.
    fs::copy_file(testing::sourceDir() + "/Tamb/assistant/claude/tests/standin/claude", bin + "/claude");
    fs::permissions(bin + "/claude", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(bin + "/login-shell") << "#!/bin/sh\nexec /usr/bin/printenv PATH\n";
    fs::permissions(bin + "/login-shell", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(scenarios + "/default.ndjson") << R"({"expect":{"type":"user"}})" << "\n" << R"({"hang":true})" << "\n";

    // A display of our own.
    const std::string display = ":" + std::to_string(90 + ::getpid() % 400);
    SpawnRequest xRequest;
    xRequest.executable = "/usr/bin/Xvfb";
    xRequest.arguments = {display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    xRequest.environment = currentEnvironment();
    Child x(xRequest);
    ASSERT_TRUE(waitFor([&] { return fs::exists("/tmp/.X11-unix/X" + display.substr(1)); }, 10s)) << "Xvfb came up";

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
    Child tamb(request);
    ASSERT_TRUE(tamb.process);

    // The window is up once the instance lists it.
    InstanceRequest windows;
    windows.command = "windows";
    ASSERT_TRUE(waitFor([&] {
        std::optional<JSONValue> reply = sendToRunningInstance(run + "/org.tamb.Tamb/" + instanceSocketName, windows);
        const JSONValue *list = reply ? reply->find("windows") : nullptr;
        return list && list->asArray() && !list->asArray()->empty();
    }, 20s));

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
    // No window manager: the window takes the keyboard by name.
    const std::string window = xdotool({"search", "--sync", "--onlyvisible", "--class", "tamb"});
    std::istringstream ids(window);
    std::string id;
    ASSERT_TRUE(std::getline(ids, id) && !id.empty()) << "the window is on the display";
    xdotool({"windowfocus", "--sync", id});
    std::this_thread::sleep_for(500ms);

    // New Assistant Tab; its composer takes the keyboard.
    xdotool({"key", "--clearmodifiers", "ctrl+alt+c"});
    std::this_thread::sleep_for(1500ms);
    xdotool({"type", "--delay", "20", "first line from the keys"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return recordedInput(records).find("first line from the keys") != std::string::npos; }, 20s))
        << "Return sent the line to the agent";

    // While the turn runs, a second line waits in the queue.
    xdotool({"type", "--delay", "20", "second line waits"});
    xdotool({"key", "Return"});
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(recordedInput(records).find("second line waits"), std::string::npos) << "queued, not sent";

    // Escape stops the turn: the agent is asked to interrupt it.
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return recordedInput(records).find("\"interrupt\"") != std::string::npos; }, 10s));
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(recordedInput(records).find("second line waits"), std::string::npos) << "the stopped turn holds its queue";
}

} // namespace
} // namespace tamb::shell
