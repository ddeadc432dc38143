/*
 * Tests how GitRunner launches git and collects its output, and how GitCommand turns results into
 * messages. Most tests place a shell script named git on the search path, so exit status, output
 * and leftover processes are under their control. runData returns raw bytes and fails on a
 * non-zero exit, run returns decoded text together with the status, and runStream hands pieces to
 * a reader that can stop the run. Limits run in real time, so the tests bound the elapsed time
 * loosely and follow processes through pids the scripts write to files.
 */
#include "git/GitCommand.h"

#include "GitTestSupport.h"
#include "agents/ChildProcesses.h"
#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace tamb {
namespace {

using namespace std::chrono_literals;
using gittest::makeStandInGit;
using gittest::readWholeFile;

GitRunner standInRunner(const std::string &body)
{
    GitRunner::Configuration configuration;
    // Only this folder is searched, so an installed git cannot be picked by mistake.
    configuration.searchEntries = {makeStandInGit(body)};
    // This is for the script's own commands, such as sleep, head and cat.
    configuration.environment = {{"PATH", "/usr/bin:/bin"}};
    // The wait between SIGTERM and SIGKILL, kept short because several scripts ignore the first
    // signal.
    configuration.killGrace = 300ms;
    // How long reading goes on after git has exited while another process still holds its pipe
    // open.
    configuration.drainGrace = 100ms;
    return GitRunner(configuration);
}

// Signal 0 delivers nothing and only asks whether the pid exists. A process that has ended but is
// not yet reaped still counts as existing. With 300 tries 10 ms apart it gives up after about
// three seconds.
bool processGone(pid_t pid)
{
    // Polls for a state change made elsewhere; not a timer rule.
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

auto elapsedSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::steady_clock::now() - start;
}

TEST(GitRunner, LocatesTheFirstExecutableGitAlongTheEntries)
{
    const std::string notExecutable = testing::makeTemporaryFolder("plain");
    // The file is named git but has no execute permission, so the search must go past it.
    gittest::writeFile(notExecutable + "/git", "#!/bin/sh\n");
    const std::string first = makeStandInGit("echo first");
    const std::string second = makeStandInGit("echo second");
    GitRunner runner({{"", notExecutable, first, "", second}, {}});
    EXPECT_EQ(runner.locateGit(), first + "/git");
    // Shows that a run uses the same git that locateGit names. The empty environment is enough,
    // since echo is built into the shell.
    auto output = runner.runData({}, testing::testRoot(), std::nullopt, 5s);
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, "first\n");
}

TEST(GitRunner, NoGitIsUnavailable)
{
    GitRunner runner({{testing::makeTemporaryFolder("empty")}, {}});
    EXPECT_EQ(runner.locateGit(), std::nullopt);
    const auto data = runner.runData({"status"}, testing::testRoot(), std::nullopt, 5s);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error(), GitFailure::unavailable());
    EXPECT_EQ(data.error().message(), "Git wasn\u2019t found on your PATH.");
    const auto run = runner.run({"status"}, testing::testRoot(), 5s);
    // run fails here too, rather than returning an output with a status, because nothing was
    // launched.
    ASSERT_FALSE(run);
    EXPECT_EQ(GitCommand::failureMessage(run, "fallback"), "Git wasn\u2019t found on your PATH.");
}

TEST(GitRunner, PassesArgumentsDirectoryAndEnvironmentAsGiven)
{
    const std::string directory = testing::makeTemporaryFolder("work dir");
    // printf repeats its format for each argument, so an empty argument still shows as a bar of
    // its own: "a b" and "" print as a b||.
    GitRunner runner = standInRunner("printf '%s|' \"$@\"; pwd; printf '%s\\n' \"$MARK\"");
    GitRunner::Configuration configuration = runner.configuration();
    configuration.environment["MARK"] = "set";
    GitRunner marked(configuration);
    auto output = marked.runData({"--end-of-options", "a b", "", "--x"}, directory, std::nullopt, 5s);
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(*output, "--end-of-options|a b||--x|" + directory + "\nset\n");
}

