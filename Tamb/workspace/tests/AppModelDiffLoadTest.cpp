// Diff tabs loaded from real repositories: the background load and its
// landing, the newest load winning, commit diffs through the shared cache,
// files without changes, failed loads and edited buffers.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "git/GitCommand.h"
#include "git/diff/DiffDocument.h"
#include "git/diff/DiffLoadCache.h"
#include "git/diff/DiffSyntaxColoring.h"
#include "git/diff/DiffTabCaches.h"
#include "git/RepositoryWindowControl.h"
#include "look/palette/SyntaxTheme.h"
#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

using namespace workspace_test;
namespace fs = std::filesystem;

// A repository with one committed file, open in a model whose diff tabs
// load as the application's do.
struct DiffRepository {
    explicit DiffRepository(const std::string &name) : world(name)
    {
        root = world.folder + "/repo";
        file = world.commitNotes(root);
        model = world.makeDiffLoadingModel();
    }
    std::shared_ptr<EditorTab> open(const DiffBase &base)
    {
        auto tab = model->diffFiles().openDiff(DiffSpec{file, base}, model->activePane());
        world.settle();
        return tab;
    }
    std::string head() const { return GitCommand::runLine({"rev-parse", "HEAD"}, root).value_or(""); }
    // A diff against HEAD of the file changed on disk, its buffer typed into.
    std::shared_ptr<EditorTab> editedHeadDiff()
    {
        writeText(file, "alpha\nbeta\ngamma\nmore\n");
        auto tab = open(DiffBase::head());
        if (tab->documentBufferLoaded) tab->setText("my own words\n");
        return tab;
    }
    // A staging diff of the file put behind the active tab, its buffer
    // never read, then loaded.
    std::shared_ptr<EditorTab> loadBehind()
    {
        auto behind = std::make_shared<EditorTab>(TabKind::Diff);
        behind->url = file;
        behind->diffSpec = DiffSpec{file, DiffBase::staging()};
        model->activePane()->insertTabAfterActive(behind);
        model->diffFiles().loadDiff(behind);
        world.settle();
        return behind;
    }
    static std::vector<std::string> rowTexts(const EditorTab &tab)
    {
        std::vector<std::string> texts;
        if (tab.diffDocument())
            for (const auto &row : tab.diffDocument()->rows)
                if (row.kind != DiffDocument::Row::Kind::Hunk) texts.push_back(row.text);
        return texts;
    }

    ModelWorld world;
    std::string root;
    std::string file;
    std::shared_ptr<AppModel> model;
};

TEST(DiffTabLoading, ADiffAgainstHeadLoadsInTheBackgroundAndFollowsTheFile)
{
    DiffRepository repo("diffload-head");
    writeText(repo.file, "alpha\nBETA\ngamma\n");
    const DiffSpec compared{repo.file, DiffBase::head()};
    auto tab = repo.model->diffFiles().openDiff(compared, repo.model->activePane());
    ASSERT_TRUE(tab);
    EXPECT_FALSE(tab->diffDocument()) << "git runs off the main thread";
    EXPECT_EQ(repo.world.backgroundQueue.pending(), 1u);
    repo.world.settle();
    ASSERT_TRUE(tab->diffDocument());
    EXPECT_EQ(tab->diffLoadedSpec, compared);
    EXPECT_EQ(tab->diffDocument()->additions, 1);
    EXPECT_EQ(tab->diffDocument()->deletions, 1);
    EXPECT_TRUE(tab->diffSpans) << "the shown rows are coloured";
    ASSERT_TRUE(tab->diffDocument()->editable);
    EXPECT_TRUE(tab->documentBufferLoaded);
    EXPECT_EQ(tab->savedText, "alpha\nBETA\ngamma\n");
    EXPECT_EQ(tab->text, tab->savedText);
    EXPECT_FALSE(DiffLoadCache::shared().contains(AppModelDiffFiles::diffCacheKey(compared, false))) << "only commit diffs are kept";

    // Only the newest load lands: an older result arriving after a newer
    // load started is dropped.
    writeText(repo.file, "alpha\nBETA\ngamma\ndelta\n");
    repo.model->diffFiles().loadDiff(tab);
    repo.world.backgroundQueue.drain();
    repo.model->diffFiles().loadDiff(tab);
    repo.world.mainQueue.drain();
    EXPECT_EQ(tab->diffDocument()->additions, 1) << "the first reload was dropped";
    repo.world.settle();
    EXPECT_EQ(tab->diffLoadGeneration, 3);
    EXPECT_EQ(tab->diffDocument()->additions, 2);
    EXPECT_EQ(tab->savedText, "alpha\nBETA\ngamma\n") << "a loaded buffer is loaded once; the file's reload follows the disk";
}

