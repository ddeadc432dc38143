/*
 * Checks how tamb starts, takes later requests and ends, first by calling the option parser
 * directly and then by running the built binary as a process. An IsolatedUser supplies fresh
 * settings, data and runtime folders, tambRequest turns them into a SpawnRequest, and RunningTamb
 * or runAndCaptureBlocking runs it. Tests see a running tamb by polling its instance socket for
 * the window list, and see what it stored by reading defaults.json. VirtualDisplay adds an X
 * server and xdotool where real keys and clicks are needed. Declare the display and the user
 * before the tamb that uses them, so that tamb is ended first.
 */
#include "shell/CLIWait.h"
#include "shell/InstanceChannel.h"
#include "shell/LaunchOptions.h"

#include "assistant/model/AssistantSessionSummary.h"
#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Log.h"
#include "workspace/WorkspaceState.h"
#include "foundation/JSONValue.h"

#include "foundation/Spawn.h"
#include "foundation/testing/PrivateKeyring.h"
#include "foundation/testing/TestEnvironment.h"
#include "TambOnDisplay.h"
#include "foundation/testing/PrivateKeyring.h"
#include "WindowTestGit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <set>
#include <sstream>
#include "foundation/Uuid.h"
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tamb::shell {

// GoogleTest finds this printer by argument-dependent lookup, which does not search the unnamed
// namespace below, so it has to stay out here. The role is printed as the number of its
// enumerator.
void PrintTo(const LaunchPath &path, std::ostream *out)
{
    *out << "{" << path.path << ", " << (path.opens ? "opens" : "does not open") << ", role " << int(path.role) << "}";
}

namespace {

using namespace std::chrono_literals;

// A bound for runs that should end on their own, such as --help, xdotool or a second tamb handing
// its request over. A tamb that stays up instead then cannot hold the test for ever.
CaptureOptions twentySeconds()
{
    CaptureOptions options;
    options.timeout = std::chrono::seconds(20);
    return options;
}

// Table of arguments, the environment's root and the folder expected. --root wins over --folder in
// either order, and the environment's value wins over --folder: {"--folder", "/f"} with "/env"
// gives "/env".
TEST(LaunchOptions, WhereTheFolderComesFrom)
{
    struct Row {
        std::vector<std::string> arguments;
        // What TAMB_ROOT holds, with nullptr for a variable that is not set. That differs from "":
        // unset leaves the arguments to decide, while "" is taken as the answer and gives an empty
        // folder.
        const char *root;
        // std::nullopt means that no folder was named at all, which the first row expects. The
        // seventh row expects an empty string instead, so the two cannot be folded into one plain
        // string.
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
    // The last row shows that an option of the toolkit with its separate value, -platform
    // offscreen, neither fails the parse nor is taken for the folder.
    for (const Row &row : rows) {
        Result<LaunchOptions> options = parseLaunchOptions(row.arguments, row.root);
        ASSERT_TRUE(options);
        EXPECT_EQ(options->firstWindow.folder, row.folder) << ::testing::PrintToString(row.arguments);
    }
}

// Help and version are flags on a successful parse. An option that lacks its folder is a failed
// parse, not a warning, so the binary can refuse to start on it.
TEST(LaunchOptions, HelpVersionAndMissingValues)
{
    EXPECT_TRUE(parseLaunchOptions({"--help"}, nullptr)->showHelp);
    EXPECT_TRUE(parseLaunchOptions({"-h"}, nullptr)->showHelp);
    EXPECT_TRUE(parseLaunchOptions({"--version"}, nullptr)->showVersion);
    // The first element names the vector type and the other braces take it. The cases are an
    // option at the end of the arguments and an option whose "=" has nothing after it.
    for (const std::vector<std::string> &arguments : {std::vector<std::string>{"--folder"}, {"--root"}, {"--folder="}}) {
        Result<LaunchOptions> options = parseLaunchOptions(arguments, nullptr);
        ASSERT_FALSE(options);
        EXPECT_NE(options.error().message.find("needs a folder path"), std::string::npos);
    }
}

// Covers a folder, a path that does not exist, a file, and a path below a file. The messages are
// compared whole, since a user reads them as they stand on standard error.
TEST(LaunchOptions, CheckingTheFolder)
{
    const std::string folder = testing::makeTemporaryFolder("launch");
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the next line looks at it. Tests further down write their files in the same way.
    std::ofstream(folder + "/file") << "x";
    EXPECT_TRUE(checkLaunchFolder(folder));
    Result<void> missing = checkLaunchFolder(folder + "/missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Tamb: the folder " + folder + "/missing does not exist.");
    Result<void> file = checkLaunchFolder(folder + "/file");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, "Tamb: " + folder + "/file is not a folder.");
    // A component of this path is a regular file, so the system reports "not a directory" rather
    // than "no such file". The test requires a failure and leaves the wording open.
    EXPECT_FALSE(checkLaunchFolder(folder + "/file/below"));
}

// One parse gives every path the launch names, in the caller's folder and in
// the order they open, each with whether it opens as the parse found it on
// disk: the folder, the file, then the other paths; an argument that names
// nothing is left out and named in a warning.
TEST(LaunchOptions, OneParseNamesEveryPathInItsOpeningOrder)
{
    // Handed to the parser as the folder that relative names start from, so the test does not
    // depend on the working directory of the test process.
    const std::string caller = testing::makeTemporaryFolder("launch-request");
    std::filesystem::create_directories(caller + "/project");
    std::ofstream(caller + "/notes.txt") << "x";
    using Role = LaunchPath::Role;
    // In the first two rows the same names swap places: the value of --open is a Folder or a File
    // by what is on disk, and the bare name stays Positional. In the third, new.txt does not exist
    // but its folder does, so it opens, while gone/below and /nowhere/at/all lack their parent and
    // do not. Those two stay listed because an option named them; the bare missing/below of the
    // last row is dropped.
    const struct {
        std::vector<std::string> arguments;
        std::vector<LaunchPath> paths;
    } rows[] = {
        {{"--open", "project", "notes.txt"},
         {{caller + "/project", true, Role::Folder}, {caller + "/notes.txt", true, Role::Positional}}},
        {{"--open", "notes.txt", "project"},
         {{caller + "/notes.txt", true, Role::File}, {caller + "/project", true, Role::Positional}}},
        {{"--folder", "gone/below", "--file", "/nowhere/at/all", "new.txt"},
         {{caller + "/gone/below", false, Role::Folder},
          {"/nowhere/at/all", false, Role::File},
          {caller + "/new.txt", true, Role::Positional}}},
        {{"missing/below"}, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.arguments));
        Result<LaunchOptions> options = parseLaunchOptions(row.arguments, nullptr, caller);
        ASSERT_TRUE(options);
        EXPECT_EQ(options->paths, row.paths);
    }
    // The row above showed that the path is dropped. This second parse of the same argument checks
    // that it still succeeds, with exactly one warning that repeats the name as the caller wrote
    // it.
    Result<LaunchOptions> missing = parseLaunchOptions({"missing/below"}, nullptr, caller);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->warnings, std::vector<std::string>{"tamb: ignoring missing/below: no such file or folder"});
}

// MARK: - The real binary

