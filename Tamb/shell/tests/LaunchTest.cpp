#include "shell/CLIWait.h"
#include "shell/InstanceChannel.h"
#include "shell/LaunchOptions.h"

#include "assistant/model/AssistantSessionSummary.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Log.h"
#include "workspace/WorkspaceState.h"
#include "foundation/JSONValue.h"

#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;

CaptureOptions twentySeconds()
{
    CaptureOptions options;
    options.timeout = std::chrono::seconds(20);
    return options;
}

TEST(LaunchOptions, WhereTheFolderComesFrom)
{
    struct Row {
        std::vector<std::string> arguments;
        const char *root;
        std::optional<std::string> folder;
    };
    const Row rows[] = {
        {{}, nullptr, std::nullopt},
        {{"--folder", "/a"}, nullptr, "/a"},
        {{"--folder=/a"}, nullptr, "/a"},
        {{"--root", "/r", "--folder", "/f"}, nullptr, "/r"},
        {{"--folder", "/f", "--root=/r"}, nullptr, "/r"},
        {{"--folder", "/f"}, "/env", "/env"},
        {{"--folder", "/f"}, "", ""}, // TAMB_ROOT present, even empty, wins
        {{"-platform", "offscreen", "--folder", "/f"}, nullptr, "/f"},
    };
    for (const Row &row : rows) {
        Result<LaunchOptions> options = parseLaunchOptions(row.arguments, row.root);
        ASSERT_TRUE(options);
        EXPECT_EQ(options->folder, row.folder) << ::testing::PrintToString(row.arguments);
    }
}

TEST(LaunchOptions, HelpVersionAndMissingValues)
{
    EXPECT_TRUE(parseLaunchOptions({"--help"}, nullptr)->showHelp);
    EXPECT_TRUE(parseLaunchOptions({"-h"}, nullptr)->showHelp);
    EXPECT_TRUE(parseLaunchOptions({"--version"}, nullptr)->showVersion);
    for (const std::vector<std::string> &arguments : {std::vector<std::string>{"--folder"}, {"--root"}, {"--folder="}}) {
        Result<LaunchOptions> options = parseLaunchOptions(arguments, nullptr);
        ASSERT_FALSE(options);
        EXPECT_NE(options.error().message.find("needs a folder path"), std::string::npos);
    }
}

TEST(LaunchOptions, CheckingTheFolder)
{
    const std::string folder = testing::makeTemporaryFolder("launch");
    std::ofstream(folder + "/file") << "x";
    EXPECT_TRUE(checkLaunchFolder(folder));
    Result<void> missing = checkLaunchFolder(folder + "/missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Tamb: the folder " + folder + "/missing does not exist.");
    Result<void> file = checkLaunchFolder(folder + "/file");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, "Tamb: " + folder + "/file is not a folder.");
    EXPECT_FALSE(checkLaunchFolder(folder + "/file/below"));
}

// MARK: - The real binary