TEST(DiffTabLoading, ACommitDiffLoadsOnceAndComesFromTheSharedCacheAfterwards)
{
    DiffRepository repo("diffload-commit");
    writeText(repo.file, "alpha\nbeta\ngamma\ndelta\n");
    runGit(repo.root, "commit -q -a -m 'More notes'");
    const DiffSpec compared{repo.file, DiffBase::commit(repo.head())};
    auto tab = repo.open(compared.base);
    ASSERT_TRUE(tab->diffDocument());
    EXPECT_EQ(DiffRepository::rowTexts(*tab).back(), "delta");
    EXPECT_FALSE(tab->diffDocument()->editable);
    EXPECT_TRUE(DiffLoadCache::shared().contains(AppModelDiffFiles::diffCacheKey(compared, false)));

    // Shown already: nothing loads again.
    const int generation = tab->diffLoadGeneration;
    repo.model->diffFiles().loadDiff(tab);
    EXPECT_EQ(tab->diffLoadGeneration, generation);
    EXPECT_EQ(repo.world.backgroundQueue.pending(), 0u);

    // Another window's tab of the same commit lands at once, without git.
    auto other = repo.world.makeModel();
    auto copy = std::make_shared<EditorTab>(TabKind::Diff);
    copy->url = repo.file;
    copy->diffSpec = compared;
    other->documents().insertTab(other->activePane(), copy);
    other->diffFiles().loadDiff(copy);
    EXPECT_EQ(repo.world.backgroundQueue.pending(), 0u);
    ASSERT_TRUE(copy->diffDocument());
    EXPECT_EQ(*copy->diffDocument(), *tab->diffDocument());
    EXPECT_EQ(copy->diffLoadedSpec, compared);
    EXPECT_TRUE(copy->diffSpans);

    EXPECT_EQ(AppModelDiffFiles::diffCacheKey(compared, true), "commit:" + repo.head() + "|" + repo.file + "|w");

    // The whitespace setting flipped: the shown commit diff compares again,
    // under its key for the new setting; a hidden one waits for its view.
    auto hidden = std::make_shared<EditorTab>(TabKind::Diff);
    hidden->url = repo.file;
    hidden->diffSpec = DiffSpec{repo.file, DiffBase::head()};
    repo.model->documents().insertTab(repo.model->activePane(), hidden);
    repo.model->selectTab(repo.model->activePane(), tab);
    repo.world.settle();
    hidden->diffLoadedSpec = hidden->diffSpec;
    const int hiddenGeneration = hidden->diffLoadGeneration;
    repo.model->flipDiffIgnoresWhitespace();
    EXPECT_TRUE(repo.model->diffFiles().diffIgnoresWhitespace());
    EXPECT_FALSE(hidden->diffLoadedSpec) << "loads when it is shown next";
    EXPECT_EQ(hidden->diffLoadGeneration, hiddenGeneration);
    EXPECT_FALSE(DiffLoadCache::shared().contains(AppModelDiffFiles::diffCacheKey(compared, true)));
    repo.world.settle();
    EXPECT_GT(tab->diffLoadGeneration, generation) << "the commit diff loaded again";
    EXPECT_EQ(tab->diffLoadedSpec, compared);
    EXPECT_TRUE(tab->diffDocument()->ignoresWhitespace);
    EXPECT_TRUE(DiffLoadCache::shared().contains(AppModelDiffFiles::diffCacheKey(compared, true)));
}

TEST(DiffTabLoading, AFileWithoutChangesTurnsBackIntoItsDocumentUnlessOneSideIsShown)
{
    DiffRepository repo("diffload-unchanged");
    auto staging = repo.open(DiffBase::staging());
    EXPECT_EQ(staging->kind, TabKind::Document) << "nothing to compare against the staging area";

    auto side = repo.open(DiffBase::side(StagingSide::Unstaged));
    ASSERT_EQ(side->kind, TabKind::Diff);
    ASSERT_TRUE(side->diffDocument());
    EXPECT_TRUE(side->diffDocument()->rows.empty()) << "one side stays, empty, so the other can be chosen";
    EXPECT_EQ(side->diffLoadedSpec, (DiffSpec{repo.file, DiffBase::side(StagingSide::Unstaged)}));
}

