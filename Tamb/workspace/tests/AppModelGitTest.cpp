// The window's git state against real repositories: the status scan, the
// change bars and blame of documents, and the git actions of the
// source-control state, with git changing the repository from outside as
// well. A logging stand-in runs every git call through the real git, so a
// test can count what ran, and can make one command hang or fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "foundation/Spawn.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/HeldQueue.h"
#include "git/GitBlame.h"
#include "git/GitCommand.h"
#include "git/pane/GitPaneState.h"
#include "repository/RepositoryState.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileSystemWatcher.h"
#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace workspace_test;
using namespace std::chrono_literals;

std::string readText(const std::string &path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Runs the real git (with a throwaway identity) and gives its output.
std::string gitOutput(const std::string &folder, const std::vector<std::string> &arguments, bool expectSuccess = true)
{
    SpawnRequest request;
    request.executable = "git";
    request.arguments = {"-C", folder, "-c", "user.name=t", "-c", "user.email=t@t", "-c", "init.defaultBranch=main",
                         "-c", "core.editor=true"};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = currentEnvironment();
    request.environment["GIT_EDITOR"] = "true";
    auto run = runAndCaptureBlocking(std::move(request));
    const bool ok = run && run->status.exited && run->status.code == 0;
    EXPECT_TRUE(ok || !expectSuccess) << "git " << arguments.front() << ": " << (run ? run->standardError : "");
    return run ? run->standardOutput : std::string();
}

// A line differ for the change bars: lines compared by position (the
// editor's own differ lives with the editor).
std::vector<GitHunk> positionalChangeRuns(std::string_view base, std::string_view text)
{
    const auto lines = [](std::string_view whole) {
        std::vector<std::string_view> split;
        for (size_t start = 0; start < whole.size();) {
            const size_t end = whole.find('\n', start);
            const size_t stop = end == std::string_view::npos ? whole.size() : end;
            split.push_back(whole.substr(start, stop - start));
            start = stop + 1;
        }
        return split;
    };
    const auto before = lines(base), after = lines(text);
    std::vector<GitHunk> hunks;
    for (size_t line = 0; line < after.size(); ++line) {
        const GitHunk::Kind kind = line < before.size() ? GitHunk::Kind::Modified : GitHunk::Kind::Added;
        if (line < before.size() && before[line] == after[line]) continue;
        if (!hunks.empty() && hunks.back().kind == kind && hunks.back().endLine + 1 == int(line)) hunks.back().endLine++;
        else hunks.push_back({kind, int(line), int(line)});
    }
    if (before.size() > after.size()) hunks.push_back({GitHunk::Kind::Deleted, int(after.size()), int(after.size())});
    return hunks;
}

// Every git call of the application goes through this script first: it
// logs its arguments, runs `script` (which may end the run), then the real
// git.
class StandInGit {
public:
    explicit StandInGit(const std::string &folder, const std::string &script = "",
                        std::chrono::milliseconds longestTimeout = std::chrono::milliseconds::max())
        : m_log(folder + "/git.log")
    {
        const std::string real = GitCommand::locateGit().value_or("/usr/bin/git");
        const std::string bin = folder + "/stand-in";
        fs::create_directories(bin);
        writeText(bin + "/git", "#!/bin/bash\nprintf '%s\\n' \"$*\" >> '" + m_log + "'\n" + script + "\nexec '" + real +
                                    "' \"$@\"\n");
        ::chmod((bin + "/git").c_str(), 0755);
        GitRunner::Configuration configuration;
        configuration.searchEntries = {bin};
        configuration.environment = GitCommand::environment();
        // The test's HOME has no git identity.
        for (const char *role : {"AUTHOR", "COMMITTER"}) {
            configuration.environment[std::string("GIT_") + role + "_NAME"] = "Tester";
            configuration.environment[std::string("GIT_") + role + "_EMAIL"] = "tester@example.com";
        }
        configuration.killGrace = 200ms;
        configuration.longestTimeout = longestTimeout;
        m_runner = std::make_unique<GitRunner>(configuration);
        m_override = std::make_unique<GitCommand::RunnerOverride>(*m_runner);
    }
    // The runs so far whose arguments begin with `prefix`.
    int count(const std::string &prefix) const
    {
        int found = 0;
        std::istringstream lines(readText(m_log));
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with(prefix)) ++found;
        return found;
    }
    void forget() { writeText(m_log, ""); }

private:
    std::string m_log;
    std::unique_ptr<GitRunner> m_runner;
    std::unique_ptr<GitCommand::RunnerOverride> m_override;
};

// Queues whose items the test runs in any order.
using tamb::testing::HeldQueue;

// A repository opened as the window's folder, every git call logged; its
// model scans the status and marks documents with the editor's line differ.
struct GitWorld {
    ModelWorld world;
    std::string root;
    std::unique_ptr<StandInGit> git;
    HeldQueue compute;
    WaitingQueue delivery; // where a watching folder's batches arrive
    std::shared_ptr<AppModel> model;

    explicit GitWorld(const std::string &name, const std::string &script = "",
                      std::chrono::milliseconds longestTimeout = std::chrono::milliseconds::max(), bool watch = false,
                      const std::function<void(const std::string &root)> &prepare = {})
        : world(name)
    {
        root = AppModel::canonicalURL(world.folder) + "/repo";
        fs::create_directories(root);
        run({"init", "-q"});
        writeText(root + "/a.txt", "one\ntwo\n");
        run({"add", "-A"});
        run({"commit", "-q", "-m", "first"});
        if (prepare) prepare(root);
        git = std::make_unique<StandInGit>(world.folder, script, longestTimeout);
        model = world.makeModelWith([&](AppModel::Services &services) {
            services.scanGitStatus = true;
            services.computeQueue = &compute;
            services.watcherDelivery = &delivery;
        });
        model->hooks.lineChangeRuns = positionalChangeRuns;
        EXPECT_TRUE(model->openFolder(root));
        // Batches, where wanted, are handed in by hand.
        if (!watch) model->watcher().stopWatchingWorkspace();
        settle();
        git->forget();
    }
    ~GitWorld() { model->watcher().stopWatchingWorkspace(); }
    // Runs delivered batches, the queues and the timers (the clock moving
    // by the watcher's latency each round) until `done` holds.
    bool pumpUntil(const std::function<bool()> &done, int rounds = 400)
    {
        for (int round = 0; round < rounds; ++round) {
            if (done()) return true;
            delivery.runOne(25ms);
            settle();
            world.clock.advance(FileSystemWatcher::kLatency);
            settle();
        }
        return done();
    }
    std::string run(const std::vector<std::string> &arguments, bool expectSuccess = true)
    {
        return gitOutput(root, arguments, expectSuccess);
    }
    void settle() { world.settle(); }
    // Gives `pane` (the active document) `text` and saves it unformatted.
    void typeAndSave(EditorPane &pane, const std::string &text)
    {
        pane.setText(text);
        model->documents().saveWithoutFormatting();
        settle();
    }
    std::string at(const std::string &relative) const { return root + "/" + relative; }
    // a.txt holding `message` on a line of its own, committed as `message`.
    void commitA(const std::string &message)
    {
        writeText(at("a.txt"), message + "\n");
        run({"commit", "-q", "-am", message});
    }
    std::string warning() const { return model->warning() ? model->warning()->message : std::string(); }
    std::shared_ptr<EditorPane> open(const std::string &relative)
    {
        model->openFile(at(relative), AppModel::OpenRequest{true, false, false, nullptr});
        settle();
        return model->activeDocumentPane();
    }
    GitChange change(const std::string &relative, GitStatusKind status, StagedState staged = StagedState::Unstaged)
    {
        GitChange made;
        made.url = at(relative);
        made.relPath = relative;
        made.status = status;
        made.staged = staged;
        made.isDirectory = fs::is_directory(made.url);
        return made;
    }
    // What git itself says of the index: "XY path" per changed file.
    std::string porcelain() { return run({"status", "--porcelain=v1", "--untracked-files=all"}); }
};

std::string statusOf(const AppModel &model)
{
    std::string text;
    for (const auto &[path, kind] : model.git().gitFileStatus()) text += path + "=" + std::string(gitStatusKindName(kind)) + " ";
    return text;
}

// ---- The status map ----

TEST(AppModelGitStatus, OneScanAtATimeAndOneMoreAfterItUnlessABranchOperationIntervenes)
{
    GitWorld g("status-coalesce");
    writeText(g.at("a.txt"), "changed\n");
    const char *scan = "status --porcelain=v1 -z --no-renames --untracked-files=all";

    g.model->git().refreshGitFileStatus();
    EXPECT_TRUE(g.model->git().gitStatusScanRunning());
    for (int call = 0; call < 10; ++call) g.model->git().refreshGitFileStatus();
    g.settle();
    EXPECT_EQ(g.git->count(scan), 2) << "ten calls during a scan make exactly one more";
    EXPECT_EQ(statusOf(*g.model), "a.txt=modified ");
    const int64_t generation = g.model->git().gitStatusGeneration();

    // The same map again: no new generation, but the pane still refreshes.
    bool paneRefreshed = false;
    auto connection = g.model->gitPane().changed.connect([&](GitPaneState::Property property) {
        if (property == GitPaneState::Property::IsLoadingBranches) paneRefreshed = true;
    });
    g.model->git().refreshGitFileStatus();
    g.settle();
    EXPECT_EQ(g.model->git().gitStatusGeneration(), generation);
    EXPECT_TRUE(paneRefreshed);

    // During a branch operation nothing starts and nothing is remembered.
    g.git->forget();
    g.model->gitPane().setCheckingOut(true);
    g.model->git().refreshGitFileStatus();
    EXPECT_FALSE(g.model->git().gitStatusScanRunning());
    g.settle();
    EXPECT_EQ(g.git->count(scan), 0);
    g.model->gitPane().setCheckingOut(false);

    // A scan overtaken by a branch operation is not applied.
    writeText(g.at("new.txt"), "n\n");
    g.model->git().refreshGitFileStatus();
    g.model->gitPane().setCheckingOut(true);
    g.settle();
    EXPECT_EQ(statusOf(*g.model), "a.txt=modified ");
    g.model->gitPane().setCheckingOut(false);
    g.model->git().refreshGitFileStatus();
    g.settle();
    EXPECT_EQ(statusOf(*g.model), "a.txt=modified new.txt=untracked ");
}