// A user of its own: settings, data and the private runtime folder (with
// the instance socket) in fresh folders, so that launches of different
// tests never meet.
struct IsolatedUser {
    // Initialised first, because the paths on the next line are built from it; members are
    // initialised in the order of their declaration.
    std::string root = testing::makeTemporaryFolder("user");
    // runtimeBase is what tamb gets as XDG_RUNTIME_DIR. Its own private folder lies one level
    // below and is named by runtime().
    std::string config = root + "/config", data = root + "/data", runtimeBase = root + "/run";
    IsolatedUser()
    {
        // Made here, before any launch, because writeDefaults opens a file in it and a file stream
        // does not create missing folders.
        std::filesystem::create_directories(config + "/org.tamb.Tamb");
        std::filesystem::create_directories(data);
        // The XDG base directory rules ask for a runtime folder that its owner alone may enter. A
        // freshly made folder follows the umask and may be wider, so the mode is set right after.
        std::filesystem::create_directories(runtimeBase);
        ::chmod(runtimeBase.c_str(), 0700);
    }
    // What the test's launches left running (the keeper holding shells)
    // ends with the test.
    ~IsolatedUser() { on_display::endSessionProcesses(runtimeBase); }
    // A copy would name the same runtime folder, and when it went out of scope its destructor
    // would end the processes of the user it was copied from.
    IsolatedUser(const IsolatedUser &) = delete;
    IsolatedUser &operator=(const IsolatedUser &) = delete;
    std::string runtime() const { return runtimeBase + "/org.tamb.Tamb"; }
    // A Unix socket address on Linux holds a path of at most 107 characters and its terminator, so
    // the test root and the folder names above it have to stay short.
    std::string socket() const { return runtime() + "/" + instanceSocketName; }
    std::string defaultsFile() const { return config + "/org.tamb.Tamb/defaults.json"; }
    // Replaces the whole settings file. Tests call it before they start tamb, which reads these
    // settings at launch and stores into the same file later.
    void writeDefaults(const std::string &json) const { std::ofstream(defaultsFile()) << json; }
    // Reads and parses the file afresh on each call. What tamb saves as it ends is there once its
    // exit has been collected, so tests usually read after that; a test that reads while tamb runs
    // has to poll.
    JSONValue readDefaults() const
    {
        std::ifstream in(defaultsFile());
        // The empty braces make the end-of-stream iterator, so the whole file goes into one
        // string. A file that is not there reads as empty text.
        return JSONValue::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // Points a request at this user's folders. It overwrites what the environment was copied with,
    // so a test that wants another value for one of these variables sets it afterwards.
    void apply(SpawnRequest &request) const
    {
        request.environment["XDG_CONFIG_HOME"] = config;
        request.environment["XDG_DATA_HOME"] = data;
        request.environment["XDG_RUNTIME_DIR"] = runtimeBase;
        // This variable and the next may be set for whoever runs the tests. They are taken out so
        // that the launch does not inherit them.
        request.environment.erase("TAMB_ISOLATED_DEFAULTS");
        request.environment.erase("TAMB_NO_RESTORE");
    }
};

// Builds the request that the tests start from: the built binary, the current environment, no
// visible display and the user's folders. The default user is a temporary that is gone once the
// calling expression ends, and the request keeps just the text of its paths. Pass a named user
// when the test has to reach the instance socket or the settings file afterwards.
SpawnRequest tambRequest(std::vector<std::string> arguments, const IsolatedUser &user = IsolatedUser())
{
    SpawnRequest request;
    request.executable = testing::binaryDir() + "/bin/tamb";
    request.arguments = std::move(arguments);
    request.environment = currentEnvironment();
    // Qt's offscreen platform needs no display server. Tests with an X server put "xcb" here
    // afterwards, through tambOnDisplay.
    request.environment["QT_QPA_PLATFORM"] = "offscreen";
    // A TAMB_ROOT inherited from the runner would win over the --folder a test passes, as the
    // first table above shows.
    request.environment.erase("TAMB_ROOT");
    user.apply(request);
    return request;
}

// Runs tamb to its end and returns its status and output. A run that could not be carried out is
// recorded as a failure and gives an empty CapturedRun, so that the caller's comparisons fail as
// well instead of dereferencing an error.
CapturedRun runTamb(std::vector<std::string> arguments, std::map<std::string, std::string> extra = {})
{
    SpawnRequest request = tambRequest(std::move(arguments));
    // Applied last, so that a test can put back a variable that tambRequest removed; the
    // missing-folder test passes TAMB_ROOT this way.
    for (auto &[key, value] : extra) request.environment[key] = value;
    Result<CapturedRun> run = runAndCaptureBlocking(request, twentySeconds());
    EXPECT_TRUE(run) << (run ? "" : run.error().message);
    return run ? *run : CapturedRun{};
}

// The folder is named once by the option and once by the environment, and both have to give the
// same message and exit code.
TEST(TambBinary, AMissingFolderIsAClearErrorNotACrash)
{
    const std::string missing = testing::makeTemporaryFolder("launch") + "/does-not-exist";
    for (const auto &[arguments, environment] : std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>>{
             {{"--folder", missing}, {}}, {{}, {{"TAMB_ROOT", missing}}}}) {
        CapturedRun run = runTamb(arguments, environment);
        // A process ended by a signal has `exited` false, so this line tells a crash from an
        // orderly refusal before the code is compared.
        EXPECT_TRUE(run.status.exited) << "no crash";
        // Code 2 stands for a launch that cannot go ahead as asked; a --folder without its value
        // ends with it too. A request that names nothing which opens ends with 1 instead.
        EXPECT_EQ(run.status.code, 2);
        // Compares standard error as a whole, so a stray warning from a library would also fail
        // the test.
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
    // Just the beginning is compared, so a new version number needs no change here.
    EXPECT_TRUE(version.standardOutput.starts_with("Tamb ")) << version.standardOutput;
    CapturedRun bad = runTamb({"--folder"});
    EXPECT_EQ(bad.status.code, 2);
    EXPECT_NE(bad.standardError.find("needs a folder path"), std::string::npos);
}

// Checks a launch that nobody disturbs: it stays up, loads no library that it does not need yet,
// and ends with code 0 on SIGTERM.
TEST(TambBinary, StartsWithAValidFolderAndStaysUp)
{
    SpawnRequest request = tambRequest({"--folder", testing::makeTemporaryFolder("project")});
    request.stdoutMode = SpawnRequest::Stdio::Null;
    request.stderrMode = SpawnRequest::Stdio::Null;
    Result<SpawnedProcess> tamb = spawnProcess(testing::endingWithTheTest(request));
    ASSERT_TRUE(tamb) << tamb.error().message;
    // The wait gives no value when the time runs out with the process still running, so here an
    // empty result is the good one.
    std::optional<ExitStatus> early = waitForExitBlocking(tamb->pid(), 1500ms);
    EXPECT_FALSE(early) << "tamb ended on its own: exit " << (early ? early->code : 0) << " signal " << (early ? early->signal : 0);
    // The exit has been collected by now, so there is no /proc entry left to read, and the number
    // could already belong to another process when the signals below are sent.
    if (early) return;
    // A launch that never asks the keychain loads no Secret Service client
    // (and none of the libraries that comes with), and one that checks no
    // update feed no libcrypto.
    const Result<std::string> mapped = readFile("/proc/" + std::to_string(tamb->pid()) + "/maps");
    ASSERT_TRUE(mapped) << mapped.error().message;
    // Guards the two checks after it: they look for names that should be absent, and an empty or
    // wrong listing would pass them.
    EXPECT_NE(mapped->find("libQt6Widgets"), std::string::npos) << "the process's own libraries are listed";
    EXPECT_EQ(mapped->find("libsecret"), std::string::npos) << "the keyring's library was loaded at launch";
    EXPECT_EQ(mapped->find("libcrypto"), std::string::npos) << "the feed check's library was loaded at launch";
    ::kill(tamb->pid(), SIGTERM);
    std::optional<ExitStatus> ended = waitForExitBlocking(tamb->pid(), 5000ms);
    if (!ended) {
        ::kill(tamb->pid(), SIGKILL);
        // The time limit can be left out, since SIGKILL cannot be ignored. The status then names a
        // signal, so the test still fails on the last expectation, but no process is left behind.
        ended = waitForExitBlocking(tamb->pid());
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited && ended->code == 0) << "SIGTERM is an orderly end";
}

// A running tamb, ended with SIGTERM (then SIGKILL) when the test ends.
struct RunningTamb {
    // Empty when the spawn failed. The constructor records that as a failure, and tests that use
    // the pid directly are safe to do so once a window list has come back.
    std::optional<SpawnedProcess> process;
    // The status once the exit has been collected. A test that sends its own signal and waits
    // itself has to store the result here; otherwise the destructor would signal and wait for a
    // pid that is no longer its child.
    std::optional<ExitStatus> ended;
    // Hands over to the constructor below, so that both ways of starting share its output settings
    // and its tie to the test's life.
    RunningTamb(std::vector<std::string> arguments, const IsolatedUser &user) : RunningTamb(tambRequest(std::move(arguments), user)) {}
    explicit RunningTamb(SpawnRequest request)
    {
        // Output is thrown away, so no pipe can fill up and block tamb while nobody reads. A test
        // that needs standard error spawns the process itself with a descriptor, as the desktop
        // URI test does.
        request.stdoutMode = SpawnRequest::Stdio::Null;
        request.stderrMode = SpawnRequest::Stdio::Null;
        // A test killed by its runner (its time limit, a crash) runs no
        // destructor: tamb ends with it all the same.
        Result<SpawnedProcess> spawned = spawnProcess(testing::endingWithTheTest(std::move(request)));
        // A constructor has no result to give back, so a failed spawn is recorded here and
        // `process` stays empty. terminate() then does nothing.
        EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message);
        if (spawned) process.emplace(std::move(*spawned));
    }
    ~RunningTamb() { terminate(); }
    // Ends tamb in order and returns its status. Tests call it when they want to read what was
    // stored; the destructor calls it again, which does nothing once a status is there.
    std::optional<ExitStatus> terminate()
    {
        if (!process || ended) return ended;
        ::kill(process->pid(), SIGTERM);
        // Ten seconds for the orderly end, in which tamb stores its windows. When that is not
        // enough the process is killed and the result is empty, so a caller that asserts on it
        // sees that SIGTERM did not do.
        ended = waitForExitBlocking(process->pid(), 10000ms);
        if (!ended) {
            ::kill(process->pid(), SIGKILL);
            waitForExitBlocking(process->pid());
        }
        return ended;
    }
};

// The running instance's windows, front first, once `done` holds of them.
std::optional<JSONValue::Array> windowsOnceTheyAre(const IsolatedUser &user, const std::function<bool(const JSONValue::Array &)> &done);
// Whether `window` (an entry of that list) has restored all it restores.
bool settled(const JSONValue &window);

// The windows tamb reports `after` this long: time for a window that was
// coming to come.
std::optional<JSONValue::Array> windowsAfter(const IsolatedUser &user, std::chrono::milliseconds after)
{
    // Meant for after the expected windows are there. A look taken at once would pass too early,
    // because a surplus window may need a moment to appear.
    std::this_thread::sleep_for(after);
    // The condition accepts whatever list comes first, so this takes one reading of the state and
    // leaves the judging to the caller.
    return windowsOnceTheyAre(user, [](const JSONValue::Array &) { return true; });
}

// Asks the instance for its windows every 50 ms, for about 15 seconds, until `done` accepts the
// list. No answer, an answer without a list and a list that is not accepted are treated alike: try
// again. It can therefore be called right after the spawn, before the socket is there, and an
// empty result means that the state never came.
std::optional<JSONValue::Array> windowsOnceTheyAre(const IsolatedUser &user, const std::function<bool(const JSONValue::Array &)> &done)
{
    InstanceRequest request;
    request.command = "windows";
    // A steady clock, so that a change of the system time cannot shorten or stretch the wait. The
    // deadline is looked at between tries, so one slow answer can run a little past it.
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

// A string member of a JSON object, or "" when it is missing or of another type. An expectation of
// "" therefore also holds when the member is not there at all.
std::string field(const JSONValue &window, const char *name)
{
    const JSONValue *value = window.find(name);
    return value && value->asString() ? *value->asString() : "";
}

// The strings of an array member; a missing key or another type gives an empty list. Items that
// are not strings become "", so the others keep their places: ["a", 1] gives {"a", ""}.
std::vector<std::string> stringsOf(const JSONValue &defaults, const char *key)
{
    std::vector<std::string> result;
    if (const JSONValue *value = defaults.find(key); value && value->asArray())
        for (const JSONValue &item : *value->asArray()) result.push_back(item.asString().value_or(""));
    return result;
}

// Resolves symbolic links, so that a temporary folder reached through one still equals the root
// that tamb reports. It throws when the path does not exist, so the folder has to be created
// first.
std::string canonical(const std::string &path) { return std::filesystem::canonical(path).string(); }

// Run by the test below as a child of its own: a tamb started as the
// tests start it, its window up, and then the child waits to be killed.
TEST(DISABLED_TambOfAKilledTestChild, StartsTambAndWaitsToBeKilled)
{
    IsolatedUser user;
    RunningTamb tamb({"--no-restore"}, user);
    ASSERT_TRUE(tamb.process);
    // The report below is printed after this, so the parent kills the test while a tamb with a
    // window up is running, not one that is still starting.
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; }));
    // One line with three parts split by blanks: ROOT= with the test root, the runtime folder and
    // tamb's pid. The parent reads it with >>, so neither path may contain a blank.
    std::printf("ROOT=%s %s %d\n", testing::testRoot().c_str(), user.runtimeBase.c_str(), int(tamb.process->pid()));
    // Standard output is fully buffered when it is not a terminal. Without the flush the line
    // would stay in this process, which does not return from the loop below.
    std::fflush(stdout);
    // pause() returns after a signal that is handled, hence the loop. This never ends by itself,
    // and the DISABLED_ prefix keeps GoogleTest from running it unless it is asked for.
    for (;;) ::pause();
}

// A test killed while its tamb runs (its runner's time limit, a crash)
// runs no destructor: the tamb it started, and everything that tamb
// started, end with it all the same.
TEST(TambOfAKilledTest, EndsWithIt)
{
    Result<SpawnedProcess> child = testing::spawnChildTest("DISABLED_TambOfAKilledTestChild.StartsTambAndWaitsToBeKilled");
    ASSERT_TRUE(child) << child.error().message;
    const pid_t childPid = child->pid();
    // The limit has to exceed the 15 seconds or so that the child may spend waiting for its window
    // before it prints.
    const std::string line = testing::childReport(*child, "ROOT=", 60s);
    ::kill(childPid, SIGKILL);
    (void)waitForExitBlocking(childPid);
    // For "ROOT=/t /t/run 123" this gives root "ROOT=/t", runtime "/t/run" and tamb 123. When no
    // report came, root stays empty and tamb stays 0.
    std::istringstream report(line);
    std::string root, runtime;
    pid_t tamb = 0;
    report >> root >> runtime >> tamb;
    // Also protects the removal at the end: without a proper report the test stops here, before
    // any path taken from it is deleted.
    ASSERT_TRUE(root.starts_with("ROOT=") && tamb > 0) << "the child's report: \"" << line << "\"";
    // Looks for processes by the runtime folder and not by tamb's pid, so what tamb started, such
    // as the keeper of the shells, has to be gone too.
    const bool ended = on_display::waitFor([&] { return on_display::processesWithRuntimeFolder(runtime).empty(); }, 20s);
    // Taken anew after the wait, for the message and for the clean-up; it is empty when all went
    // well.
    const std::vector<pid_t> left = on_display::processesWithRuntimeFolder(runtime);
    EXPECT_TRUE(ended) << "still running 20 s after the test that started them was killed:" << on_display::describeProcesses(left);
    // A failed test must not leave the processes it complains about running on the machine.
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
    // The killed child could not remove its own files, so the parent does. substr(5) drops the
    // five characters of "ROOT=", and the error code keeps a failed removal from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(root.substr(5), ignored);
}

// Starts from a stored list of three folders with the first as the last used, checks the windows,
// and then checks what the orderly end writes back.
TEST(TambBinary, RestoresThreeWindowsLastFolderInFrontAndSIGTERMLeavesEveryStoreOnDisk)
{
    IsolatedUser user;
    std::vector<std::string> folders;
    for (const char *name : {"alpha", "beta", "gamma"}) {
        folders.push_back(user.root + "/" + name);
        std::filesystem::create_directories(folders.back());
        // Resolved after the folder is created, since canonical() needs it to exist. The same
        // strings are used for the stored list and for the comparisons.
        folders.back() = canonical(folders.back());
    }
    user.writeDefaults(JSONValue::object({{"openWorkspaces", JSONValue::array({folders[0], folders[1], folders[2]})},
                                          {"lastRootPath", folders[0]}})
                           .serialize());
    RunningTamb tamb({}, user);
    std::optional<JSONValue::Array> windows = windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
        // The count comes first, so list[0] is not touched while the list is still empty or
        // growing.
        return list.size() == 3 && field(list[0], "root") == folders[0] && list[0].find("active")->asBool().value_or(false);
    });
    ASSERT_TRUE(windows) << "three windows, alpha in front and active";
    // Compared as a set: apart from the front window, the order of the restored windows is not
    // fixed here.
    std::set<std::string> roots;
    for (const JSONValue &window : *windows) roots.insert(field(window, "root"));
    EXPECT_EQ(roots, std::set<std::string>(folders.begin(), folders.end()));
    EXPECT_EQ(field((*windows)[0], "title"), "alpha");

    // Ended by hand rather than by the destructor, so that the settings are final when they are
    // read below.
    std::optional<ExitStatus> ended = tamb.terminate();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited && ended->code == 0);
    const JSONValue stored = user.readDefaults();
    // The stored list ends with the window that was in front. The launch began from {alpha, beta,
    // gamma} with alpha in front, so {beta, gamma, alpha} is written.
    EXPECT_EQ(stringsOf(stored, "openWorkspaces"), (std::vector<std::string>{folders[1], folders[2], folders[0]}));
    const JSONValue *states = stored.find("workspaceStates");
    ASSERT_TRUE(states) << stored.serialize();
    EXPECT_EQ(stored.find("lastRootPath")->asString(), folders[0]);
}