TEST(GitRunner, DataKeepsBytesAndTextIsDecoded)
{
    GitRunner runner = standInRunner("printf 'a\\0b\\377c'; printf 'err\\377' >&2");
    auto data = runner.runData({}, testing::testRoot(), std::nullopt, 5s);
    ASSERT_TRUE(data);
    // The length is given because the literal contains a zero byte, where a plain C string would
    // end. The five bytes come back unchanged.
    EXPECT_EQ(*data, std::string("a\0b\xFF" "c", 5));
    auto run = runner.run({}, testing::testRoot(), 5s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, 0);
    // The byte 0xFF is not valid UTF-8 and becomes the three-byte replacement character, so 5
    // bytes turn into 7. The zero byte stays.
    EXPECT_EQ(run->standardOutput, std::string("a\0b\xEF\xBF\xBD" "c", 7));
    EXPECT_EQ(run->standardError, "err\xEF\xBF\xBD");
}

TEST(GitRunner, NonZeroExitIsAFailureForDataAndAnOutputForRun)
{
    GitRunner runner = standInRunner("echo partial; echo 'fatal: not a git repository' >&2; exit 1");
    const auto data = runner.runData({}, testing::testRoot(), std::nullopt, 5s);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error(), GitFailure::exited(1));
    EXPECT_NE(data.error(), GitFailure::exited(2));
    // The message is a general one: git's own fatal line does not appear in it. Callers that want
    // to show the reason use run.
    EXPECT_EQ(data.error().message(), "Git status failed.");
    const auto run = runner.run({}, testing::testRoot(), 5s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, 1);
    EXPECT_FALSE(run->timedOut);
    EXPECT_EQ(run->standardOutput, "partial\n");
    // The reason comes from standard error, with "fatal: " removed and its first letter raised,
    // and takes precedence over the fallback.
    EXPECT_EQ(GitCommand::failureMessage(run, "git checkout failed."), "Not a git repository");
}

TEST(GitRunner, EachRunLeadsItsOwnProcessGroupWithNullInput)
{
    // On null input read meets the end of file at once and returns 1 with an empty line. Fields 1
    // and 5 of the stat file are the pid and the process group; equal values mean the script leads
    // its group.
    GitRunner runner = standInRunner("read -r line; echo \"read=$? [$line]\"; cut -d' ' -f1,5 /proc/$$/stat");
    auto output = runner.runData({}, testing::testRoot(), std::nullopt, 5s);
    ASSERT_TRUE(output);
    const std::string text = *output;
    EXPECT_TRUE(text.starts_with("read=1 []\n")) << text;
    const std::string ids = text.substr(text.find('\n') + 1);
    const std::string pid = ids.substr(0, ids.find(' '));
    EXPECT_EQ(ids, pid + " " + pid + "\n");
    // The group differs from the test's own, so a signal sent to git's group does not reach the
    // caller.
    EXPECT_NE(std::to_string(getpgrp()), pid);
}

TEST(GitRunner, EveryRunIsRegisteredAsAnApplicationChild)
{
    GitRunner runner = standInRunner("echo $$");
    auto output = runner.runData({"status", "--porcelain"}, testing::testRoot(), std::nullopt, 5s);
    ASSERT_TRUE(output);
    const pid_t pid = std::stoi(*output);
    bool found = false;
    // The run is already over, so the registry must still list finished children. The label is git
    // and the first argument, without --porcelain.
    for (const auto &description : ChildProcesses::shared().descriptions()) {
        if (description.pid != pid) continue;
        found = true;
        EXPECT_EQ(description.label, "git status");
        EXPECT_FALSE(description.held);
    }
    EXPECT_TRUE(found);
}

TEST(GitRunner, InputIsWrittenAndClosed)
{
    GitRunner runner = standInRunner("cat");
    std::string input;
    // This makes about 2.3 MB, more than pipes hold by default. cat stops reading when its output
    // is full, so writing all the input before reading any output would block both sides.
    for (int index = 0; index < 200000; ++index) input += "line " + std::to_string(index) + "\n";
    auto output = runner.runData({}, testing::testRoot(), input, 10s);
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, input);
    // Empty input differs from no input: the pipe is opened and must be closed at once, or cat
    // would wait for more.
    auto empty = runner.runData({}, testing::testRoot(), std::string(), 5s);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
}