TEST(AppModelGitStatus, LookupsFoldersAndAnotherFolderOpenedMeanwhile)
{
    GitWorld g("status-lookup");
    fs::create_directories(g.at("sub/deep"));
    writeText(g.at("sub/deep/x.txt"), "x\n");
    fs::create_directories(g.root + "-sibling");
    writeText(g.root + "-sibling/y.txt", "y\n");
    g.model->git().refreshGitFileStatus();
    g.settle();
    EXPECT_EQ(g.model->git().gitStatus(g.at("sub/deep/x.txt")), GitStatusKind::Untracked);
    EXPECT_EQ(g.model->git().gitStatus(g.at("sub")), GitStatusKind::Untracked) << "a folder above a change has its entry";
    EXPECT_EQ(g.model->git().gitStatus(g.root), std::nullopt);
    EXPECT_EQ(g.model->git().gitStatus(g.root + "-sibling/y.txt"), std::nullopt) << "a sibling whose name extends the root's";
    EXPECT_EQ(g.model->git().gitStatus(g.at("a.txt")), std::nullopt);

    // Another folder opened while a scan of this one runs: the old map goes
    // at once, the old result is dropped and the new folder is scanned.
    const std::string outside = g.world.folder + "/plain";
    fs::create_directories(outside);
    writeText(outside + "/z.txt", "z\n");
    writeText(g.at("more.txt"), "m\n");
    g.model->git().refreshGitFileStatus();
    ASSERT_TRUE(g.model->openFolder(outside));
    g.model->watcher().stopWatchingWorkspace();
    EXPECT_TRUE(g.model->git().gitFileStatus().empty());
    g.settle();
    EXPECT_TRUE(g.model->git().gitFileStatus().empty()) << "a folder in no repository has no statuses";
    EXPECT_EQ(g.model->git().gitStatus(outside + "/z.txt"), std::nullopt);
    EXPECT_FALSE(g.model->git().gitStatusScanRunning());
}

TEST(AppModelGitStatus, OnlyNotBeingARepositoryEmptiesTheMap)
{
    // A git whose status fails, then one whose status hangs past its time.
    GitWorld g("status-failure", "[ \"$1\" = status ] && [ -e \"$0.fail\" ] && { echo 'fatal: index broken' >&2; exit 128; }\n"
                                 "[ \"$1\" = status ] && [ -e \"$0.hang\" ] && exec sleep 30\n",
               1500ms);
    writeText(g.at("a.txt"), "changed\n");
    g.model->git().refreshGitFileStatus();
    g.settle();
    ASSERT_EQ(statusOf(*g.model), "a.txt=modified ");
    const std::string standIn = g.world.folder + "/stand-in/git";
    for (const char *mode : {".fail", ".hang"}) {
        writeText(standIn + mode, "");
        const int64_t generation = g.model->git().gitStatusGeneration();
        g.model->git().refreshGitFileStatus();
        g.settle();
        EXPECT_EQ(statusOf(*g.model), "a.txt=modified ") << mode << ": the decorations stay";
        EXPECT_EQ(g.model->git().gitStatusGeneration(), generation);
        fs::remove(standIn + mode);
    }
    fs::remove_all(g.at(".git"));
    g.model->git().refreshGitFileStatus();
    g.settle();
    EXPECT_TRUE(g.model->git().gitFileStatus().empty());
}

// ---- Change bars ----

TEST(AppModelGitDiff, LargeTextsAreComparedOffTheMainThreadAndEachTabsNewestLands)
{
    GitWorld g("diff-large");
    std::string line(99, 'x');
    line += '\n';
    std::string big;
    while (big.size() < 128000) big += line;
    big.resize(128000);
    writeText(g.at("big.txt"), big);
    writeText(g.at("other.txt"), big);
    g.run({"add", "-A"});
    g.run({"commit", "-q", "-m", "big"});
    auto pane = g.open("big.txt");
    auto tab = pane->activeTab();
    ASSERT_EQ(tab->gitBaseline, GitBaseline::blob(big));

    // Exactly 128,000 bytes: at once.
    std::string edited = big;
    edited[0] = 'y';
    EXPECT_TRUE(g.model->git().recomputeGitDiff(tab, edited));
    ASSERT_TRUE(tab->gitDiff());
    EXPECT_EQ(tab->gitDiff()->hunks.size(), 1u);
    EXPECT_EQ(g.compute.waiting(), 0u);

    // One byte more: in the background.
    EXPECT_FALSE(g.model->git().recomputeGitDiff(tab, edited + "z"));
    EXPECT_EQ(g.compute.waiting(), 1u);
    const int token = tab->gitDiff()->token;
    g.compute.runAll();
    g.settle();
    EXPECT_EQ(tab->gitDiff()->hunks.size(), 2u);
    EXPECT_EQ(tab->gitDiff()->token, token + 1);

    // Two tabs at once: another tab's comparison never drops this one's.
    auto second = g.open("other.txt")->activeTab();
    EXPECT_FALSE(g.model->git().recomputeGitDiff(tab, edited + "z\nmore\n"));
    EXPECT_FALSE(g.model->git().recomputeGitDiff(second, big + "tail\n"));
    g.compute.runAll();
    g.settle();
    EXPECT_EQ(tab->gitDiff()->hunks.size(), 2u);
    ASSERT_TRUE(second->gitDiff());
    EXPECT_EQ(second->gitDiff()->hunks.size(), 1u);

    // The same tab twice: the older comparison, landing last, is dropped.
    const std::vector<GitHunk> newest{GitHunk{GitHunk::Kind::Added, 1280, 1280}};
    EXPECT_FALSE(g.model->git().recomputeGitDiff(second, big + "first\nsecond\n"));
    EXPECT_FALSE(g.model->git().recomputeGitDiff(second, big + "z\n"));
    g.compute.runAt(1);
    g.settle();
    EXPECT_EQ(second->gitDiff()->hunks, newest);
    g.compute.runAt(0);
    g.settle();
    EXPECT_EQ(second->gitDiff()->hunks, newest) << "the older result came last and was dropped";
}

// A document is offered as its diff when it differs from git on disk, or
// when it is new to git: listed as untracked or added, with no version in
// HEAD. A baseline not read yet, or one from HEAD, is not new.
TEST(AppModelGitDiff, ANewFileIsOfferedAsItsDiffOnlyWhileGitHasNoVersionOfIt)
{
    GitWorld g("diff-new-in-git");
    writeText(g.at("new.txt"), "new\n");
    auto fresh = g.open("new.txt")->activeTab();
    g.model->git().refreshGitFileStatus();
    g.settle();
    ASSERT_EQ(g.model->git().gitStatus(g.at("new.txt")), GitStatusKind::Untracked);
    ASSERT_EQ(fresh->gitBaseline, GitBaseline::untracked());
    EXPECT_TRUE(g.model->panesAndTabs().isNewInGit(*fresh));
    EXPECT_TRUE(g.model->canShowDiff(*fresh));

    for (const std::optional<GitBaseline> &baseline : {std::optional<GitBaseline>(), std::optional(GitBaseline::blob("new\n")),
                                                       std::optional(GitBaseline::notRepo())}) {
        fresh->gitBaseline = baseline;
        EXPECT_FALSE(g.model->panesAndTabs().isNewInGit(*fresh)) << (baseline ? int(baseline->kind) : -1);
        EXPECT_FALSE(g.model->canShowDiff(*fresh)) << (baseline ? int(baseline->kind) : -1);
    }

    // Committed and then changed: no longer new, offered for its difference.
    g.run({"add", "new.txt"});
    g.run({"commit", "-q", "-m", "new"});
    writeText(g.at("new.txt"), "newer\n");
    g.model->git().refreshGitFileStatus();
    g.model->git().reloadGitBaselines({fresh});
    g.settle();
    ASSERT_EQ(g.model->git().gitStatus(g.at("new.txt")), GitStatusKind::Modified);
    EXPECT_FALSE(g.model->panesAndTabs().isNewInGit(*fresh));
}