TEST(DiffTabLoading, AFailedLoadShowsAnEmptyDiffAgainstHead)
{
    DiffRepository repo("diffload-failed");
    const std::string loose = repo.world.folder + "/loose.txt"; // in no repository
    writeText(loose, "loose\n");
    auto tab = repo.model->diffFiles().openDiff(DiffSpec{loose, DiffBase::head()}, repo.model->activePane());
    repo.world.settle();
    ASSERT_EQ(tab->kind, TabKind::Diff);
    ASSERT_TRUE(tab->diffDocument());
    EXPECT_TRUE(tab->diffDocument()->rows.empty());
    EXPECT_EQ(tab->diffDocument()->baseLabel, "HEAD");
    EXPECT_EQ(tab->diffDocument()->source, DiffDocument::Source::Parsed);
    EXPECT_FALSE(tab->diffDocument()->editable);
    EXPECT_FALSE(tab->diffSpans);
    EXPECT_FALSE(tab->documentBufferLoaded);
}

// A landed diff is coloured first by its shown rows, then by both whole
// files on the compute queue; the old side's colouring is kept for the
// next job. A job whose tab started a newer load changes only the cache.
TEST(DiffTabLoading, ALandedDiffIsColouredByItsWholeFilesAfterwards)
{
    DiffRepository repo("diffload-wholefile");
    const std::string code = commitToolThenEdit(repo.root);
    auto tab = repo.model->diffFiles().openDiff(DiffSpec{code, DiffBase::head()}, repo.model->activePane());
    repo.world.settle();
    ASSERT_TRUE(tab->diffDocument() && tab->diffDocument()->sides);
    ASSERT_TRUE(tab->diffSpans);
    EXPECT_EQ(tab->diffSpans->quality, DiffSyntaxColoring::Precomputed::Quality::WholeFile);
    EXPECT_TRUE(tab->diffSpans->spans.newSide.count(5)) << "a line no row shows is coloured too";
    ASSERT_TRUE(tab->diffOldSpans);
    EXPECT_EQ(tab->diffOldSpans->fingerprint, tab->diffDocument()->sides->oldFingerprint);
    EXPECT_EQ(tab->diffOldSpans->spans, tab->diffSpans->spans.oldSide);

    // A job for an older load: the tab keeps what it has.
    const auto colouring = tab->diffSpans;
    repo.model->diffFiles().startWholeFileColouring(tab, nullptr, tab->diffDocument(), colouring->themeToken, colouring->dark,
                                        *tab->diffSpec, SyntaxTheme::current(false), std::string("wholefile-key"),
                                        tab->diffLoadGeneration - 1);
    repo.world.settle();
    EXPECT_EQ(tab->diffSpans, colouring);

    // The prefetch of a commit diff puts it in the cache, coloured by rows,
    // once; a binary or unknown commit is not kept.
    runGit(repo.root, "commit -q -a -m 'Ten'");
    const DiffSpec commit{code, DiffBase::commit(repo.head())};
    const std::string key = AppModelDiffFiles::diffCacheKey(commit, false);
    AppModelDiffFiles::prewarmDiffLoad(key, commit, false, false, colouring->themeToken, SyntaxTheme::current(false));
    ASSERT_TRUE(DiffLoadCache::shared().contains(key));
    auto hit = DiffLoadCache::shared().lookup(key, colouring->themeToken, false);
    ASSERT_TRUE(hit && hit->spans);
    EXPECT_EQ(hit->spans->quality, DiffSyntaxColoring::Precomputed::Quality::Rows);
    const DiffSpec missing{code, DiffBase::commit("0123456789abcdef0123456789abcdef01234567")};
    AppModelDiffFiles::prewarmDiffLoad(AppModelDiffFiles::diffCacheKey(missing, false), missing, false, false, colouring->themeToken,
                              SyntaxTheme::current(false));
    EXPECT_FALSE(DiffLoadCache::shared().contains(AppModelDiffFiles::diffCacheKey(missing, false)));

    // Opening it lands from the cache and upgrades the entry to whole files.
    auto shown = repo.model->diffFiles().openDiff(commit, repo.model->activePane());
    repo.world.settle();
    ASSERT_TRUE(shown->diffSpans);
    EXPECT_EQ(shown->diffSpans->quality, DiffSyntaxColoring::Precomputed::Quality::WholeFile);
    hit = DiffLoadCache::shared().lookup(key, colouring->themeToken, false);
    ASSERT_TRUE(hit && hit->spans);
    EXPECT_EQ(hit->spans->quality, DiffSyntaxColoring::Precomputed::Quality::WholeFile);
}

