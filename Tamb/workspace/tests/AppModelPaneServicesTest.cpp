/*
 * Checks the work a window model does for its tabs: closing a terminal tab when its shell ends,
 * and keeping git marks and language notices in step with a document. The fixtures put recorders
 * in place of the model's session factory and hooks, so a test reads what the model asked for from
 * plain vectors and counters. Much of that work is put off to a later turn or behind a delay. A
 * test therefore acts, moves world.clock where a delay matters, calls world.settle(), and then
 * checks; a check placed before settle() deliberately looks at the state in between.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor/model/TabContent.h"
#include "foundation/Spawn.h"
#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

using namespace workspace_test;

// A terminal whose shell the test ends by hand.
struct EndingSession : TerminalTabSession {
    // The parameter hides the member of the same name: in the initializer the outer name is the
    // member and the inner one the argument, the id taken from the model's request.
    explicit EndingSession(Uuid sessionID) : sessionID(sessionID) {}
    Uuid id() const override { return sessionID; }
    std::optional<std::string> currentDirectory() const override { return std::nullopt; }
    std::optional<std::string> startDirectory() const override { return std::nullopt; }
    std::string title() const override { return "zsh"; }
    int columns() const override { return 80; }
    int rows() const override { return 24; }
    void terminate() override { ++terminated; }
    // The handler is stored, not run; end() runs it when the test decides that the shell has
    // exited. Setting another replaces the first.
    void setOnEnded(std::function<void()> handler) override { onEnded = std::move(handler); }
    void end()
    {
        // Calling an empty std::function throws, so an end before a handler was set does nothing.
        if (onEnded) onEnded();
    }
    Uuid sessionID;
    std::function<void()> onEnded;
    int terminated = 0;
};

// The model is built from the world, so the world must stay declared above it; members are
// destroyed in reverse, the world last.
struct TerminalEnds : ::testing::Test {
    ModelWorld world{"terminal-ends"};
    std::shared_ptr<AppModel> model = world.makeModel();
    // In order of creation, so sessions[0] belongs to the first terminal a test opens. These
    // references keep a session alive after its tab or the model is gone, which the late calls to
    // end() need.
    std::vector<std::shared_ptr<EndingSession>> sessions;

    void SetUp() override
    {
        model->makeTerminalSession = [this](const TerminalSessionRequest &request) {
            sessions.push_back(std::make_shared<EndingSession>(request.id));
            return sessions.back();
        };
    }
};

// The second terminal is the control: the end of one session must leave the other's tab alone.
TEST_F(TerminalEnds, AShellThatExitsClosesItsTab)
{
    auto first = model->panesAndTabs().addTerminalTab();
    auto second = model->panesAndTabs().addTerminalTab();
    ASSERT_EQ(sessions.size(), 2u);
    sessions[0]->end();
    EXPECT_TRUE(model->panesAndTabs().tab(first->id)) << "closed on a later turn, outside the session's call";
    world.settle();
    EXPECT_FALSE(model->panesAndTabs().tab(first->id));
    EXPECT_TRUE(model->panesAndTabs().tab(second->id));
}

// Two late ends: first of a session whose tab was closed by hand, then of one that outlived the
// whole model. Either one's handler may still be set, so it has to cope with having no tab or no
// model to act on.
TEST_F(TerminalEnds, AnEndAfterTheTabClosedOrTheWindowWentDoesNothing)
{
    auto tab = model->panesAndTabs().addTerminalTab();
    auto other = model->panesAndTabs().addTerminalTab();
    auto session = sessions[0];
    model->documents().closeTab(tab);
    world.settle();
    session->end();
    world.settle();
    EXPECT_TRUE(model->panesAndTabs().tab(other->id));

    auto late = sessions[1];
    const std::weak_ptr<AppModel> gone = model;
    // The fixture's own reference goes here. Were a strong one held by the session's handler, the
    // weak pointer would not expire.
    model.reset();
    EXPECT_TRUE(gone.expired()) << "a live session does not keep its window's model";
    late->end();
    world.settle(); // the model is gone: nothing to close
    EXPECT_TRUE(gone.expired());
}

namespace fs = std::filesystem;

// Runs one git command and waits for it. ASSERT needs a function returning void, and a failure
// leaves this helper, not its caller.
void runGitIn(const fs::path &folder, std::vector<std::string> arguments)
{
    SpawnRequest request;
    request.executable = "git";
    // The -C option makes git work in the folder, and each -c sets a value for this run alone, so
    // a commit needs no identity configured on the machine.
    request.arguments = {"-C", folder.string(), "-c", "user.name=Test", "-c", "user.email=test@example.com"};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = currentEnvironment();
    auto run = runAndCaptureBlocking(std::move(request));
    // Three things are asked in turn: that the process started, that it exited by itself and that
    // its code is 0. The message is git's error output, or the spawn error when there was no run.
    ASSERT_TRUE(run && run->status.exited && run->status.code == 0) << (run ? run->standardError : run.error().message);
}

// A repository with one committed file and one untracked, and a model
// whose services record what the document's life told them.
struct DocumentServices : ::testing::Test {
    ModelWorld world{"document-services"};
    fs::path repo = fs::path(world.folder) / "repo";
    std::shared_ptr<AppModel> model;
    std::vector<std::string> told;
    // Counts the calls of the comparison hook, so a test can tell "compared and equal" from "not
    // compared".
    int diffs = 0;

    void SetUp() override
    {
        fs::create_directories(repo);
        runGitIn(repo, {"init", "-q"});
        std::ofstream(repo / "a.txt") << "one\ntwo\n";
        runGitIn(repo, {"add", "a.txt"});
        runGitIn(repo, {"commit", "-q", "-m", "first"});
        // Written after the commit and not added, so git sees this file as untracked.
        std::ofstream(repo / "b.txt") << "new\n";
        model = world.makeModel();
        // A simple comparison: equal texts give no hunk, and different ones give the same single
        // hunk wherever they differ. Tests can count hunks but not place them.
        model->hooks.lineChangeRuns = [this](std::string_view base, std::string_view text) {
            ++diffs;
            return base == text ? std::vector<GitHunk>{} : std::vector<GitHunk>{GitHunk{GitHunk::Kind::Modified, 1, 1}};
        };
        model->hooks.languageDocumentOpened = [this](const std::string &url, std::shared_ptr<const std::string>) {
            told.push_back("opened " + fs::path(url).filename().string());
        };
        model->hooks.languageDocumentSaved = [this](const std::string &url, std::shared_ptr<const std::string> text) {
            told.push_back("saved " + fs::path(url).filename().string() + " " + std::to_string(text->size()));
        };
        model->hooks.languageDocumentClosed = [this](const std::string &url) {
            told.push_back("closed " + fs::path(url).filename().string());
        };
    }
    // Settles before returning, so the file's text and its git baseline are in when the caller
    // looks at the pane.
    std::shared_ptr<EditorPane> open(const fs::path &path)
    {
        model->openFile(path.string(), AppModel::OpenRequest{true, false, false, nullptr});
        world.settle();
        return model->activeDocumentPane();
    }
};

TEST_F(DocumentServices, ACommittedFileIsMarkedAgainstItsBaselineAsItChangesAndSaves)
{
    auto pane = open(repo / "a.txt");
    ASSERT_TRUE(pane);
    auto tab = pane->activeTab();
    ASSERT_TRUE(tab->gitBaseline);
    EXPECT_EQ(*tab->gitBaseline, GitBaseline::blob("one\ntwo\n"));
    ASSERT_TRUE(tab->gitDiff());
    // A diff that exists with no hunks means the file was compared and found equal, which is not
    // the same as having no diff.
    EXPECT_TRUE(tab->gitDiff()->hunks.empty());
    EXPECT_FALSE(tab->gitDiffOnDisk());

    int drawn = 0;
    // Connected after the file has opened, so notices from the loading are not in the count.
    auto connection = tab->changed.connect([&] { ++drawn; });
    pane->setText("one\nTWO\n");
    EXPECT_FALSE(model->scheduleGitDiff()) << "a dirty document waits for the typing to pause";
    // Two halves of the delay make a full one since the first request but only half of one since
    // the second, so nothing is drawn yet. The third half completes the second request's delay.
    world.clock.advance(AppModelGit::kGitDiffDelay / 2);
    EXPECT_FALSE(model->scheduleGitDiff()) << "a second edit postpones the first";
    world.clock.advance(AppModelGit::kGitDiffDelay / 2);
    world.settle();
    EXPECT_EQ(drawn, 0);
    world.clock.advance(AppModelGit::kGitDiffDelay / 2);
    world.settle();
    EXPECT_EQ(tab->gitDiff()->hunks.size(), 1u);
    EXPECT_EQ(tab->gitDiff()->token, 2);
    EXPECT_EQ(drawn, 1) << "one notice for the new marks";

    // Back to the saved text, the marks follow at once and a pending
    // comparison is dropped.
    pane->setText("one\nTWO!\n");
    EXPECT_FALSE(model->scheduleGitDiff());
    pane->setText("one\ntwo\n");
    // The return value tells the two ways apart: true when the marks were brought up to date at
    // once, false when the comparison was put off.
    EXPECT_TRUE(model->scheduleGitDiff());
    EXPECT_FALSE(model->git().gitDiffPending());
    EXPECT_TRUE(tab->gitDiff()->hunks.empty());
    pane->setText("one\nTWO\n");
    EXPECT_FALSE(model->scheduleGitDiff());
    world.clock.advance(AppModelGit::kGitDiffDelay);
    world.settle();
    EXPECT_EQ(tab->gitDiff()->hunks.size(), 1u);
    EXPECT_FALSE(tab->gitDiffOnDisk()) << "not saved yet";

    model->documents().saveWithoutFormatting();
    world.settle();
    EXPECT_TRUE(tab->gitDiffOnDisk()) << "the saved file now differs from HEAD";
    // The text "one\nTWO\n" has 4 + 4 = 8 bytes. The whole log is compared, so the unsaved edits
    // before must have caused no save notice.
    EXPECT_EQ(told, (std::vector<std::string>{"opened a.txt", "saved a.txt 8"}));

    auto untracked = open(repo / "b.txt");
    auto other = untracked->activeTab();
    ASSERT_TRUE(other->gitBaseline);
    EXPECT_EQ(other->gitBaseline->kind, GitBaseline::Kind::Untracked);
    EXPECT_TRUE(!other->gitDiff() || other->gitDiff()->hunks.empty()) << "no base, no marks";

    model->documents().closeTab(tab);
    world.settle();
    EXPECT_EQ(told.back(), "closed a.txt");
}

// The loose folder lies beside the repository, not in it, so the baseline is of the kind NotRepo
// and the comparison hook is not called at all.
TEST_F(DocumentServices, AFileOutsideEveryRepositoryHasNoMarks)
{
    const fs::path outside = fs::path(world.folder) / "loose";
    fs::create_directories(outside);
    std::ofstream(outside / "c.txt") << "c\n";
    auto pane = open(outside / "c.txt");
    auto tab = pane->activeTab();
    ASSERT_TRUE(tab->gitBaseline);
    EXPECT_EQ(tab->gitBaseline->kind, GitBaseline::Kind::NotRepo);
    EXPECT_EQ(diffs, 0);
}

} // namespace
} // namespace tamb
