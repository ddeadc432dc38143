/*
 * Checks how the search path for command line tools is put together and used. ToolPath::capture
 * starts a login shell and returns its output, loginEntries picks the usable folders out of that
 * text, merge joins them with other lists, and locateIn looks a tool up in the result. The parsing
 * tests work on fixed strings; the capture tests run small scripts in place of the shell, each
 * acting out one behaviour such as a banner, a hang or a leftover child. Scripts write pids to
 * files, so a test can check on processes after capture has returned.
 */
#include "agents/ToolPath.h"

#include "ProcessTestSupport.h"

#include "agents/ChildProcesses.h"
#include "foundation/Spawn.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/ProcessesByCommand.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string writeScript(const std::string &folder, const std::string &name, const std::string &body, bool executable = true)
{
    const std::string path = folder + "/" + name;
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is run; Linux refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
}

std::string readText(const std::string &path)
{
    std::ifstream stream(path);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Signal 0 only asks whether the pid exists. A zombie still does, so true means ended and reaped
// as well. Gives up after 300 tries of 10 ms, about three seconds.
bool processGone(pid_t pid)
{
    // Polls for a state change made by another thread; not a timer rule.
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Starts from the real environment but fixes PATH, so that results do not depend on who runs the
// tests while scripts still find sleep.
ToolPath::CaptureOptions optionsFor(const std::string &shell)
{
    ToolPath::CaptureOptions options;
    options.shell = shell;
    options.environment = currentEnvironment();
    options.environment["PATH"] = "/usr/bin:/bin";
    return options;
}

TEST(ToolPath, LoginEntriesKeepOnlyExistingAbsoluteFolders)
{
    const std::string folder = testing::makeTemporaryFolder("entries");
    // Line breaks separate entries just as colons do. The greeting and relative/bin are not
    // absolute, the lone blank is empty, /no/such/folder does not exist; the temporary folder
    // loses its trailing blank and stays, followed by /usr/bin and /bin.
    const std::string text = "Welcome to the machine\n" + folder + " :relative/bin: :/no/such/folder:/usr/bin\n:/bin";
    EXPECT_EQ(ToolPath::loginEntries(text), (std::vector<std::string>{folder, "/usr/bin", "/bin"}));
    EXPECT_TRUE(ToolPath::loginEntries("").empty());
}

TEST(ToolPath, SplitDropsEmptyPieces)
{
    EXPECT_EQ(ToolPath::splitEntries(":/a::/b:"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_TRUE(ToolPath::splitEntries("").empty());
    EXPECT_TRUE(ToolPath::splitEntries(":::").empty());
}

TEST(ToolPath, MergeKeepsFirstOccurrence)
{
    // Earlier lists win. /usr/bin keeps its place from the first list and the empty entry
    // vanishes, so /inherited lands at index 2 and the first fallback entry at index 3.
    const auto merged = ToolPath::merge({
        {"/login/bin", "/usr/bin"},
        {"/usr/bin", "", "/inherited"},
        ToolPath::fallbackEntries("/home/me"),
    });
    EXPECT_EQ(merged.front(), "/login/bin");
    EXPECT_EQ(merged[1], "/usr/bin");
    EXPECT_EQ(merged[2], "/inherited");
    EXPECT_EQ(std::count(merged.begin(), merged.end(), "/usr/bin"), 1);
    EXPECT_EQ(std::count(merged.begin(), merged.end(), ""), 0);
    EXPECT_EQ(merged[3], "/home/me/.asdf/shims");
    EXPECT_EQ(merged.back(), "/bin");
}

TEST(ToolPath, LocateTakesTheFirstExecutableInOrder)
{
    const std::string first = testing::makeTemporaryFolder("first");
    const std::string second = testing::makeTemporaryFolder("second");
    writeScript(first, "tool", "exit 0", false); // not executable: skipped
    const std::string wanted = writeScript(second, "tool", "exit 0");
    writeScript(first, "other", "exit 0");
    // Folders normally carry execute permission too, so a check of that bit alone would take this
    // one for a tool.
    fs::create_directory(first + "/folder-tool");

    // The empty folder is passed over, and the file without execute permission in the first folder
    // does not end the search.
    EXPECT_EQ(ToolPath::locateIn("tool", {"", first, second}), wanted);
    // A trailing slash on the folder is not doubled in the result.
    EXPECT_EQ(ToolPath::locateIn("other", {first + "/", second}), first + "/other");
    EXPECT_EQ(ToolPath::locateIn("folder-tool", {first}), std::nullopt);
    // Only bare names are looked up; a name that contains a path yields nothing.
    EXPECT_EQ(ToolPath::locateIn("../second/tool", {first}), std::nullopt);
    EXPECT_EQ(ToolPath::locateIn("", {first}), std::nullopt);
    EXPECT_EQ(ToolPath::locateIn("missing", {first, second}), std::nullopt);
}

TEST(ToolPath, CaptureAsksARealLoginShell)
{
    const std::string answer = ToolPath::capture(optionsFor("/bin/bash"));
    ASSERT_FALSE(answer.empty());
    // The line end that the shell prints after its answer is not part of the result.
    EXPECT_EQ(answer.find('\n'), std::string::npos);
    const auto entries = ToolPath::loginEntries(answer);
    // Login profiles may add folders of their own, so the test asks only for one that is sure to
    // be there.
    EXPECT_NE(std::find(entries.begin(), entries.end(), "/usr/bin"), entries.end()) << answer;
}

TEST(ToolPath, CaptureKeepsABannerThatEntriesThenDrop)
{
    const std::string folder = testing::makeTemporaryFolder("banner");
    // Stands in for a shell called with an option first and the command second: shift drops the
    // option and eval runs the command, after a greeting such as a profile might print.
    const std::string shell = writeScript(folder, "shell", "echo 'Last login: today'\nshift\neval \"$1\"");
    auto options = optionsFor(shell);
    options.environment["PATH"] = folder + ":/usr/bin";
    const std::string answer = ToolPath::capture(options);
    // capture hands on the raw text with the greeting in it; filtering is left to loginEntries.
    EXPECT_EQ(answer, "Last login: today\n" + folder + ":/usr/bin");
    EXPECT_EQ(ToolPath::loginEntries(answer), (std::vector<std::string>{folder, "/usr/bin"}));
}

TEST(ToolPath, TheShellIsRegisteredAsAnApplicationChild)
{
    const std::string folder = testing::makeTemporaryFolder("registered");
    const std::string pidFile = folder + "/pid";
    // The script notes its own pid before it answers, which lets the test find its entry in the
    // shared list.
    const std::string shell = writeScript(folder, "login-shell", "echo $$ > '" + pidFile + "'\necho /usr/bin");
    EXPECT_EQ(ToolPath::capture(optionsFor(shell)), "/usr/bin");
    const pid_t pid = std::stoi(readText(pidFile));
    const auto descriptions = ChildProcesses::shared().descriptions();
    const auto found = std::find_if(descriptions.begin(), descriptions.end(),
                                    [&](const auto &description) { return description.pid == pid; });
    ASSERT_NE(found, descriptions.end());
    // The label is the shell's file name without its folder.
    EXPECT_EQ(found->label, "login-shell");
    EXPECT_FALSE(found->held);
}

TEST(ToolPath, CaptureOfAShellThatCannotStartIsEmpty)
{
    EXPECT_EQ(ToolPath::capture(optionsFor("/no/such/shell")), "");
}

// One way of not answering: `name` becomes part of the test's name, `body` is the script after the
// line that records the pid.
struct HangingShell {
    const char *name;
    const char *body;
};

class ToolPathHangingShell : public ::testing::TestWithParam<HangingShell> {};

// A shell that never answers is ended after `terminateAfter`: its whole
// group, including a child that holds the output pipe, one that ignores
// SIGTERM, and one that ignores it with the output closed (nothing of
// ours it holds tells that it runs on once the shell has ended).
TEST_P(ToolPathHangingShell, IsEndedAndTheCallerGoesOn)
{
    const std::string folder = testing::makeTemporaryFolder("hang");
    const std::string pidFile = folder + "/pid";
    // The pid is written before the hang, so it is known although capture returns nothing. A body
    // that uses exec keeps that pid.
    const std::string shell = writeScript(folder, "shell", "echo $$ > '" + pidFile + "'\n" + GetParam().body);
    auto options = optionsFor(shell);
    options.terminateAfter = 300ms;
    options.waitLimit = 5s;
    const auto started = std::chrono::steady_clock::now();
    const std::string answer = ToolPath::capture(options);
    // Well below both the wait limit of 5 s and the 30 s of sleep, so only the termination after
    // 300 ms can have brought capture back.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(answer, "");
    const pid_t pid = std::stoi(readText(pidFile));
    EXPECT_TRUE(processGone(pid));
    // The shell leads its own process group, so its pid is the group's id. Members may end
    // slightly later than the shell, hence the wait.
    EXPECT_TRUE(testing::runUntil([&] { return testing::liveMembersOfGroup(pid).empty(); }, 3s))
        << testing::liveMembersOfGroup(pid).size() << " members of the shell's group run on";
    // The checks above are EXPECTs, so this is reached after a failure too and leaves no endless
    // loop behind.
    for (const int left : testing::liveMembersOfGroup(pid)) kill(left, SIGKILL);
}

// Redirecting output to /dev/null closes the pipe while the process runs on, so the end of output
// must not be taken for the end of the shell. In the last case the shell itself dies on SIGTERM
// and only its background member resists.
INSTANTIATE_TEST_SUITE_P(Shells, ToolPathHangingShell,
                         ::testing::Values(HangingShell{"Sleeping", "exec sleep 30"},
                                           HangingShell{"IgnoringTerm", "trap '' TERM\nwhile :; do sleep 0.05; done"},
                                           HangingShell{"ClosedOutputStillRunning", "exec >/dev/null\nsleep 30"},
                                           HangingShell{"MemberIgnoringTermWithTheOutputClosed",
                                                        "(trap '' TERM; exec >/dev/null; while :; do sleep 0.05; done) &\n"
                                                        "exec sleep 30"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct PipeHolder {
    const char *name;
    const char *start; // a shell command that starts the holder in the background
    int endedBy;       // the signal that ends it
};

class ToolPathPipeHolder : public ::testing::TestWithParam<PipeHolder> {};

// The shell answers and exits; the background child it leaves keeps the
// output pipe open. The answer still comes, and the child is ended with
// the shell's group, SIGKILL following when SIGTERM does not end it. This
// process adopts the orphaned child (as the keeper tests of this
// executable make it do in any case), so the child's end is read here as
// its exit status: an orphan nobody reaps would otherwise stay a zombie
// that kill(2) still finds.
TEST_P(ToolPathPipeHolder, DoesNotLoseTheAnswerAndIsEnded)
{
    testing::startReaper();
    const std::string folder = testing::makeTemporaryFolder("holder");
    const std::string holderPid = folder + "/holder";
    // The holder starts first and inherits the output pipe; `$!` is its pid. The shell then
    // answers and exits, so the pipe's end never comes while the holder lives.
    const std::string shell = writeScript(folder, "shell",
                                          std::string(GetParam().start) + "\necho $! > '" + holderPid +
                                              "'\nprintf '/usr/bin\\n'\nexit 0");
    auto options = optionsFor(shell);
    options.terminateAfter = 300ms;
    EXPECT_EQ(ToolPath::capture(options), "/usr/bin");
    const pid_t holder = std::stoi(readText(holderPid));
    const auto ended = testing::waitForExit(holder, 3s);
    if (!ended) { // not left behind by a failure
        kill(holder, SIGKILL);
        // Collects the killed child, so that no zombie is left either.
        testing::waitForExit(holder);
    }
    ASSERT_TRUE(ended.has_value());
    // Ended by a signal, not by sleep running out, which would be a normal exit.
    EXPECT_TRUE(ended->signaled);
    EXPECT_EQ(ended->signal, GetParam().endedBy);
}

// An ignored signal stays ignored across exec, so the second sleep survives SIGTERM and takes
// SIGKILL; the first has the default action and ends on SIGTERM.
INSTANTIATE_TEST_SUITE_P(Holders, ToolPathPipeHolder,
                         ::testing::Values(PipeHolder{"Sleeping", "sleep 30 &", SIGTERM},
                                           PipeHolder{"IgnoringTerm", "(trap '' TERM; exec sleep 30) &", SIGKILL}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ToolPath, CallerStopsWaitingAtTheWaitLimit)
{
    const std::string folder = testing::makeTemporaryFolder("slow");
    // This shell would answer properly, but only after a second.
    const std::string shell = writeScript(folder, "shell", "sleep 1\nshift\neval \"$1\"");
    auto options = optionsFor(shell);
    options.waitLimit = 100ms;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ToolPath::capture(options), "");
    // Less than the script's own second: the caller left at its 100 ms limit and did not wait for
    // the shell to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 900ms);
}

TEST(ToolPath, DefaultShellFollowsSHELL)
{
    const char *saved = getenv("SHELL");
    setenv("SHELL", "/opt/custom/shell", 1);
    EXPECT_EQ(ToolPath::defaultShell(), "/opt/custom/shell");
    unsetenv("SHELL");
    // Without SHELL the fallback depends on the system, so the test only demands that it can be
    // executed.
    EXPECT_TRUE(isExecutableFile(ToolPath::defaultShell())) << ToolPath::defaultShell();
    if (saved) setenv("SHELL", saved, 1);
}

TEST(ToolPath, SearchPathIsMergedOnceAndFindsTools)
{
    const std::string &path = ToolPath::searchPath();
    // The same address twice: the path is kept in one place and the reference stays usable, so the
    // login shell need not be asked again.
    EXPECT_EQ(&path, &ToolPath::searchPath());
    // An empty piece in PATH stands for the current folder, which would let tools be picked up
    // from wherever the process happens to run.
    EXPECT_EQ(path.find("::"), std::string::npos);
    const auto &entries = ToolPath::entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "/usr/bin"), entries.end());
    const auto sh = ToolPath::locate("sh");
    ASSERT_TRUE(sh.has_value());
    EXPECT_TRUE(isExecutableFile(*sh));
}

} // namespace
} // namespace tamb
