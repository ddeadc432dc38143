#include "git/pane/GitPaneState.h"

#include <deque>
#include <filesystem>

#include <gtest/gtest.h>

#include "../../tests/GitTestSupport.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/HeldQueue.h"
#include "foundation/testing/TestEnvironment.h"
#include "git/GitRepository.h"

namespace tamb {
namespace {

using gittest::git;
using gittest::writeFile;

using testing::HeldQueue;

std::string makeRepository(const std::string &name)
{
    const std::string root = testing::makeTemporaryFolder(name) + "/repo";
    std::filesystem::create_directories(root);
    git(root, {"-c", "init.defaultBranch=main", "init", "-q"});
    writeFile(root + "/file.txt", "one\n");
    git(root, {"add", "-A"});
    git(root, {"commit", "-q", "-m", "First summary", "-m", "First body"});
    return root;
}

// A pane state on held queues, with its own defaults and a scanner that
// counts its runs before handing over to the real one.
struct Pane {
    std::string folder = testing::makeTemporaryFolder("pane");
    HeldQueue main{"test.main"}, work{"test.work"};
    DefaultsStore defaults{folder + "/defaults.json"};
    ManualClock clock;
    int scans = 0;
    std::function<GitChanges::ScanResult(const std::string &)> scanner = [](const std::string &root) {
        return GitChanges::scan(root);
    };
    int mergedScans = 0;
    GitPaneState::MergedScanner mergedScanner = [](const std::string &root) { return GitBranches::mergedState(root); };
    std::shared_ptr<GitPaneState> state = make();