// A user of its own: settings, data and the private runtime folder (with
// the instance socket) in fresh folders, so that launches of different
// tests never meet.
struct IsolatedUser {
    std::string root = testing::makeTemporaryFolder("user");
    std::string config = root + "/config", data = root + "/data", runtimeBase = root + "/run";
    IsolatedUser()
    {
        std::filesystem::create_directories(config + "/org.tamb.Tamb");
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(runtimeBase);
        ::chmod(runtimeBase.c_str(), 0700);
    }
    std::string runtime() const { return runtimeBase + "/org.tamb.Tamb"; }
    std::string socket() const { return runtime() + "/" + instanceSocketName; }
    std::string defaultsFile() const { return config + "/org.tamb.Tamb/defaults.json"; }
    void writeDefaults(const std::string &json) const { std::ofstream(defaultsFile()) << json; }
    JSONValue readDefaults() const
    {
        std::ifstream in(defaultsFile());
        return JSONValue::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    void apply(SpawnRequest &request) const
    {
        request.environment["XDG_CONFIG_HOME"] = config;
        request.environment["XDG_DATA_HOME"] = data;
        request.environment["XDG_RUNTIME_DIR"] = runtimeBase;
        request.environment.erase("TAMB_ISOLATED_DEFAULTS");
        request.environment.erase("TAMB_NO_RESTORE");
    }
};

SpawnRequest tambRequest(std::vector<std::string> arguments, const IsolatedUser &user = IsolatedUser())
{
    SpawnRequest request;
    request.executable = testing::binaryDir() + "/bin/tamb";
    request.arguments = std::move(arguments);
    request.environment = currentEnvironment();
    request.environment["QT_QPA_PLATFORM"] = "offscreen";
    request.environment.erase("TAMB_ROOT");
    user.apply(request);
    return request;
}

CapturedRun runTamb(std::vector<std::string> arguments, std::map<std::string, std::string> extra = {})
{
    SpawnRequest request = tambRequest(std::move(arguments));
    for (auto &[key, value] : extra) request.environment[key] = value;
    Result<CapturedRun> run = runAndCaptureBlocking(request, twentySeconds());
    EXPECT_TRUE(run) << (run ? "" : run.error().message);
    return run ? *run : CapturedRun{};
}

TEST(TambBinary, AMissingFolderIsAClearErrorNotACrash)
{
    const std::string missing = testing::makeTemporaryFolder("launch") + "/does-not-exist";
    for (const auto &[arguments, environment] : std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>>{
             {{"--folder", missing}, {}}, {{}, {{"TAMB_ROOT", missing}}}}) {
        CapturedRun run = runTamb(arguments, environment);
        EXPECT_TRUE(run.status.exited) << "no crash";
        EXPECT_EQ(run.status.code, 2);
        EXPECT_EQ(run.standardError, "Tamb: the folder " + missing + " does not exist.\n");
    }
}

TEST(TambBinary, HelpAndVersion)
{
    CapturedRun help = runTamb({"--help"});
    EXPECT_EQ(help.status.code, 0);
    EXPECT_NE(help.standardOutput.find("Usage: tamb"), std::string::npos);
    EXPECT_NE(help.standardOutput.find("--folder <path>"), std::string::npos);
    CapturedRun version = runTamb({"--version"});
    EXPECT_EQ(version.status.code, 0);
    EXPECT_TRUE(version.standardOutput.starts_with("Tamb ")) << version.standardOutput;
    CapturedRun bad = runTamb({"--folder"});
    EXPECT_EQ(bad.status.code, 2);
    EXPECT_NE(bad.standardError.find("needs a folder path"), std::string::npos);
}

TEST(TambBinary, StartsWithAValidFolderAndStaysUp)
{
    SpawnRequest request = tambRequest({"--folder", testing::makeTemporaryFolder("project")});
    request.stdoutMode = SpawnRequest::Stdio::Null;
    request.stderrMode = SpawnRequest::Stdio::Null;
    Result<SpawnedProcess> tamb = spawnProcess(request);
    ASSERT_TRUE(tamb) << tamb.error().message;
    std::optional<ExitStatus> early = waitForExitBlocking(tamb->pid(), 1500ms);
    EXPECT_FALSE(early) << "tamb ended on its own: exit " << (early ? early->code : 0) << " signal " << (early ? early->signal : 0);
    if (early) return;
    ::kill(tamb->pid(), SIGTERM);
    std::optional<ExitStatus> ended = waitForExitBlocking(tamb->pid(), 5000ms);
    if (!ended) {
        ::kill(tamb->pid(), SIGKILL);
        ended = waitForExitBlocking(tamb->pid());
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited && ended->code == 0) << "SIGTERM is an orderly end";
}

// A running tamb, ended with SIGTERM (then SIGKILL) when the test ends.
struct RunningTamb {
    std::optional<SpawnedProcess> process;
    std::optional<ExitStatus> ended;
    RunningTamb(std::vector<std::string> arguments, const IsolatedUser &user) : RunningTamb(tambRequest(std::move(arguments), user)) {}
    explicit RunningTamb(SpawnRequest request)
    {
        request.stdoutMode = SpawnRequest::Stdio::Null;
        request.stderrMode = SpawnRequest::Stdio::Null;
        Result<SpawnedProcess> spawned = spawnProcess(request);
        EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message);
        if (spawned) process.emplace(std::move(*spawned));
    }
    ~RunningTamb() { terminate(); }
    std::optional<ExitStatus> terminate()
    {
        if (!process || ended) return ended;
        ::kill(process->pid(), SIGTERM);
        ended = waitForExitBlocking(process->pid(), 10000ms);
        if (!ended) {
            ::kill(process->pid(), SIGKILL);
            waitForExitBlocking(process->pid());
        }
        return ended;
    }
};