// Three files separate the two conditions for removal. LISTED is old but named by a stored window,
// FRESH is named by none but new, and ORPHAN is both old and unnamed, so it alone has to go.
TEST(TambBinary, ChatFilesNoWindowListsGoOnceADayHasPassedSinceTheirLastWrite)
{
    IsolatedUser user;
    const std::string folder = user.root + "/alpha";
    std::filesystem::create_directories(folder);
    const std::string transcripts = user.data + "/" + appIdentifier() + "/AssistantTranscripts";
    std::filesystem::create_directories(transcripts);
    ::chmod((user.data + "/" + appIdentifier()).c_str(), 0700);
    ::chmod(transcripts.c_str(), 0700);
    // Two days, 2 * 86400 = 172800 seconds, which is well past the limit of one day, so the time
    // the test itself takes cannot tip the result.
    const timespec twoDaysAgo{::time(nullptr) - 2 * 86400, 0};
    for (const char *id : {"LISTED", "ORPHAN", "FRESH"}) {
        const std::string file = transcripts + "/" + id + ".json";
        std::ofstream(file) << "{}";
        ::chmod(file.c_str(), 0600);
        // Sets back the times of LISTED and ORPHAN. It comes after the stream is closed, since a
        // later write would set the modification time to now again.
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
    // The state of a workspace is stored under its folder's path, so the list, the last folder and
    // the state have to use the same resolved spelling.
    const std::string key = canonical(folder);
    user.writeDefaults(JSONValue::object({{"openWorkspaces", JSONValue::array({key})},
                                          {"lastRootPath", key},
                                          {"workspaceStates", JSONValue::object({{key, state.toJSON()}})}})
                           .serialize());
    RunningTamb tamb({}, user);
    // A window still restoring when the app ends is not stored over, and
    // so sweeps nothing: the end comes once it has restored.
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1 && settled(list[0]); }));
    // The files are looked at after the exit, when the sweep has certainly had its chance to run.
    std::optional<ExitStatus> ended = tamb.terminate();
    ASSERT_TRUE(ended && ended->exited && ended->code == 0);
    EXPECT_TRUE(std::filesystem::exists(transcripts + "/LISTED.json")) << "the window's Recent list names it";
    EXPECT_TRUE(std::filesystem::exists(transcripts + "/FRESH.json")) << "written less than a day ago";
    EXPECT_FALSE(std::filesystem::exists(transcripts + "/ORPHAN.json"));
}

// The same outcome is asked for in two ways, once by the option and once by the environment
// variable.
TEST(TambBinary, NoRestoreOpensOneEmptyWindow)
{
    IsolatedUser user;
    const std::string folder = user.root + "/alpha";
    std::filesystem::create_directories(folder);
    // Without a folder stored here the test would prove nothing: a tamb that ignored the request
    // would also show one empty window.
    user.writeDefaults(JSONValue::object({{"openWorkspaces", JSONValue::array({folder})}, {"lastRootPath", folder}}).serialize());
    for (const auto &[arguments, variable] : std::vector<std::pair<std::vector<std::string>, bool>>{{{"--no-restore"}, false}, {{}, true}}) {
        SpawnRequest request = tambRequest(arguments, user);
        // Set after tambRequest, because IsolatedUser::apply takes this variable out of the
        // environment.
        if (variable) request.environment["TAMB_NO_RESTORE"] = "1";
        RunningTamb tamb(request);
        // Waits for any window rather than for exactly one, so that surplus windows show up as a
        // wrong count below and not as a wait that ran out.
        std::optional<JSONValue::Array> windows = windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return !list.empty(); });
        ASSERT_TRUE(windows);
        windows = windowsAfter(user, 300ms);
        ASSERT_TRUE(windows);
        EXPECT_EQ(windows->size(), 1u);
        EXPECT_TRUE(field((*windows)[0], "root").empty()) << "nothing restored";
    }
}

// Puts a dead socket file where the instance will listen, then checks that a new tamb answers
// there and that SIGUSR1 ends it in order with its list saved.
TEST(TambBinary, SIGUSR1EndsInOrderAndAStaleSocketIsReplaced)
{
    IsolatedUser user;
    // A socket file that an instance killed outright left behind.
    std::filesystem::create_directories(user.runtime());
    ::chmod(user.runtime().c_str(), 0700);
    {
        // bind() creates the file, and closing the descriptor does not remove it. What stays is a
        // socket path on which nobody listens, so a connection is refused, just as after a killed
        // instance.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed above and one byte is held back, so the path ends with a
        // terminator whatever its length.
        std::strncpy(address.sun_path, user.socket().c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    RunningTamb tamb({"--no-restore"}, user);
    // An answer over this socket path shows that the new instance took the place of the old file.
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; }));
    ::kill(tamb.process->pid(), SIGUSR1);
    // Kept in `tamb.ended`, so that the destructor does not signal a process that has already been
    // collected.
    tamb.ended = waitForExitBlocking(tamb.process->pid(), 10000ms);
    ASSERT_TRUE(tamb.ended);
    EXPECT_TRUE(tamb.ended->exited && tamb.ended->code == 0);
    EXPECT_TRUE(user.readDefaults().find("openWorkspaces")) << "the window list was saved";
}

// Looks for the fixed beginnings of the log lines, since what follows them varies from run to run.
// The state read is 0KB because this fresh user has nothing stored.
TEST(TambBinary, ThePerformanceLogHasTheLaunchLines)
{
    IsolatedUser user;
    const std::string log = user.root + "/perf.log";
    SpawnRequest request = tambRequest({"--perf", "--no-restore"}, user);
    request.environment["TAMB_PERF_FILE"] = log;
    RunningTamb tamb(request);
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; }));
    // Ended before the file is read, so that no line is still waiting to be written.
    tamb.terminate();
    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    for (const char *line : {"[launch] claimSessions ", "[launch] WorkspaceStore decode (0KB) ", "[launch] first window "})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// The stored last folder does not exist. The launch must still give a window that stays open, and
// must not try the same path again next time.
TEST(TambBinary, AStaleLastFolderIsForgottenAndTheLaunchWindowStays)
{
    IsolatedUser user;
    user.writeDefaults(JSONValue::object({{"lastRootPath", user.root + "/gone"}}).serialize());
    RunningTamb tamb({}, user);
    std::optional<JSONValue::Array> windows = windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; });
    ASSERT_TRUE(windows) << "the launch shows a window";
    // The first wait could be met by a window that is about to close again; this second look shows
    // that it stayed.
    windows = windowsAfter(user, 300ms);
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->size(), 1u) << "and keeps it";
    EXPECT_EQ(field(windows->front(), "root"), "");
    EXPECT_EQ(field(windows->front(), "title"), "Untitled");
    std::optional<ExitStatus> ended = tamb.terminate();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited && ended->code == 0);
    // The key is still there after the end, with an empty string as its value. field() would hide
    // a missing key, so the value is taken directly.
    EXPECT_EQ(user.readDefaults().find("lastRootPath")->asString(), "") << "the gone folder is forgotten";
}

TEST(TambBinary, AFolderAndAFileInItOpenAsOneWindowNamedByBoth)
{
    IsolatedUser user;
    const std::string folder = canonical(testing::makeTemporaryFolder("D"));
    // The name a title shows is the last part of the path. It is read from the path because the
    // folder made need not be called just "D".
    const std::string name = std::filesystem::path(folder).filename().string();
    std::ofstream(folder + "/main.c") << "int main(void) { return 0; }\n";
    RunningTamb tamb({"--folder", folder, folder + "/main.c"}, user);
    std::optional<JSONValue::Array> windows = windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
        return list.size() == 1 && field(list[0], "title") == name + " \u2013 main.c";
    });
    ASSERT_TRUE(windows) << "one window, the folder's, showing the file";
    EXPECT_EQ(field(windows->front(), "root"), folder);
    // A second window for the file would come shortly after the first, so the count is taken
    // again.
    windows = windowsAfter(user, 300ms);
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->size(), 1u);
}

// The benchmark run writes its log and ends by itself, so it is captured like --help and not kept
// in a RunningTamb.
TEST(TambBinary, TheParseBenchmarkRunsAndEndsWithoutAWindow)
{
    IsolatedUser user;
    const std::string log = user.root + "/perf.log";
    const std::string source = user.root + "/main.c";
    std::ofstream(source) << "int main(void) { return 0; }\n";
    // A stored window list that a normal launch would restore. It makes the two last checks
    // meaningful: no window is opened, and the list is not overwritten with an empty one.
    user.writeDefaults(JSONValue::object({{"openWorkspaces", JSONValue::array({user.root})}}).serialize());
    // Two paths joined by a comma, the second of them missing. That one is noted in the log while
    // the first is still measured, and the run ends with code 0.
    SpawnRequest request = tambRequest({"--perf", "--perf-parse", source + "," + user.root + "/missing.c"}, user);
    request.environment["TAMB_PERF_FILE"] = log;
    Result<CapturedRun> run = runAndCaptureBlocking(request, twentySeconds());
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->status.exited && run->status.code == 0) << run->standardError;
    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // chars=29 is the length of main.c as written above: 28 characters of code and the newline.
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
        // A user of its own for each appearance, so that nothing stored by the dark run reaches
        // the light one.
        IsolatedUser user;
        user.writeDefaults(JSONValue::object({{"appAppearance", appearance}}).serialize());
        RunningTamb tamb({"--no-restore"}, user);
        std::optional<JSONValue::Array> windows = windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; });
        ASSERT_TRUE(windows);
        std::vector<std::string> menus = stringsOf(windows->front(), "menus");
        // Compared as a whole, so a new, missing or moved menu fails here.
        EXPECT_EQ(menus, (std::vector<std::string>{"Tamb", "File", "Edit", "View", "Editor", "Go", "Window", "Help"}));
        const JSONValue *dark = windows->front().find("dark");
        ASSERT_TRUE(dark);
        EXPECT_EQ(dark->asBool(), std::string(appearance) == "dark") << appearance;
    }
}

// Covers what happens when a tamb already runs for the same user: the second process passes its
// path on, says what it ignored, and ends with code 0 without a window of its own.
TEST(TambBinary, ASecondTambOpensItsPathInTheRunningOneAndNamesWhatItIgnores)
{
    IsolatedUser user;
    const std::string folder = canonical(testing::makeTemporaryFolder("second"));
    RunningTamb tamb({"--no-restore"}, user);
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; }));
    // The option is misspelt on purpose. It is reported and skipped, and the folder after it then
    // counts as a plain path, which is why it still opens.
    Result<CapturedRun> second = runAndCaptureBlocking(tambRequest({"--fodler", folder}, user), twentySeconds());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status.code, 0);
    EXPECT_EQ(second->standardError, "tamb: ignoring unknown option --fodler\n");
    // Nobody else reaches the socket that took the request: it lies in the
    // user's runtime folder, which only they may enter.
    struct stat socketInfo {}, folderInfo {};
    ASSERT_EQ(::stat(user.socket().c_str(), &socketInfo), 0);
    EXPECT_TRUE(S_ISSOCK(socketInfo.st_mode));
    ASSERT_EQ(::stat(user.runtime().c_str(), &folderInfo), 0);
    EXPECT_EQ(folderInfo.st_uid, ::geteuid());
    // 077 picks the rights of the group and of others. 0700 leaves 0, while 0750 would leave 050
    // and fail.
    EXPECT_EQ(folderInfo.st_mode & 077, 0u) << "others may enter the folder of the instance socket";
    std::optional<JSONValue::Array> windows = windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
        for (const JSONValue &window : list)
            if (field(window, "root") == folder) return true;
        return false;
    });
    EXPECT_TRUE(windows) << "the folder opened in the running instance";
    if (windows) {
        // The launch window was empty, so it takes the folder in place of a new one.
        EXPECT_EQ(windows->size(), 1u) << "the empty window took the folder";
    }
    // A bare `tamb` with a window open only brings Tamb forward.
    Result<CapturedRun> bare = runAndCaptureBlocking(tambRequest({}, user), twentySeconds());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status.code, 0);
    windows = windowsAfter(user, 200ms);
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->size(), 1u);
}