// A commit git does not know ends as a failed load the view offers to
// retry, never as a file without changes.
TEST(DiffTabLoading, ADiffAgainstAMissingCommitEndsFailedAndCanBeRetried)
{
    DiffRepository repo("diffload-missing-commit");
    const DiffSpec compared{repo.file, DiffBase::commit("0123456789abcdef0123456789abcdef01234567")};
    auto tab = repo.open(compared.base);
    ASSERT_EQ(tab->kind, TabKind::Diff) << "not taken for an unchanged file";
    ASSERT_TRUE(tab->diffDocument()) << "the load lands";
    EXPECT_TRUE(tab->diffLoadFailed);
    EXPECT_TRUE(tab->diffDocument()->rows.empty());
    EXPECT_FALSE(DiffLoadCache::shared().contains(AppModelDiffFiles::diffCacheKey(compared, false)));

    const int generation = tab->diffLoadGeneration;
    repo.model->diffFiles().retryDiffLoad(tab);
    repo.world.settle();
    EXPECT_GT(tab->diffLoadGeneration, generation) << "Retry loads again";
    EXPECT_TRUE(tab->diffLoadFailed);
}

TEST(DiffTabLoading, AnEditedBufferIsNeverReplacedByALoad)
{
    DiffRepository repo("diffload-edited");
    auto tab = repo.editedHeadDiff();
    ASSERT_TRUE(tab->documentBufferLoaded);
    writeText(repo.file, "alpha\n");
    const auto shown = tab->diffDocument();
    const auto loadedSpec = tab->diffLoadedSpec;
    repo.model->diffFiles().loadDiff(tab);
    EXPECT_EQ(tab->diffDocument(), shown) << "no load replaces what is shown";
    repo.world.settle();
    // git is not asked again: the edited buffer is diffed against the base
    // side the tab already holds, and stays as typed.
    EXPECT_EQ(tab->text, "my own words\n");
    ASSERT_TRUE(tab->diffDocument() && tab->diffDocument()->sides);
    EXPECT_EQ(tab->diffDocument()->sides->newText, "my own words\n");
    EXPECT_EQ(tab->diffDocument()->sides->oldText, "alpha\nbeta\ngamma\n");
    EXPECT_EQ(tab->diffLoadedSpec, loadedSpec);

    // Another tab's unsaved edits of the file fill a new diff tab's buffer.
    auto fresh = std::make_shared<EditorTab>(TabKind::Diff);
    fresh->url = repo.file;
    fresh->diffSpec = DiffSpec{repo.file, DiffBase::head()};
    repo.model->documents().insertTab(repo.model->activePane(), fresh);
    repo.model->diffFiles().loadDiff(fresh);
    repo.world.settle();
    ASSERT_TRUE(fresh->documentBufferLoaded);
    EXPECT_EQ(fresh->savedText, "alpha\n");
    EXPECT_EQ(fresh->text, "my own words\n");
    EXPECT_TRUE(fresh->isDirty());

    // So do they when the edited diff is the tab in front of its pane (the
    // pane's own document, behind it, is not what holds them).
    auto pane = repo.model->activePane();
    fresh->setText("alpha\n");
    repo.model->selectTab(pane, tab, false);
    repo.world.settle();
    ASSERT_TRUE(pane->isActive(*tab));
    auto behind = repo.loadBehind();
    ASSERT_TRUE(pane->isActive(*tab)) << "the edited diff stays in front";
    ASSERT_TRUE(behind->documentBufferLoaded);
    EXPECT_EQ(behind->text, "my own words\n") << "a diff tab of the file holds its text as on disk beside the tab in front holding the edits";
}

