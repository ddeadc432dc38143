/*
 * Tests GitCloneTask from its text helpers up to whole clones that succeed, fail, stall or are
 * cancelled. Runs use either git on local fixtures or a shell script in its place, whose output
 * and reaction to signals the test chooses. The handlers passed to start write into an Outcome
 * under its mutex, and the test waits there for the completion. A cancelled task reports no
 * completion, so those tests watch for the destination folder to disappear instead.
 */
#include "git/GitCloneTask.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/ProcessesByCommand.h"

#include "GitTestSupport.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

namespace tamb {
namespace {

namespace fs = std::filesystem;

TEST(GitCloneTask, CloneSources)
{
    // The prefix is 20 characters long, so the whole is 2047, the longest text accepted; the row
    // with one more character is refused.
    const std::string long2047 = "https://example.com/" + std::string(2047 - 20, 'a');
    // An empty optional means the text is refused. Surrounding blanks are trimmed, and a plain
    // owner/repo gets the GitHub address in front, keeping a .git ending. A text starting with a
    // dash is refused because git could read it as an option. Some literals are split before the b
    // because a hex escape would otherwise swallow it as another digit.
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"  owner/repo \n", "https://github.com/owner/repo"},
        {"owner/repo.git", "https://github.com/owner/repo.git"},
        {"my.team/repo", std::nullopt},
        {"a/b/c", std::nullopt},
        {"a//b", std::nullopt},
        {"~/repo", std::nullopt},
        {"host:path", std::nullopt},
        {"/srv/repo.git", "/srv/repo.git"},
        {"user@host:repo.git", "user@host:repo.git"},
        {"file:///srv/repo.git", "file:///srv/repo.git"},
        {"HTTPS://github.com/a/b", std::nullopt},
        {"-uhttps://x/y", std::nullopt},
        {"--upload-pack=touch /tmp/x", std::nullopt},
        {"https://x/a\tb", std::nullopt},
        {"https://x/a\xE2\x80\xA8" "b", std::nullopt},
        {"https://x/a\x1b" "b", std::nullopt},
        {long2047, long2047},
        {long2047 + "a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, source] : rows) EXPECT_EQ(GitCloneTask::cloneURL(text), source) << text;
}

TEST(GitCloneTask, FolderNamesAndDestinations)
{
    const struct {
        // The name is the last part of the source without .git. A space becomes a dash, dots and
        // dashes at the ends are dropped, and the result is cut to 80. A source that ends in a
        // slash leaves nothing, so the name falls back to repo. Accented letters are kept.
        std::string source, name;
    } rows[] = {{"https://h/x/My Repo.git", "My-Repo"},
                {"user@host:team/tool.git", "tool"},
                {"https://h/x/", "repo"},
                {".-x-.", "x"},
                {"plain", "plain"},
                {"https://h/" + std::string(100, 'n'), std::string(80, 'n')},
                {"https://h/caf\xC3\xA9.git", "caf\xC3\xA9"}};
    for (const auto &row : rows) EXPECT_EQ(GitCloneTask::repositoryName(row.source), row.name) << row.source;
    const std::string parent = testing::makeTemporaryFolder("dest");
    fs::create_directory(parent + "/repo");
    fs::create_directory(parent + "/repo-2");
    // Numbering starts at 2: repo and repo-2 are taken, so repo-3 is the first free name. A name
    // that is free gets no number.
    EXPECT_EQ(GitCloneTask::uniqueDestination(parent, "https://h/o/repo.git"), parent + "/repo-3");
    EXPECT_EQ(GitCloneTask::uniqueDestination(parent, "https://h/o/other"), parent + "/other");
}

TEST(GitCloneTask, ProgressLinesAndFailureText)
{
    using Line = GitCloneTask::ProgressLine;
    // The text before the colon is the phase, with a leading "remote: " removed, and 45% becomes
    // 0.45. A line with no percentage, or one outside 0 to 100, still counts as progress but has
    // no fraction. A phase may have up to 60 characters, so the row with 61 is not progress.
    const std::pair<std::string, std::optional<Line>> rows[] = {
        {"Receiving objects:  45% (450/1000), 1.20 MiB | 2.00 MiB/s", Line{"Receiving objects", 0.45}},
        {"remote: Counting objects: 100% (10/10), done.", Line{"Counting objects", 1.0}},
        {"remote: Enumerating objects: 5, done.", Line{"Enumerating objects", std::nullopt}},
        {"Cloning into 'x'...", std::nullopt},
        {std::string(61, 'p') + ": 5%", std::nullopt},
        {std::string(60, 'p') + ": 5%", Line{std::string(60, 'p'), 0.05}},
        {"Resolving: 150%", Line{"Resolving", std::nullopt}},
        {"Resolving: -5%", Line{"Resolving", std::nullopt}},
        {"   ", std::nullopt},
    };
    for (const auto &[line, parsed] : rows) EXPECT_EQ(GitCloneTask::progressLine(line), parsed) << line;

    // The fatal line wins over an earlier error and a later hint.
    EXPECT_EQ(GitCloneTask::failureText("error: A\nfatal: B\nhint: C\n", 128), "fatal: B");
    EXPECT_EQ(GitCloneTask::failureText("warning: W\r\n", 1), "warning: W");
    EXPECT_EQ(GitCloneTask::failureText("", 128), "git clone failed (exit 128)");
    // A progress line is no explanation of a failure, so the text falls back to the exit status,
    // as it does for empty output.
    EXPECT_EQ(GitCloneTask::failureText("Receiving objects: 100% (3/3), done.\n", 2), "git clone failed (exit 2)");
    // A lone carriage return also ends a line, because git redraws its progress with it. Empty
    // pieces are dropped.
    EXPECT_EQ(GitCloneTask::splitLines("a\r\nb\rc\n\nd"), (std::vector<std::string_view>{"a", "b", "c", "d"}));
}

// Collects what a task reports, on the task's own thread.
struct Outcome {
    // Guards the fields below, which the handlers write while the test thread may be reading them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<GitCloneTask::ProgressLine> progress;
    // The outer optional tells whether the completion has run; the inner one is its message, empty
    // after a success.
    std::optional<std::optional<std::string>> completion;
    bool progressAfterCompletion = false;