// Runs the installed script with -w as an editor call would. It has to stay while the tab is open
// and to end with code 0 when the application quits; the release by closing the tab has a test of
// its own further down.
TEST(TambBinary, TheWaitingShellCommandBlocksUntilTheApplicationReleasesIt)
{
    IsolatedUser user;
    const std::string folder = testing::makeTemporaryFolder("wait");
    const std::string file = folder + "/notes.txt";
    std::ofstream(file) << "hello";
    std::string script;
    const std::string tamb = testing::binaryDir() + "/bin/tamb";
    // The install gives back an error when there is one, so false is success. It also sets
    // `script` to the path of the file it wrote.
    ASSERT_FALSE(installShellScript(folder + "/bin", makeShellScript(tamb), tamb, &script));

    RunningTamb running({"--no-restore"}, user);
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; }));
    // The script is run by /bin/sh, so its path comes first and its own arguments follow. The
    // environment is the running tamb's user, which is how the two meet.
    SpawnRequest request = tambRequest({script, "-w", "notes.txt"}, user);
    request.executable = "/bin/sh";
    request.workingDirectory = folder;
    request.stdoutMode = SpawnRequest::Stdio::Null;
    request.stderrMode = SpawnRequest::Stdio::Null;
    Result<SpawnedProcess> waiting = spawnProcess(testing::endingWithTheTest(request));
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) {
        for (const JSONValue &window : list)
            if (field(window, "title") == "notes.txt") return true;
        return false;
    })) << "the file opened";
    // No value means that the command was still running after half a second.
    EXPECT_FALSE(waitForExitBlocking(waiting->pid(), 500ms)) << "the command waits while the tab is open";
    bool sentinelThere = false;
    // While a command waits, a file whose name begins with "tamb-wait." lies in the runtime
    // folder. One is enough, whatever the rest of its name.
    for (const auto &entry : std::filesystem::directory_iterator(user.runtime()))
        sentinelThere |= entry.path().filename().string().starts_with("tamb-wait.");
    EXPECT_TRUE(sentinelThere);

    // Ending the application is what has to release the command here, since nobody closes the tab.
    running.terminate();
    std::optional<ExitStatus> released = waitForExitBlocking(waiting->pid(), 5000ms);
    // The comma keeps the kill and the collecting of the exit under the one condition. `released`
    // stays empty, so the next line still reports the failure.
    if (!released) ::kill(waiting->pid(), SIGKILL), waitForExitBlocking(waiting->pid());
    ASSERT_TRUE(released) << "quitting releases every waiting command";
    EXPECT_EQ(released->code, 0);
}

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

// MARK: - The real binary on a display, driven by real keys

// A private X server (Xvfb) for one test, and xdotool to press keys and
// click in it. Both are prerequisites: a missing one fails the test.
struct VirtualDisplay {
    // Empty until Xvfb has started; the destructor has nothing to stop in that case.
    std::optional<SpawnedProcess> server;
    std::string display;
    std::string xdotool;

    // ASSERT_ macros cannot be used in a constructor, so it records failures with EXPECT_ and
    // returns early. A test has to check ready() before it goes on.
    VirtualDisplay()
    {
        const std::string path = currentEnvironment()["PATH"];
        std::optional<std::string> xvfb = findExecutable("Xvfb", path);
        std::optional<std::string> keys = findExecutable("xdotool", path);
        EXPECT_TRUE(xvfb) << "Xvfb is not installed (scripts/setup.sh installs it)";
        EXPECT_TRUE(keys) << "xdotool is not installed (scripts/setup.sh installs it)";
        if (!xvfb || !keys) return;
        xdotool = *keys;
        std::optional<on_display::VirtualServer> started = on_display::startVirtualServer(*xvfb, "1440x900x24");
        EXPECT_TRUE(started) << "Xvfb did not start";
        if (!started) return;
        // The process is moved in before the display's name is set, so that the server is ended in
        // any case once it has started.
        server.emplace(std::move(started->process));
        display = started->display;
        // A session bus of the test process's own (ended at its exit), as
        // every desktop has one: without it D-Bus starts a bus for the
        // display (dbus-launch --autolaunch) that outlives the test.
        Result<void> bus = testing::PrivateKeyring::shared().start();
        EXPECT_TRUE(bus) << (bus ? "" : bus.error().message);
    }
    ~VirtualDisplay()
    {
        // Asks the server to end and kills it after five seconds. A tamb declared after the
        // display is already gone by then and does not lose its connection while it saves.
        if (!server) return;
        ::kill(server->pid(), SIGTERM);
        if (!waitForExitBlocking(server->pid(), 5000ms)) {
            ::kill(server->pid(), SIGKILL);
            waitForExitBlocking(server->pid());
        }
    }
    // Both strings are filled in step by step: the path of xdotool as soon as the tools are found,
    // the display once the server runs. Either one empty means that the constructor stopped early.
    bool ready() const { return !display.empty() && !xdotool.empty(); }

    // Runs xdotool with `arguments`; its standard output.
    std::string run(std::vector<std::string> arguments) const
    {
        // For commands that should succeed. A failed one is recorded with its message but does not
        // stop the test, and the output is returned as it came, with its newline.
        SpawnRequest request;
        request.executable = xdotool;
        request.arguments = std::move(arguments);
        request.environment = currentEnvironment();
        request.environment["DISPLAY"] = display;
        Result<CapturedRun> run = runAndCaptureBlocking(request, twentySeconds());
        EXPECT_TRUE(run && run->status.exited && run->status.code == 0)
            << "xdotool " << ::testing::PrintToString(request.arguments) << ": " << (run ? run->standardError : run.error().message);
        return run ? run->standardOutput : std::string();
    }
    // The X window whose title is exactly `title`; 0 when there is none.
    unsigned long window(const std::string &title) const { return windowMatching("^" + title + "$"); }
    // The first X window whose title matches the regular expression.
    unsigned long windowMatching(const std::string &pattern) const
    {
        // Does not go through run(): xdotool's search ends with an error when nothing matches, and
        // run() would record that as a failure. Callers poll this, so "not there yet" has to be a
        // plain 0.
        SpawnRequest request;
        request.executable = xdotool;
        request.arguments = {"search", "--name", pattern};
        request.environment = currentEnvironment();
        request.environment["DISPLAY"] = display;
        Result<CapturedRun> run = runAndCaptureBlocking(request, twentySeconds());
        if (!run || run->standardOutput.empty()) return 0;
        // The search prints one decimal id per line, so "123\n456\n" gives 123. No X window has
        // the id 0, which makes it free to mean none.
        return std::stoul(run->standardOutput.substr(0, run->standardOutput.find('\n')));
    }
    // Whether the display gives the keys to `window`, once it does (within
    // ten seconds): tamb hands them over itself, with no window manager.
    bool keysGoTo(unsigned long window) const
    {
        // The loop looks at least once before the deadline counts. Without a window manager the
        // focus follows tamb's own requests, so it can come a little after the window shows.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            std::string focused = run({"getwindowfocus"});
            while (!focused.empty() && focused.back() == '\n') focused.pop_back();
            if (focused == std::to_string(window)) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // Clicks at (x, y) inside the window, once it holds the keys.
    void clickIn(unsigned long window, int x, int y) const
    {
        // Waits for the focus first, since a click sent too early could go to a window that is
        // about to lose the keys. If the focus does not come, the failure is recorded and the
        // click is made anyway.
        const std::string id = std::to_string(window);
        EXPECT_TRUE(keysGoTo(window)) << "the keys go to " << run({"getwindowfocus", "getwindowname"});
        // --window makes the coordinates relative to the window. Move and click go in one call, so
        // nothing else moves the pointer between them.
        run({"mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"});
    }
};

// tamb on the display, over the user's own folders.
SpawnRequest tambOnDisplay(std::vector<std::string> arguments, const IsolatedUser &user, const VirtualDisplay &display)
{
    // Starts from the common request and then replaces the offscreen platform, so the order
    // matters: tambRequest sets that value itself.
    SpawnRequest request = tambRequest(std::move(arguments), user);
    request.environment["QT_QPA_PLATFORM"] = "xcb";
    request.environment["DISPLAY"] = display.display;
    return request;
}

// The pointer goes into the caller's list and is good for as long as that list is neither changed
// nor destroyed. Within a condition passed to windowsOnceTheyAre it can be used or turned into a
// bool.
const JSONValue *windowTitled(const JSONValue::Array &windows, const std::string &title)
{
    for (const JSONValue &window : windows)
        if (field(window, "title") == title) return &window;
    return nullptr;
}

// Whether the window's tab titled `title` holds text not yet saved.
std::optional<bool> tabModified(const JSONValue &window, const std::string &title)
{
    // The first tab with the title decides. No such tab gives no value, which is neither true nor
    // false, so callers compare with `== true` and a missing tab does not count as modified.
    if (const JSONValue *tabs = window.find("tabs"); tabs && tabs->asArray())
        for (const JSONValue &tab : *tabs->asArray())
            if (field(tab, "title") == title) return tab.find("modified")->asBool();
    return std::nullopt;
}

// Needs an explicit "restoring": false. A window that does not report the member, or reports
// another type, counts as not settled, so a wait goes on rather than ending too early.
bool settled(const JSONValue &window)
{
    const JSONValue *restoring = window.find("restoring");
    return restoring && restoring->asBool() == false;
}

// A restored window's document in front is coloured with queries compiled
// ahead on a worker: the copy of the highlights query that a long module's
// first band walks (the patterns that colour, without the ones that would
// walk every statement) was compiled by that first band on the main thread,
// before the text showed.
TEST(TambBinary, TheRestoredDocumentInFrontIsColouredWithQueriesCompiledAhead)
{
    IsolatedUser user;
    const std::string folder = canonical(testing::makeTemporaryFolder("module"));
    {
        // The inner block closes the stream before tamb starts, so the whole module is on disk.
        // With three lines for each of 3000 functions it is 9000 lines long.
        std::ofstream out(folder + "/module.py");
        for (int n = 0; n < 3000; ++n) out << "def function_" << n << "(value):\n    return value * " << n << "  # note\n\n";
    }
    // The stored tab has a path and nothing else. The state around it puts the tab in front of the
    // one group, so the window has this document to show right after the launch.
    JSONValue document = JSONValue::object({{"path", folder + "/module.py"}});
    user.writeDefaults(
        JSONValue::object(
            {{"openWorkspaces", JSONValue::array({folder})},
             {"lastRootPath", folder},
             {"workspaceStates",
              JSONValue::object({{folder, JSONValue::object({{"activeGroupIndex", 0},
                                                             {"groups", JSONValue::array({JSONValue::object(
                                                                            {{"activeTabIndex", 0}, {"openTabs", JSONValue::array({document})}})})}})}})}})
            .serialize());
    const std::string log = user.root + "/perf.log";
    SpawnRequest request = tambRequest({"--perf"}, user);
    request.environment["TAMB_PERF_FILE"] = log;
    RunningTamb tamb(request);
    // The three conditions together mean that the window is there, has finished restoring and
    // shows the module.
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) {
        return list.size() == 1 && settled(list[0]) && field(list[0], "title").ends_with("module.py");
    })) << "the window with its document in front";
    // The copy is compiled once, by whoever wants it first.
    const std::string compiled = "[launch] compile colouring patterns (python) ";
    std::string text;
    // The log is read while tamb writes it, so the line may not be there at first. The whole file
    // is read again each time, and a line that was cut short is complete at the next look.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (text.find(compiled) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        std::ifstream in(log);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Ended before the lines are judged, so that no later line and no half-written one is missed.
    tamb.terminate();
    // Without this the loop below would run zero times and pass on a log that lacks the line.
    ASSERT_NE(text.find(compiled), std::string::npos) << text;
    // Checks each occurrence and not just the first. A line runs from the marker to the next
    // newline, and " [bg]" at its end marks work done off the main thread.
    for (size_t at = text.find(compiled); at != std::string::npos; at = text.find(compiled, at + 1)) {
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_TRUE(line.ends_with(" [bg]")) << "compiled on a worker, not the main thread: " << line << "\n" << text;
    }
}

// The unsaved text stored for the tab of `path` in the workspace of `folder`.
std::string storedUnsavedText(const JSONValue &defaults, const std::string &folder, const std::string &path)
{
    // Walks down from the workspace states to the folder, its groups, their open tabs and the tab
    // with this path. A step that is missing gives "", as does a tab without unsaved text.
    const JSONValue *states = defaults.find("workspaceStates");
    const JSONValue *state = states ? states->find(folder) : nullptr;
    const JSONValue *groups = state ? state->find("groups") : nullptr;
    if (!groups || !groups->asArray()) return {};
    for (const JSONValue &group : *groups->asArray())
        if (const JSONValue *tabs = group.find("openTabs"); tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray())
                if (field(tab, "path") == path) return field(tab, "unsaved");
    return {};
}