// A diff tab behind, its buffer never read (restored so after a relaunch),
// that finds its file on disk as git holds it turns back into its document:
// the file's text is the one the edited tab in front holds, not the disk's.
TEST(DiffTabLoading, ADiffBehindThatFindsItsFileUnchangedBecomesADocumentHoldingTheEditsInFront)
{
    DiffRepository repo("diffload-unchanged-behind");
    auto tab = repo.editedHeadDiff();
    ASSERT_TRUE(tab->documentBufferLoaded);
    writeText(repo.file, "alpha\nbeta\ngamma\n");
    auto pane = repo.model->activePane();
    ASSERT_TRUE(pane->isActive(*tab));
    auto behind = repo.loadBehind();
    ASSERT_EQ(behind->kind, TabKind::Document) << "nothing to compare on disk";
    ASSERT_TRUE(pane->isActive(*tab)) << "the edited diff stays in front";
    EXPECT_EQ(behind->text, "my own words\n") << "the document read from disk beside the tab holding the edits";
    EXPECT_EQ(behind->savedText, "alpha\nbeta\ngamma\n");
    EXPECT_TRUE(behind->isDirty());
}

// A diff tab whose load reads the file just before another program writes
// it back to the text git holds (a `git reset --hard` landing as the diff
// loads): its buffer, filled by that load, holds the old text. git's next
// look finds no change and the tab turns back into its document, which
// shows the file as it is now, saved, not the text the load had read.
TEST(DiffTabLoading, AFileWrittenBackAsItsDiffLoadsIsShownAsItIsNowByTheDocumentItTurnsInto)
{
    DiffRepository repo("diffload-written-back");
    writeText(repo.file, "alpha\nBETA\ngamma\n");
    const auto written = fs::last_write_time(repo.file);
    auto tab = repo.model->diffFiles().openDiff(DiffSpec{repo.file, DiffBase::staging()}, repo.model->activePane());
    ASSERT_TRUE(tab);
    ASSERT_TRUE(repo.world.backgroundQueue.runOne()) << "the diff reads git and the file";
    // Written back a moment later, before the load lands.
    writeText(repo.file, "alpha\nbeta\ngamma\n");
    fs::last_write_time(repo.file, written + std::chrono::seconds(2));
    repo.world.settle();
    ASSERT_EQ(tab->kind, TabKind::Diff);
    ASSERT_TRUE(tab->documentBufferLoaded);
    ASSERT_EQ(tab->text.str(), "alpha\nBETA\ngamma\n") << "the load's buffer holds the text it read";

    // git looks again (the reset's status): no change left.
    repo.model->diffFiles().loadDiff(tab);
    repo.world.settle();
    ASSERT_EQ(tab->kind, TabKind::Document) << "nothing to compare: the file itself";
    const auto holder = repo.model->panesAndTabs().paneContaining(*tab);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->textForTab(*tab), "alpha\nbeta\ngamma\n") << "the document shows a text the file no longer holds";
    EXPECT_FALSE(repo.model->tabIsDirty(*tab));
}

// An edited staging diff whose file is staged reads the index again; a key
// typed while the re-diff that takes that base runs makes it give way to one
// of the newer text, which is still diffed against the index git has now.
// A second look at the same index reads nothing and re-diffs the buffer.
TEST(DiffTabLoading, AKeyTypedAsTheBaseReadAgainLandsKeepsThatBase)
{
    DiffRepository repo("diffload-typed-over-read-base");
    writeText(repo.file, "alpha\nBETA\ngamma\n");
    auto tab = repo.open(DiffBase::staging());
    ASSERT_TRUE(tab && tab->documentBufferLoaded);
    ASSERT_TRUE(repo.model->diffEdits().applyDiffEdit(tab, 0, 0, u"zero\n"));
    tab->diffRediffCost = 0; // its re-diffs run at once, not on the clock
    repo.model->diffEdits().scheduleRediff(tab);
    repo.world.settle();
    ASSERT_EQ(tab->diffDocument()->sides->oldText, "alpha\nbeta\ngamma\n");

    runGit(repo.root, "add notes.txt");
    repo.model->diffFiles().loadDiff(tab);
    EXPECT_TRUE(repo.model->diffEdits().isRereadingDiffBase(*tab));
    repo.world.backgroundQueue.drain(); // git reads the index
    repo.world.mainQueue.drain();       // the read lands; its re-diff is queued
    EXPECT_FALSE(repo.model->diffEdits().isRereadingDiffBase(*tab));
    ASSERT_TRUE(repo.model->diffEdits().applyDiffEdit(tab, 0, 0, u"z"));
    tab->diffRediffCost = 0;
    repo.model->diffEdits().scheduleRediff(tab);
    repo.world.settle();
    ASSERT_TRUE(tab->diffDocument() && tab->diffDocument()->sides);
    EXPECT_EQ(tab->diffDocument()->sides->newText, "zzero\nalpha\nBETA\ngamma\n");
    EXPECT_EQ(tab->diffDocument()->sides->oldText, "alpha\nBETA\ngamma\n") << "the index as git has it now";

    // The same index again: nothing is read, nothing waits, the buffer is
    // diffed against it once more.
    const int generation = tab->diffLoadGeneration;
    repo.model->diffFiles().loadDiff(tab);
    EXPECT_FALSE(repo.model->diffEdits().isRereadingDiffBase(*tab)) << "the same index is not read again";
    repo.world.settle();
    EXPECT_GT(tab->diffLoadGeneration, generation);
    EXPECT_EQ(tab->diffDocument()->sides->oldText, "alpha\nBETA\ngamma\n");
}