// The running instance's windows, front first, once `done` holds of them.
std::optional<JSONValue::Array> windowsOnceTheyAre(const IsolatedUser &user, const std::function<bool(const JSONValue::Array &)> &done)
{
    InstanceRequest request;
    request.command = "windows";
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::optional<JSONValue::Array> last;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::optional<JSONValue> reply = sendToRunningInstance(user.socket(), request)) {
            if (const JSONValue *windows = reply->find("windows"); windows && windows->asArray()) {
                last = *windows->asArray();
                if (done(*last)) return last;
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

std::string field(const JSONValue &window, const char *name)
{
    const JSONValue *value = window.find(name);
    return value && value->asString() ? *value->asString() : "";
}

std::vector<std::string> stringsOf(const JSONValue &defaults, const char *key)
{
    std::vector<std::string> result;
    if (const JSONValue *value = defaults.find(key); value && value->asArray())
        for (const JSONValue &item : *value->asArray()) result.push_back(item.asString().value_or(""));
    return result;
}

std::string canonical(const std::string &path) { return std::filesystem::canonical(path).string(); }

TEST(TambBinary, RestoresThreeWindowsLastFolderInFrontAndSIGTERMLeavesEveryStoreOnDisk)
{
    IsolatedUser user;
    std::vector<std::string> folders;
    for (const char *name : {"alpha", "beta", "gamma"}) {
        folders.push_back(user.root + "/" + name);
        std::filesystem::create_directories(folders.back());
        folders.back() = canonical(folders.back());
    }
    user.writeDefaults(JSONValue::object({{"openWorkspaces", JSONValue::array({folders[0], folders[1], folders[2]})},
                                          {"lastRootPath", folders[0]}})
                           .serialize());
    RunningTamb tamb({}, user);
    std::optional<JSONValue::Array> windows = windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
        return list.size() == 3 && field(list[0], "root") == folders[0] && list[0].find("active")->asBool().value_or(false);
    });
    ASSERT_TRUE(windows) << "three windows, alpha in front and active";
    std::set<std::string> roots;
    for (const JSONValue &window : *windows) roots.insert(field(window, "root"));
    EXPECT_EQ(roots, std::set<std::string>(folders.begin(), folders.end()));
    EXPECT_EQ(field((*windows)[0], "title"), "alpha");

    std::optional<ExitStatus> ended = tamb.terminate();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited && ended->code == 0);
    const JSONValue stored = user.readDefaults();
    EXPECT_EQ(stringsOf(stored, "openWorkspaces"), (std::vector<std::string>{folders[1], folders[2], folders[0]}));
    const JSONValue *states = stored.find("workspaceStates");
    ASSERT_TRUE(states) << stored.serialize();
    EXPECT_EQ(stored.find("lastRootPath")->asString(), folders[0]);
}

TEST(TambBinary, ChatFilesNoWindowListsGoOnceADayHasPassedSinceTheirLastWrite)
{
    IsolatedUser user;
    const std::string folder = user.root + "/alpha";
    std::filesystem::create_directories(folder);
    const std::string transcripts = user.data + "/" + appIdentifier() + "/AssistantTranscripts";
    std::filesystem::create_directories(transcripts);
    ::chmod((user.data + "/" + appIdentifier()).c_str(), 0700);
    ::chmod(transcripts.c_str(), 0700);
    const timespec twoDaysAgo{::time(nullptr) - 2 * 86400, 0};
    for (const char *id : {"LISTED", "ORPHAN", "FRESH"}) {
        const std::string file = transcripts + "/" + id + ".json";
        std::ofstream(file) << "{}";
        ::chmod(file.c_str(), 0600);
        if (std::string(id) != "FRESH") {
            const timespec times[2] = {twoDaysAgo, twoDaysAgo};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
    }
    WorkspaceState state;
    AssistantSessionSummary listed;
    listed.conversationID = "LISTED";
    listed.title = "kept";
    state.assistantHistory = {listed};
    const std::string key = canonical(folder);
    user.writeDefaults(JSONValue::object({{"openWorkspaces", JSONValue::array({key})},
                                          {"lastRootPath", key},
                                          {"workspaceStates", JSONValue::object({{key, state.toJSON()}})}})
                           .serialize());
    RunningTamb tamb({}, user);
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; }));
    std::optional<ExitStatus> ended = tamb.terminate();
    ASSERT_TRUE(ended && ended->exited && ended->code == 0);
    EXPECT_TRUE(std::filesystem::exists(transcripts + "/LISTED.json")) << "the window's Recent list names it";
    EXPECT_TRUE(std::filesystem::exists(transcripts + "/FRESH.json")) << "written less than a day ago";
    EXPECT_FALSE(std::filesystem::exists(transcripts + "/ORPHAN.json"));
}