TEST(GitRunner, InputThatGitNeverReadsDoesNotStopTheRun)
{
    GitRunner runner = standInRunner("exec 0<&-; echo done");
    // 8 MiB cannot fit in the pipe, so the write is bound to meet the closed end. The broken pipe
    // must neither kill the caller nor fail the run.
    const std::string input(8 << 20, 'x');
    auto output = runner.runData({}, testing::testRoot(), input, 10s);
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(*output, "done\n");
}

TEST(GitRunner, AFloodOnStandardErrorIsDrained)
{
    // If standard error were left unread, tr would block on a full pipe and "ok" would never be
    // printed.
    GitRunner runner = standInRunner("head -c 12000000 /dev/zero | tr '\\0' 'e' >&2; echo ok");
    auto data = runner.runData({}, testing::testRoot(), std::nullopt, 20s);
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(*data, "ok\n");
    auto run = runner.run({}, testing::testRoot(), 20s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, 0);
    EXPECT_EQ(run->standardOutput, "ok\n");
    // All 12 million bytes are read, but only this many are kept, so memory stays bounded.
    EXPECT_EQ(run->standardError.size(), GitRunner::kKeptErrorBytes);
    EXPECT_EQ(GitCommand::failureMessage(run, "fallback"), std::nullopt);
}

TEST(GitRunner, LargeOutputIsReadWhileGitRuns)
{
    GitRunner runner = standInRunner("head -c 30000000 /dev/zero");
    auto data = runner.runData({}, testing::testRoot(), std::nullopt, 20s);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), 30000000u);
}

// A streamed run hands its output over as it comes and keeps none of it;
// the reader that has enough ends the run at once, with no failure, and
// nothing of the group is left, however long git would have gone on.
TEST(GitRunner, AStreamEndsWhenItsReaderHasEnough)
{
    const std::string pidFile = testing::makeTemporaryFolder("pid") + "/pid";
    // An ignored signal stays ignored across exec, so the background sleep survives SIGTERM and
    // only SIGKILL ends it. yes writes without end, so only the reader can finish this run early.
    GitRunner runner = standInRunner("(trap '' TERM; exec sleep 30) & echo $! > \"$1\"; exec yes line");
    size_t read = 0;
    const auto started = std::chrono::steady_clock::now();
    const auto stopped = runner.runStream({pidFile}, testing::testRoot(), 20s, [&](std::string_view piece) {
        read += piece.size();
        // Returning false asks for the end, here once 1048576 bytes have arrived. The last piece
        // may carry the count beyond that.
        return read < (1u << 20);
    });
    // Well below both the 20-second limit and the 30-second sleep, so neither of them can have
    // ended the run.
    EXPECT_LT(elapsedSince(started), 8s);
    ASSERT_TRUE(stopped) << stopped.error();
    // The value is false when the reader stopped the run and true when git came to its own end, as
    // in the last part of this test.
    EXPECT_FALSE(*stopped);
    EXPECT_GE(read, 1u << 20);
    EXPECT_TRUE(processGone(std::stoi(readWholeFile(pidFile))));

    // A reader that wants no more ends a run that has written nothing yet
    // (one that reads all its input first), without waiting for output.
    GitRunner silent = standInRunner("(trap '' TERM; exec sleep 30) & echo $! > \"$1\"; exec sleep 30");
    const auto silentStarted = std::chrono::steady_clock::now();
    bool wanted = true;
    const auto ended = silent.runStream({pidFile}, testing::testRoot(), 20s, [&](std::string_view piece) {
        EXPECT_TRUE(piece.empty());
        // The reader is called with an empty piece even when there is no output. The 300 ms give
        // the script time to write its pid, and once wanted is false it stays false.
        wanted = wanted && elapsedSince(silentStarted) < 300ms;
        return wanted;
    });
    EXPECT_LT(elapsedSince(silentStarted), 8s);
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_FALSE(*ended);
    EXPECT_TRUE(processGone(std::stoi(readWholeFile(pidFile))));

    GitRunner finite = standInRunner("printf 'a\\nb\\n'");
    std::string whole;
    const auto finished = finite.runStream({}, testing::testRoot(), 20s, [&](std::string_view piece) {
        whole += piece;
        return true;
    });
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_TRUE(*finished);
    EXPECT_EQ(whole, "a\nb\n");
}