    // The handler captures this, so the Outcome must outlive the task's last report. The tests
    // declare it before the task for that reason.
    GitCloneTask::Progress progressHandler()
    {
        return [this](const std::string &phase, std::optional<double> fraction) {
            std::lock_guard lock(mutex);
            if (completion) progressAfterCompletion = true;
            progress.push_back({phase, fraction});
        };
    }
    GitCloneTask::Completion completionHandler()
    {
        return [this](const std::optional<std::string> &message) {
            std::lock_guard lock(mutex);
            // An empty message still fills the outer optional, so a success is stored as a
            // completion holding nullopt and cannot be mistaken for no completion.
            completion = message;
            // Notified with the lock held, so the waiter cannot return and destroy the Outcome
            // while this call is still using it.
            changed.notify_all();
        };
    }
    // Returns an empty outer optional when the limit passes, so callers must check it before
    // reading the message. The predicate is tested before the first wait, so a completion that
    // came earlier is not missed.
    std::optional<std::optional<std::string>> waitForCompletion(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [&] { return completion.has_value(); });
        return completion;
    }
};

bool waitUntil(const std::function<bool()> &condition, std::chrono::seconds limit = std::chrono::seconds(20))
{
    return testing::runUntil(condition, limit);
}

class GitCloneRun : public ::testing::Test {
protected:
    // Options carry plain pointers to this queue, so the fixture has to outlive any callback of
    // its tasks.
    ImmediateQueue queue;
    GitCloneTask::Options options()
    {
        GitCloneTask::Options options;
        options.callbackQueue = &queue;
        options.watchdogQueue = &queue;
        return options;
    }
    // A clone into `destination` by a stand-in git running `body`, once it
    // has reported its first progress.
    std::shared_ptr<GitCloneTask> startedStandIn(const std::string &body, std::chrono::milliseconds killGrace,
                                                 const std::string &destination, Outcome &outcome)
    {
        GitCloneTask::Options settings = options();
        settings.git = gittest::makeStandInGit(body) + "/git";
        settings.killGrace = killGrace;
        // The invalid top-level domain is reserved and never resolves, so the address leads to no
        // real host.
        const auto task = GitCloneTask::create("https://example.invalid/a/b", destination, settings);
        task->start(outcome.progressHandler(), outcome.completionHandler());
        // Progress sends no notification, hence the polling. The scripts set their traps and write
        // their pid before printing progress, so both are in place when this returns. A function
        // that returns a value cannot use ASSERT, which is why callers check again that progress
        // is not empty.
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard lock(outcome.mutex);
            return !outcome.progress.empty();
        }));
        return task;
    }
};