TEST(AppModelGitDiff, BaselinesOfManyTabsInOneGitRunAndTabsWithoutAFile)
{
    GitWorld g("diff-baselines");
    writeText(g.at("b.txt"), "bee\n");
    g.run({"add", "b.txt"});
    g.run({"commit", "-q", "-m", "b"});
    writeText(g.at("new.txt"), "new\n");
    auto first = g.open("a.txt");
    auto tabA = first->activeTab();
    auto second = g.model->panesAndTabs().splitPane(first, SplitOrientation::Horizontal, false);
    g.model->openFile(g.at("b.txt"), AppModel::OpenRequest{true, false, false, second});
    g.settle();
    auto tabB = second->activeTab();
    ASSERT_EQ(tabB->url, g.at("b.txt"));

    g.git->forget();
    tabA->gitBaseline = tabB->gitBaseline = GitBaseline::blob("stale");
    g.model->git().reloadGitBaselines({tabA, tabB});
    g.settle();
    EXPECT_EQ(g.git->count("cat-file"), 1) << "one run for both files of the repository";
    EXPECT_EQ(tabA->gitBaseline, GitBaseline::blob("one\ntwo\n"));
    EXPECT_EQ(tabB->gitBaseline, GitBaseline::blob("bee\n"));

    // A file that is new: untracked, no marks, nothing differs on disk.
    auto fresh = g.open("new.txt")->activeTab();
    EXPECT_EQ(fresh->gitBaseline, GitBaseline::untracked());
    EXPECT_TRUE(!fresh->gitDiff() || fresh->gitDiff()->hunks.empty());
    EXPECT_FALSE(fresh->gitDiffOnDisk());

    // Without a file, or binary: no git run, no marks.
    g.git->forget();
    auto untitled = std::make_shared<EditorTab>(TabKind::Document);
    auto binary = std::make_shared<EditorTab>(TabKind::Document);
    binary->url = g.at("a.txt");
    binary->isBinary = true;
    binary->setGitDiff(DocumentGitDiff{3, {GitHunk{GitHunk::Kind::Added, 1, 1}}});
    g.model->git().reloadGitBaselines({untitled, binary});
    g.settle();
    EXPECT_EQ(g.git->count(""), 0);
    EXPECT_EQ(untitled->gitBaseline, GitBaseline::notRepo());
    EXPECT_EQ(binary->gitBaseline, GitBaseline::notRepo());
    EXPECT_EQ(binary->gitDiff(), (DocumentGitDiff{4, {}}));

    // A tab that moved on to another file while its baseline loaded keeps
    // the baseline it had.
    ASSERT_FALSE(second->isActive(*tabB)) << "new.txt opened in front of it";
    g.model->git().reloadGitBaseline(tabB);
    tabB->gitBaseline = GitBaseline::blob("kept");
    tabB->url = g.at("new.txt");
    g.settle();
    EXPECT_EQ(tabB->gitBaseline, GitBaseline::blob("kept"));
}

TEST(AppModelGitDiff, SavingTheCommittedTextLeavesNoBarsAndNothingOnDisk)
{
    GitWorld g("diff-save");
    auto pane = g.open("a.txt");
    auto tab = pane->activeTab();
    g.typeAndSave(*pane, "one\nTWO\n");
    EXPECT_TRUE(tab->gitDiffOnDisk());
    EXPECT_EQ(tab->gitDiff()->hunks.size(), 1u);
    g.typeAndSave(*pane, "one\ntwo\n");
    EXPECT_FALSE(tab->gitDiffOnDisk());
    EXPECT_TRUE(tab->gitDiff()->hunks.empty());
}

// Saved under a new name, a document's change bars are those of its new
// file: a copy nobody has added to git shows none, not the old file's.
TEST(AppModelGitDiff, SaveAsShowsTheNewFilesMarksNotTheOldOnes)
{
    GitWorld g("diff-save-as");
    auto pane = g.open("a.txt");
    auto tab = pane->activeTab();
    g.typeAndSave(*pane, "one\nTWO\n");
    ASSERT_EQ(tab->gitDiff()->hunks.size(), 1u);
    g.model->documents().saveDocumentTo(g.at("copy.txt"));
    g.settle();
    EXPECT_EQ(pane->openedURL(), g.at("copy.txt"));
    EXPECT_EQ(tab->gitBaseline, GitBaseline::untracked());
    EXPECT_TRUE(tab->gitDiff()->hunks.empty()) << ::testing::PrintToString(tab->gitDiff()->hunks);
    EXPECT_FALSE(tab->gitDiffOnDisk());
}

// ---- Inline blame ----

TEST(AppModelBlame, LoadsFollowTheSettingAndOfOverlappingLoadsTheNewestLands)
{
    HeldQueue subprocess;
    GitWorld g("blame");
    auto model = g.world.makeModelWith([&](AppModel::Services &services) { services.subprocessQueue = &subprocess; });
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->url = g.at("a.txt");
    tab->text = "one\ntwo\n";

    // Off: nothing loads, a blame held stays.
    auto held = std::make_shared<DocumentBlame>(DocumentBlame{5, {}});
    tab->setBlame(held);
    model->git().refreshInlineBlame(tab);
    EXPECT_EQ(subprocess.waiting(), 0u);
    EXPECT_EQ(tab->blame(), held);

    g.world.defaults->setBool("showInlineBlame", true);
    tab->setBlame(nullptr);
    tab->text = "one\ntwo\nthree\n";
    model->git().refreshInlineBlame(tab);
    tab->text = "one\ntwo\n";
    model->git().refreshInlineBlame(tab);
    ASSERT_EQ(subprocess.waiting(), 2u);
    subprocess.runAt(1); // the newer load answers first
    g.settle();
    ASSERT_TRUE(tab->blame());
    EXPECT_EQ(tab->blame()->token, 1);
    EXPECT_EQ(tab->blame()->data.lines.size(), 2u);
    subprocess.runAt(0);
    g.settle();
    EXPECT_EQ(tab->blame()->data.lines.size(), 2u) << "the older load, answering last, is dropped";

    // The same data again (committed lines only) leaves the token.
    model->git().refreshInlineBlame(tab);
    subprocess.runAll();
    g.settle();
    EXPECT_EQ(tab->blame()->token, 1);

    // Transient and binary tabs never get blame.
    auto transient = std::make_shared<EditorTab>(TabKind::Document);
    transient->url = g.at("a.txt");
    transient->transient = true;
    transient->setBlame(held);
    model->git().refreshInlineBlame(transient);
    EXPECT_EQ(subprocess.waiting(), 0u);
    EXPECT_FALSE(transient->blame());

    // Ten edits within 0.7 s of each other: one load, 0.7 s after the last.
    auto pane = model->activePane();
    pane->setTabs({tab});
    model->selectTab(pane, tab);
    subprocess.runAll();
    g.settle();
    for (int edit = 0; edit < 10; ++edit) {
        model->scheduleInlineBlame(tab);
        g.world.clock.advance(600ms);
        g.settle();
    }
    EXPECT_EQ(subprocess.waiting(), 0u);
    g.world.clock.advance(100ms);
    g.settle();
    EXPECT_EQ(subprocess.waiting(), 1u);
    subprocess.runAll();
    g.settle();
}

// The child half of the forced-blame test: it says whether blame is on
// whatever the setting, and the parent checks what it said.
TEST(AppModelBlame, DISABLED_ChildReportsWhetherBlameIsForced)
{
    ModelWorld world("blame-child");
    auto model = world.makeModel();
    world.defaults->setBool("showInlineBlame", false);
    std::printf("inline blame forced: %d\n", model->git().inlineBlameOn() ? 1 : 0);
    std::fflush(stdout);
}

TEST(AppModelBlame, TheEnvironmentForcesBlameWithExactlyOne)
{
    const std::string self = ownExecutablePath();
    ASSERT_FALSE(self.empty());
    for (const auto &[value, forced] : {std::pair{"1", "1"}, {"true", "0"}, {"", "0"}}) {
        SCOPED_TRACE(std::string("TAMB_FORCE_BLAME=") + value);
        SpawnRequest request;
        request.executable = self;
        request.arguments = {"--gtest_filter=AppModelBlame.DISABLED_ChildReportsWhetherBlameIsForced",
                             "--gtest_also_run_disabled_tests"};
        request.environment = currentEnvironment();
        request.environment["TAMB_FORCE_BLAME"] = value;
        auto run = runAndCaptureBlocking(std::move(request));
        ASSERT_TRUE(run);
        EXPECT_TRUE(run->status.exited && run->status.code == 0) << run->standardOutput;
        // The child ran (a filter that matches nothing runs nothing and
        // still exits 0) and said what it saw.
        EXPECT_NE(run->standardOutput.find("[  PASSED  ] 1 test."), std::string::npos) << run->standardOutput;
        EXPECT_NE(run->standardOutput.find(std::string("inline blame forced: ") + forced + "\n"), std::string::npos)
            << run->standardOutput;
    }
}

// ---- Staging ----