struct TimeoutCase {
    const char *name;
    const char *body; // writes the pid that must be gone afterwards to $1
    int status;       // what `run` reports: how git itself ended
};

class GitRunnerTimeout : public ::testing::TestWithParam<TimeoutCase> {};

// The time-out ends the whole group, even a child that ignores SIGTERM and
// holds the output pipe, and the call returns soon after the time-out.
TEST_P(GitRunnerTimeout, EndsTheGroupAndReportsTheTimeOut)
{
    // Long enough that a loaded machine has run the stand-in's first lines
    // (its trap, its pid, "started") before the time-out strikes.
    constexpr auto timeout = 1500ms;
    const std::string pidFile = testing::makeTemporaryFolder("pid") + "/pid";
    GitRunner runner = standInRunner(GetParam().body);
    const auto started = std::chrono::steady_clock::now();
    const auto data = runner.runData({pidFile}, testing::testRoot(), std::nullopt, timeout);
    EXPECT_LT(elapsedSince(started), timeout + 8s);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error(), GitFailure::timedOut());
    EXPECT_EQ(data.error().message(), "Git status timed out.");
    EXPECT_TRUE(processGone(std::stoi(readWholeFile(pidFile))));

    // The script overwrites the pid file, so the check at the end follows the second run's
    // process. Unlike runData, run returns an output after a time-out, keeping the text written
    // before it.
    const auto run = runner.run({pidFile}, testing::testRoot(), timeout);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->timedOut);
    // After a death by signal the status is the signal's number. A script that traps SIGTERM and
    // exits reports 0, so only timedOut tells that run from a success.
    EXPECT_EQ(run->status, GetParam().status);
    EXPECT_EQ(run->standardOutput, "started\n");
    EXPECT_EQ(GitCommand::failureMessage(run, "fallback"), "git timed out");
    EXPECT_TRUE(processGone(std::stoi(readWholeFile(pidFile))));
}

// exec keeps the shell's pid, so in the first case $$ names the sleep itself. The last case
// records $!, the child that ignores SIGTERM, while git ends on the first signal. The names become
// part of the test names, which allow no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, GitRunnerTimeout,
    ::testing::Values(
        TimeoutCase{"Sleeping", "echo $$ > \"$1\"; echo started; exec sleep 30", SIGTERM},
        TimeoutCase{"ExitsZeroOnTerm",
                    "trap 'exit 0' TERM; echo $$ > \"$1\"; echo started; while :; do sleep 0.05; done", 0},
        TimeoutCase{"IgnoresTerm", "trap '' TERM; echo $$ > \"$1\"; echo started; while :; do sleep 0.05; done",
                    SIGKILL},
        TimeoutCase{"ChildHoldsThePipe",
                    "(trap '' TERM; exec sleep 30) & echo $! > \"$1\"; echo started; exec sleep 30", SIGTERM}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GitRunner, ADescendantHoldingThePipeAfterExitDoesNotBlock)
{
    // A hook that leaves a background job behind: git's answer arrives, and
    // the call returns after the drain grace, not when the job ends.
    const std::string pidFile = testing::makeTemporaryFolder("pid") + "/pid";
    // The background sleep inherits standard output, so the pipe does not reach its end when the
    // script exits.
    GitRunner runner = standInRunner("sleep 30 & echo $! > \"$1\"; echo answer");
    const auto started = std::chrono::steady_clock::now();
    auto output = runner.runData({pidFile}, testing::testRoot(), std::nullopt, 10s);
    EXPECT_LT(elapsedSince(started), 3s);
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(*output, "answer\n");
    // Stops the job here, so it cannot outlast the test for the rest of its 30 seconds.
    kill(std::stoi(readWholeFile(pidFile)), SIGKILL);
}

TEST(GitRunner, AMissingDirectoryIsALaunchFailure)
{
    GitRunner runner = standInRunner("echo never");
    // The working directory cannot be entered, so the script never runs, and the result is a
    // launch failure rather than an exit status.
    const auto data = runner.runData({}, "/no/such/folder", std::nullopt, 5s);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error(), GitFailure::launch());
    EXPECT_EQ(data.error().message(), "Git couldn\u2019t start.");
}

