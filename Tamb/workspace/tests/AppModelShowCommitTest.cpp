// Showing a commit of a real repository: git's patch as a generated diff
// document named after the commit, and every way it shows nothing.

#include <gtest/gtest.h>

#include <filesystem>

#include "git/GitBlame.h"
#include "git/GitCommand.h"
#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

using namespace workspace_test;
namespace fs = std::filesystem;

// A repository whose second commit adds one line to src/lib.c, so HEAD's patch is known in
// advance. The world is declared first and the model last: members go in reverse order, so the
// model is destroyed while the queues, clock and stores it was given pointers to still exist.
struct CommitRepository {
    explicit CommitRepository(const std::string &name) : world(name)
    {
        root = world.folder + "/repo";
        fs::create_directories(root + "/src");
        file = root + "/src/lib.c";
        writeText(file, "int a;\n");
        runGit(root, "init -q -b main");
        runGit(root, "add src/lib.c");
        runGit(root, "commit -q -m 'Start the library'");
        writeText(file, "int a;\nint b;\n");
        // The message contains single quotes, so it is wrapped in double ones. Its slash is what
        // the tab's name must turn into a dash.
        runGit(root, "commit -q -a -m \"Merge branch 'feature/b' into main\"");
        model = world.makeModel();
    }
    // Asks git for the hash but repeats the summary by hand, so the text must match the second
    // commit's message. If rev-parse gives nothing the hash is empty, which the 40-character check
    // in the first test catches.
    BlameCommit head() const
    {
        BlameCommit commit;
        commit.sha = GitCommand::runLine({"rev-parse", "HEAD"}, root).value_or("");
        commit.summary = "Merge branch 'feature/b' into main";
        return commit;
    }
    // Walks every pane, so a tab opened in an unexpected pane is counted too.
    std::vector<std::shared_ptr<EditorTab>> transientTabs() const
    {
        std::vector<std::shared_ptr<EditorTab>> tabs;
        for (const auto &pane : model->panes())
            for (const auto &tab : pane->tabs())
                if (tab->transient) tabs.push_back(tab);
        return tabs;
    }

    ModelWorld world;
    std::string root;
    std::string file;
    std::shared_ptr<AppModel> model;
};

TEST(ShowCommit, ThePatchOpensLaterAsAGeneratedDiffDocumentNamedAfterTheCommit)
{
    CommitRepository repo("showcommit");
    const BlameCommit commit = repo.head();
    ASSERT_EQ(commit.sha.size(), 40u);
    repo.model->showCommit(commit, repo.file);
    EXPECT_TRUE(repo.transientTabs().empty()) << "git runs off the main thread";
    repo.world.settle();
    const auto tabs = repo.transientTabs();
    ASSERT_EQ(tabs.size(), 1u);
    const auto &tab = tabs.front();
    EXPECT_EQ(repo.model->panesAndTabs().activeTab(), tab);
    EXPECT_EQ(tab->kind, TabKind::Document);
    EXPECT_EQ(tab->url, repo.root + "/" + commit.sha.substr(0, 8) + " Merge branch 'feature-b' into main.diff")
        << "in the repository's folder, with the summary's slash as a dash";
    EXPECT_TRUE(tab->text.starts_with("commit " + commit.sha + "\n"));
    EXPECT_NE(tab->text.find("diff --git a/src/lib.c b/src/lib.c"), std::string::npos);
    EXPECT_NE(tab->text.find("\n+int b;\n"), std::string::npos);
    EXPECT_EQ(tab->text.find("\x1b["), std::string::npos) << "no colour codes";
    // Text and saved text agree, so the generated document has no unsaved edit of its own.
    EXPECT_EQ(tab->text, tab->savedText);

    // A folder of the repository serves as well as a file in it.
    repo.model->showCommit(commit, repo.root + "/src");
    repo.world.settle();
    // The first tab stays and the same commit opens again beside it, so the count goes from one to
    // two.
    EXPECT_EQ(repo.transientTabs().size(), 2u);
}

TEST(ShowCommit, TabNamesReplaceSlashesAndKeepSixtyCharacters)
{
    // A null name marks the row whose expected name is computed in the loop.
    struct Row {
        const char *summary;
        const char *name;
    };
    const std::vector<Row> rows = {
        {"Fix it", "0123abcd Fix it"},
        {"Merge a/b/c", "0123abcd Merge a-b-c"},
        {"", "0123abcd "},
        // 51 characters of summary fill the name's 60.
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxY-and-more", "0123abcd abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxY"},
        // Characters, not bytes: 51 accented letters are kept whole.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9",
         nullptr},
    };
    for (const Row &row : rows) {
        BlameCommit commit;
        commit.sha = "0123abcdef0123abcdef0123abcdef0123abcdef";
        commit.summary = row.summary;
        const std::string name = AppModel::commitTabName(commit);
        // Each of the 52 accented letters takes two bytes in UTF-8, so 51 whole letters are 102
        // bytes and the last letter is dropped. Cutting at 51 bytes would split a letter in half.
        if (row.name) EXPECT_EQ(name, row.name) << row.summary;
        else EXPECT_EQ(name, "0123abcd " + std::string(row.summary).substr(0, 51 * 2)) << "cut after 51 letters";
    }
}

TEST(ShowCommit, NothingOpensForABadHashAnUnknownCommitOrAPlaceOutsideARepository)
{
    CommitRepository repo("showcommit-none");
    // Names that are no hexadecimal hash never reach git.
    for (const char *bad : {"--output=/tmp/x", "-p", "HEAD", "main", "abc", "12345678; rm -rf", "", "../../etc"}) {
        // The rest of the commit stays valid, so the hash alone decides. "abc" has nothing but
        // hexadecimal digits and is still refused, so the length counts as well.
        BlameCommit commit = repo.head();
        commit.sha = bad;
        repo.model->showCommit(commit, repo.file);
        // Checked before settling: a refused hash must not even queue work.
        EXPECT_EQ(repo.world.backgroundQueue.pending(), 0u) << bad;
    }
    // A well-formed hash the repository does not have, and a place in no
    // repository.
    BlameCommit unknown = repo.head();
    // Forty hexadecimal digits, so the form is right and only the repository can tell that the
    // commit is missing.
    unknown.sha = "0123456789abcdef0123456789abcdef01234567";
    repo.model->showCommit(unknown, repo.file);
    const std::string loose = repo.world.folder + "/loose";
    fs::create_directories(loose);
    // Here the commit exists and the place is wrong: the folder lies beside the repository, not in
    // it. Both requests are queued before the one settle, so the empty result covers the two of
    // them.
    repo.model->showCommit(repo.head(), loose);
    repo.world.settle();
    EXPECT_TRUE(repo.transientTabs().empty());
}

TEST(ShowCommit, AResultArrivingAfterTheWindowWentIsDropped)
{
    CommitRepository repo("showcommit-gone");
    repo.model->showCommit(repo.head(), repo.file);
    // Drains the background queue alone, which leaves git's result waiting on the main queue. A
    // full settle would deliver it and open the tab.
    repo.world.backgroundQueue.drain();
    EXPECT_GT(repo.world.mainQueue.pending(), 0u);
    // Taken before the reset, as the weak pointer is what shows whether the queued result still
    // owns the model.
    std::weak_ptr<AppModel> gone = repo.model;
    repo.model.reset();
    EXPECT_TRUE(gone.expired()) << "the pending result does not keep the window's model";
    repo.world.settle(); // nothing left to open it in
}

} // namespace
} // namespace tamb