TEST(AppModelGitActions, StagingFeedsLiteralPathsPerRepository)
{
    GitWorld g("stage");
    writeText(g.at("*"), "star\n");
    writeText(g.at("b.txt"), "b\n");
    writeText(g.at("c.txt"), "c\n");
    // A repository of its own inside the folder.
    fs::create_directories(g.at("inner"));
    gitOutput(g.at("inner"), {"init", "-q"});
    writeText(g.at("inner/deep.txt"), "deep\n");

    g.model->git().stage({g.change("*", GitStatusKind::Untracked), g.change("inner/deep.txt", GitStatusKind::Untracked)},
                   true);
    g.settle();
    EXPECT_EQ(g.warning(), "");
    EXPECT_EQ(g.run({"diff", "--cached", "--name-only"}), "*\n") << "the file named * alone";
    EXPECT_EQ(gitOutput(g.at("inner"), {"diff", "--cached", "--name-only"}), "deep.txt\n")
        << "staged in the repository that holds it";
    EXPECT_EQ(g.git->count("--literal-pathspecs add --pathspec-from-file=- --pathspec-file-nul"), 2);

    // Unstaging: both rows show the new state before git has run.
    g.model->gitPane().addChangeReader(GitPaneState::ChangeReader::Sidebar);
    g.settle();
    std::vector<GitChange> staged;
    for (const GitChange &change : g.model->gitPane().changes())
        if (change.relPath == "*") staged.push_back(change);
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].staged, StagedState::Staged);
    g.model->git().toggleStage(staged[0]);
    EXPECT_EQ(g.model->gitPane().pendingStage().at("*").state, StagedState::Unstaged);
    g.settle();
    EXPECT_EQ(g.run({"diff", "--cached", "--name-only"}), "");

    // Two quick toggles: the first answer leaves the second's mark.
    const GitChange b = g.change("b.txt", GitStatusKind::Untracked);
    g.model->git().toggleStage(b);
    GitChange stagedB = b;
    stagedB.staged = StagedState::Staged;
    g.model->git().toggleStage(stagedB);
    ASSERT_GE(g.world.backgroundQueue.pending(), 2u);
    g.world.backgroundQueue.drain();
    ASSERT_TRUE(g.world.mainQueue.runOne()); // the first answer only
    const auto pending = g.model->gitPane().pendingStage();
    g.settle();
    ASSERT_TRUE(pending.contains("b.txt"));
    EXPECT_EQ(pending.at("b.txt").state, StagedState::Unstaged);
    EXPECT_TRUE(g.model->gitPane().pendingStage().empty());

    // Nothing in a repository: nothing pending, nothing run.
    g.git->forget();
    const std::string loose = g.world.folder + "/loose.txt";
    writeText(loose, "l\n");
    GitChange outside;
    outside.url = loose;
    outside.relPath = "loose.txt";
    outside.status = GitStatusKind::Untracked;
    g.model->git().stage({outside}, true);
    EXPECT_TRUE(g.model->gitPane().pendingStage().empty());
    g.settle();
    EXPECT_EQ(g.git->count("--literal-pathspecs"), 0);
}

// ---- Commit and sync ----

TEST(AppModelGitActions, CommitTakesTheComposerAndPushesOnlyAfterIt)
{
    GitWorld g("commit");
    GitPaneState &pane = g.model->gitPane();
    writeText(g.at("a.txt"), "changed\n");
    g.run({"add", "a.txt"});

    pane.setCommitMessage(" \n\t ");
    g.model->commit(false);
    EXPECT_FALSE(pane.isCommitting());
    g.settle();
    EXPECT_EQ(g.git->count("commit"), 0) << "a blank summary commits nothing";

    pane.setCommitMessage("  Change a  \n");
    pane.setCommitBody("   ");
    pane.setSyncing(true); // a fetch runs: the push after the commit is dropped
    g.model->commit(true);
    EXPECT_TRUE(pane.isCommitting());
    g.settle();
    EXPECT_FALSE(pane.isCommitting());
    EXPECT_EQ(g.run({"log", "-1", "--format=%B"}), "Change a\n\n") << "no empty line for a blank body";
    EXPECT_TRUE(pane.commitMessage().empty());
    EXPECT_EQ(g.git->count("push"), 0);
    pane.setSyncing(false);

    // A failed commit keeps the composer and says so.
    pane.setCommitMessage("Nothing to commit");
    pane.setCommitBody("body");
    g.model->commit(true);
    g.settle();
    EXPECT_EQ(pane.commitMessage(), "Nothing to commit");
    ASSERT_TRUE(g.model->warning());
    EXPECT_EQ(g.model->warning()->label, "Commit failed");
    EXPECT_EQ(g.git->count("push"), 0);
}

TEST(AppModelGitActions, ARunThatPausesAnOperationIsNotReportedUnlessItTimedOut)
{
    GitWorld g("paused", "[ \"$1\" = rebase ] && [ \"$2\" = --abort ] && { echo 'fatal: could not abort' >&2; exit 1; }\n"
                         "[ \"$1\" = push ] && exec sleep 30\n",
               3000ms);
    // A rebase whose two commits both conflict with main.
    g.run({"checkout", "-q", "-b", "topic"});
    g.commitA("topic 1");
    g.commitA("topic 2");
    g.run({"checkout", "-q", "main"});
    g.commitA("main");
    g.run({"checkout", "-q", "topic"});
    g.run({"rebase", "main"}, false);
    GitPaneState &pane = g.model->gitPane();
    pane.addChangeReader(GitPaneState::ChangeReader::Sidebar);
    g.settle();
    ASSERT_TRUE(pane.operation());
    EXPECT_EQ(pane.operation()->kind, GitOperation::Kind::Rebase);
    EXPECT_EQ(pane.operation()->progress, "1/2");

    // Continue moves on to the next conflict: paused again, no warning.
    writeText(g.at("a.txt"), "resolved\n");
    g.run({"add", "a.txt"});
    g.model->git().runOperationVerb(GitOperation::Verb::Resume);
    EXPECT_TRUE(pane.isRunningOperation());
    g.model->git().runOperationVerb(GitOperation::Verb::Resume); // dropped while one runs
    g.settle();
    EXPECT_FALSE(pane.isRunningOperation());
    EXPECT_EQ(g.warning(), "");
    EXPECT_EQ(g.git->count("rebase --continue"), 1);
    ASSERT_TRUE(pane.operation());
    EXPECT_EQ(pane.operation()->progress, "2/2");

    // Abort that fails and pauses nothing new is reported.
    g.model->git().runOperationVerb(GitOperation::Verb::Abort);
    g.settle();
    ASSERT_TRUE(g.model->warning());
    EXPECT_EQ(g.model->warning()->message, "Abort failed: Could not abort");
    EXPECT_EQ(g.model->warning()->label, "Abort failed");
    g.run({"rebase", "--abort"});

    // A push that hangs is ended and named by its action; pressing twice
    // runs one push.
    g.model->setWarning(std::nullopt);
    g.model->git().runGitSync(AppModelGit::GitSyncAction::Push);
    g.model->git().runGitSync(AppModelGit::GitSyncAction::Push);
    EXPECT_TRUE(pane.isSyncing());
    g.settle();
    EXPECT_FALSE(pane.isSyncing());
    EXPECT_EQ(g.git->count("push"), 1);
    EXPECT_EQ(g.warning(), "Push failed: git timed out");
}