TEST(GitCommand, RunsTheRealGitWithANonInteractiveEnvironment)
{
    const auto &environment = GitCommand::environment();
    // With 0, git fails instead of asking for a user name or password on the terminal, where a run
    // without input could not answer.
    EXPECT_EQ(environment.at("GIT_TERMINAL_PROMPT"), "0");
    // With 0, a query such as status skips locks it can do without, and so does not get in the way
    // of another git command in the same repository.
    EXPECT_EQ(environment.at("GIT_OPTIONAL_LOCKS"), "0");
    EXPECT_FALSE(environment.at("PATH").empty());
    ASSERT_TRUE(GitCommand::locateGit());
    auto version = GitCommand::runData({"--version"}, testing::testRoot());
    ASSERT_TRUE(version) << version.error();
    EXPECT_TRUE(version->starts_with("git version ")) << *version;
    // Git searches the parent folders too, so this holds only while the temporary folder lies
    // outside any repository.
    auto outside = GitCommand::run({"status"}, testing::makeTemporaryFolder("outside"), GitCommand::kQueryTimeout);
    ASSERT_TRUE(outside);
    EXPECT_NE(outside->status, 0);
    EXPECT_EQ(GitCommand::failureMessage(outside, "fallback")->rfind("Not a git repository", 0), 0u)
        << *GitCommand::failureMessage(outside, "fallback");
}

TEST(GitCommand, ErrorSummary)
{
    struct Row {
        std::string text;
        // Empty means no line was usable, as with hints alone. An empty string is a different
        // result: "fatal: " was found with nothing after it.
        std::optional<std::string> expected;
    };
    // An error or fatal line is preferred even after plain text; its prefix is dropped and its
    // first letter raised, while a plain line is only trimmed. If it ends in a colon, the indented
    // lines below are joined to it: of five files three are named and the rest become "and 2
    // more". The prefix needs its space, so "fatal:no space" is passed over for the later error.
    const std::vector<Row> rows{
        {"hint: one\nhint: two\n  \tplain line  \n", "plain line"},
        {"something first\nfatal: bad revision 'x'\n", "Bad revision 'x'"},
        {"error: Your local changes would be overwritten by checkout:\n\ta.txt\n\tb.txt\n\tc.txt\n\td.txt\n\te.txt\n"
         "Please commit your changes.\n",
         "Your local changes would be overwritten by checkout: a.txt, b.txt, c.txt and 2 more"},
        {"error: pathspec did not match:\n\tonly.txt\n", "Pathspec did not match: only.txt"},
        {"error: cannot lock ref:\nnext line\n", "Cannot lock ref:"},
        {"fatal: ", ""},
        {"hint: only hints\r\nhint: more\n", std::nullopt},
        {"", std::nullopt},
        {"\n\n", std::nullopt},
        {"fatal:no space\nerror: second\n", "Second"},
    };
    for (const Row &row : rows) EXPECT_EQ(GitCommand::errorSummary(row.text), row.expected) << row.text;
}

TEST(GitCommand, FailureMessage)
{
    const auto output = [](int status, std::string out, std::string err) {
        return GitResult<GitOutput>(GitOutput{status, false, std::move(out), std::move(err)});
    };
    // Status 0 gives no message, whatever standard error holds.
    EXPECT_EQ(GitCommand::failureMessage(output(0, "", "warning: something"), "fallback"), std::nullopt);
    EXPECT_EQ(GitCommand::failureMessage(output(1, "", "hint: x"), "git checkout failed."), "git checkout failed.");
    // With nothing on standard error, standard output is searched before the fallback is used.
    EXPECT_EQ(GitCommand::failureMessage(output(1, "out line", ""), "fallback"), "out line");
    // An empty summary still counts as an answer, so the fallback does not replace it.
    EXPECT_EQ(GitCommand::failureMessage(output(128, "", "fatal: "), "fallback"), "");
    EXPECT_EQ(GitCommand::failureMessage(GitResult<GitOutput>(GitFailure::launch()), "fallback"),
              "Git couldn\u2019t start.");
}

} // namespace
} // namespace tamb