    std::shared_ptr<GitPaneState> make()
    {
        GitPaneState::Services services;
        services.mainQueue = &main;
        services.workQueue = &work;
        services.defaults = &defaults;
        services.clock = &clock;
        services.changeScanner = [this](const std::string &root) {
            ++scans;
            return scanner(root);
        };
        services.mergedScanner = [this](const std::string &root) {
            ++mergedScans;
            return mergedScanner(root);
        };
        return GitPaneState::make(services);
    }
    // Runs scans and their hand-backs until none is left.
    void settle()
    {
        while (work.runOne() || main.runOne()) {}
    }
};

std::vector<std::string> paths(const std::vector<GitChange> &changes)
{
    std::vector<std::string> result;
    for (const GitChange &change : changes) result.push_back(change.relPath + ":" + std::string(stagedStateName(change.staged)));
    return result;
}

TEST(GitPaneState, RootReadersAndCoalescedScans)
{
    Pane p;
    const std::string root = makeRepository("readers");
    writeFile(root + "/file.txt", "two\n");

    // No reader: the branches are listed, the changes are not scanned.
    p.state->setRoot(root);
    EXPECT_TRUE(p.state->isRepo());
    EXPECT_TRUE(p.state->isLoadingBranches());
    p.settle();
    EXPECT_EQ(p.scans, 0);
    EXPECT_TRUE(p.state->hasLoadedBranches());
    EXPECT_EQ(p.state->currentBranch(), "main");
    EXPECT_FALSE(p.state->hasLoaded());

    // A reader scans; refreshes during the scan ask for exactly one more.
    p.state->addChangeReader(GitPaneState::ChangeReader::Sidebar);
    EXPECT_TRUE(p.state->changeScanRunning());
    p.state->refresh();
    p.state->refresh();
    p.settle();
    EXPECT_EQ(p.scans, 2);
    EXPECT_TRUE(p.state->hasLoaded());
    EXPECT_EQ(paths(p.state->changes()), std::vector<std::string>{"file.txt:unstaged"});

    // The same root again resets nothing and refreshes.
    p.state->setRoot(root);
    EXPECT_TRUE(p.state->hasLoaded());
    p.settle();
    EXPECT_EQ(p.scans, 3);

    // A checkout holds the change scan back but not the branch listing.
    p.state->setCheckingOut(true);
    p.state->setCheckingOut(true);
    EXPECT_EQ(p.state->checkoutEpoch(), 1) << "once per start";
    p.state->refresh();
    EXPECT_FALSE(p.state->changeScanRunning());
    EXPECT_TRUE(p.state->isLoadingBranches());
    p.settle();
    EXPECT_EQ(p.scans, 3);
    p.state->setCheckingOut(false);
    EXPECT_EQ(p.state->checkoutEpoch(), 1);

    // A scan that straddles the start of a checkout is dropped.
    p.state->refresh();
    p.state->setCheckingOut(true);
    writeFile(root + "/new.txt", "n\n");
    p.settle();
    EXPECT_EQ(paths(p.state->changes()), std::vector<std::string>{"file.txt:unstaged"});
    EXPECT_FALSE(p.state->changeScanRunning());
    p.state->setCheckingOut(false);

    // Selection: the repository reader leaving keeps it, the sidebar clears it.
    p.state->selectChange(p.state->changes().front());
    p.state->addChangeReader(GitPaneState::ChangeReader::Repository);
    p.state->removeChangeReader(GitPaneState::ChangeReader::Repository);
    EXPECT_TRUE(p.state->selectedChange());
    p.state->removeChangeReader(GitPaneState::ChangeReader::Sidebar);
    EXPECT_FALSE(p.state->selectedChange());
    p.settle();

    // No root: not a repository, nothing scanned.
    const int before = p.scans;
    p.state->addChangeReader(GitPaneState::ChangeReader::Sidebar);
    p.state->setRoot(std::nullopt);
    EXPECT_FALSE(p.state->isRepo());
    EXPECT_TRUE(p.state->changes().empty());
    p.settle();
    p.state->refresh();
    p.settle();
    EXPECT_EQ(p.scans, before + 1) << "only the scan asked for before the root went";
}

TEST(GitPaneState, AFailedScanKeepsTheListAndSaysWhy)
{
    Pane p;
    const std::string root = makeRepository("failing");
    writeFile(root + "/file.txt", "two\n");
    p.state->setRoot(root);
    p.state->addChangeReader(GitPaneState::ChangeReader::Sidebar);
    p.settle();
    ASSERT_EQ(p.state->changes().size(), 1u);

    const GitFailure failures[] = {GitFailure::timedOut(), GitFailure::exited(128), GitFailure::unavailable(),
                                   GitFailure::launch()};
    const char *texts[] = {"Git status timed out.", "Git status failed.", "Git wasn\u2019t found on your PATH.",
                           "Git couldn\u2019t start."};
    for (size_t index = 0; index < 4; ++index) {
        p.scanner = [failure = failures[index]](const std::string &) { return GitChanges::ScanResult::commandFailed(failure); };
        p.state->refresh();
        p.settle();
        EXPECT_EQ(p.state->refreshError(), texts[index]);
        EXPECT_EQ(p.state->changes().size(), 1u);
        EXPECT_TRUE(p.state->isRepo());
    }
    p.scanner = [](const std::string &root) { return GitChanges::scan(root); };
    p.state->refresh();
    p.settle();
    EXPECT_EQ(p.state->refreshError(), std::nullopt);

    p.scanner = [](const std::string &) { return GitChanges::ScanResult::notRepository(); };
    p.state->refresh();
    p.settle();
    EXPECT_FALSE(p.state->isRepo());
    EXPECT_TRUE(p.state->changes().empty());
}

TEST(GitPaneState, PendingStagingOverlaysScansUntilSettled)
{
    Pane p;
    const std::string root = makeRepository("staging");
    writeFile(root + "/a.txt", "a\n");
    writeFile(root + "/b.txt", "b\n");
    p.state->setRoot(root);
    p.state->addChangeReader(GitPaneState::ChangeReader::Sidebar);
    p.settle();
    const std::vector<GitChange> scanned = p.state->changes();
    ASSERT_EQ(scanned.size(), 2u);
    EXPECT_EQ(p.state->overlayPendingStage(scanned), scanned) << "nothing pending: stored as scanned";

    // Stage a, then b before a's command ends.
    const int64_t a = p.state->markPendingStage({scanned[0]}, StagedState::Staged);
    const int64_t b = p.state->markPendingStage({scanned[1]}, StagedState::Staged);
    EXPECT_EQ(paths(p.state->changes()), (std::vector<std::string>{"a.txt:staged", "b.txt:staged"}));
    p.state->settlePendingStage(a);
    p.state->refresh(); // git has not staged anything: the scan still shows b staged
    p.settle();
    EXPECT_EQ(paths(p.state->changes()), (std::vector<std::string>{"a.txt:unstaged", "b.txt:staged"}));
    p.state->settlePendingStage(b);
    p.state->refresh();
    p.settle();
    EXPECT_TRUE(p.state->pendingStage().empty()) << "a scan asked for after the command ended takes its record";

    // A later record of one path replaces the earlier; settling the first keeps it.
    const int64_t stage = p.state->markPendingStage({scanned[0]}, StagedState::Staged);
    const int64_t unstage = p.state->markPendingStage({scanned[0]}, StagedState::Unstaged);
    p.state->settlePendingStage(stage);
    p.state->refresh();
    p.settle();
    ASSERT_EQ(p.state->pendingStage().size(), 1u);
    EXPECT_EQ(p.state->pendingStage().at("a.txt"), (GitPaneState::PendingStage{StagedState::Unstaged, unstage, std::nullopt}));
    // The later command ending first takes the older records along.
    p.state->markPendingStage({scanned[1]}, StagedState::Staged);
    p.state->settlePendingStage(unstage + 1);
    p.state->refresh();
    p.settle();
    EXPECT_TRUE(p.state->pendingStage().empty());
    EXPECT_EQ(p.state->stageEpoch(), unstage + 1);
}

// A scan that read the index before `git add` wrote it lands after the
// command has ended: the change stays staged in the list (the user ticked
// it, and Commit counts it) until a scan asked for after the command lands.
TEST(GitPaneState, AScanBegunBeforeAStageEndedLandsAfterItWithTheChangeStillStaged)
{
    Pane p;
    const std::string root = makeRepository("stage-overtaken");
    writeFile(root + "/file.txt", "two\n");
    p.state->setRoot(root);
    p.state->addChangeReader(GitPaneState::ChangeReader::Sidebar);
    p.settle();
    ASSERT_EQ(paths(p.state->changes()), std::vector<std::string>{"file.txt:unstaged"});

    // A scan reads the repository (a file watcher's), its answer not yet back.
    p.state->refresh();
    const int before = p.scans;
    while (p.scans == before && p.work.runOne()) {}
    ASSERT_EQ(p.scans, before + 1);
    // The user stages the change; git stages it, and its end asks for a scan.
    const int64_t epoch = p.state->markPendingStage(p.state->changes(), StagedState::Staged);
    git(root, {"add", "file.txt"});
    p.state->settlePendingStage(epoch);
    p.state->refresh();
    // The earlier scan's answer lands (the next scan waits on the held queue).
    while (p.main.runOne()) {}
    ASSERT_EQ(p.scans, before + 1);
    EXPECT_EQ(paths(p.state->changes()), std::vector<std::string>{"file.txt:staged"}) << "the older reading does not unstage it";
    p.settle();
    EXPECT_EQ(paths(p.state->changes()), std::vector<std::string>{"file.txt:staged"}) << "the scan asked for after git ended";
    EXPECT_TRUE(p.state->pendingStage().empty());
}

TEST(GitPaneState, CommitArgumentsAndOptionsKeptPerRepository)
{
    Pane p;
    const std::string first = makeRepository("options-first"), second = makeRepository("options-second");
    p.state->setRoot(first);
    EXPECT_EQ(p.state->commitArguments("m"), (std::vector<std::string>{"commit", "-m", "m"}));
    p.state->setSignOff(true);
    p.state->setBypassHooks(true);
    p.settle();
    p.state->setAmending(true);
    EXPECT_EQ(p.state->commitArguments("m"),
              (std::vector<std::string>{"commit", "--amend", "--signoff", "--no-verify", "-m", "m"}));
    p.settle();

    p.state->setRoot(second);
    EXPECT_FALSE(p.state->signOff());
    EXPECT_FALSE(p.state->bypassHooks());
    EXPECT_FALSE(p.state->isAmending());
    EXPECT_TRUE(p.state->commitMessage().empty()) << "a root change empties the composer";
    p.state->setBypassHooks(true);
    p.state->setRoot(first);
    EXPECT_TRUE(p.state->signOff());
    EXPECT_TRUE(p.state->bypassHooks());

    // A new state of the same defaults (the next launch) reads them back.
    auto restarted = p.make();
    restarted->setRoot(second);
    EXPECT_FALSE(restarted->signOff());
    EXPECT_TRUE(restarted->bypassHooks());
    p.settle();
}

TEST(GitPaneState, AmendModePrefillsAnEmptyComposerAndMergesEndIt)
{
    Pane p;
    const std::string root = makeRepository("amend");
    p.state->setRoot(root);
    p.state->addChangeReader(GitPaneState::ChangeReader::Sidebar);
    p.settle();

    p.state->setAmending(true);
    p.settle();
    EXPECT_EQ(p.state->amendTarget(), "First summary");
    EXPECT_TRUE(p.state->amendSha() && !p.state->amendSha()->empty());
    EXPECT_EQ(p.state->commitMessage(), "First summary");
    EXPECT_EQ(p.state->commitBody(), "First body");

    // Off keeps the text; on again with text keeps it but reads the target.
    p.state->setAmending(false);
    EXPECT_EQ(p.state->amendTarget(), std::nullopt);
    EXPECT_EQ(p.state->commitMessage(), "First summary");
    p.state->setCommitMessage("mine");
    p.state->setAmending(true);
    p.settle();
    EXPECT_EQ(p.state->commitMessage(), "mine");
    EXPECT_EQ(p.state->amendTarget(), "First summary");

    // On and off before the commit arrives: the late answer is ignored.
    p.state->setAmending(false);
    p.state->setCommitMessage("");
    p.state->setCommitBody("");
    p.state->setAmending(true);
    p.state->setAmending(false);
    p.settle();
    EXPECT_EQ(p.state->amendTarget(), std::nullopt);
    EXPECT_TRUE(p.state->commitMessage().empty());

    // A merge stops amend mode: the untouched prefill goes and the merge's
    // own message comes in, once.
    p.state->setAmending(true);
    p.settle();
    ASSERT_EQ(p.state->commitMessage(), "First summary");
    git(root, {"checkout", "-q", "-b", "other"});
    writeFile(root + "/file.txt", "other\n");
    git(root, {"commit", "-q", "-am", "Other side"});
    git(root, {"checkout", "-q", "main"});
    writeFile(root + "/file.txt", "main\n");
    git(root, {"commit", "-q", "-am", "Main side"});
    git(root, {"merge", "other"}, false);
    p.state->refresh();
    p.settle();
    ASSERT_TRUE(p.state->operation());
    EXPECT_EQ(p.state->operation()->kind, GitOperation::Kind::Merge);
    EXPECT_FALSE(p.state->isAmending());
    EXPECT_EQ(p.state->commitMessage(), "Merge branch 'other'");
    EXPECT_EQ(p.state->offeredMessageFor(), GitOperation::Kind::Merge);
    p.state->setAmending(true);
    EXPECT_FALSE(p.state->isAmending()) << "refused during a merge";

    // Edited, the message stays when the merge ends; untouched it would go.
    p.state->setCommitMessage("Merge, my words");
    p.state->refresh();
    p.settle();
    EXPECT_EQ(p.state->commitMessage(), "Merge, my words") << "offered once per kind";
    git(root, {"merge", "--abort"});
    p.state->refresh();
    p.settle();
    EXPECT_FALSE(p.state->operation());
    EXPECT_EQ(p.state->commitMessage(), "Merge, my words");
    EXPECT_EQ(p.state->offeredMessageFor(), std::nullopt);

    p.state->setCommitMessage("");
    git(root, {"merge", "other"}, false);
    p.state->refresh();
    p.settle();
    EXPECT_EQ(p.state->commitMessage(), "Merge branch 'other'");
    git(root, {"merge", "--abort"});
    p.state->refresh();
    p.settle();
    EXPECT_TRUE(p.state->commitMessage().empty()) << "an untouched offer is withdrawn";
}

TEST(GitPaneState, ConflictPathsLastTheOperationAndARestart)
{
    Pane p;
    const std::string root = makeRepository("conflicts");
    writeFile(root + "/second.txt", "base\n");
    git(root, {"add", "-A"});
    git(root, {"commit", "-q", "-m", "second"});
    git(root, {"checkout", "-q", "-b", "other"});
    writeFile(root + "/file.txt", "other\n");
    writeFile(root + "/second.txt", "other\n");
    git(root, {"commit", "-q", "-am", "other"});
    git(root, {"checkout", "-q", "main"});
    writeFile(root + "/file.txt", "main\n");
    writeFile(root + "/second.txt", "main\n");
    git(root, {"commit", "-q", "-am", "main"});
    git(root, {"merge", "other"}, false);

    p.state->setRoot(root);
    p.state->addChangeReader(GitPaneState::ChangeReader::Sidebar);
    p.settle();
    const std::set<std::string> both{"file.txt", "second.txt"};
    EXPECT_EQ(p.state->conflictPaths(), both);

    // One resolved: both stay for as long as the merge lasts.
    writeFile(root + "/file.txt", "resolved\n");
    git(root, {"add", "file.txt"});
    p.state->refresh();
    p.settle();
    EXPECT_EQ(p.state->conflictPaths(), both);

    // The next launch reads them back before its first scan.
    {
        auto restarted = p.make();
        restarted->setRoot(root);
        EXPECT_EQ(restarted->conflictPaths(), both);
        p.settle();
    }

    writeFile(root + "/second.txt", "resolved\n");
    git(root, {"add", "second.txt"});
    git(root, {"commit", "-q", "--no-edit"});
    p.state->refresh();
    p.settle();
    EXPECT_TRUE(p.state->conflictPaths().empty());
    EXPECT_TRUE(repoStringSet(root, kGitConflictPathsKey, p.defaults).empty());
}

// Which branches are merged is asked of git apart from the listing; a git
// that could not tell (busy, timed out) is asked again, twice at most, and
// its silence never marks every branch unmerged.
TEST(GitPaneState, AMergedScanThatFailedIsRunAgain)
{
    Pane p;
    const std::string root = makeRepository("merged-again");
    git(root, {"commit", "-q", "--allow-empty", "-m", "Second"});
    git(root, {"branch", "done", "HEAD~1"});
    git(root, {"remote", "add", "origin", root});
    git(root, {"fetch", "-q", "origin"});
    git(root, {"remote", "set-head", "origin", "main"});
    int failures = 1;
    p.mergedScanner = [&](const std::string &folder) -> std::optional<GitBranches::MergedState> {
        if (failures-- > 0) return std::nullopt;
        return GitBranches::mergedState(folder);
    };
    p.state->setRoot(root);
    p.settle();
    const auto done = [&]() -> const GitBranches::Branch * {
        for (const GitBranches::Branch &branch : p.state->branches())
            if (branch.name == "done") return &branch;
        return nullptr;
    };
    ASSERT_TRUE(done());
    EXPECT_EQ(p.mergedScans, 2) << "the failed scan and the one after it";
    EXPECT_TRUE(done()->isMerged) << "merged into the default base";

    // A git that never answers is asked three times, then left until the
    // next listing.
    Pane q;
    q.mergedScanner = [](const std::string &) { return std::optional<GitBranches::MergedState>(); };
    q.state->setRoot(root);
    q.settle();
    EXPECT_EQ(q.mergedScans, 3);
    q.state->refreshBranches();
    q.settle();
    EXPECT_EQ(q.mergedScans, 4) << "a new listing asks once more";
}

// Whoever is told of a new listing (a new version, new branches, new merged
// marks) and reads the tree then, keeping it until the version moves, as the
// repository browser's navigator does, holds what the pane holds at the end.
TEST(GitPaneState, ATreeReadWhenTheListingIsToldIsTheListingsWhole)
{
    Pane p;
    const std::string root = makeRepository("told-whole");
    git(root, {"commit", "-q", "--allow-empty", "-m", "Second"});
    git(root, {"branch", "done", "HEAD~1"});
    // The merged marks come after the listing, as a slow git gives them.
    bool mergedReady = false;
    p.mergedScanner = [&](const std::string &folder) -> std::optional<GitBranches::MergedState> {
        if (!mergedReady) return GitBranches::MergedState{};
        return GitBranches::mergedState(folder);
    };
    struct Read {
        int64_t version = -1;
        std::vector<GitBranchNode> local;
        std::optional<std::string> current;
    } kept;
    auto watch = p.state->changed.connect([&](GitPaneState::Property) {
        if (p.state->branchListingVersion() == kept.version) return;
        kept = {p.state->branchListingVersion(), p.state->branchTree("").first, p.state->currentBranch()};
    });
    p.state->setRoot(root);
    p.settle();
    ASSERT_EQ(kept.version, p.state->branchListingVersion());
    EXPECT_EQ(kept.local, p.state->branchTree("").first) << "the first listing";
    EXPECT_EQ(kept.current, "main");

    mergedReady = true;
    git(root, {"branch", "topic"});
    git(root, {"checkout", "-q", "topic"});
    p.state->refreshBranches();
    p.settle();
    ASSERT_EQ(kept.version, p.state->branchListingVersion());
    EXPECT_EQ(kept.current, "topic") << "the current branch came with the listing";
    EXPECT_EQ(kept.local, p.state->branchTree("").first) << "a new listing and then its merged marks";
    bool marked = false;
    for (const GitBranches::Branch &branch : p.state->branches()) marked |= branch.name == "done" && branch.isMerged;
    EXPECT_TRUE(marked);
}

TEST(GitPaneState, BranchListingsHeadMovesAndTheCachedTree)
{
    Pane p;
    p.clock.setWallTime(Date::fromUnix(2'000'000'000).sinceReferenceDate);
    const std::string root = makeRepository("branches");
    int moves = 0, known = 0;
    p.state->onHeadMoved = [&] { ++moves; };
    p.state->onHeadKnown = [&] { ++known; };
    p.state->setRoot(root);
    p.state->refreshBranches(); // in flight: one follow-up
    EXPECT_EQ(p.work.waiting(), 1u);
    p.settle();
    EXPECT_EQ(moves, 0) << "the first listing after a root change never reports a move";
    EXPECT_EQ(known, 1) << "it tells that HEAD is known instead";
    const int64_t version = p.state->branchListingVersion();
    EXPECT_GE(version, 2);

    git(root, {"branch", "feature/one"});
    git(root, {"checkout", "-q", "feature/one"});
    p.state->refresh();
    p.settle();
    EXPECT_EQ(p.state->currentBranch(), "feature/one");
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(known, 1) << "a move is no new knowing";

    // The tree is built once per filter and listing; the commits of 2024
    // are old by the clock's 2033.
    const auto first = p.state->branchTree("");
    EXPECT_EQ(first.first.size(), 1u);
    EXPECT_TRUE(first.first.front().isOutdatedGroup());
    p.clock.setWallTime(Date::fromUnix(1'000'000'000).sinceReferenceDate);
    EXPECT_EQ(p.state->branchTree("").first, first.first) << "cached: the time does not enter";
    EXPECT_NE(p.state->branchTree("feat").first, first.first);

    // A detached HEAD: a new commit on it is a move.
    git(root, {"checkout", "-q", "--detach"});
    p.state->refresh();
    p.settle();
    EXPECT_EQ(p.state->currentBranch(), std::nullopt);
    ASSERT_TRUE(p.state->detachedAt());
    EXPECT_TRUE(p.state->headSignature()->starts_with("@0/" + *p.state->detachedAt() + "#"));
    const int before = moves;
    git(root, {"commit", "-q", "--allow-empty", "-m", "detached"});
    p.state->refresh();
    p.settle();
    EXPECT_EQ(moves, before + 1);
    // Another commit within the same second still moves HEAD: the
    // signature names the commit itself.
    git(root, {"commit", "-q", "--amend", "--allow-empty", "-m", "amended at once"});
    p.state->refresh();
    p.settle();
    EXPECT_EQ(moves, before + 2);

    // A listing that arrives after the root changed is dropped.
    p.state->refreshBranches();
    p.state->setRoot(makeRepository("branches-other"));
    EXPECT_TRUE(p.state->isLoadingBranches());
    EXPECT_FALSE(p.state->hasLoadedBranches());
    p.settle();
    EXPECT_TRUE(p.state->hasLoadedBranches());
    EXPECT_EQ(p.state->currentBranch(), "main");
}

} // namespace
} // namespace tamb