TEST_F(GitCloneRun, ClonesFromAPathAndAFileURL)
{
    const std::string source = gittest::sharedFixture("history") + "/repo";
    const std::string parent = testing::makeTemporaryFolder("clones");
    for (const std::string &remote : {source, "file://" + source}) {
        // The first clone takes the name repo, so the second, from the file URL, lands in repo-2,
        // which the last check relies on.
        const std::string destination = GitCloneTask::uniqueDestination(parent, remote);
        Outcome outcome;
        const auto task = GitCloneTask::create(*GitCloneTask::cloneURL(remote), destination, options());
        task->start(outcome.progressHandler(), outcome.completionHandler());
        const auto completion = outcome.waitForCompletion();
        ASSERT_TRUE(completion) << remote;
        // The streamed operand is evaluated only if the check fails, and then there is a message
        // to dereference.
        EXPECT_EQ(*completion, std::nullopt) << **completion;
        EXPECT_TRUE(fs::exists(destination + "/file.txt")) << destination;
        EXPECT_FALSE(outcome.progressAfterCompletion);
    }
    EXPECT_TRUE(fs::exists(parent + "/repo-2/.git"));
}

TEST_F(GitCloneRun, FailureRemovesOnlyItsOwnFolderAndExtIsRefused)
{
    const std::string parent = testing::makeTemporaryFolder("clones");
    const std::string marker = parent + "/ext-ran";
    // Git's ext transport runs its address as a command, where a percent sign and a space stand
    // for a space inside one argument. The x@y:z at the end gives the text the user@host:path
    // shape, so cloneURL lets it through and the refusal has to come from the run.
    const std::string remote = "ext::sh -c touch% " + marker + " x@y:z";
    const std::string destination = parent + "/ext";
    ASSERT_TRUE(GitCloneTask::cloneURL(remote));
    Outcome outcome;
    const auto task = GitCloneTask::create(remote, destination, options());
    task->start(outcome.progressHandler(), outcome.completionHandler());
    const auto completion = outcome.waitForCompletion();
    ASSERT_TRUE(completion);
    ASSERT_TRUE(*completion);
    EXPECT_FALSE(completion->value().empty());
    // The marker would exist if the command had run, whatever message was reported.
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(destination));

    // An existing folder is never cloned into, and never removed.
    fs::create_directory(parent + "/taken");
    gittest::writeFile(parent + "/taken/mine.txt", "keep\n");
    Outcome taken;
    const auto second = GitCloneTask::create(gittest::sharedFixture("history") + "/repo", parent + "/taken", options());
    second->start(taken.progressHandler(), taken.completionHandler());
    const auto refused = taken.waitForCompletion();
    ASSERT_TRUE(refused && *refused);
    EXPECT_TRUE(fs::exists(parent + "/taken/mine.txt"));
}

TEST_F(GitCloneRun, CancelTwiceEndsAGroupThatIgnoresSigterm)
{
    const std::string parent = testing::makeTemporaryFolder("clones");
    const std::string count = parent + "/terms";
    // The stand-in and its "ssh" child both ignore SIGTERM (counting it).
    const std::string destination = parent + "/cancelled";
    Outcome outcome;
    // The trap adds a line to the file for each SIGTERM it handles, and the loop goes on. Only the
    // SIGKILL after the 300 ms grace can end the group.
    const auto task = startedStandIn("trap 'echo term >> " + count + "' TERM\n"
                                     "( trap '' TERM; while true; do sleep 0.05; done ) &\n"
                                     "echo 'Receiving objects:  10% (1/10)' >&2\n"
                                     "while true; do sleep 0.05; done\n",
                                     std::chrono::milliseconds(300), destination, outcome);
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(outcome.progress.front(), (GitCloneTask::ProgressLine{"Receiving objects", 0.10}));
    task->cancel();
    task->cancel();
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(destination); }));
    // Leaves time for a second signal or a late completion to show before both are ruled out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(gittest::readWholeFile(count), "term\n");
    EXPECT_FALSE(outcome.completion);
}