// The repository browser's prefetch: the hook-up installs it, a commit diff
// goes to the shared cache in the background and a later open shows it
// without asking git again; other bases and cached diffs queue nothing.
TEST(AppModelDiffLoad, TheBrowsersCommitDiffPrefetchIsWhatALaterOpenShows)
{
    struct Panel final : RepositoryWindowControl {
        void show() override {}
        void close() override {}
        void detachFromParent() override {}
        bool isPanelVisible() const override { return false; }
        std::function<void()> focusRestorer() const override { return [] {}; }
    };
    DiffRepository repo("diff-prefetch");
    repo.model->hooks.makeRepositoryWindow = [] { return std::make_unique<Panel>(); };
    writeText(repo.file, "alpha\nBETA\ngamma\n");
    runGit(repo.root, "commit -q -a -m 'Louder'");
    const DiffSpec commit{repo.file, DiffBase::commit(repo.head())};
    const std::string key = AppModelDiffFiles::diffCacheKey(commit, false);
    ASSERT_FALSE(repo.model->git().repository().prewarmDiff);
    repo.model->git().showRepositoryWindow();
    ASSERT_TRUE(repo.model->git().repository().prewarmDiff);

    repo.world.settle();
    repo.model->git().repository().prewarmDiff(DiffSpec{repo.file, DiffBase::head()});
    repo.model->git().repository().prewarmDiff(DiffSpec{repo.file, DiffBase::staging()});
    EXPECT_EQ(repo.world.backgroundQueue.pending(), 0u) << "only commit diffs are prefetched";

    repo.model->git().repository().prewarmDiff(commit);
    EXPECT_EQ(repo.world.backgroundQueue.pending(), 1u);
    EXPECT_FALSE(DiffLoadCache::shared().contains(key)) << "the prefetch runs in the background";
    repo.world.settle();
    ASSERT_TRUE(DiffLoadCache::shared().contains(key));
    repo.model->git().repository().prewarmDiff(commit);
    EXPECT_EQ(repo.world.backgroundQueue.pending(), 0u) << "a cached diff is not fetched again";

    // git can no longer read this repository: the open lands from the cache.
    fs::rename(repo.root + "/.git", repo.root + "/.git-away");
    auto tab = repo.open(DiffBase::commit(commit.base.as<DiffBase::Commit>()->name));
    fs::rename(repo.root + "/.git-away", repo.root + "/.git");
    ASSERT_TRUE(tab && tab->diffDocument());
    EXPECT_FALSE(tab->diffLoadFailed);
    EXPECT_EQ(DiffRepository::rowTexts(*tab), (std::vector<std::string>{"alpha", "beta", "BETA", "gamma"}));

    repo.model->git().tearDownRepositoryWindow();
    EXPECT_FALSE(repo.model->git().repository().prewarmDiff);
}

// Every base against one repository: "work" branched off "main" and added
// a line; the index holds a capitalised first line, the working file one
// more line. For each base, of two loads the second lands (the older
// result, arriving first, is dropped); the counts, base label and
// editability are the base's; and an edited buffer of an editable diff
// re-diffs against the base the tab holds instead of loading again.
struct BaseCase {
    const char *name;
    std::function<DiffBase(const std::string &commit)> base;
    int additions;
    int deletions;
    bool editable;
    const char *label; // "" when the label is not the point (a commit's hash)
};

class DiffTabLoadingAllBases : public ::testing::TestWithParam<BaseCase> {};