// Fetch, Pull and the repository window's quiet fetch list the browser's
// tags and remotes again while it is shown: a tag that came with them is
// there without reopening it.
TEST(AppModelGitActions, FetchAndPullRescanTheShownBrowsersRefs)
{
    GitWorld g("sync-refs");
    const std::string clone = AppModel::canonicalURL(g.world.folder) + "/clone";
    gitOutput(g.world.folder, {"clone", "-q", g.root, clone});
    ASSERT_TRUE(g.model->openFolder(clone));
    g.model->watcher().stopWatchingWorkspace();
    g.settle();
    RepositoryState &browser = g.model->git().repository();
    g.model->git().showRepositoryWindow();
    ASSERT_TRUE(browser.presentInWindow(RepositoryState::Scope::workingCopy(), false, {}));
    const auto tagged = [&](const std::string &name) {
        return tamb::testing::runUntil([&] {
            g.settle();
            for (const GitRefs::Tag &tag : browser.tags())
                if (tag.name == name) return true;
            return false;
        });
    };
    ASSERT_TRUE(tamb::testing::runUntil([&] {
        g.settle();
        return browser.hasLoadedRefs();
    }));
    const auto tagUpstream = [&](const std::string &name) {
        g.commitA(name);
        g.run({"tag", name});
    };
    struct Step {
        const char *name;
        std::function<void()> sync;
    };
    const Step steps[] = {
        {"v-fetch", [&] { g.model->git().runGitSync(AppModelGit::GitSyncAction::Fetch); }},
        {"v-pull", [&] { g.model->git().runGitSync(AppModelGit::GitSyncAction::Pull); }},
        {"v-quiet", [&] { g.model->git().fetchRemote("origin"); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        tagUpstream(step.name);
        g.settle();
        step.sync();
        EXPECT_TRUE(tagged(step.name));
        EXPECT_EQ(g.warning(), "");
    }
}

TEST(AppModelGitActions, APullWithRebaseThatStopsAtAConflictLeavesTheBannerToSpeak)
{
    GitWorld g("pull-rebase");
    const std::string clone = AppModel::canonicalURL(g.world.folder) + "/clone";
    gitOutput(g.world.folder, {"clone", "-q", g.root, clone});
    g.commitA("upstream");
    writeText(clone + "/a.txt", "local\n");
    gitOutput(clone, {"commit", "-q", "-am", "local"});

    ASSERT_TRUE(g.model->openFolder(clone));
    g.model->watcher().stopWatchingWorkspace();
    GitPaneState &pane = g.model->gitPane();
    pane.addChangeReader(GitPaneState::ChangeReader::Sidebar);
    g.settle();
    g.model->git().requestGitSync(AppModelGit::GitSyncAction::Rebase, "main");
    EXPECT_EQ(g.model->prompts().rebase, "main") << "a rebase asks first";
    g.model->updatePrompts([](AppModel::Prompts &prompts) { prompts.rebase.reset(); });
    g.model->git().runGitSync(AppModelGit::GitSyncAction::Rebase);
    g.settle();
    EXPECT_FALSE(pane.isSyncing());
    EXPECT_EQ(g.warning(), "");
    ASSERT_TRUE(pane.operation());
    EXPECT_EQ(pane.operation()->kind, GitOperation::Kind::Rebase);
    EXPECT_TRUE(pane.conflictPaths().contains("a.txt"));
    EXPECT_EQ(g.model->git().gitStatus(clone + "/a.txt"), GitStatusKind::Unmerged);
}

TEST(AppModelGitActions, RemotesAndBranchesMustBeRealNames)
{
    GitWorld g("names");
    g.run({"branch", "keep"});
    g.run({"branch", "gone"});
    const std::string planted = g.world.folder + "/planted";

    g.model->git().fetchRemote("--upload-pack=touch " + planted);
    g.model->git().runGitSync(AppModelGit::GitSyncAction::Fetch, "--upload-pack=touch " + planted);
    g.settle();
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_EQ(g.git->count("fetch"), 0) << "a name that is no configured remote never reaches git";
    EXPECT_EQ(g.warning(), "Fetch failed: Not a configured remote.");
    EXPECT_FALSE(g.model->gitPane().isSyncing());

    g.model->gitPane().setRoot(g.root);
    g.settle();
    ASSERT_EQ(g.model->gitPane().currentBranch(), "main");
    g.model->setWarning(std::nullopt);
    g.model->git().deleteBranches({"main"});
    g.settle();
    EXPECT_EQ(g.git->count("branch -D"), 0) << "only the current branch: nothing runs";
    EXPECT_EQ(g.warning(), "");
    g.model->git().deleteBranches({"-x", "main", "gone"});
    g.settle();
    EXPECT_EQ(g.warning(), "Delete branches failed: Not a valid branch name.");
    EXPECT_EQ(g.git->count("branch -D --end-of-options gone"), 1);
    EXPECT_EQ(g.run({"branch", "--format=%(refname:short)"}), "keep\nmain\n");

    g.model->git().createTag("v1", "HEAD");
    g.settle();
    EXPECT_EQ(g.run({"tag"}), "v1\n");
}

TEST(AppModelGitActions, BranchOperationsRunOneAtATimeAndHoldTheRest)
{
    GitWorld g("branches");
    GitPaneState &pane = g.model->gitPane();
    auto diff = std::make_shared<EditorTab>(TabKind::Diff);
    diff->diffSpec = DiffSpec{g.at("a.txt"), DiffBase::head()};
    g.model->activePane()->setTabs({diff});
    int diffReloads = 0;
    g.model->hooks.loadDiff = [&](const std::shared_ptr<EditorTab> &) { ++diffReloads; };

    g.model->git().createBranch("  feature  ", "");
    EXPECT_TRUE(pane.isCheckingOut());
    const int64_t epoch = pane.checkoutEpoch();
    g.model->git().switchBranch("main"); // dropped while one runs
    g.model->git().refreshGitFileStatus();
    EXPECT_FALSE(g.model->git().gitStatusScanRunning()) << "no status scan during a branch operation";
    g.settle();
    EXPECT_FALSE(pane.isCheckingOut());
    EXPECT_EQ(pane.checkoutEpoch(), epoch);
    EXPECT_EQ(g.run({"branch", "--show-current"}), "feature\n");
    EXPECT_EQ(g.git->count("checkout main"), 0);
    EXPECT_GE(diffReloads, 1);
    EXPECT_EQ(pane.currentBranch(), "feature");

    g.git->forget();
    g.model->git().createBranch(" \t ", "");
    g.model->git().renameBranch("feature", " feature ");
    EXPECT_FALSE(pane.isCheckingOut());
    g.model->git().renameBranch("feature", "renamed");
    g.settle();
    EXPECT_EQ(g.run({"branch", "--show-current"}), "renamed\n");

    // A failure is shown, and the window still catches up.
    writeText(g.at("a.txt"), "local edit\n");
    g.run({"checkout", "-q", "-b", "diverged"});
    g.run({"commit", "-q", "-am", "diverged"});
    g.run({"checkout", "-q", "renamed"});
    writeText(g.at("a.txt"), "uncommitted\n");
    diffReloads = 0;
    g.model->git().switchBranch("diverged");
    g.settle();
    ASSERT_TRUE(g.model->prompts().gitCheckoutError);
    EXPECT_NE(g.model->prompts().gitCheckoutError->find("overwritten by checkout"), std::string::npos)
        << *g.model->prompts().gitCheckoutError;
    EXPECT_EQ(g.run({"branch", "--show-current"}), "renamed\n");
    EXPECT_GE(diffReloads, 1);
}

// A watcher's flush while someone reads the pane: one `git status` lists
// the files and the pane's changes, also with untracked files and folders
// (whose files one listing gives both); a pane no one reads scans nothing.
TEST(AppModelGitWatching, AFlushWhileThePaneIsReadListsTheFilesAndTheChangesFromOneStatus)
{
    GitWorld g("flush-shares");
    GitPaneState &pane = g.model->gitPane();
    pane.addChangeReader(GitPaneState::ChangeReader::Sidebar);
    g.settle();
    const char *treeScan = "status --porcelain=v1 -z --no-renames --untracked-files=all";
    const char *paneScan = "status --porcelain=v1 -z --no-renames --untracked-files=normal";
    const auto flush = [&] {
        g.git->forget();
        g.world.clock.advance(std::chrono::seconds(2)); // a flush a second at most
        g.model->watcher().receiveWatcherBatch({g.root}, false, g.root);
        g.settle();
    };
    const auto listed = [&] {
        std::string text;
        for (const GitChange &change : pane.changes()) text += change.relPath + "=" + std::string(gitStatusKindName(change.status)) + " ";
        return text;
    };

    // Each flush's git runs: "status" once, and the files of untracked
    // folders listed once where there are some.
    const auto runs = [&] {
        return "status " + std::to_string(g.git->count("status")) + ", ls-files " + std::to_string(g.git->count("ls-files"));
    };
    writeText(g.at("a.txt"), "changed\n");
    flush();
    EXPECT_EQ(runs(), "status 1, ls-files 0");
    EXPECT_EQ(listed(), "a.txt=modified ");
    EXPECT_EQ(statusOf(*g.model), "a.txt=modified ");

    // An untracked file, then an untracked folder and a file in a tracked
    // folder: the pane lists them as its own scan does, the files' map
    // marks each untracked file and the folders above it.
    writeText(g.at("loose.txt"), "loose\n");
    flush();
    EXPECT_EQ(runs(), "status 1, ls-files 0");
    EXPECT_EQ(listed(), "a.txt=modified loose.txt=untracked ");
    EXPECT_EQ(statusOf(*g.model), "a.txt=modified loose.txt=untracked ");
    fs::remove(g.at("loose.txt"));
    fs::create_directories(g.at("fresh/deeper"));
    writeText(g.at("fresh/new.txt"), "new\n");
    writeText(g.at("fresh/deeper/more.txt"), "more\n");
    flush();
    EXPECT_EQ(runs(), "status 1, ls-files 1");
    EXPECT_EQ(listed(), "a.txt=modified fresh/deeper/more.txt=untracked fresh/new.txt=untracked ");
    EXPECT_EQ(statusOf(*g.model), "a.txt=modified fresh=untracked fresh/deeper=untracked fresh/deeper/more.txt=untracked fresh/new.txt=untracked ");
    EXPECT_EQ(g.git->count(treeScan) + g.git->count(paneScan), 1);

    fs::remove_all(g.at("fresh"));
    pane.removeChangeReader(GitPaneState::ChangeReader::Sidebar);
    writeText(g.at("a.txt"), "changed again\n");
    flush();
    EXPECT_EQ(g.git->count(treeScan), 1);
    EXPECT_EQ(g.git->count(paneScan), 0) << "no one reads the pane";
    EXPECT_EQ(statusOf(*g.model), "a.txt=modified ");
}

// Stage All and Unstage All over every change the pane lists: git's
// whole-tree forms for the folder (its pathspec matching of one literal path
// per change is quadratic), never beyond the folder, and never over a
// conflict; any other list goes path by path.
TEST(AppModelGitActions, StageAllOfEveryChangeStagesTheWholeFolderAtOnce)
{
    GitWorld g("stage-all", "", std::chrono::milliseconds::max(), false, [](const std::string &root) {
        fs::create_directories(root + "/sub");
        writeText(root + "/sub/s.txt", "s\n");
        writeText(root + "/outside.txt", "o\n");
        gitOutput(root, {"add", "-A"});
        gitOutput(root, {"commit", "-q", "-m", "second"});
    });
    writeText(g.at("a.txt"), "changed\n");
    writeText(g.at("new.txt"), "new\n");
    writeText(g.at("sub/s.txt"), "changed\n");
    writeText(g.at("sub/new.txt"), "new\n");
    fs::remove(g.at("outside.txt"));
    GitPaneState &pane = g.model->gitPane();
    pane.addChangeReader(GitPaneState::ChangeReader::Sidebar);
    g.settle();
    ASSERT_EQ(pane.changes().size(), 5u);
    const char *wholeAdd = "--literal-pathspecs add -A";
    const char *wholeReset = "--literal-pathspecs reset -q";
    const char *pathAdd = "--literal-pathspecs add --pathspec-from-file=- --pathspec-file-nul";
    const auto stagedNames = [&] { return g.run({"diff", "--cached", "--name-only"}); };
    // Stages every change the pane lists, with git's calls counted afresh.
    const auto stageEveryChange = [&] {
        g.git->forget();
        g.model->git().stage(pane.changes(), true, true);
    };

    // Every change: one whole-tree add, then one whole-tree reset. Whether
    // the index holds a conflict is read from the index file: git is not
    // started to list its unmerged entries first.
    const char *unmergedList = "ls-files -u";
    stageEveryChange();
    g.settle();
    EXPECT_EQ(g.warning(), "");
    EXPECT_EQ(g.git->count(wholeAdd), 1);
    EXPECT_EQ(g.git->count(pathAdd), 0);
    EXPECT_EQ(g.git->count(unmergedList), 0) << "git started before the add to tell whether the index holds a conflict";
    EXPECT_EQ(stagedNames(), "a.txt\nnew.txt\noutside.txt\nsub/new.txt\nsub/s.txt\n");
    ASSERT_TRUE(std::all_of(pane.changes().begin(), pane.changes().end(),
                            [](const GitChange &change) { return change.staged == StagedState::Staged; }));
    g.git->forget();
    g.model->git().stage(pane.changes(), false, true);
    g.settle();
    EXPECT_EQ(g.git->count("--literal-pathspecs reset -q --pathspec-from-file"), 0);
    EXPECT_EQ(g.git->count(wholeReset), 1);
    EXPECT_EQ(g.git->count(unmergedList), 0) << "git started before the reset to tell whether the index holds a conflict";
    EXPECT_EQ(stagedNames(), "");
    // Every change in another order than the pane's: still the whole tree.
    g.git->forget();
    g.model->git().stage(std::vector<GitChange>(pane.changes().rbegin(), pane.changes().rend()), true, true);
    g.settle();
    EXPECT_EQ(g.git->count(wholeAdd), 1);
    EXPECT_EQ(g.git->count(pathAdd), 0);
    EXPECT_EQ(stagedNames(), "a.txt\nnew.txt\noutside.txt\nsub/new.txt\nsub/s.txt\n");
    g.run({"reset", "-q"});
    pane.refresh();
    g.settle();

    // Once git has staged the whole tree: one `git status`, queued by the
    // turn that takes the stage's result, lists the changes for the file
    // tree and for the pane, whose own scan never runs; the pane lists every
    // row staged, the tree shows every status.
    const auto statusRuns = [&] { return g.git->count("status "); };
    // The watcher's flush for the repository's .git folder, a second on:
    // whether it started a scan of the files.
    const auto flushForTheGitFolder = [&] {
        g.world.clock.advance(std::chrono::seconds(2)); // a flush a second at most
        g.model->watcher().receiveWatcherBatch({g.root + "/.git"}, false, g.root);
        return g.model->git().gitStatusScanRunning();
    };
    // The pane lists the five changes all staged and the tree shows every
    // status; then the index is put back for the next case.
    const auto expectEveryRowStagedThenReset = [&] {
        EXPECT_EQ(pane.changes().size(), 5u);
        EXPECT_TRUE(std::all_of(pane.changes().begin(), pane.changes().end(),
                                [](const GitChange &change) { return change.staged == StagedState::Staged; }));
        EXPECT_EQ(statusOf(*g.model), "a.txt=modified new.txt=added outside.txt=modified sub=modified sub/new.txt=added sub/s.txt=modified ");
        g.run({"reset", "-q"});
        pane.refresh();
        g.settle();
    };
    // late.txt, made while git staged, listed untracked among the staged
    // rows (and `staged` as the row's state, where given); then it goes and
    // the stage is reset.
    const auto expectLateUntrackedThenReset = [&](std::optional<StagedState> staged) {
        ASSERT_EQ(pane.changes().size(), 6u);
        EXPECT_EQ(pane.changes()[1].relPath, "late.txt");
        EXPECT_EQ(pane.changes()[1].status, GitStatusKind::Untracked);
        if (staged) {
            EXPECT_EQ(pane.changes()[1].staged, *staged);
        }
        EXPECT_EQ(statusOf(*g.model),
                  "a.txt=modified late.txt=untracked new.txt=added outside.txt=modified sub=modified sub/new.txt=added sub/s.txt=modified ");
        fs::remove(g.at("late.txt"));
        g.run({"reset", "-q"});
        pane.refresh();
        g.settle();
    };
    const auto expectOneScanEachAndEveryRowStaged = [&] {
        EXPECT_EQ(statusRuns(), 2) << "the files scanned once, and the pane once";
        expectEveryRowStagedThenReset();
    };
    stageEveryChange();
    ASSERT_TRUE(g.world.backgroundQueue.runOne()); // git stages
    ASSERT_EQ(g.git->count(wholeAdd), 1);
    ASSERT_TRUE(g.world.mainQueue.runOne()); // its result lands
    while (g.world.backgroundQueue.runOne()) {
    }
    EXPECT_EQ(statusRuns(), 1);
    g.settle();
    EXPECT_EQ(statusRuns(), 1) << "one scan for both: the pane's own scan did not run";
    expectEveryRowStagedThenReset();

    // The watcher's flush for git's own write of the index comes first and
    // scans the files: that scan read the index as git left it, so the
    // stage's result adds only the pane's scan, and neither runs again.
    stageEveryChange();
    ASSERT_TRUE(g.world.backgroundQueue.runOne()); // git stages
    ASSERT_TRUE(flushForTheGitFolder()) << "the watcher's flush scans the files";
    g.settle();
    expectOneScanEachAndEveryRowStaged();

    // The watcher's flush for git's lock on the index comes while git is
    // still to stage: its scan waits for git to let the index go and reads
    // the index git leaves, so it serves the stage's result too, and
    // neither scan runs again.
    stageEveryChange();
    ASSERT_TRUE(flushForTheGitFolder()) << "the watcher's flush scans the files";
    ASSERT_TRUE(g.world.backgroundQueue.runOne()); // git stages
    ASSERT_EQ(g.git->count(wholeAdd), 1);
    ASSERT_EQ(statusRuns(), 0) << "the scan waited for git";
    g.settle();
    expectOneScanEachAndEveryRowStaged();

    // The watcher's scan reads the index git left before the stage's result
    // lands: it lists the pane's changes from the same `git status`, and the
    // pane's own scan never runs; a file made after git staged is
    // untracked, and the same scan lists it for both as it is.
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "a file made after git staged" : "nothing changed after git staged");
        stageEveryChange();
        ASSERT_TRUE(g.world.backgroundQueue.runOne()); // git stages
        if (late) writeText(g.at("late.txt"), "late\n");
        ASSERT_TRUE(flushForTheGitFolder()) << "the watcher's flush scans the files";
        ASSERT_TRUE(g.world.backgroundQueue.runOne()); // the files' scan, before the stage's result
        EXPECT_EQ(statusRuns(), 1);
        g.settle();
        EXPECT_EQ(statusRuns(), 1) << "one scan for both";
        if (!late) {
            expectEveryRowStagedThenReset();
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(expectLateUntrackedThenReset(std::nullopt));
    }

    // A file made between git's stage and the scan is untracked: the one
    // scan lists it for both as it is.
    stageEveryChange();
    ASSERT_TRUE(g.world.backgroundQueue.runOne()); // git stages
    writeText(g.at("late.txt"), "late\n");
    g.settle();
    EXPECT_EQ(statusRuns(), 1) << "one scan for both, an untracked file among them";
    ASSERT_NO_FATAL_FAILURE(expectLateUntrackedThenReset(StagedState::Unstaged));

    // Part of the list: path by path.
    g.git->forget();
    std::vector<GitChange> some(pane.changes().begin(), pane.changes().begin() + 2);
    g.model->git().stage(some, true, true);
    g.settle();
    EXPECT_EQ(g.git->count(wholeAdd), 0);
    EXPECT_EQ(g.git->count(pathAdd), 1);
    EXPECT_EQ(stagedNames(), "a.txt\nnew.txt\n");
    g.run({"reset", "-q"});

    // A folder inside the repository: its own tree, nothing outside it.
    ASSERT_TRUE(g.model->openFolder(g.at("sub")));
    g.model->watcher().stopWatchingWorkspace();
    pane.addChangeReader(GitPaneState::ChangeReader::Sidebar);
    g.settle();
    ASSERT_EQ(pane.changes().size(), 2u);
    stageEveryChange();
    g.settle();
    EXPECT_EQ(g.git->count("--literal-pathspecs add -A -- sub"), 1);
    EXPECT_EQ(stagedNames(), "sub/new.txt\nsub/s.txt\n");
    g.run({"reset", "-q"});

    // A conflict anywhere in the index is never resolved by Stage All:
    // the listed paths alone are staged.
    ASSERT_TRUE(g.model->openFolder(g.root));
    g.model->watcher().stopWatchingWorkspace();
    g.run({"stash", "-q", "-u"});
    g.run({"checkout", "-q", "-b", "side"});
    g.commitA("side");
    g.run({"checkout", "-q", "main"});
    g.commitA("main");
    g.run({"merge", "-q", "side"}, false);
    writeText(g.at("loose.txt"), "loose\n");
    pane.refresh();
    g.settle();
    std::vector<GitChange> others;
    for (const GitChange &change : pane.changes())
        if (change.status != GitStatusKind::Unmerged) others.push_back(change);
    ASSERT_EQ(others.size(), 1u);
    g.git->forget();
    g.model->git().stage(others, true, true);
    g.settle();
    EXPECT_EQ(g.git->count(wholeAdd), 0);
    EXPECT_NE(g.porcelain().find("UU a.txt"), std::string::npos) << g.porcelain();
    EXPECT_NE(g.porcelain().find("A  loose.txt"), std::string::npos) << g.porcelain();
}

TEST(AppModelGitActions, StageAllAfterAConflictAroseSinceTheScanStagesTheListedPathsAlone)
{
    GitWorld g("stage-all-late-conflict");
    g.run({"checkout", "-q", "-b", "side"});
    g.commitA("side");
    g.run({"checkout", "-q", "-"});
    g.commitA("first side");
    writeText(g.at("loose.txt"), "loose\n");
    GitPaneState &pane = g.model->gitPane();
    pane.addChangeReader(GitPaneState::ChangeReader::Sidebar);
    pane.refresh();
    g.settle();
    ASSERT_EQ(pane.changes().size(), 1u);
    ASSERT_TRUE(pane.conflictPaths().empty());

    // The merge stops in a conflict after the pane listed its one change:
    // Stage All stages that change alone and leaves the conflict as it is.
    g.run({"merge", "-q", "side"}, false);
    ASSERT_NE(g.porcelain().find("UU a.txt"), std::string::npos) << g.porcelain();
    g.git->forget();
    g.model->git().stage(pane.changes(), true, true);
    g.settle();
    EXPECT_EQ(g.git->count("--literal-pathspecs add -A"), 0);
    EXPECT_EQ(g.git->count("--literal-pathspecs add --pathspec-from-file=- --pathspec-file-nul"), 1);
    EXPECT_NE(g.porcelain().find("UU a.txt"), std::string::npos) << g.porcelain();
    EXPECT_NE(g.porcelain().find("A  loose.txt"), std::string::npos) << g.porcelain();
}

// ---- Discard ----

TEST(AppModelDiscard, TheWordsDependOnWhatHappensToEachFile)
{
    GitWorld g("discard-texts");
    struct Row {
        std::vector<GitChange> changes;
        std::string message, detail;
    };
    fs::create_directories(g.at("folder"));
    const GitChange modified = g.change("a.txt", GitStatusKind::Modified);
    const GitChange untracked = g.change("u.txt", GitStatusKind::Untracked);
    const GitChange added = g.change("n.txt", GitStatusKind::Added);
    const GitChange folder = g.change("folder", GitStatusKind::Untracked);
    const Row rows[] = {
        {{modified}, "Discard changes to \u201ca.txt\u201d?", "This cannot be undone."},
        {{folder}, "Discard changes to \u201cfolder\u201d?", "The folder and everything in it will be moved to the Trash."},
        {{added}, "Discard changes to \u201cn.txt\u201d?", "The file will be moved to the Trash."},
        {{added, untracked}, "Discard all 2 changes?", "The files will be moved to the Trash."},
        {{modified, untracked}, "Discard all 2 changes?",
         "Tracked files go back to their committed state, which cannot be undone. New files are moved to the Trash."},
    };
    for (const Row &row : rows) {
        g.model->git().promptDiscard(row.changes);
        EXPECT_EQ(g.model->git().discardPromptMessage(), row.message);
        EXPECT_EQ(g.model->git().discardPromptDetail(), row.detail);
    }
    g.model->updatePrompts([](AppModel::Prompts &prompts) { prompts.discard.reset(); });
    g.model->git().promptDiscard({g.change("c.txt", GitStatusKind::Unmerged)});
    EXPECT_FALSE(g.model->prompts().discard) << "unmerged changes are never discarded";
}

TEST(AppModelDiscard, TrackedFilesGoBackNewOnesToTheTrash)
{
    GitWorld g("discard", "[ \"$2\" = reset ] && [ -e \"$0.fail\" ] && { echo 'fatal: index locked' >&2; exit 128; }\n");
    fs::create_directories(g.at("folder"));
    writeText(g.at("folder/x.txt"), "x\n");
    writeText(g.at("u.txt"), "u\n");
    writeText(g.at("n.txt"), "n\n");
    g.run({"add", "n.txt"});
    writeText(g.at("a.txt"), "edited elsewhere\n");
    auto pane = g.open("a.txt");
    ASSERT_EQ(pane->text(), "edited elsewhere\n");

    // An untracked folder: to the Trash, no git.
    g.model->git().discard({g.change("folder", GitStatusKind::Untracked)});
    g.settle();
    EXPECT_FALSE(fs::exists(g.at("folder")));
    EXPECT_EQ(g.git->count("--literal-pathspecs"), 0);

    // Added (out of the index first), modified (back to HEAD, its open
    // document follows) and untracked, together.
    g.model->git().discard({g.change("n.txt", GitStatusKind::Added), g.change("a.txt", GitStatusKind::Modified),
                      g.change("u.txt", GitStatusKind::Untracked)});
    g.settle();
    EXPECT_EQ(g.warning(), "");
    EXPECT_FALSE(fs::exists(g.at("n.txt")));
    EXPECT_FALSE(fs::exists(g.at("u.txt")));
    EXPECT_EQ(readText(g.at("a.txt")), "one\ntwo\n");
    EXPECT_EQ(pane->text(), "one\ntwo\n");
    EXPECT_EQ(g.porcelain(), "");

    // An added file whose reset failed is not trashed, and the failure says so.
    writeText(g.at("kept.txt"), "only copy\n");
    g.run({"add", "kept.txt"});
    writeText(g.world.folder + "/stand-in/git.fail", "");
    g.model->git().discard({g.change("kept.txt", GitStatusKind::Added)});
    g.settle();
    EXPECT_TRUE(fs::exists(g.at("kept.txt")));
    EXPECT_EQ(g.warning(), "Discard failed: Index locked");
}

// A new file open with unsaved edits: the prompt says the edits stay, and
// the discard moves the saved file to the Trash but leaves its tab open at
// its path with the edits; a new file open without edits closes with it.
TEST(AppModelDiscard, ANewFilesUnsavedEditsStayInItsTab)
{
    GitWorld g("discard-unsaved");
    writeText(g.at("draft.txt"), "draft\n");
    writeText(g.at("added.txt"), "added\n");
    writeText(g.at("clean.txt"), "clean\n");
    g.run({"add", "added.txt"});
    auto draftPane = g.open("draft.txt");
    const std::shared_ptr<EditorTab> draftTab = draftPane->activeTab();
    draftPane->setText("draft with my words\n");
    auto addedPane = g.open("added.txt");
    const std::shared_ptr<EditorTab> addedTab = addedPane->activeTab();
    addedPane->setText("added with my words\n");
    auto cleanPane = g.open("clean.txt");
    const std::shared_ptr<EditorTab> cleanTab = cleanPane->activeTab();

    const GitChange draft = g.change("draft.txt", GitStatusKind::Untracked);
    const GitChange added = g.change("added.txt", GitStatusKind::Added);
    const GitChange clean = g.change("clean.txt", GitStatusKind::Untracked);
    g.model->git().promptDiscard({draft});
    EXPECT_EQ(g.model->git().discardPromptDetail(),
              "The file will be moved to the Trash. Its unsaved edits stay open in its tab.");
    g.model->git().promptDiscard({clean});
    EXPECT_EQ(g.model->git().discardPromptDetail(), "The file will be moved to the Trash.");
    g.model->git().promptDiscard({draft, added, clean});
    EXPECT_EQ(g.model->git().discardPromptDetail(),
              "The files will be moved to the Trash. Unsaved edits of \u201cdraft.txt\u201d and "
              "\u201cadded.txt\u201d stay open in their tabs.");
    g.model->updatePrompts([](AppModel::Prompts &prompts) { prompts.discard.reset(); });

    g.model->git().discard({draft, added, clean});
    g.settle();
    EXPECT_EQ(g.warning(), "");
    EXPECT_FALSE(fs::exists(g.at("draft.txt")));
    EXPECT_FALSE(fs::exists(g.at("added.txt")));
    EXPECT_FALSE(fs::exists(g.at("clean.txt")));
    EXPECT_EQ(g.porcelain(), "");
    const auto holds = [&](const std::shared_ptr<EditorTab> &tab, const std::string &name) {
        auto holder = g.model->panesAndTabs().paneContaining(*tab);
        return holder && holder->urlForTab(*tab) == g.at(name);
    };
    ASSERT_TRUE(holds(draftTab, "draft.txt")) << "the tab with unsaved edits stays, at its path";
    ASSERT_TRUE(holds(addedTab, "added.txt"));
    EXPECT_FALSE(g.model->panesAndTabs().paneContaining(*cleanTab)) << "a tab without edits goes with its file";
    for (const auto &[tab, text] : {std::pair{draftTab, "draft with my words\n"}, std::pair{addedTab, "added with my words\n"}}) {
        auto holder = g.model->panesAndTabs().paneContaining(*tab);
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->textForTab(*tab), text);
        EXPECT_TRUE(g.model->tabIsDirty(*tab));
    }
    // Saved, the edits are the file again.
    g.model->activatePane(g.model->panesAndTabs().paneContaining(*draftTab));
    g.model->selectTab(g.model->panesAndTabs().paneContaining(*draftTab), draftTab, true);
    g.settle();
    g.model->saveActiveDocument();
    g.settle();
    EXPECT_EQ(readText(g.at("draft.txt")), "draft with my words\n");
}