TEST(TambBinary, NoRestoreOpensOneEmptyWindow)
{
    IsolatedUser user;
    const std::string folder = user.root + "/alpha";
    std::filesystem::create_directories(folder);
    user.writeDefaults(JSONValue::object({{"openWorkspaces", JSONValue::array({folder})}, {"lastRootPath", folder}}).serialize());
    for (const auto &[arguments, variable] : std::vector<std::pair<std::vector<std::string>, bool>>{{{"--no-restore"}, false}, {{}, true}}) {
        SpawnRequest request = tambRequest(arguments, user);
        if (variable) request.environment["TAMB_NO_RESTORE"] = "1";
        RunningTamb tamb(request);
        std::optional<JSONValue::Array> windows = windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return !list.empty(); });
        ASSERT_TRUE(windows);
        std::this_thread::sleep_for(300ms);
        windows = windowsOnceTheyAre(user, [](const JSONValue::Array &) { return true; });
        ASSERT_TRUE(windows);
        EXPECT_EQ(windows->size(), 1u);
        EXPECT_TRUE(field((*windows)[0], "root").empty()) << "nothing restored";
    }
}

TEST(TambBinary, SIGUSR1EndsInOrderAndAStaleSocketIsReplaced)
{
    IsolatedUser user;
    // A socket file that an instance killed outright left behind.
    std::filesystem::create_directories(user.runtime());
    ::chmod(user.runtime().c_str(), 0700);
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, user.socket().c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    RunningTamb tamb({"--no-restore"}, user);
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; }));
    ::kill(tamb.process->pid(), SIGUSR1);
    tamb.ended = waitForExitBlocking(tamb.process->pid(), 10000ms);
    ASSERT_TRUE(tamb.ended);
    EXPECT_TRUE(tamb.ended->exited && tamb.ended->code == 0);
    EXPECT_TRUE(user.readDefaults().find("openWorkspaces")) << "the window list was saved";
}

TEST(TambBinary, ThePerformanceLogHasTheLaunchLines)
{
    IsolatedUser user;
    const std::string log = user.root + "/perf.log";
    SpawnRequest request = tambRequest({"--perf", "--no-restore"}, user);
    request.environment["TAMB_PERF_FILE"] = log;
    RunningTamb tamb(request);
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; }));
    tamb.terminate();
    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    for (const char *line : {"[launch] claimSessions ", "[launch] WorkspaceStore decode (0KB) ", "[launch] first window "})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(TambBinary, AStaleLastFolderIsClearedAndTheLaunchEnds)
{
    IsolatedUser user;
    user.writeDefaults(JSONValue::object({{"lastRootPath", user.root + "/gone"}}).serialize());
    SpawnRequest request = tambRequest({}, user);
    Result<CapturedRun> run = runAndCaptureBlocking(request, twentySeconds());
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->status.exited && run->status.code == 0) << run->standardError;
    EXPECT_EQ(user.readDefaults().find("lastRootPath")->asString(), "");
}

TEST(TambBinary, TheParseBenchmarkRunsAndEndsWithoutAWindow)
{
    IsolatedUser user;
    const std::string log = user.root + "/perf.log";
    const std::string source = user.root + "/main.c";
    std::ofstream(source) << "int main(void) { return 0; }\n";
    user.writeDefaults(JSONValue::object({{"openWorkspaces", JSONValue::array({user.root})}}).serialize());
    SpawnRequest request = tambRequest({"--perf", "--perf-parse", source + "," + user.root + "/missing.c"}, user);
    request.environment["TAMB_PERF_FILE"] = log;
    Result<CapturedRun> run = runAndCaptureBlocking(request, twentySeconds());
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->status.exited && run->status.code == 0) << run->standardError;
    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    for (const char *line : {"[warmup]  setText ", "[warmup]  parse + highlight ", "================ measured ================",
                             "--- main.c chars=29", "  parse + highlight ", "!! could not read ", "=== perf-parse complete ==="})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("[launch] first window"), std::string::npos) << "no window was made";
    EXPECT_EQ(stringsOf(user.readDefaults(), "openWorkspaces"), std::vector<std::string>{user.root})
        << "the stored window list stays for the next launch";
}