// git honours the request; a helper of its that ignores it, with git's
// output closed, is killed before git is reaped.
TEST_F(GitCloneRun, CancelEndsTheWholeGroupWhateverIgnoresSigterm)
{
    const std::string parent = testing::makeTemporaryFolder("clones");
    const std::string leader = parent + "/git-pid";
    const std::string destination = parent + "/cancelled";
    Outcome outcome;
    // The script leads its own group, so the pid it writes is also the group's id. The helper
    // sends its error output to /dev/null, so git's pipe can reach its end while the helper is
    // still running.
    const auto task = startedStandIn("echo $$ > " + leader + "\n"
                                     "( trap '' TERM; exec 2>/dev/null; while true; do sleep 0.05; done ) &\n"
                                     "echo 'Receiving objects:  10% (1/10)' >&2\n"
                                     "while true; do sleep 0.05; done\n",
                                     std::chrono::seconds(30), destination, outcome);
    ASSERT_FALSE(outcome.progress.empty());
    const int group = std::stoi(gittest::readWholeFile(leader));
    // Without live members here, finding the group empty later would prove nothing.
    ASSERT_FALSE(testing::liveMembersOfGroup(group).empty());
    task->cancel();
    // The grace is 30 seconds, so finishing within 10 shows that the task does not sit it out once
    // git itself has gone.
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(destination); }, std::chrono::seconds(10)));
    EXPECT_TRUE(waitUntil([&] { return testing::liveMembersOfGroup(group).empty(); }, std::chrono::seconds(5)))
        << testing::liveMembersOfGroup(group).size() << " members of git's group outlived the cancel";
    // Does nothing after a pass; after a failure it stops the survivors, which would loop for
    // ever.
    for (const int left : testing::liveMembersOfGroup(group)) ::kill(left, SIGKILL);
    EXPECT_FALSE(outcome.completion);
}

TEST_F(GitCloneRun, WatchdogEndsASilentCloneAsAFailure)
{
    const std::string parent = testing::makeTemporaryFolder("clones");
    const std::string folder = gittest::makeStandInGit("exec sleep 1000\n");
    // Time moves only through advance, so two minutes of silence take no real time. The stall
    // limit is left at its default.
    ManualClock clock;
    GitCloneTask::Options settings = options();
    settings.git = folder + "/git";
    settings.clock = &clock;
    const std::string destination = parent + "/silent";
    Outcome outcome;
    const auto task = GitCloneTask::create("https://example.invalid/a/b", destination, settings);
    task->start(outcome.progressHandler(), outcome.completionHandler());
    ASSERT_TRUE(fs::exists(destination));
    // At 119 seconds nothing may be reported; the next second reaches the limit of 120.
    clock.advance(std::chrono::seconds(119));
    EXPECT_FALSE(outcome.completion);
    clock.advance(std::chrono::seconds(1));
    const auto completion = outcome.waitForCompletion();
    ASSERT_TRUE(completion && *completion);
    EXPECT_EQ(**completion, GitCloneTask::stallMessage(std::chrono::seconds(120)));
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(GitCloneRun, MissingGitIsReported)
{
    GitCloneTask::Options settings = options();
    // The folder is new and empty, so the launch itself fails, before any clone can begin.
    settings.git = testing::makeTemporaryFolder("nogit") + "/git";
    Outcome outcome;
    const std::string destination = testing::makeTemporaryFolder("clones") + "/x";
    const auto task = GitCloneTask::create("https://example.invalid/a/b", destination, settings);
    task->start(outcome.progressHandler(), outcome.completionHandler());
    const auto completion = outcome.waitForCompletion();
    ASSERT_TRUE(completion && *completion);
    EXPECT_TRUE((*completion)->starts_with("couldn't launch git")) << **completion;
    EXPECT_FALSE(fs::exists(destination));
}

} // namespace
} // namespace tamb