// Presses `keys` one after another, as a user does: a menu opened by one
// key is on screen before the next arrives.
void pressKeys(const VirtualDisplay &display, const std::vector<std::string> &keys)
{
    // One call of xdotool for each key, with a pause after it. --clearmodifiers lifts modifiers
    // that are still held, so a key does not arrive as part of another shortcut.
    for (const std::string &key : keys) {
        display.run({"key", "--clearmodifiers", key});
        std::this_thread::sleep_for(150ms);
    }
}

// Chooses `folder` in the open panel once it is on screen: its name typed
// into the panel's field, then Return (a second one when the first only
// closed the field's completions).
bool chooseInOpenPanel(const VirtualDisplay &display, const std::string &folder)
{
    // Polls for the panel by its title and gives up after ten seconds; the id stays 0 then and
    // nothing is typed into some other window.
    unsigned long panel = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(panel = display.window("Open")) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_NE(panel, 0u) << "the open panel is on screen";
    if (!panel) return false;
    EXPECT_TRUE(display.keysGoTo(panel)) << "the open panel holds the keys";
    display.run({"type", "--delay", "10", folder});
    // Return is pressed up to three times, with two seconds after each for the panel to close. It
    // is not pressed again once the panel has gone, since that key would land in the editor.
    for (int attempt = 0; attempt < 3; ++attempt) {
        display.run({"key", "Return"});
        const auto closing = std::chrono::steady_clock::now() + 2s;
        while (display.window("Open") && std::chrono::steady_clock::now() < closing) std::this_thread::sleep_for(50ms);
        if (!display.window("Open")) return true;
    }
    ADD_FAILURE() << "the open panel took the folder";
    return false;
}

// Each way of opening a folder by its path: a file opened there and typed
// into survives SIGTERM and is back, unsaved, at the next launch.
TEST(TambBinary, WhatIsTypedInAFolderOpenedByPathSurvivesSIGTERM)
{
    // Six ways to arrive at the same window on the folder: named on the command line, as "." from
    // inside it, through a second tamb, by the Open panel, from the recent folders and by the
    // workspace dropdown. What follows the branches is the same for all of them.
    enum class Path { Argument, Dot, SecondTamb, OpenMenuItem, OpenRecentMenu, WorkspaceDropdown };
    for (Path path : {Path::Argument, Path::Dot, Path::SecondTamb, Path::OpenMenuItem, Path::OpenRecentMenu, Path::WorkspaceDropdown}) {
        SCOPED_TRACE(int(path));
        // Display, user and project are made anew for each way, so nothing stored or opened by the
        // one before can help the next.
        VirtualDisplay display;
        ASSERT_TRUE(display.ready());
        IsolatedUser user;
        const std::string project = canonical(testing::makeTemporaryFolder("proj"));
        const std::string name = std::filesystem::path(project).filename().string();
        const std::string file = project + "/notes.txt";
        std::ofstream(file) << "saved\n";

        // Optional because the ways start tamb with different requests. It is declared after the
        // display and the user, and so is destroyed before them.
        std::optional<RunningTamb> tamb;
        if (path == Path::Argument) {
            tamb.emplace(tambOnDisplay({project}, user, display));
        } else if (path == Path::Dot) {
            SpawnRequest request = tambOnDisplay({"."}, user, display);
            // "." has a meaning only relative to a working directory, so the process has to start
            // in the project.
            request.workingDirectory = project;
            tamb.emplace(request);
        } else if (path == Path::SecondTamb) {
            tamb.emplace(tambOnDisplay({"--no-restore"}, user, display));
            ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; }));
            // This process hands the project to the first one and ends; a result of 0 shows that
            // the request was taken.
            Result<CapturedRun> second = runAndCaptureBlocking(tambOnDisplay({project}, user, display), twentySeconds());
            ASSERT_TRUE(second && second->status.code == 0);
        } else {
            // Through the window's own menus, by their keys.
            if (path == Path::OpenRecentMenu) user.writeDefaults(JSONValue::object({{"recentFolders", JSONValue::array({project})}}).serialize());
            tamb.emplace(tambOnDisplay({"--no-restore"}, user, display));
            // Waits until the window is settled as well, because the keys below would otherwise
            // compete with the launch for the focus.
            ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1 && settled(list[0]); }));
            const unsigned long empty = display.window("Untitled");
            ASSERT_NE(empty, 0u);
            // Puts the keyboard into the window, whose shortcuts and menu keys are what the next
            // steps rely on.
            display.clickIn(empty, 600, 300);
            if (path == Path::OpenMenuItem) {
                // File › Open…
                pressKeys(display, {"ctrl+o"});
                ASSERT_TRUE(chooseInOpenPanel(display, project));
            } else if (path == Path::OpenRecentMenu) {
                // File › Open Recent › the folder: Alt takes the menu bar,
                // the File menu opens below it, and Open Recent is its
                // eighth enabled item.
                pressKeys(display, {"alt", "Right", "Down"});
                // Opening the menu has already put the highlight on its first item, so seven steps
                // down reach the eighth.
                for (int item = 0; item < 7; ++item) pressKeys(display, {"Down"});
                pressKeys(display, {"Right", "Return"});
            } else {
                // The workspace dropdown, by its key; Open… is its last item.
                pressKeys(display, {"ctrl+alt+r", "Up", "Return"});
                ASSERT_TRUE(chooseInOpenPanel(display, project));
            }
        }
        ASSERT_TRUE(windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
            return list.size() == 1 && field(list[0], "root") == project && settled(list[0]);
        })) << "one window on the folder, restored";
        // The file goes in by a second tamb, which works the same for all six ways and leaves it
        // as a tab in the window on the project.
        Result<CapturedRun> opened = runAndCaptureBlocking(tambOnDisplay({file}, user, display), twentySeconds());
        ASSERT_TRUE(opened && opened->status.code == 0);
        const std::string title = name + " \u2013 notes.txt";
        ASSERT_TRUE(windowsOnceTheyAre(user, [&](const JSONValue::Array &list) { return windowTitled(list, title); }));

        const unsigned long window = display.window(title);
        ASSERT_NE(window, 0u);
        display.clickIn(window, 600, 300);
        display.run({"type", "--delay", "20", "typed"});
        // A modified tab is the sign that the keys arrived. Ending tamb before that could store
        // the tab without the text, and the test would blame the saving.
        ASSERT_TRUE(windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
            const JSONValue *shown = windowTitled(list, title);
            return shown && tabModified(*shown, "notes.txt") == true;
        })) << "the keys reached the editor";

        std::optional<ExitStatus> ended = tamb->terminate();
        ASSERT_TRUE(ended);
        EXPECT_TRUE(ended->exited && ended->code == 0);
        // Looks for the typed word anywhere in the stored text, since the click decides where in
        // the file it went.
        EXPECT_NE(storedUnsavedText(user.readDefaults(), project, file).find("typed"), std::string::npos)
            << user.readDefaults().serialize();

        // Started without arguments: the folder, the tab and the text can come from the stored
        // state alone. The file on disk still holds "saved".
        RunningTamb again(tambOnDisplay({}, user, display));
        EXPECT_TRUE(windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
            const JSONValue *shown = windowTitled(list, title);
            return shown && settled(*shown) && tabModified(*shown, "notes.txt") == true;
        })) << "the tab and its unsaved text are back";
    }
}

// Whether some tab of the window reports this kind; a window without a tab list has none.
bool hasTabOfKind(const JSONValue &window, const std::string &kind)
{
    if (const JSONValue *tabs = window.find("tabs"); tabs && tabs->asArray())
        for (const JSONValue &tab : *tabs->asArray())
            if (field(tab, "kind") == kind) return true;
    return false;
}

// Quit from the menu ends the application with every window as it stands:
// all of them come back, and their shells, held by the session keeper in
// between, are the same shells afterwards.
TEST(TambBinary, QuitFromTheMenuBringsEveryWindowBackWithItsShell)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    IsolatedUser user;
    std::vector<std::string> folders;
    JSONValue::Object states;
    for (const char *name : {"alpha", "beta", "gamma"}) {
        const std::string folder = canonical(testing::makeTemporaryFolder(name));
        std::ofstream(folder + "/notes.txt") << "text\n";
        folders.push_back(folder);
        // The document is tab 0 and the terminal tab 1, so the index 1 stored below puts the
        // terminal in front. Each terminal gets a random id of its own.
        JSONValue document = JSONValue::object({{"path", folder + "/notes.txt"}});
        JSONValue terminal =
            JSONValue::object({{"kind", "terminal"}, {"terminalCWD", folder}, {"terminalID", Uuid::random().toString()}});
        states[folder] = JSONValue::object(
            {{"activeGroupIndex", 0},
             {"groups", JSONValue::array({JSONValue::object({{"activeTabIndex", 1}, {"openTabs", JSONValue::array({document, terminal})}})})}});
    }
    user.writeDefaults(JSONValue::object({{"openWorkspaces", JSONValue::array({folders[0], folders[1], folders[2]})},
                                          {"lastRootPath", folders[0]},
                                          {"workspaceStates", JSONValue(std::move(states))}})
                           .serialize());
    // A set, because the shells are looked up by folder and the saved list is compared in sorted
    // order further down.
    const std::set<std::string> folderSet(folders.begin(), folders.end());
    // Used before the quit and again after the relaunch, so that both looks ask for the same
    // thing: three settled windows, each with a terminal tab.
    const auto allBack = [&](const JSONValue::Array &list) {
        if (list.size() != 3) return false;
        for (const JSONValue &window : list)
            if (!settled(window) || !hasTabOfKind(window, "terminal")) return false;
        return true;
    };

    SpawnRequest request = tambOnDisplay({}, user, display);
    // A plain shell, whatever the login shell of the person who runs the tests; its start-up files
    // could start further processes.
    request.environment["SHELL"] = "/bin/sh";
    std::optional<RunningTamb> tamb(std::in_place, request);
    ASSERT_TRUE(windowsOnceTheyAre(user, allBack)) << "three windows, each with its terminal";
    std::set<pid_t> shells;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // A window can report its terminal tab before the shell process exists, so the processes are
    // polled for separately. The pids found are kept for the comparison after the restart.
    while ((shells = on_display::shellsIn(folderSet)).size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(shells.size(), 3u) << "each terminal runs its shell";

    // The menu's Quit, by its key, in the front window; the terminal takes
    // control keys, so the window's document tab comes first.
    const unsigned long front = display.windowMatching("^" + std::filesystem::path(folders[0]).filename().string() + " ");
    ASSERT_NE(front, 0u);
    display.clickIn(front, 600, 300);
    display.run({"key", "--clearmodifiers", "ctrl+1"});
    // Waits until the document is in front, since Ctrl+Q pressed before that would go to the
    // terminal.
    ASSERT_TRUE(windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
        for (const JSONValue &window : list)
            if (field(window, "title").ends_with("notes.txt")) return true;
        return false;
    }));
    display.run({"key", "--clearmodifiers", "ctrl+q"});
    // Quit comes from the menu, so no signal is sent; the exit is collected here and kept for the
    // destructor.
    tamb->ended = waitForExitBlocking(tamb->process->pid(), 10000ms);
    ASSERT_TRUE(tamb->ended) << "Quit ends the application";
    EXPECT_TRUE(tamb->ended->exited && tamb->ended->code == 0);
    std::vector<std::string> saved = stringsOf(user.readDefaults(), "openWorkspaces");
    // Sorted to match the set, as the order of the stored list depends on which window was in
    // front.
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, std::vector<std::string>(folderSet.begin(), folderSet.end())) << "every window is kept";
    // The pids have to be the same after the application has ended, which shows that the shells do
    // not die with it.
    EXPECT_EQ(on_display::shellsIn(folderSet), shells) << "the keeper holds every shell";

    RunningTamb again(request);
    EXPECT_TRUE(windowsOnceTheyAre(user, allBack)) << "all three windows come back";
    // Gives a shell that was wrongly started anew time to show up; without the pause the
    // comparison could pass before it exists.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(on_display::shellsIn(folderSet), shells) << "with the same shells";
    again.terminate();
    // The shells are meant to outlive tamb, so the test has to end them itself.
    for (pid_t shell : on_display::shellsIn(folderSet)) ::kill(shell, SIGKILL);
}