TEST(AppModelDiscard, TheMenusChangeComesFromTheStatusMapWhenThePaneDoesNotListIt)
{
    GitWorld g("discard-lookup");
    writeText(g.at("a.txt"), "changed\n");
    g.model->git().refreshGitFileStatus();
    g.settle();
    const auto change = g.model->git().gitChangeForURL(g.at("a.txt"));
    ASSERT_TRUE(change);
    EXPECT_EQ(change->relPath, "a.txt");
    EXPECT_EQ(change->status, GitStatusKind::Modified);
    EXPECT_EQ(change->staged, StagedState::Unstaged);
    EXPECT_FALSE(change->isDirectory);
    EXPECT_FALSE(g.model->git().gitChangeForURL(g.at("clean.txt")));
    g.open("a.txt");
    EXPECT_EQ(g.model->git().gitChangeForActiveDocument(), change);
    EXPECT_FALSE(g.model->git().gitChangeForCommand()) << "the sidebar does not have the focus";
}

// ---- Git from outside ----

TEST(AppModelGitOutside, CheckoutMergeCherryPickAndBisectAsGitSeesThem)
{
    GitWorld g("outside");
    g.model->git().watchedRootOwnsItsGitDir = false; // no watcher here: the refresh reaches every front tab
    GitPaneState &pane = g.model->gitPane();
    pane.addChangeReader(GitPaneState::ChangeReader::Sidebar);
    auto document = g.open("a.txt")->activeTab();
    g.run({"checkout", "-q", "-b", "other"});
    writeText(g.at("a.txt"), "other\n");
    writeText(g.at("b.txt"), "b\n");
    g.run({"add", "-A"});
    g.run({"commit", "-q", "-m", "other"});
    g.run({"checkout", "-q", "main"});
    g.commitA("main");

    // Every state the model shows is the one git reports.
    const auto agrees = [&](const std::string &when) {
        g.model->git().refreshGitState();
        g.settle();
        std::string expected;
        std::istringstream lines(g.porcelain());
        std::map<std::string, bool> files;
        for (std::string line; std::getline(lines, line);) files[line.substr(3)] = true;
        for (const auto &[path, present] : files) {
            (void)present;
            EXPECT_TRUE(g.model->git().gitStatus(g.at(path))) << when << ": " << path;
        }
        for (const auto &[path, kind] : g.model->git().gitFileStatus())
            if (fs::is_regular_file(g.at(path))) {
                EXPECT_TRUE(files.contains(path)) << when << ": " << path;
            }
        std::string branch = g.run({"branch", "--show-current"});
        if (!branch.empty()) branch.pop_back();
        EXPECT_EQ(pane.currentBranch().value_or(""), branch) << when;
    };

    g.run({"checkout", "-q", "other"});
    agrees("checkout");
    EXPECT_EQ(pane.currentBranch(), "other");
    EXPECT_EQ(document->gitBaseline, GitBaseline::blob("other\n")) << "the change bars follow the new HEAD";

    g.run({"checkout", "-q", "main"});
    g.run({"merge", "other"}, false);
    agrees("merge");
    ASSERT_TRUE(pane.operation());
    EXPECT_EQ(pane.operation()->kind, GitOperation::Kind::Merge);
    EXPECT_EQ(g.model->git().gitStatus(g.at("a.txt")), GitStatusKind::Unmerged);
    g.run({"merge", "--abort"});

    g.run({"cherry-pick", "other"}, false);
    agrees("cherry-pick");
    ASSERT_TRUE(pane.operation());
    EXPECT_EQ(pane.operation()->kind, GitOperation::Kind::CherryPick);
    g.run({"cherry-pick", "--abort"});

    g.run({"bisect", "start", "HEAD", "HEAD~1"});
    agrees("bisect");
    ASSERT_TRUE(pane.operation());
    EXPECT_EQ(pane.operation()->kind, GitOperation::Kind::Bisect);
    g.model->git().runOperationVerb(GitOperation::Verb::Reset);
    g.settle();
    EXPECT_EQ(g.git->count("bisect reset"), 1);
    EXPECT_FALSE(pane.operation());
    agrees("bisect reset");
}