TEST_P(DiffTabLoadingAllBases, TheNewerOfTwoLoadsLandsAndAnEditedBufferReDiffs)
{
    const BaseCase &row = GetParam();
    DiffRepository repo(std::string("diffload-base-") + row.name);
    runGit(repo.root, "checkout -q -b work");
    writeText(repo.file, "alpha\nbeta\ngamma\ndelta\n");
    runGit(repo.root, "commit -q -a -m 'Delta'");
    const std::string commit = repo.head();
    writeText(repo.file, "ALPHA\nbeta\ngamma\ndelta\n");
    runGit(repo.root, "add notes.txt");
    writeText(repo.file, "ALPHA\nbeta\ngamma\ndelta\nepsilon\n");

    const DiffSpec compared{repo.file, row.base(commit)};
    auto tab = repo.model->diffFiles().openDiff(compared, repo.model->activePane());
    ASSERT_TRUE(tab);
    repo.world.backgroundQueue.drain(); // the first load's result waits on the main queue
    repo.model->diffFiles().loadDiff(tab);
    const int newest = tab->diffLoadGeneration;
    repo.world.mainQueue.drain();
    EXPECT_FALSE(tab->diffDocument()) << "the older load, landing first, is dropped";
    EXPECT_FALSE(tab->diffLoadedSpec);
    repo.world.settle();
    ASSERT_EQ(tab->kind, TabKind::Diff);
    ASSERT_TRUE(tab->diffDocument());
    EXPECT_EQ(tab->diffLoadGeneration, newest);
    EXPECT_EQ(tab->diffLoadedSpec, compared);
    EXPECT_FALSE(tab->diffLoadFailed);
    const DiffDocument &document = *tab->diffDocument();
    EXPECT_EQ(document.additions, row.additions);
    EXPECT_EQ(document.deletions, row.deletions);
    EXPECT_EQ(document.editable, row.editable);
    if (*row.label) {
        EXPECT_EQ(document.baseLabel, row.label);
    }
    EXPECT_EQ(tab->documentBufferLoaded, row.editable);
    if (!row.editable) return;

    // An edit of the buffer: a later load re-diffs it against the base side
    // it holds, git is not asked.
    const std::string base = document.sides->oldText;
    ASSERT_TRUE(repo.model->diffEdits().applyDiffEdit(tab, 0, 0, u"zero\n"));
    ASSERT_TRUE(tab->isDirty());
    repo.world.settle();
    const int generation = tab->diffLoadGeneration;
    writeText(repo.file, "changed on disk meanwhile\n");
    repo.model->diffFiles().loadDiff(tab);
    repo.world.settle();
    EXPECT_GT(tab->diffLoadGeneration, generation) << "a re-diff ran";
    ASSERT_TRUE(tab->diffDocument() && tab->diffDocument()->sides);
    EXPECT_EQ(tab->diffDocument()->sides->oldText, base);
    EXPECT_EQ(tab->diffDocument()->sides->newText, "zero\nALPHA\nbeta\ngamma\ndelta\nepsilon\n");
    EXPECT_EQ(tab->diffDocument()->additions, row.additions + 1);
    EXPECT_EQ(tab->text, "zero\nALPHA\nbeta\ngamma\ndelta\nepsilon\n") << "the buffer stays as typed";
}

INSTANTIATE_TEST_SUITE_P(
    Bases, DiffTabLoadingAllBases,
    ::testing::Values(BaseCase{"unstaged", [](const std::string &) { return DiffBase::side(StagingSide::Unstaged); }, 1, 0, true, ""},
                      BaseCase{"staged", [](const std::string &) { return DiffBase::side(StagingSide::Staged); }, 1, 1, false, ""},
                      BaseCase{"staging", [](const std::string &) { return DiffBase::staging(); }, 1, 0, true, ""},
                      BaseCase{"head", [](const std::string &) { return DiffBase::head(); }, 2, 1, true, "HEAD"},
                      BaseCase{"branch", [](const std::string &) { return DiffBase::branch(); }, 3, 1, true, "main"},
                      BaseCase{"branchNamed", [](const std::string &) { return DiffBase::branch("work"); }, 2, 1, true, "work"},
                      BaseCase{"commit", [](const std::string &sha) { return DiffBase::commit(sha); }, 1, 0, false, ""}),
    [](const ::testing::TestParamInfo<BaseCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tamb