// SIGTERM is the measure, and Ctrl+C and a closed terminal have to end tamb in the same way: code
// 0, the window list stored and the window's state stored.
TEST(TambBinary, AnInterruptOrAHangUpEndsInOrderAsSIGTERMDoes)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        IsolatedUser user;
        const std::string folder = canonical(testing::makeTemporaryFolder("signalled"));
        RunningTamb tamb({folder}, user);
        ASSERT_TRUE(windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
            return list.size() == 1 && field(list[0], "root") == folder && settled(list[0]);
        }));
        ::kill(tamb.process->pid(), signal);
        tamb.ended = waitForExitBlocking(tamb.process->pid(), 10000ms);
        ASSERT_TRUE(tamb.ended);
        // The default action of these signals ends the process with `exited` false, so this holds
        // only when tamb handles them.
        EXPECT_TRUE(tamb.ended->exited && tamb.ended->code == 0) << "signal " << tamb.ended->signal;
        const JSONValue stored = user.readDefaults();
        EXPECT_EQ(stringsOf(stored, "openWorkspaces"), std::vector<std::string>{folder}) << "the window list was saved";
        const JSONValue *states = stored.find("workspaceStates");
        EXPECT_TRUE(states && states->find(folder)) << "and the window's state";
    }
}

// MARK: - The `tamb` command and later requests

std::string installedCommand(const IsolatedUser &user)
{
    const std::string tamb = testing::binaryDir() + "/bin/tamb";
    std::string script;
    EXPECT_FALSE(installShellScript(user.root + "/bin", makeShellScript(tamb), tamb, &script));
    return script;
}

SpawnRequest commandRequest(const std::string &script, std::vector<std::string> arguments, const IsolatedUser &user)
{
    // Gives "/bin/sh script -w notes.txt" for the arguments {"-w", "notes.txt"}. The executable is
    // replaced after tambRequest, which sets it to the binary itself.
    arguments.insert(arguments.begin(), script);
    SpawnRequest request = tambRequest(std::move(arguments), user);
    request.executable = "/bin/sh";
    return request;
}

// The running instance's process, from its own answer.
std::optional<pid_t> instancePid(const IsolatedUser &user)
{
    // Asks once and does not wait. No instance, or an answer without a number for "pid", gives no
    // value.
    InstanceRequest request;
    request.command = "windows";
    std::optional<JSONValue> reply = sendToRunningInstance(user.socket(), request);
    const JSONValue *pid = reply ? reply->find("pid") : nullptr;
    if (!pid || !pid->asNumber()) return std::nullopt;
    return pid_t(*pid->asNumber());
}

// For a tamb that the command started: it is no child of the test, so it cannot be waited for.
// Signal 0 sends nothing and merely asks whether the process exists, which is polled for up to ten
// seconds.
void endInstance(const IsolatedUser &user)
{
    if (std::optional<pid_t> pid = instancePid(user)) {
        ::kill(*pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (::kill(*pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    }
}

TEST(TambCommand, HandsOffAndReturnsWhileTambRunsOnInTheBackground)
{
    IsolatedUser user;
    const std::string script = installedCommand(user);
    const std::string folder = canonical(testing::makeTemporaryFolder("handed"));
    // The first round has no instance to talk to and has to start one in the background. The
    // second runs the bare command while that one is up. Both have to return and leave one window
    // on the folder.
    for (const std::vector<std::string> &arguments : {std::vector<std::string>{folder}, std::vector<std::string>{}}) {
        SpawnRequest request = commandRequest(script, arguments, user);
        request.workingDirectory = folder;
        CaptureOptions options;
        // The limit is what makes a command that stays attached to Tamb visible, as a run that
        // timed out.
        options.timeout = 15s;
        Result<CapturedRun> run = runAndCaptureBlocking(request, options);
        ASSERT_TRUE(run);
        EXPECT_FALSE(run->timedOut) << "the command returned";
        EXPECT_TRUE(run->status.exited && run->status.code == 0) << run->standardError;
        std::optional<JSONValue::Array> windows = windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
            return list.size() == 1 && field(list[0], "root") == folder;
        });
        EXPECT_TRUE(windows) << "Tamb runs on with the folder";
    }
    // The command left Tamb running on purpose, so the test ends it by the pid that the instance
    // reports.
    endInstance(user);
}

// The script waits for a Tamb that cannot come up. It has to notice that, pass on the message with
// a code other than 0, and remove the file it was waiting on.
TEST(TambCommand, AWaitWhoseTambCannotStartEndsWithItsMessage)
{
    IsolatedUser user;
    const std::string script = installedCommand(user);
    const std::string folder = testing::makeTemporaryFolder("nodisplay");
    std::ofstream(folder + "/notes.txt") << "x";
    SpawnRequest request = commandRequest(script, {"-w", "notes.txt"}, user);
    request.workingDirectory = folder;
    // No display to show a window on.
    request.environment["QT_QPA_PLATFORM"] = "xcb";
    // Both variables go, so that Qt's xcb plugin cannot reach the desktop of whoever runs the
    // tests.
    request.environment.erase("DISPLAY");
    request.environment.erase("WAYLAND_DISPLAY");
    CaptureOptions options;
    // Longer than the usual limit, as the command has to see the launch fail first; it still ends
    // a wait that would not stop.
    options.timeout = 30s;
    Result<CapturedRun> run = runAndCaptureBlocking(request, options);
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->timedOut) << "the wait does not go on for ever";
    EXPECT_TRUE(run->status.exited && run->status.code != 0);
    EXPECT_NE(run->standardError.find("display"), std::string::npos) << run->standardError;
    for (const auto &entry : std::filesystem::directory_iterator(user.runtime()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("tamb-wait.")) << "no sentinel is left";
}

// `tamb -w` as $EDITOR: the command blocks until the user closes the tab,
// and its private folder is the running Tamb's, found when it runs (here
// it was installed from another one).
TEST(TambCommand, AWaitLastsUntilTheTabIsClosed)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    IsolatedUser user;
    // A second user whose environment the command is installed from. The script must not keep that
    // user's runtime folder, or the wait would look in the wrong place.
    IsolatedUser installer;
    SpawnRequest install = tambRequest({"--install-command"}, installer);
    // The command goes to .local/bin below HOME, so HOME has to point into the test's own folder
    // and away from the real one.
    install.environment["HOME"] = installer.root;
    Result<CapturedRun> installed = runAndCaptureBlocking(install, twentySeconds());
    ASSERT_TRUE(installed && installed->status.code == 0) << (installed ? installed->standardError : "");
    const std::string script = installer.root + "/.local/bin/tamb";

    const std::string folder = testing::makeTemporaryFolder("edit");
    std::ofstream(folder + "/message.txt") << "commit message\n";
    RunningTamb tamb(tambOnDisplay({"--no-restore"}, user, display));
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; }));
    // Run with the environment of `user`, whose tamb is running, although the script was written
    // under `installer`.
    SpawnRequest request = commandRequest(script, {"-w", "message.txt"}, user);
    request.environment["DISPLAY"] = display.display;
    request.environment["QT_QPA_PLATFORM"] = "xcb";
    request.workingDirectory = folder;
    request.stdoutMode = SpawnRequest::Stdio::Null;
    request.stderrMode = SpawnRequest::Stdio::Null;
    Result<SpawnedProcess> waiting = spawnProcess(testing::endingWithTheTest(request));
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return windowTitled(list, "message.txt"); }))
        << "the file opened";
    // Shows that the command is still there before the tab is closed; without it a command that
    // returned at once would pass the rest.
    EXPECT_FALSE(waitForExitBlocking(waiting->pid(), 1000ms)) << "the command waits while the tab is open";

    const unsigned long window = display.window("message.txt");
    ASSERT_NE(window, 0u);
    display.clickIn(window, 600, 300);
    display.run({"key", "--clearmodifiers", "ctrl+w"});
    std::optional<ExitStatus> released = waitForExitBlocking(waiting->pid(), 5000ms);
    if (!released) ::kill(waiting->pid(), SIGKILL), waitForExitBlocking(waiting->pid());
    ASSERT_TRUE(released) << "closing the tab releases the command";
    EXPECT_EQ(released->code, 0);
}

// Sends one running tamb a series of awkward names, each by a short-lived second process: a file
// URI, a name that is not UTF-8, a name that begins with a dash, and a path that does not exist.
TEST(TambBinary, ALaterRequestOpensWhatItNamesOrSaysItCouldNot)
{
    IsolatedUser user;
    const std::string folder = canonical(testing::makeTemporaryFolder("later"));
    // The byte E9 is an accented e in Latin-1 and not valid UTF-8 by itself. Linux file names are
    // plain bytes, so such a name can exist and has to survive the way to the running instance.
    const std::string strange = folder + "/caf\xE9.txt";
    std::ofstream(strange) << "latin-1 name\n";
    std::ofstream(folder + "/-notes.txt") << "dash\n";
    std::filesystem::create_directories(folder + "/with space");
    RunningTamb tamb({"--no-restore"}, user);
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; }));
    // Runs from inside the folder, so that relative names in the requests are found there.
    const auto later = [&](std::vector<std::string> arguments) {
        SpawnRequest request = tambRequest(std::move(arguments), user);
        request.workingDirectory = folder;
        Result<CapturedRun> run = runAndCaptureBlocking(request, twentySeconds());
        EXPECT_TRUE(run);
        return run ? *run : CapturedRun{};
    };
    // Tabs over all windows, since a file may open in any of them. The wait accepts the first list
    // that comes.
    const auto tabCount = [&] {
        size_t count = 0;
        if (std::optional<JSONValue::Array> windows = windowsOnceTheyAre(user, [](const JSONValue::Array &) { return true; }))
            for (const JSONValue &window : *windows) count += window.find("tabs")->asArray()->size();
        return count;
    };

    // A folder handed over by the desktop, as a file URI.
    EXPECT_EQ(later({"file://localhost" + folder + "/with%20space"}).status.code, 0);
    // The host "localhost" stands for the own machine, and %20 is decoded to the blank in the
    // folder's name.
    ASSERT_TRUE(windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
        return list.size() == 1 && field(list[0], "root") == folder + "/with space";
    }));
    // A name that is not UTF-8, relative to the caller's folder.
    const size_t before = tabCount();
    CapturedRun latin = later({"caf\xE9.txt"});
    EXPECT_EQ(latin.status.code, 0) << latin.standardError;
    EXPECT_TRUE(windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
        size_t count = 0;
        for (const JSONValue &window : list) count += window.find("tabs")->asArray()->size();
        return count > before;
    })) << "the file opened";
    // A name beginning with "-", after "--".
    EXPECT_EQ(later({"--", "-notes.txt"}).status.code, 0);
    EXPECT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return windowTitled(list, "-notes.txt"); }));
    // Nothing that opens: not "ok".
    CapturedRun nothing = later({folder + "/gone/missing.txt"});
    // Code 1: the request was understood, but none of its paths opens.
    EXPECT_EQ(nothing.status.code, 1);
    // Both lines are compared whole: the warning that names the path first, then the sentence that
    // explains the code.
    EXPECT_EQ(nothing.standardError, "tamb: ignoring " + folder + "/gone/missing.txt: no such file or folder\nTamb: nothing to open.\n");
}

// A stopped process keeps its listening socket, so the later tamb can still connect but gets no
// answer. It must take that for a busy instance and wait, not for a dead one whose place it could
// take.
TEST(TambBinary, ABusyTambGetsTheRequestAndNoSecondTambStarts)
{
    IsolatedUser user;
    const std::string folder = canonical(testing::makeTemporaryFolder("busy"));
    RunningTamb tamb({"--no-restore"}, user);
    ASSERT_TRUE(windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return list.size() == 1; }));
    // The running Tamb's main thread is held, longer than a quick answer takes.
    ::kill(tamb.process->pid(), SIGSTOP);
    SpawnRequest request = tambRequest({folder}, user);
    request.stdoutMode = SpawnRequest::Stdio::Null;
    request.stderrMode = SpawnRequest::Stdio::Null;
    Result<SpawnedProcess> second = spawnProcess(testing::endingWithTheTest(request));
    ASSERT_TRUE(second);
    // Twelve seconds without an answer; the later process has to last them out. After SIGCONT it
    // has five seconds to get its answer and end.
    std::this_thread::sleep_for(12s);
    ::kill(tamb.process->pid(), SIGCONT);
    std::optional<ExitStatus> ended = waitForExitBlocking(second->pid(), 5000ms);
    // A later tamb that is still running is an instance of its own and has to be ended here.
    // `ended` stays empty on purpose, so that the assertion below reports it.
    if (!ended) {
        ::kill(second->pid(), SIGTERM);
        waitForExitBlocking(second->pid(), 10000ms);
    }
    ASSERT_TRUE(ended) << "the later tamb handed its request over and ended";
    EXPECT_TRUE(ended->exited && ended->code == 0);
    EXPECT_TRUE(windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
        return list.size() == 1 && field(list[0], "root") == folder;
    })) << "the running Tamb opened it";
    // The answering process has to be the one started first, so the socket was not taken over in
    // the meantime.
    EXPECT_EQ(instancePid(user), tamb.process->pid());
}