// ---- Watcher batches ----

TEST(AppModelGitWatching, WhatLiesInsideGitDecidesAndOnlyAfterGit)
{
    struct Row {
        const char *path;
        bool changes;
    };
    const Row rows[] = {
        {"/w/.git", true},
        {"/w/.git/refs/heads", true},
        {"/w/.git/objects/ab", false},
        {"/w/.git/logs/refs/heads", false},
        {"/w/.git/lfs/objects/aa", false},
        {"/home/me/logs/w/.git", true},
        {"/home/me/objects/w/.git/refs/heads", true},
        {"/w/.git/modules/sub/objects/ab", false},
    };
    for (const Row &row : rows) EXPECT_EQ(AppModelWatcher::isGitStateChange(row.path), row.changes) << row.path;
}

TEST(AppModelGitWatching, RealChangesOnDiskAFlushASecondAndGitsOwnFolders)
{
    GitWorld g("watch-git-state", "", std::chrono::milliseconds::max(), true, [](const std::string &root) {
        fs::create_directories(root + "/.github");
        writeText(root + "/.github/ci.yml", "on: push\n");
    });
    ASSERT_TRUE(g.model->watcher().fileWatcher());
    ASSERT_TRUE(g.pumpUntil([&] { return g.model->watcher().fileWatcher()->watchedFolderCount() >= 2; }));
    ASSERT_TRUE(g.model->git().watchedRootOwnsItsGitDir);
    // Every folder holds a watch but those of git's object store and
    // reflogs, which a stage of every file would flood with events.
    size_t folders = 1, storeFolders = 0;
    for (auto entry = fs::recursive_directory_iterator(g.root); entry != fs::recursive_directory_iterator(); ++entry) {
        if (!entry->is_directory()) continue;
        const fs::path relative = fs::relative(entry->path(), g.root);
        if (relative == ".git/objects" || relative == ".git/logs") {
            storeFolders += 1;
            for (auto inside = fs::recursive_directory_iterator(entry->path()); inside != fs::recursive_directory_iterator(); ++inside)
                storeFolders += inside->is_directory();
            entry.disable_recursion_pending();
            continue;
        }
        ++folders;
    }
    ASSERT_GE(storeFolders, 4u) << "a repository with a commit has object and reflog folders";
    g.pumpUntil([] { return false; }, 4);
    EXPECT_EQ(g.model->watcher().fileWatcher()->watchedFolderCount(), folders);
    auto github = g.model->sidebar().expandTreeTo(g.at(".github"));
    ASSERT_TRUE(github);
    const char *scan = "status --porcelain=v1 -z --no-renames --untracked-files=all";

    // A file changed by another program: one flush, the tree and the status.
    writeText(g.at("a.txt"), "changed\n");
    ASSERT_TRUE(g.pumpUntil([&] { return g.model->git().gitStatus(g.at("a.txt")) == GitStatusKind::Modified; }));
    EXPECT_EQ(g.git->count(scan), 1);

    // Within the second after it, a batch waits for the second to end.
    g.git->forget();
    writeText(g.at(".github/new.yml"), "x\n");
    ASSERT_TRUE(g.pumpUntil([&] { return g.model->watcher().watcherFlushPending() || github->child("new.yml"); }, 40));
    if (g.model->watcher().watcherFlushPending()) {
        EXPECT_FALSE(github->child("new.yml"));
        g.world.clock.advance(1s);
        g.settle();
    }
    // ".github" is no part of git: its folder reloads and the status is scanned.
    EXPECT_TRUE(g.pumpUntil([&] { return github->child("new.yml") != nullptr; }));
    EXPECT_TRUE(g.pumpUntil([&] { return g.git->count(scan) >= 1; }));
    EXPECT_EQ(g.model->git().gitStatus(g.at(".github/new.yml")), GitStatusKind::Untracked);

    // The object store alone: nothing but the file index.
    g.world.clock.advance(2s);
    g.pumpUntil([] { return false; }, 8);
    g.git->forget();
    fs::create_directories(g.at(".git/objects/zz"));
    writeText(g.at(".git/objects/zz/0123"), "blob");
    g.pumpUntil([] { return false; }, 12);
    EXPECT_EQ(g.git->count(""), 0) << "no status scan, no baseline read";

    // A commit made in a terminal: HEAD and the index move, so the open
    // document's change bars and the status follow.
    auto document = g.open("a.txt")->activeTab();
    ASSERT_TRUE(document->gitDiff());
    ASSERT_FALSE(document->gitDiff()->hunks.empty());
    g.run({"commit", "-q", "-am", "second"});
    EXPECT_TRUE(g.pumpUntil([&] { return document->gitDiff()->hunks.empty(); }));
    EXPECT_TRUE(g.pumpUntil([&] { return !g.model->git().gitStatus(g.at("a.txt")); }));
}