TEST(TambBinary, TheWindowShowsTheMainMenuInTheStoredAppearance)
{
    for (const char *appearance : {"dark", "light"}) {
        IsolatedUser user;
        user.writeDefaults(JSONValue::object({{"appAppearance", appearance}}).serialize());
        RunningTamb tamb({"--no-restore"}, user);
        std::optional<JSONValue::Array> windows = windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; });
        ASSERT_TRUE(windows);
        std::vector<std::string> menus = stringsOf(windows->front(), "menus");
        EXPECT_EQ(menus, (std::vector<std::string>{"Tamb", "File", "Edit", "View", "Editor", "Go", "Window", "Help"}));
        const JSONValue *dark = windows->front().find("dark");
        ASSERT_TRUE(dark);
        EXPECT_EQ(dark->asBool(), std::string(appearance) == "dark") << appearance;
    }
}

TEST(TambBinary, ASecondTambOpensItsPathInTheRunningOneAndNamesWhatItIgnores)
{
    IsolatedUser user;
    const std::string folder = canonical(testing::makeTemporaryFolder("second"));
    RunningTamb tamb({"--no-restore"}, user);
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; }));
    Result<CapturedRun> second = runAndCaptureBlocking(tambRequest({"--fodler", folder}, user), twentySeconds());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status.code, 0);
    EXPECT_EQ(second->standardError, "tamb: ignoring unknown option --fodler\n");
    std::optional<JSONValue::Array> windows = windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
        for (const JSONValue &window : list)
            if (field(window, "root") == folder) return true;
        return false;
    });
    EXPECT_TRUE(windows) << "the folder opened in the running instance";
    if (windows) {
        EXPECT_EQ(windows->size(), 1u) << "the empty window took the folder";
    }
    // A bare `tamb` with a window open only brings Tamb forward.
    Result<CapturedRun> bare = runAndCaptureBlocking(tambRequest({}, user), twentySeconds());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status.code, 0);
    std::this_thread::sleep_for(200ms);
    windows = windowsOnceTheyAre(user, [](const JSONValue::Array &) { return true; });
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->size(), 1u);
}

TEST(TambBinary, TheWaitingShellCommandBlocksUntilTheApplicationReleasesIt)
{
    IsolatedUser user;
    const std::string folder = testing::makeTemporaryFolder("wait");
    const std::string file = folder + "/notes.txt";
    std::ofstream(file) << "hello";
    std::string script;
    ASSERT_FALSE(installShellScript(folder + "/bin", makeShellScript(testing::binaryDir() + "/bin/tamb", user.runtime()), &script));

    RunningTamb tamb({"--no-restore"}, user);
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; }));
    SpawnRequest request = tambRequest({script, "-w", "notes.txt"}, user);
    request.executable = "/bin/sh";
    request.workingDirectory = folder;
    request.stdoutMode = SpawnRequest::Stdio::Null;
    request.stderrMode = SpawnRequest::Stdio::Null;
    Result<SpawnedProcess> waiting = spawnProcess(request);
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) {
        for (const JSONValue &window : list)
            if (field(window, "title") == "notes.txt") return true;
        return false;
    })) << "the file opened";
    EXPECT_FALSE(waitForExitBlocking(waiting->pid(), 500ms)) << "the command waits while the tab is open";
    bool sentinelThere = false;
    for (const auto &entry : std::filesystem::directory_iterator(user.runtime()))
        sentinelThere |= entry.path().filename().string().starts_with("tamb-wait.");
    EXPECT_TRUE(sentinelThere);

    tamb.terminate();
    std::optional<ExitStatus> released = waitForExitBlocking(waiting->pid(), 5000ms);
    if (!released) ::kill(waiting->pid(), SIGKILL), waitForExitBlocking(waiting->pid());
    ASSERT_TRUE(released) << "quitting releases every waiting command";
    EXPECT_EQ(released->code, 0);
}

} // namespace
} // namespace tamb::shell