TEST(TambBinary, AFolderFromTheDesktopOpensAndAFirstLaunchLogsNoError)
{
    IsolatedUser user;
    const std::string folder = canonical(testing::makeTemporaryFolder("desk top"));
    std::string uri = "file://";
    for (char c : folder) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    const std::string log = user.root + "/stderr.log";
    // A file rather than a pipe, so that tamb can write as much as it likes while nobody reads. It
    // is read after the exit.
    const int logFile = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(logFile, 0);
    SpawnRequest request = tambRequest({uri}, user);
    request.stdoutMode = SpawnRequest::Stdio::Null;
    request.stderrMode = SpawnRequest::Stdio::Descriptor;
    request.stderrDescriptor = logFile;
    Result<SpawnedProcess> spawned = spawnProcess(testing::endingWithTheTest(request));
    ::close(logFile);
    // The test's own descriptor is closed by now; the process writes through the one it was given.
    ASSERT_TRUE(spawned);
    // Kept as a bool and judged later: an assertion at this point would return with the process
    // still running, since no RunningTamb ends it.
    const bool opened = bool(windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
        return list.size() == 1 && field(list[0], "root") == folder;
    }));
    ::kill(spawned->pid(), SIGTERM);
    std::optional<ExitStatus> ended = waitForExitBlocking(spawned->pid(), 10000ms);
    if (!ended) ::kill(spawned->pid(), SIGKILL), waitForExitBlocking(spawned->pid());
    EXPECT_TRUE(opened) << "the file URI's folder opened";
    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // A first launch has nothing to clean up yet, and must not report that as a sweep that failed.
    EXPECT_EQ(text.find("not swept"), std::string::npos) << text;
}

// A file's bytes once they are `expected`, or what they were at the end.
std::string fileOnceItIs(const std::string &path, const std::string &expected)
{
    // Returning the last bytes read, instead of a bool, lets the caller's comparison show what the
    // file held. A file that is not there yet reads as "".
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Opened anew on each round, so a save that replaces the file by another one is seen too.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes == expected) break;
        std::this_thread::sleep_for(100ms);
    }
    return bytes;
}

// The window on the display titled `title`, once there is one, holding
// the keyboard; 0 when none came.
unsigned long focusedWindow(const VirtualDisplay &display, const std::string &title)
{
    // The title is polled for up to 20 seconds and the id is kept from the same look that found
    // it. A missing focus is recorded as a failure, but the id is still returned.
    unsigned long window = 0;
    on_display::waitFor([&] { return (window = display.window(title)) != 0; }, 20s);
    if (window) {
        EXPECT_TRUE(display.keysGoTo(window)) << "the keys go to " << display.run({"getwindowfocus", "getwindowname"});
    }
    return window;
}

// The title of tamb's one window, the folder's, once tamb lists it; empty
// (a failure recorded) when it does not.
std::string folderWindowTitle(const IsolatedUser &user, const std::string &folder)
{
    // The title comes from tamb itself, because the search on the display needs it exactly and it
    // changes with the tab in front.
    const auto windows = windowsOnceTheyAre(user, [&](const JSONValue::Array &list) { return list.size() == 1 && field(list.front(), "root") == folder; });
    if (!windows) {
        ADD_FAILURE() << "tamb lists one window, the folder's";
        return {};
    }
    return field(windows->front(), "title");
}

// Whether the window titled `title`, of any kind, holds tamb's keyboard,
// once it does (within 20 seconds).
bool keyboardIsIn(const IsolatedUser &user, const std::string &title)
{
    // Asks the instance which of its windows has the keyboard, by title. Unlike keysGoTo this is
    // tamb's own view, and it covers panels as well as workspace windows.
    return on_display::waitFor(
        [&] {
            InstanceRequest request;
            request.command = "windows";
            const std::optional<JSONValue> reply = sendToRunningInstance(user.socket(), request);
            return reply && reply->string("keyboardWindow") == title;
        },
        20s);
}

// tamb on a display and for a user of its own, on a fresh folder (`name`)
// holding a.txt ("one").
struct FolderUnderX {
    explicit FolderUnderX(const char *name) : folder(canonical(testing::makeTemporaryFolder(name)))
    {
        std::ofstream(folder + "/a.txt") << "one\n";
    }
    // tamb started on the folder: its window's id on the display, once it
    // shows; 0 when the display or the window never came up.
    unsigned long start()
    {
        // The constructor cannot stop a test when the display is missing, so that is reported here
        // as 0 and the test asserts on the id.
        if (!display.ready()) return 0;
        tamb.emplace(tambOnDisplay({"--folder", folder}, user, display));
        return display.window(folderWindowTitle(user, folder));
    }
    // The order of the members counts: they are destroyed from the last to the first, so tamb ends
    // while its display and its user's folders are still there.
    VirtualDisplay display;
    IsolatedUser user;
    const std::string folder;
    std::optional<RunningTamb> tamb;
};

TEST(TambBinary, ANewFileTypedAndSavedAsThroughTheSavePanelIsOnDisk)
{
    FolderUnderX on("saveAs");
    // Keys go to the window as a user's do, with nothing focusing it by hand.
    const unsigned long window = on.start();
    ASSERT_NE(window, 0u) << "the display is up and the folder's window shows";
    // With --window the key is sent to that window whoever holds the focus. The typing further
    // down has no such target and goes where the display sends keys, which is the point of the
    // test.
    on.display.run({"key", "--window", std::to_string(window), "ctrl+n"});
    ASSERT_TRUE(windowsOnceTheyAre(on.user, [](const JSONValue::Array &list) { return field(list.front(), "title").ends_with("Untitled"); }))
        << "File › New File opened an untitled buffer";
    on.display.run({"type", "--delay", "20", "hello"});
    on.display.run({"key", "--window", std::to_string(window), "ctrl+shift+s"});
    // The panel takes the keys by itself, as it does for a user.
    ASSERT_TRUE(on_display::waitFor([&] { return on.display.window("Save") != 0; }, 20s)) << "Save As… shows the Save panel";
    ASSERT_TRUE(keyboardIsIn(on.user, "Save")) << "the panel has the keyboard";
    // Selects the name that the panel suggests, so that the typed one replaces it instead of being
    // added to it.
    on.display.run({"key", "ctrl+a"});
    on.display.run({"type", "--delay", "20", "greeting.txt"});
    on.display.run({"key", "Return"});
    EXPECT_EQ(fileOnceItIs(on.folder + "/greeting.txt", "hello"), "hello");
    // The window has the keys back once the panel goes, shortcuts and all:
    // Find in Files takes what is typed next, and the saved file stays clean.
    const auto savedTab = [](const JSONValue::Array &list) -> const JSONValue * {
        // Returns a pointer into the list it is given, so the list has to be kept, as `after` is
        // below, for as long as the tab is used.
        if (const JSONValue *tabs = list.front().find("tabs"); tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray())
                if (field(tab, "title") == "greeting.txt") return &tab;
        return nullptr;
    };
    const auto saved = windowsOnceTheyAre(on.user, [&](const JSONValue::Array &list) { return savedTab(list) != nullptr; });
    ASSERT_TRUE(saved);
    ASSERT_TRUE(keyboardIsIn(on.user, field(saved->front(), "title"))) << "the window has the keyboard back";
    on.display.run({"key", "ctrl+shift+f"});
    // A fixed pause, since the test has no reported state to wait on for the search field; the
    // second one below gives the typing time to arrive.
    std::this_thread::sleep_for(500ms);
    on.display.run({"type", "--delay", "20", "hello"});
    std::this_thread::sleep_for(500ms);
    const auto after = windowsOnceTheyAre(on.user, [&](const JSONValue::Array &list) { return savedTab(list) != nullptr; });
    ASSERT_TRUE(after);
    // A tab without a readable flag counts as modified, so the check fails rather than passing on
    // a missing value.
    EXPECT_FALSE(savedTab(*after)->find("modified")->asBool().value_or(true)) << "the typing went into the file, not Find in Files";
}

TEST(TambBinary, TheNewFileSheetFromTheFolderTitleTakesTheTypedNameByItself)
{
    FolderUnderX on("newFileSheet");
    const unsigned long window = on.start();
    ASSERT_NE(window, 0u) << "the display is up and the folder's window shows";
    // Lets the sidebar take its final place, because the click that follows aims at a fixed point
    // in the window.
    std::this_thread::sleep_for(1s);
    // The folder's name over the sidebar: its menu's first entry is New File….
    on.display.run({"mousemove", "--window", std::to_string(window), "30", "68", "click", "3"});
    std::this_thread::sleep_for(700ms);
    // The menu opens with nothing chosen, and the first Down goes to its first entry.
    on.display.run({"key", "Down"});
    on.display.run({"key", "Return"});
    ASSERT_TRUE(on_display::waitFor([&] { return on.display.window("New File") != 0; }, 20s)) << "the folder title's New File… shows its sheet";
    std::this_thread::sleep_for(500ms);
    // Nothing clicks into the sheet: it takes the keys when it shows, with
    // no window manager to give them.
    on.display.run({"type", "--delay", "20", "made.txt"});
    on.display.run({"key", "Return"});
    EXPECT_TRUE(on_display::waitFor([&] { return std::filesystem::exists(on.folder + "/made.txt"); }, 10s));
    // One request, one sheet: none is left up once the name is taken.
    EXPECT_TRUE(on_display::waitFor([&] { return on.display.window("New File") == 0; }, 10s));
}

TEST(TambBinary, AFileWithAByteOrderMarkEditedAndSavedKeepsItsMark)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    IsolatedUser user;
    const std::string folder = canonical(testing::makeTemporaryFolder("mark"));
    // EF BB BF is the byte order mark in UTF-8. Both the file and the expectation are built from
    // this string, so a mark that was lost or doubled changes the result.
    const std::string marked = "\xEF\xBB\xBF" "one\n";
    std::ofstream(folder + "/bom.txt", std::ios::binary) << marked;
    RunningTamb tamb(tambOnDisplay({folder + "/bom.txt"}, user, display));
    const auto windows = windowsOnceTheyAre(user, [](const JSONValue::Array &list) { return !list.empty() && field(list.front(), "title").ends_with("bom.txt"); });
    ASSERT_TRUE(windows);
    const unsigned long window = focusedWindow(display, field(windows->front(), "title"));
    ASSERT_NE(window, 0u);
    display.clickIn(window, 700, 400); // into the text, which takes the keyboard
    // Moves to the very end, after the last newline, so the x follows the text and the expected
    // bytes are simply the old ones and "x".
    display.run({"key", "ctrl+End"});
    display.run({"type", "x"});
    display.run({"key", "ctrl+s"});
    EXPECT_EQ(fileOnceItIs(folder + "/bom.txt", marked + "x"), marked + "x");
}

// Whether the window's tab titled `title` is of `kind`.
bool tabIsOfKind(const JSONValue &window, const std::string &title, const std::string &kind)
{
    // The first tab with this title decides; if it is of another kind the answer is no, even when
    // a later tab would fit.
    if (const JSONValue *tabs = window.find("tabs"); tabs && tabs->asArray())
        for (const JSONValue &tab : *tabs->asArray())
            if (field(tab, "title") == title) return field(tab, "kind") == kind;
    return false;
}