TEST(AppModelGitWatching, MoreThan8192FoldersAreOneFullRescan)
{
    GitWorld g("watch-many");
    auto pane = g.open("a.txt");
    auto diff = std::make_shared<EditorTab>(TabKind::Diff);
    diff->diffSpec = DiffSpec{g.at("a.txt"), DiffBase::head()};
    auto tabs = pane->tabs();
    tabs.push_back(diff);
    pane->setTabs(tabs);
    int reloads = 0;
    g.model->hooks.loadDiff = [&](const std::shared_ptr<EditorTab> &) { ++reloads; };
    writeText(g.at("a.txt"), "changed on disk\n");
    fs::last_write_time(g.at("a.txt"), fs::file_time_type::clock::now() + 5s);

    std::set<std::string> folders;
    for (int index = 0; folders.size() < 8192; ++index) folders.insert(g.world.folder + "/elsewhere/" + std::to_string(index));
    g.world.clock.advance(2s);
    g.model->watcher().receiveWatcherBatch(folders, false, g.root);
    g.settle();
    EXPECT_EQ(reloads, 0) << "8,192 folders are still named one by one";
    EXPECT_EQ(pane->text(), "one\ntwo\n");

    folders.insert(g.world.folder + "/elsewhere/one-more");
    g.world.clock.advance(2s);
    g.model->watcher().receiveWatcherBatch(folders, false, g.root);
    g.settle();
    EXPECT_GE(reloads, 1) << "a full rescan reloads every diff tab";
    EXPECT_EQ(pane->text(), "changed on disk\n") << "and checks every open document";
}

} // namespace
} // namespace tamb