// A changed file turned into its diff from the Quick Action list takes
// keys typed into the diff on its own line, and Ctrl+S saves them.
TEST(TambBinary, AChangedFileShownAsItsDiffTakesTypingAndSaves)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    IsolatedUser user;
    const std::string folder = canonical(testing::makeTemporaryFolder("diffx"));
    const std::string file = folder + "/story.txt";
    // Committed like this and then changed in its second line, so the file has a difference from
    // its commit that can be shown.
    std::ofstream(file) << "one\ntwo\nthree\n";
    commitEverythingFirst(folder);
    std::ofstream(file) << "one\nTWO\nthree\n";
    RunningTamb tamb(tambOnDisplay({"--folder", folder, file}, user, display));
    const auto windows = windowsOnceTheyAre(user, [](const JSONValue::Array &list) {
        return list.size() == 1 && field(list.front(), "title").ends_with("story.txt") && settled(list.front());
    });
    ASSERT_TRUE(windows);
    const std::string title = field(windows->front(), "title");
    const unsigned long window = focusedWindow(display, title);
    ASSERT_NE(window, 0u);
    display.clickIn(window, 700, 400);
    // git's status is in once "Show Diff" is offered; the Quick Action
    // list runs it.
    const auto isDiff = [&] {
        // Asks the instance once, without waiting, because the loop below needs a prompt "not yet"
        // to decide on another attempt.
        InstanceRequest request;
        request.command = "windows";
        std::optional<JSONValue> reply = sendToRunningInstance(user.socket(), request);
        const JSONValue *list = reply ? reply->find("windows") : nullptr;
        // The title names the diff once it is one: the only window.
        const JSONValue *shown = list && list->asArray() && list->asArray()->size() == 1 ? &list->asArray()->front() : nullptr;
        return shown && tabIsOfKind(*shown, "story.txt", "diff");
    };
    // Up to eight attempts, as git's status arrives at a time the test cannot see. If the entry
    // was not offered, Escape closes the list so that the next attempt starts from the editor.
    for (int attempt = 0; attempt < 8 && !isDiff(); ++attempt) {
        pressKeys(display, {"ctrl+shift+p"});
        display.run({"type", "--delay", "20", "Show Diff"});
        std::this_thread::sleep_for(300ms);
        pressKeys(display, {"Return"});
        std::this_thread::sleep_for(1500ms);
        if (!isDiff()) pressKeys(display, {"Escape"});
    }
    ASSERT_TRUE(isDiff()) << "the file became its diff";

    // A click below the rows puts the caret at the end of the last line,
    // a line of the file; the keys go into the file's buffer.
    display.clickIn(window, 500, 500);
    display.run({"type", "--delay", "20", "X"});
    // Both conditions at once: the tab is still the diff, and the file behind it now holds unsaved
    // text.
    ASSERT_TRUE(windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
        return list.size() == 1 && tabIsOfKind(list.front(), "story.txt", "diff") && tabModified(list.front(), "story.txt") == true;
    })) << "the diff took the key";
    display.run({"key", "ctrl+s"});
    // The X stands at the end of "three", the last line with text, and TWO is kept, so the diff
    // saved the file's full contents.
    EXPECT_EQ(fileOnceItIs(file, "one\nTWO\nthreeX\n"), "one\nTWO\nthreeX\n");
    // A check from outside: git compares the saved file with the commit and has to list the
    // changed last line as added.
    const std::string diff = runWindowTestGit(folder, {"diff", "--", "story.txt"});
    EXPECT_NE(diff.find("+threeX"), std::string::npos) << diff;
}

TEST(TambBinary, TheRepositoryKeyOpensTheRepositoryWindowOverTheFolder)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    IsolatedUser user;
    const std::string folder = canonical(testing::makeTemporaryFolder("browsed"));
    std::ofstream(folder + "/a.txt") << "one\n";
    // Makes the folder a repository with one commit, so there is something for the window to show.
    commitEverythingFirst(folder);
    RunningTamb tamb(tambOnDisplay({"--folder", folder}, user, display));
    ASSERT_NE(focusedWindow(display, folderWindowTitle(user, folder)), 0u);
    display.run({"key", "--clearmodifiers", "ctrl+shift+y"});
    const std::string title = "Repository \u2014 " + std::filesystem::path(folder).filename().string();
    EXPECT_NE(focusedWindow(display, title), 0u) << "Ctrl+Shift+Y shows the repository window";
}

TEST(TambBinary, TheRepositoryWindowFiltersAndSearchesAndOpenClonesALocalRepository)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    // A session bus of the test's own: the file dialog would start one for
    // the display that outlives the test.
    ASSERT_TRUE(testing::PrivateKeyring::shared().start());
    IsolatedUser user;
    const std::string folder = canonical(testing::makeTemporaryFolder("browsed"));
    std::ofstream(folder + "/a.txt") << "one\n";
    commitEverythingFirst(folder);
    // An empty commit is enough for a second row in the log, with a word that the first commit's
    // message does not contain. The search below depends on that.
    runWindowTestGit(folder, {"commit", "-q", "--allow-empty", "-m", "zebra stripes"});
    runWindowTestGit(folder, {"branch", "feature/login"});
    // The bare clone is made after the commit and the branch, so the fetch that follows brings
    // them in as remote branches.
    const std::string origin = canonical(testing::makeTemporaryFolder("origin")) + "/origin.git";
    runWindowTestGit(folder, {"clone", "-q", "--bare", folder, origin});
    runWindowTestGit(folder, {"remote", "add", "origin", origin});
    runWindowTestGit(folder, {"fetch", "-q", "origin"});
    // A file open in the window: the main menu's Find is then live behind
    // the browser, which must not make its Ctrl+F ambiguous.
    RunningTamb tamb(tambOnDisplay({"--folder", folder, folder + "/a.txt"}, user, display));
    const auto windows = windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
        return list.size() == 1 && field(list.front(), "root") == folder && field(list.front(), "title").ends_with("a.txt") &&
               settled(list.front());
    });
    ASSERT_TRUE(windows);
    ASSERT_NE(focusedWindow(display, field(windows->front(), "title")), 0u);
    display.run({"key", "--clearmodifiers", "ctrl+shift+y"});
    const std::string title = "Repository \u2014 " + std::filesystem::path(folder).filename().string();
    const unsigned long browserWindow = focusedWindow(display, title);
    ASSERT_NE(browserWindow, 0u) << "Ctrl+Shift+Y shows the repository window";
    // Widened, it shows the navigator beside the log.
    display.run({"windowsize", std::to_string(browserWindow), "1300", "720"});
    // The browser as the instance reports it, once `done` holds of it; its
    // last report (or none) when it never does.
    JSONValue browser;
    const auto browserOnceItIs = [&](const std::function<bool(const JSONValue &)> &done) {
        return windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
            // A workspace without an open browser gives a null value. The check after the last
            // Escape relies on this to see that the browser is closed.
            const JSONValue *found = list.front().find("repository");
            browser = found ? *found : JSONValue();
            return done(browser);
        }).has_value();
    };
    const auto has = [](const std::vector<std::string> &rows, const std::string &row) {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
    // Newest first, as the log lists them. Comparing with the whole list shows both that the
    // search narrows it and that clearing the search brings it back.
    const std::vector<std::string> wholeLog{"zebra stripes", "first"};
    ASSERT_TRUE(browserOnceItIs([&](const JSONValue &shown) {
        const std::vector<std::string> rows = stringsOf(shown, "navigator");
        return has(rows, "branches/main") && has(rows, "branches/feature/login") && stringsOf(shown, "commits") == wholeLog;
    })) << browser.serialize();

    // What holds the keyboard in tamb, by object name, once it is `name`;
    // the last answer otherwise.
    std::string keyboard;
    const auto keyboardReaches = [&](const std::string &name) {
        return on_display::waitFor([&] {
            InstanceRequest request;
            request.command = "windows";
            const std::optional<JSONValue> reply = sendToRunningInstance(user.socket(), request);
            keyboard = reply ? reply->string("keyboardFocus").value_or("") : "";
            return keyboard == name;
        }, 15s);
    };
    // The list has to hold the keyboard from the start, since the keys below are sent to whatever
    // has it.
    ASSERT_TRUE(keyboardReaches("gitHistoryList")) << keyboard;

    // Ctrl+F and a word search the log: the commit that says it is the
    // list's one row. Escape clears the search (the whole log is back),
    // then hands the keyboard to the list.
    pressKeys(display, {"ctrl+f"});
    ASSERT_TRUE(keyboardReaches("repository.search")) << keyboard;
    display.run({"type", "--delay", "30", "zebra"});
    pressKeys(display, {"Return"});
    // The search text and the rows are checked together, because the field alone could be filled
    // before the log has been searched.
    EXPECT_TRUE(browserOnceItIs([&](const JSONValue &shown) {
        return field(shown, "search") == "zebra" && stringsOf(shown, "commits") == std::vector<std::string>{"zebra stripes"};
    })) << browser.serialize();
    pressKeys(display, {"Escape"});
    EXPECT_TRUE(browserOnceItIs([&](const JSONValue &shown) {
        return field(shown, "search").empty() && stringsOf(shown, "commits") == wholeLog;
    })) << browser.serialize();
    pressKeys(display, {"Escape"});
    ASSERT_TRUE(keyboardReaches("gitHistoryList")) << keyboard;

    // Left hands the keyboard to the navigator, where typing filters it;
    // Escape clears the filter, then hands the keyboard back to the
    // navigator, whose Escape closes the browser.
    pressKeys(display, {"Left"});
    ASSERT_TRUE(keyboardReaches("repositoryNavigator")) << keyboard;
    display.run({"type", "--delay", "30", "login"});
    // "login" is part of feature/login and not of main, so the one row has to stay and the other
    // has to go.
    EXPECT_TRUE(browserOnceItIs([&](const JSONValue &shown) {
        const std::vector<std::string> rows = stringsOf(shown, "navigator");
        return field(shown, "filter") == "login" && has(rows, "branches/feature/login") && !has(rows, "branches/main");
    })) << browser.serialize();
    pressKeys(display, {"Escape"});
    EXPECT_TRUE(browserOnceItIs([&](const JSONValue &shown) {
        return field(shown, "filter").empty() && has(stringsOf(shown, "navigator"), "branches/main");
    })) << browser.serialize();
    pressKeys(display, {"Escape"});
    ASSERT_TRUE(keyboardReaches("repositoryNavigator")) << keyboard;
    pressKeys(display, {"Escape"});
    EXPECT_TRUE(browserOnceItIs([](const JSONValue &shown) { return shown.isNull(); })) << browser.serialize();
    // Without a window manager the keyboard is given back by a click.
    const unsigned long workspace = display.window(field(windows->front(), "title"));
    ASSERT_NE(workspace, 0u);
    display.clickIn(workspace, 600, 300);

    // Open…, Alt+R, a local repository and Return: it is cloned into the
    // application's Clones folder and opens in a window of its own.
    pressKeys(display, {"ctrl+o"});
    unsigned long panel = 0;
    ASSERT_TRUE(on_display::waitFor([&] { return (panel = display.window("Open")) != 0; }, 10s)) << "the open panel is on screen";
    pressKeys(display, {"alt+r"});
    // The folder itself is the repository to clone, so the test needs no network.
    display.run({"type", "--delay", "10", folder});
    pressKeys(display, {"Return"});
    const std::string clones = user.data + "/org.tamb.Tamb/Clones/";
    // The clone's own folder name is chosen by the application, so the window is recognised by the
    // beginning of its path.
    const auto cloned = windowsOnceTheyAre(user, [&](const JSONValue::Array &list) {
        for (const JSONValue &window : list)
            if (field(window, "root").starts_with(clones)) return true;
        return false;
    });
    ASSERT_TRUE(cloned) << "the clone opened";
    std::string root;
    for (const JSONValue &window : *cloned)
        if (field(window, "root").starts_with(clones)) root = field(window, "root");
    // Both commits in the clone, newest first, show that it holds the history and not just the
    // files.
    EXPECT_EQ(runWindowTestGit(root, {"log", "--format=%s"}), "zebra stripes\nfirst\n");
    EXPECT_EQ(display.window("Open"), 0u);
    // The clone is recorded for the sweep.
    EXPECT_TRUE(on_display::waitFor([&] {
        // tamb is still running, so the record may be written at any moment; the settings are read
        // again on each look until the clone's path is a key in it.
        const JSONValue defaults = user.readDefaults();
        const JSONValue *record = defaults.find("ephemeralClones");
        if (!record || !record->asObject()) return false;
        for (const auto &entry : *record->asObject())
            if (entry.first == root) return true;
        return false;
    }, 10s)) << [&] {
        // Runs when the expectation fails, as GoogleTest evaluates the message then. It quotes up
        // to 400 characters of the settings from the record on, which is easier to read than the
        // whole file.
        std::ifstream in(user.defaultsFile());
        const std::string text(std::istreambuf_iterator<char>(in), {});
        const size_t at = text.find("ephemeral");
        return at == std::string::npos ? std::string("no record") : text.substr(at, 400);
    }() << " " << root;
}

} // namespace
} // namespace tamb::shell
