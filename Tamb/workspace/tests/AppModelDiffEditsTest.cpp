// Edits of a diff tab's buffer from a real repository: typing runs merged
// into one undo step (1.5 s, one UTF-16 unit at a time), undo and redo that
// act only while the buffer still holds their text, several carets as one
// step, and the re-diff against the unchanged base: its pacing, its landing
// and its limits, which the tab reports instead of passing stale rows off
// as current.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "editor/model/UndoManager.h"
#include "editor/commands/LineEdits.h"
#include "foundation/LineUtilities.h"
#include "foundation/Utf8.h"
#include "foundation/testing/CountedAllocations.h"
#include "foundation/testing/SelfRepairs.h"
#include "git/diff/DiffDocument.h"
#include "git/diff/DiffExpansion.h"
#include "git/diff/DiffSyntaxColoring.h"
#include "git/diff/DiffTabCaches.h"
#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

using namespace workspace_test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct EditedDiff {
    explicit EditedDiff(const std::string &name) : world(name)
    {
        root = world.folder + "/repo";
        file = world.commitNotes(root);
        writeText(file, "alpha\nBETA\ngamma\n");
        model = world.makeDiffLoadingModel();
        tab = model->diffFiles().openDiff(DiffSpec{file, DiffBase::head()}, model->activePane());
        world.settle();
    }
    // Types one unit at the buffer location, as the diff view hands it on.
    void type(std::ptrdiff_t at, std::u16string_view text)
    {
        auto replaced = model->diffEdits().applyDiffEdit(tab, at, 0, text);
        ASSERT_TRUE(replaced);
        model->diffEdits().recordDiffUndo(tab, at, text, *replaced, 0);
    }
    void backspace(std::ptrdiff_t at)
    {
        auto replaced = model->diffEdits().applyDiffEdit(tab, at - 1, 1, u"");
        ASSERT_TRUE(replaced);
        model->diffEdits().recordDiffUndo(tab, at - 1, u"", *replaced, 1);
    }

    ModelWorld world;
    std::string root;
    std::string file;
    std::shared_ptr<AppModel> model;
    std::shared_ptr<EditorTab> tab;
};

TEST(DiffEdits, TypingWithinASecondAndAHalfIsOneUndoStepAndAPauseStartsAnother)
{
    EditedDiff diff("diffedits-runs");
    ASSERT_TRUE(diff.tab->documentBufferLoaded);
    diff.type(5, u"1");
    diff.world.clock.advance(1s);
    diff.type(6, u"2");
    diff.world.clock.advance(1s);
    diff.type(7, u"3");
    diff.world.clock.advance(2s);
    diff.type(8, u"4");
    EXPECT_EQ(diff.tab->text, "alpha1234\nBETA\ngamma\n");
    UndoManager &undo = diff.tab->diffUndo();
    EXPECT_EQ(undo.undoCount(), 2u);
    undo.undo();
    EXPECT_EQ(diff.tab->text, "alpha123\nBETA\ngamma\n");
    undo.undo();
    EXPECT_EQ(diff.tab->text, "alpha\nBETA\ngamma\n");
    EXPECT_EQ(diff.tab->diffPendingCarets, (std::vector<TextRange>{{5, 0}}));
    undo.redo();
    EXPECT_EQ(diff.tab->text, "alpha123\nBETA\ngamma\n");
    EXPECT_EQ(diff.tab->diffPendingCarets, (std::vector<TextRange>{{8, 0}}));

    // Backspaces join a deleting run; undo restores them with the caret after.
    diff.backspace(8);
    diff.backspace(7);
    EXPECT_EQ(diff.tab->text, "alpha1\nBETA\ngamma\n");
    undo.undo();
    EXPECT_EQ(diff.tab->text, "alpha123\nBETA\ngamma\n");
    EXPECT_EQ(diff.tab->diffPendingCarets, (std::vector<TextRange>{{8, 0}}));
}

TEST(DiffEdits, KeysEditTheBufferInPlaceWhileNothingElseHoldsIt)
{
    EditedDiff diff("diffedits-in-place");
    // The first keys give the buffer bytes of its own and room to grow.
    diff.type(5, u"1");
    diff.type(6, u"2");
    diff.model->diffEdits().scheduleRediff(diff.tab);
    diff.world.settle(); // the re-diff has read the buffer and let go of it
    ASSERT_EQ(diff.tab->diffDocument()->sides->newText, "alpha12\nBETA\ngamma\n");
    const char *bytes = diff.tab->text.data();
    diff.type(7, u"3");
    EXPECT_EQ(diff.tab->text.data(), bytes) << "a key copied the whole buffer";
    EXPECT_EQ(diff.tab->text, "alpha123\nBETA\ngamma\n");

    // A reader that keeps the bytes keeps them as they were.
    const std::shared_ptr<const std::string> kept = diff.tab->text.shared();
    diff.backspace(8);
    EXPECT_EQ(*kept, "alpha123\nBETA\ngamma\n");
    EXPECT_EQ(diff.tab->text, "alpha12\nBETA\ngamma\n");
}

TEST(DiffEdits, AnEmojiOfTwoUnitsIsAStepOfItsOwn)
{
    EditedDiff diff("diffedits-emoji");
    const std::u16string smile = u"\U0001F600";
    auto replaced = diff.model->diffEdits().applyDiffEdit(diff.tab, 5, 0, smile);
    ASSERT_TRUE(replaced);
    diff.model->diffEdits().recordDiffUndo(diff.tab, 5, smile, *replaced, 0);
    replaced = diff.model->diffEdits().applyDiffEdit(diff.tab, 7, 0, smile);
    diff.model->diffEdits().recordDiffUndo(diff.tab, 7, smile, *replaced, 0);
    EXPECT_EQ(diff.tab->diffUndo().undoCount(), 2u);
    diff.tab->diffUndo().undo();
    EXPECT_EQ(diff.tab->text, "alpha\xF0\x9F\x98\x80\nBETA\ngamma\n");
}

// Undo is bound to the text it put there: once that text was changed by
// other means, the step does nothing and the chain ends, rather than
// writing over what is there now.
TEST(DiffEdits, UndoActsOnlyWhileTheBufferStillHoldsTheRunsText)
{
    EditedDiff diff("diffedits-stale-undo");
    diff.type(5, u"x");
    diff.type(6, u"y");
    // Another tab of the file replaces "xy" without this tab's history.
    ASSERT_TRUE(diff.model->diffEdits().applyDiffEdit(diff.tab, 5, 2, u"QQ"));
    const std::string now = diff.tab->text;
    diff.tab->diffUndo().undo();
    EXPECT_EQ(diff.tab->text, now);
    EXPECT_FALSE(diff.tab->diffUndo().canUndo());
    EXPECT_FALSE(diff.tab->diffUndo().canRedo());
}

// The model lives on the main thread: an undo step run from another thread
// is reported (a fault) and changes nothing; on the main thread the next
// step undoes as ever.
TEST(DiffEdits, AnUndoStepRunOffTheMainThreadIsReportedAndChangesNothing)
{
    EditedDiff diff("diffedits-thread");
    diff.type(5, u"x");
    diff.world.clock.advance(2s);
    diff.type(6, u"y");
    const std::string edited = diff.tab->text;
    {
        testing::ExpectedSelfRepairs repairs;
        std::thread([&] { diff.tab->diffUndo().undo(); }).join();
        diff.world.settle();
        EXPECT_EQ(diff.tab->text, edited);
        ASSERT_EQ(repairs.count(), 1u);
        EXPECT_NE(repairs.reports()[0].find("off the main thread"), std::string::npos);
    }
    diff.tab->diffUndo().undo();
    EXPECT_EQ(diff.tab->text, "alphay\nBETA\ngamma\n") << "the step before it undoes on the main thread";
}

TEST(DiffEdits, SeveralCaretsAreOneStepAndOverlapsAreRefused)
{
    EditedDiff diff("diffedits-multi");
    EXPECT_FALSE(diff.model->diffEdits().applyDiffMultiEdit(diff.tab, {{0, 3}, {2, 2}}, u"-")) << "overlapping ranges";
    EXPECT_FALSE(diff.model->diffEdits().applyDiffMultiEdit(diff.tab, {{0, 0}, {400, 0}}, u"-")) << "past the end";
    auto carets = diff.model->diffEdits().applyDiffMultiEdit(diff.tab, {{6, 0}, {0, 0}, {0, 0}}, u"> ");
    ASSERT_TRUE(carets);
    EXPECT_EQ(*carets, (std::vector<TextRange>{{2, 0}, {4, 0}, {12, 0}}));
    EXPECT_EQ(diff.tab->text, "> > alpha\n> BETA\ngamma\n");
    diff.tab->diffUndo().undo();
    EXPECT_EQ(diff.tab->text, "alpha\nBETA\ngamma\n");
    diff.tab->diffUndo().redo();
    EXPECT_EQ(diff.tab->text, "> > alpha\n> BETA\ngamma\n");

    // Ranges placed by their UTF-16 offsets after a character of two units;
    // one that cuts such a character leaves a replacement character, as
    // the text read as UTF-16 would.
    ASSERT_TRUE(diff.model->diffEdits().applyDiffEdit(diff.tab, 0, 23, u"a\U0001F600b\nc\n"));
    ASSERT_TRUE(diff.model->diffEdits().applyDiffMultiEdit(diff.tab, {{3, 1}, {5, 1}}, u"-"));
    EXPECT_EQ(diff.tab->text, "a\xF0\x9F\x98\x80-\n-\n");
    ASSERT_TRUE(diff.model->diffEdits().applyDiffMultiEdit(diff.tab, {{0, 0}, {2, 0}}, u"|"));
    EXPECT_EQ(diff.tab->text, "|a\xEF\xBF\xBD|\xEF\xBF\xBD-\n-\n");
}

TEST(DiffEdits, TheRediffFollowsTheBufferAtAPaceSetByItsCost)
{
    EditedDiff diff("diffedits-rediff");
    diff.type(0, u"A");
    diff.model->diffEdits().scheduleRediff(diff.tab);
    diff.world.settle();
    ASSERT_TRUE(diff.tab->diffDocument());
    ASSERT_TRUE(diff.tab->diffDocument()->sides);
    EXPECT_EQ(diff.tab->diffDocument()->sides->newText, "Aalpha\nBETA\ngamma\n");
    EXPECT_EQ(diff.tab->diffDocument()->additions, 2);
    EXPECT_TRUE(diff.tab->diffDocument()->editable);

    // (last cost, delay): cheap re-diffs run at once; dearer ones wait three
    // times their cost, at most 0.2 s.
    const std::vector<std::pair<double, std::chrono::milliseconds>> cases = {{0.01, 0ms}, {0.04, 120ms}, {0.5, 200ms}};
    for (const auto &[cost, delay] : cases) {
        SCOPED_TRACE(cost);
        diff.tab->diffRediffCost = cost;
        diff.type(0, u"B");
        const int generation = diff.tab->diffLoadGeneration;
        diff.model->diffEdits().scheduleRediff(diff.tab);
        if (delay > 0ms) {
            diff.world.clock.advance(delay - 1ms);
            diff.world.mainQueue.drain();
            EXPECT_EQ(diff.tab->diffLoadGeneration, generation) << "not yet";
            diff.world.clock.advance(1ms);
        }
        diff.world.mainQueue.drain();
        EXPECT_EQ(diff.tab->diffLoadGeneration, generation + 1);
        diff.world.settle();
        EXPECT_EQ(diff.tab->diffDocument()->sides->newText, diff.tab->text);
    }
}

// A re-diff colours both whole texts: the buffer through its incremental
// colouring, kept on the tab from one re-diff to the next, and the base
// side once, reused while its text, theme and appearance stay; a new
// appearance colours the base side again.
TEST(DiffEdits, AReDiffColoursTheWholeTextsAndKeepsTheBaseSidesColouringForTheNext)
{
    EditedDiff diff("diffedits-colours");
    const std::string code = commitToolThenEdit(diff.root);
    bool dark = false;
    diff.model->hooks.appearanceIsDark = [&] { return dark; };
    auto tab = diff.model->diffFiles().openDiff(DiffSpec{code, DiffBase::head()}, diff.model->activePane());
    diff.world.settle();
    ASSERT_TRUE(tab->diffDocument() && tab->diffDocument()->sides && tab->diffOldSpans);
    const uint64_t base = tab->diffDocument()->sides->oldFingerprint;

    ASSERT_TRUE(diff.model->diffEdits().applyDiffEdit(tab, 0, 0, u"# note\n"));
    diff.model->diffEdits().rediffNow(tab);
    diff.world.settle();
    ASSERT_TRUE(tab->diffSpans);
    EXPECT_EQ(tab->diffSpans->quality, DiffSyntaxColoring::Precomputed::Quality::WholeFile);
    EXPECT_TRUE(tab->diffSpans->spans.newSide.count(1)) << "the comment typed is coloured";
    EXPECT_TRUE(tab->diffSpans->spans.newSide.count(6)) << "so is a line no row shows";
    EXPECT_TRUE(tab->diffNewSpans) << "the buffer's incremental colouring stays for the next re-diff";
    ASSERT_TRUE(tab->diffOldSpans);
    EXPECT_EQ(tab->diffOldSpans->fingerprint, base);
    EXPECT_FALSE(tab->diffOldSpans->dark);
    const auto oldSide = tab->diffOldSpans->spans;
    EXPECT_EQ(tab->diffSpans->spans.oldSide, oldSide);

    // Dark now: the base side's colouring made for light is not reused.
    dark = true;
    ASSERT_TRUE(diff.model->diffEdits().applyDiffEdit(tab, 0, 0, u"x"));
    diff.model->diffEdits().rediffNow(tab);
    diff.world.settle();
    ASSERT_TRUE(tab->diffOldSpans && tab->diffSpans);
    EXPECT_TRUE(tab->diffOldSpans->dark);
    EXPECT_TRUE(tab->diffSpans->dark);
    EXPECT_NE(tab->diffOldSpans->spans, oldSide) << "coloured again for the dark theme";
}

// A long file's context revealed up to the row limit cuts the rows shown;
// the buffer's diff still takes edits after a re-diff, and so does a buffer
// typed back to its base (every line a context row).
TEST(DiffEdits, ADiffRevealedUpToTheRowLimitStaysEditableAfterItsReDiff)
{
    EditedDiff diff("diffedits-cut");
    const std::string file = diff.root + "/long.txt";
    std::string text;
    for (int i = 1; i <= 25000; ++i) text += "line " + std::to_string(i) + "\n";
    writeText(file, text);
    runGit(diff.root, "add long.txt");
    runGit(diff.root, "commit -q -m 'Long'");
    writeText(file, "LINE 1\n" + text.substr(text.find('\n') + 1));
    auto tab = diff.model->diffFiles().openDiff(DiffSpec{file, DiffBase::head()}, diff.model->activePane());
    diff.world.settle();
    ASSERT_TRUE(tab->diffDocument() && tab->diffDocument()->editable);
    diff.model->diffFiles().expandDiff(tab, {1, 25000}, 0);
    ASSERT_EQ(tab->diffDocument()->rows.size(), DiffDocument::kRowLimit);
    ASSERT_TRUE(diff.model->diffEdits().applyDiffEdit(tab, 0, 0, u"x"));
    diff.model->diffEdits().rediffNow(tab);
    diff.world.settle();
    ASSERT_TRUE(tab->diffDocument() && tab->diffDocument()->sides);
    EXPECT_TRUE(tab->diffDocument()->sides->newText == tab->text) << "the re-diff of the buffer as typed";
    EXPECT_EQ(tab->diffDocument()->rows.size(), DiffDocument::kRowLimit);
    EXPECT_TRUE(tab->diffDocument()->editable) << "cut by what is revealed, not read-only";

    // Typed back to the base: every line a context row, still editable.
    ASSERT_TRUE(diff.model->diffEdits().applyDiffEdit(tab, 0, 7, u"line 1"));
    diff.model->diffEdits().rediffNow(tab);
    diff.world.settle();
    EXPECT_EQ(tab->diffDocument()->additions, 0);
    EXPECT_EQ(tab->diffDocument()->rows.size(), DiffDocument::kRowLimit);
    EXPECT_TRUE(tab->diffDocument()->editable);
}

TEST(DiffEdits, ARediffStoppedByItsLimitsIsReportedAndLeavesTheRowsAlone)
{
    EditedDiff diff("diffedits-limits");
    const auto shown = diff.tab->diffDocument();
    int changes = 0;
    Connection watch = diff.tab->changed.connect([&] { ++changes; });
    std::u16string many;
    for (int i = 0; i < 2500; ++i) many += u"new line\n";
    ASSERT_TRUE(diff.model->diffEdits().applyDiffEdit(diff.tab, 0, 0, many));
    diff.model->diffEdits().rediffNow(diff.tab);
    diff.world.settle();
    EXPECT_TRUE(diff.tab->diffRediffStopped);
    EXPECT_EQ(diff.tab->diffDocument(), shown);
    EXPECT_GT(changes, 0);
    // Back within the limits, the rows follow again and the notice goes.
    ASSERT_TRUE(diff.model->diffEdits().applyDiffEdit(diff.tab, 0, std::ptrdiff_t(many.size()), u""));
    diff.model->diffEdits().rediffNow(diff.tab);
    diff.world.settle();
    EXPECT_FALSE(diff.tab->diffRediffStopped);
    EXPECT_EQ(diff.tab->diffDocument()->sides->newText, "alpha\nBETA\ngamma\n");
}

// A staging diff shows the unstaged side while it has changes; the side
// switch shows the other side and makes the base explicit.
TEST(DiffEdits, TheSideSwitchShowsTheStagedChangesOfAStagingDiff)
{
    EditedDiff diff("diffedits-side");
    writeText(diff.file, "alpha\nSTAGED\ngamma\n");
    runGit(diff.root, "add notes.txt");
    writeText(diff.file, "alpha\nSTAGED\ngamma\nunstaged\n");
    auto tab = diff.model->diffFiles().openDiff(DiffSpec{diff.file, DiffBase::staging()}, diff.model->activePane());
    diff.world.settle();
    ASSERT_TRUE(tab->diffDocument());
    EXPECT_EQ(tab->diffDocument()->side, std::optional(StagingSide::Unstaged));
    EXPECT_TRUE(tab->diffDocument()->otherSideHasChanges);
    diff.model->diffFiles().setDiffStagingSide(tab, StagingSide::Unstaged);
    EXPECT_TRUE(tab->diffSpec->base.as<DiffBase::Staging>()) << "the side shown already: nothing changes";
    diff.model->diffFiles().setDiffStagingSide(tab, StagingSide::Staged);
    ASSERT_TRUE(tab->diffSpec->base.as<DiffBase::Side>());
    EXPECT_EQ(tab->diffSpec->base.as<DiffBase::Side>()->side, StagingSide::Staged);
    diff.world.settle();
    ASSERT_TRUE(tab->diffDocument());
    bool showsStaged = false;
    for (const auto &row : tab->diffDocument()->rows) showsStaged |= row.text == "STAGED";
    EXPECT_TRUE(showsStaged);
}

// Hidden context is revealed 20 lines at a time towards the shown rows, or
// all at once.
TEST(DiffEdits, ExpandingRevealsTwentyLinesOrTheWholeGap)
{
    EditedDiff diff("diffedits-expand");
    std::string text;
    for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\n";
    writeText(diff.file, text);
    runGit(diff.root, "commit -q -a -m long");
    text.replace(text.find("line 50\n"), 8, "LINE 50\n");
    writeText(diff.file, text);
    auto tab = diff.model->diffFiles().openDiff(DiffSpec{diff.file, DiffBase::head()}, diff.model->activePane());
    diff.world.settle();
    ASSERT_TRUE(tab->diffDocument());
    const size_t before = tab->diffDocument()->rows.size();
    diff.model->diffFiles().expandDiff(tab, {1, 46}, 1); // up: the 20 lines above the hunk
    EXPECT_EQ(tab->diffExpansions, (std::vector<std::pair<int, int>>{{27, 46}}));
    EXPECT_EQ(tab->diffDocument()->rows.size(), before + 20);
    diff.model->diffFiles().expandDiff(tab, {1, 26}, 0);
    EXPECT_EQ(tab->diffDocument()->rows.size(), before + 46);
    EXPECT_EQ(tab->diffDocument()->rows.at(1).newLine, std::optional(1));
}

// One browsing tab serves change after change; a new tab is asked for
// with the modifier; a tab with unsaved edits is never re-pointed; a
// re-pointed tab drops the previous file's diff after 0.2 s unless the new
// one landed.
TEST(DiffTabReuse, ChangesOpenOneAfterAnotherInOneBrowsingTab)
{
    EditedDiff diff("diffreuse");
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        writeText(diff.root + "/" + name, "one\n");
        runGit(diff.root, std::string("add ") + name);
    }
    runGit(diff.root, "commit -q -m more");
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) writeText(diff.root + "/" + name, "two\n");
    auto diffTabs = [&] {
        std::vector<std::shared_ptr<EditorTab>> tabs;
        for (const auto &each : diff.model->activePane()->tabs())
            if (each->kind == TabKind::Diff) tabs.push_back(each);
        return tabs;
    };
    diff.model->documents().closeTab(diff.tab);
    diff.world.settle();
    ASSERT_TRUE(diffTabs().empty());
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        diff.model->diffFiles().openChangeDiff(diff.root + "/" + name, false);
        diff.world.settle();
    }
    ASSERT_EQ(diffTabs().size(), 1u);
    EXPECT_EQ(diffTabs()[0]->diffSpec->url, AppModel::canonicalURL(diff.root + "/c.txt"));
    EXPECT_EQ(diffTabs()[0]->text, "two\n");

    // Re-pointed, the tab keeps the previous diff up to 0.2 s while its own
    // load has not landed.
    auto browsing = diffTabs()[0];
    const auto previous = browsing->diffDocument();
    diff.model->diffFiles().openChangeDiff(diff.root + "/a.txt", false);
    EXPECT_EQ(browsing->diffDocument(), previous);
    diff.world.clock.advance(AppModelDiffFiles::kStaleDiffDelay);
    diff.world.mainQueue.drain();
    EXPECT_FALSE(browsing->diffDocument()) << "no stale rows past 0.2 s";
    diff.world.settle();
    ASSERT_TRUE(browsing->diffDocument());
    EXPECT_EQ(browsing->diffSpec->url, AppModel::canonicalURL(diff.root + "/a.txt"));

    // With the modifier, each change gets its own tab; an existing tab wins.
    diff.model->diffFiles().openChangeDiff(diff.root + "/b.txt", true);
    diff.world.settle();
    EXPECT_EQ(diffTabs().size(), 2u);
    diff.model->diffFiles().openChangeDiff(diff.root + "/a.txt", true);
    diff.world.settle();
    EXPECT_EQ(diffTabs().size(), 2u);

    // Unsaved edits keep a tab from being re-pointed.
    for (const auto &each : diffTabs()) each->setText("edited\n");
    diff.model->diffFiles().openChangeDiff(diff.root + "/c.txt", false);
    diff.world.settle();
    EXPECT_EQ(diffTabs().size(), 3u);
}

// A change in conflict opens as its text, never as a diff; asked for a
// tab of its own (the modifier held), it gets one instead of taking over the
// clean document in front.
TEST(DiffTabReuse, AConflictedChangeOpensAsItsTextInATabOfItsOwnWhenAsked)
{
    EditedDiff diff("diffconflict");
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) writeText(diff.root + "/" + name, std::string(name) + "\n");
    diff.model->documents().closeTab(diff.tab);
    diff.model->openFile(diff.root + "/a.txt");
    diff.world.settle();
    auto pane = diff.model->activePane();
    ASSERT_EQ(pane->tabs().size(), 1u);
    auto conflicted = [&](const char *name) {
        GitChange change;
        change.url = diff.root + "/" + name;
        change.relPath = name;
        change.status = GitStatusKind::Unmerged;
        return change;
    };
    diff.model->git().openGitChange(conflicted("b.txt"), false);
    diff.world.settle();
    ASSERT_EQ(pane->tabs().size(), 1u) << "the clean document in front shows it";
    EXPECT_EQ(pane->openedURL(), AppModel::canonicalURL(diff.root + "/b.txt"));
    EXPECT_EQ(pane->activeTab()->kind, TabKind::Document);

    diff.model->git().openGitChange(conflicted("c.txt"), true);
    diff.world.settle();
    ASSERT_EQ(pane->tabs().size(), 2u) << "the new-tab flag is passed on";
    EXPECT_EQ(pane->openedURL(), AppModel::canonicalURL(diff.root + "/c.txt"));
    EXPECT_EQ(pane->activeTab()->kind, TabKind::Document);
}

// An edit through one diff tab reaches every other tab holding the file's
// buffer at once, and so do its undo and a multi-caret edit; the other
// diff re-diffs.
TEST(DiffEdits, EditsSpreadToTheOtherTabsOfTheFile)
{
    EditedDiff diff("diffedits-spread");
    auto other = diff.model->diffFiles().openDiff(DiffSpec{diff.file, DiffBase::staging()}, diff.model->activePane());
    diff.world.settle();
    ASSERT_NE(other, diff.tab);
    ASSERT_TRUE(other->documentBufferLoaded);
    diff.type(5, u"!");
    EXPECT_EQ(other->text, "alpha!\nBETA\ngamma\n");
    EXPECT_TRUE(other->diffRediffWork) << "the other diff follows its buffer";
    diff.tab->diffUndo().undo();
    EXPECT_EQ(other->text, "alpha\nBETA\ngamma\n");
    ASSERT_TRUE(diff.model->diffEdits().applyDiffMultiEdit(diff.tab, {{0, 0}, {6, 0}}, u"> "));
    EXPECT_EQ(other->text, "> alpha\n> BETA\ngamma\n");
    diff.world.settle();
    ASSERT_TRUE(other->diffDocument() && other->diffDocument()->sides);
    EXPECT_EQ(other->diffDocument()->sides->newText, other->text);
}

// A diff with two runs of changes among twelve lines, its view's
// selection and reveal hooks played by the test.
struct NavigatedDiff : EditedDiff {
    explicit NavigatedDiff(const std::string &name) : EditedDiff(name)
    {
        std::string text;
        for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\n";
        writeText(file, text);
        runGit(root, "commit -q -a -m long");
        text.replace(text.find("line 2\n"), 7, "LINE 2\nline 2b\n");
        text.replace(text.find("line 30\n"), 8, "LINE 30\n");
        writeText(file, text);
        tab = model->diffFiles().openDiff(DiffSpec{file, DiffBase::head()}, model->activePane());
        world.settle();
        tab->diffSelectedRow = [this]() { return selected; };
        tab->diffRevealRow = [this](size_t row) { revealed.push_back(row); };
    }
    // The first row of each run of changed rows.
    std::vector<size_t> runStarts() const
    {
        std::vector<size_t> starts;
        const auto &rows = tab->diffDocument()->rows;
        const auto changed = [&](size_t i) { return rows[i].kind == Kind::Addition || rows[i].kind == Kind::Removal; };
        for (size_t i = 0; i < rows.size(); ++i)
            if (changed(i) && (i == 0 || !changed(i - 1))) starts.push_back(i);
        return starts;
    }
    using Kind = DiffDocument::Row::Kind;
    std::optional<size_t> selected;
    std::vector<size_t> revealed;
};

TEST(DiffNavigation, NextAndPreviousChangeStepThroughRunsAndStopAtTheEnds)
{
    NavigatedDiff diff("diffnav-changes");
    ASSERT_TRUE(diff.model->activeDiffTabWithDocument());
    const std::vector<size_t> starts = diff.runStarts();
    ASSERT_EQ(starts.size(), 2u);
    struct Step {
        std::optional<size_t> selected;
        bool forward;
        std::optional<size_t> target;
    };
    const size_t rows = diff.tab->diffDocument()->rows.size();
    for (const Step &step : {Step{std::nullopt, true, starts[0]}, Step{starts[0], true, starts[1]},
                             Step{starts[1], true, std::nullopt}, Step{std::nullopt, false, starts[1]},
                             Step{starts[0] + 1, false, starts[0]}, Step{starts[0], false, std::nullopt},
                             Step{rows - 1, false, starts[1]}}) {
        diff.selected = step.selected;
        diff.revealed.clear();
        diff.model->jumpToDiffChange(step.forward);
        EXPECT_EQ(diff.revealed, step.target ? std::vector<size_t>{*step.target} : std::vector<size_t>{})
            << (step.forward ? "next" : "previous") << " from " << (step.selected ? std::to_string(*step.selected) : "none");
    }
}

TEST(DiffNavigation, ExpandingNearTheSelectionTakesTheNearestExpanderAndArmsTheAnchor)
{
    NavigatedDiff diff("diffnav-expand");
    ASSERT_TRUE(diff.model->canExpandDiffContext());
    std::vector<DiffExpansion::Expander> armed;
    diff.tab->diffArmExpansionAnchor = [&](const DiffExpansion::Expander &expander) { armed.push_back(expander); };
    const auto expanders = DiffExpansion::expanders(*diff.tab->diffDocument());
    ASSERT_GE(expanders.size(), 2u);
    // The selection on the last row: the last expander is nearest.
    diff.selected = diff.tab->diffDocument()->rows.size() - 1;
    diff.model->expandNearestDiffContext();
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(armed[0], expanders.back());
    EXPECT_EQ(diff.tab->diffExpansions.size(), 1u);
    // Without a selection, row 0: the first.
    diff.selected.reset();
    const auto first = DiffExpansion::expanders(*diff.tab->diffDocument()).front();
    diff.model->expandNearestDiffContext();
    ASSERT_EQ(armed.size(), 2u);
    EXPECT_EQ(armed[1], first);
    // Everything shown: nothing more to expand.
    while (diff.model->canExpandDiffContext()) diff.model->expandNearestDiffContext();
    EXPECT_FALSE(DiffExpansion::hasHiddenContext(*diff.tab->diffDocument()));
}

// The editor's line commands on a diff's buffer: computed on the buffer
// with the file's indentation and line breaks, applied as one undoable
// edit, the carets left for the view.
TEST(DiffLineCommands, RunOnTheBufferAsOneUndoableEditWithTheFilesIndentation)
{
    EditedDiff diff("difflines");
    writeText(diff.root + "/.editorconfig", "root = true\n[*]\nindent_style = space\nindent_size = 4\n");
    std::optional<TextRange> selection;
    diff.tab->diffBufferSelection = [&]() { return selection; };
    struct Case {
        const char *name;
        std::u16string buffer;
        TextRange selection;
        DiffLineCommand command;
        std::u16string expected;
        TextRange caret;
    };
    const std::vector<Case> cases = {
        {"above a closing brace", u"f {\n    x\n}\n", {10, 0}, DiffLineCommand::InsertLineAbove, u"f {\n    x\n    \n}\n", {14, 0}},
        {"below an opening brace", u"f {\n    x\n}\n", {1, 0}, DiffLineCommand::InsertLineBelow, u"f {\n    \n    x\n}\n", {8, 0}},
        {"below a last line without a break", u"a\nb", {2, 0}, DiffLineCommand::InsertLineBelow, u"a\nb\n", {4, 0}},
        {"left over three spaces", u"   x\n", {4, 0}, DiffLineCommand::ShiftLeft, u"x\n", {1, 0}},
        {"left over a tab and spaces", u"\t  y\n", {3, 0}, DiffLineCommand::ShiftLeft, u"  y\n", {2, 0}},
        {"right over three lines", u"a\n\nb\n", {0, 4}, DiffLineCommand::ShiftRight, u"    a\n    \n    b\n", {4, 12}},
        {"delete", u"a\nb\nc\n", {2, 0}, DiffLineCommand::DeleteLine, u"a\nc\n", {2, 0}},
        {"duplicate with CR LF", u"a\r\nb\r\n", {0, 0}, DiffLineCommand::Duplicate, u"a\r\na\r\nb\r\n", {3, 0}},
        {"move down", u"a\nb\n", {0, 0}, DiffLineCommand::MoveLineDown, u"b\na\n", {2, 0}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const std::u16string before = utf16FromUtf8(diff.tab->text);
        if (before != each.buffer) {
            ASSERT_TRUE(diff.model->diffEdits().applyDiffEdit(diff.tab, 0, std::ptrdiff_t(before.size()), each.buffer));
        }
        const size_t steps = diff.tab->diffUndo().undoCount();
        selection = each.selection;
        EXPECT_TRUE(diff.model->canPerformDiffLineCommand());
        EXPECT_TRUE(diff.model->performDiffLineCommand(each.command));
        EXPECT_EQ(utf16FromUtf8(diff.tab->text), each.expected);
        EXPECT_EQ(diff.tab->diffPendingCarets, (std::vector<TextRange>{each.caret}));
        EXPECT_EQ(diff.tab->diffUndo().undoCount(), steps + 1);
        diff.tab->diffUndo().undo();
        EXPECT_EQ(utf16FromUtf8(diff.tab->text), each.buffer) << "one undo step";
    }

    // A file without comment syntax: handled, and nothing changes.
    const std::string text = diff.tab->text;
    selection = TextRange{0, 0};
    EXPECT_TRUE(diff.model->performDiffLineCommand(DiffLineCommand::ToggleComment));
    EXPECT_EQ(diff.tab->text, text);

    // Without a selection in the buffer the editor's command runs instead.
    selection.reset();
    EXPECT_FALSE(diff.model->canPerformDiffLineCommand());
    EXPECT_FALSE(diff.model->performDiffLineCommand(DiffLineCommand::DeleteLine));
    diff.tab->diffBufferSelection = nullptr;
    EXPECT_FALSE(diff.model->performDiffLineCommand(DiffLineCommand::DeleteLine));
    EXPECT_FALSE(diff.model->performDiffCursorCommand(DiffCursorCommand::AddCursorAbove)) << "no view hook: the editor's";
}

// A line command reads the lines around the selection, never the whole
// buffer, and comes out as the editor's transform over the whole buffer
// would: at its start and end, across CR LF breaks and a last line
// without one, and for Sort Lines on one line, which sorts everything.
TEST(DiffLineCommands, ReadTheLinesAroundTheSelectionAndComeOutAsOverTheWholeBuffer)
{
    EditedDiff diff("difflines-window");
    std::optional<TextRange> selection;
    diff.tab->diffBufferSelection = [&]() { return selection; };
    const auto setBuffer = [&](const std::u16string &buffer) {
        const std::u16string before = utf16FromUtf8(diff.tab->text);
        if (before != buffer) {
            ASSERT_TRUE(diff.model->diffEdits().applyDiffEdit(diff.tab, 0, std::ptrdiff_t(before.size()), buffer));
        }
    };
    std::u16string lf, crlf;
    for (int i = 0; i < 12; ++i) lf += u"line " + utf16FromUtf8(std::to_string((i * 7) % 12)) + u"\n";
    for (int i = 0; i < 12; ++i) crlf += (i ? u"\r\n" : u"") + (u"row " + utf16FromUtf8(std::to_string((i * 5) % 12)));
    using editor::LineEdits;
    struct Command {
        DiffLineCommand command;
        std::function<std::optional<LineEdits::Result>(std::u16string_view, TextRange, std::u16string_view)> whole;
    };
    const std::vector<Command> commands = {
        {DiffLineCommand::DeleteLine, [](auto text, auto at, auto) { return LineEdits::deleteLine(text, at); }},
        {DiffLineCommand::Duplicate, [](auto text, auto at, auto lineBreak) { return LineEdits::duplicate(text, at, lineBreak); }},
        {DiffLineCommand::SortLines, [](auto text, auto at, auto lineBreak) { return LineEdits::sortLines(text, at, lineBreak); }},
        {DiffLineCommand::MoveLineUp, [](auto text, auto at, auto) { return LineEdits::moveLine(true, text, at); }},
        {DiffLineCommand::MoveLineDown, [](auto text, auto at, auto) { return LineEdits::moveLine(false, text, at); }},
    };
    for (const std::u16string *buffer : {&lf, &crlf}) {
        const std::u16string lineBreak = buffer == &crlf ? u"\r\n" : u"\n";
        const std::ptrdiff_t n = std::ptrdiff_t(buffer->size());
        const std::vector<TextRange> selections = {{0, 0}, {3, 0}, {0, 20}, {n / 2, 0}, {n / 2, 30}, {n - 3, 0}, {n, 0}, {n - 20, 20}};
        for (const TextRange &at : selections)
            for (const Command &each : commands) {
                SCOPED_TRACE(::testing::Message() << (buffer == &lf ? "LF " : "CR LF ") << at << " command " << int(each.command));
                setBuffer(*buffer);
                std::u16string expected = *buffer;
                std::optional<std::vector<TextRange>> carets = diff.tab->diffPendingCarets;
                if (const auto change = each.whole(*buffer, at, lineBreak)) {
                    expected.replace(size_t(change->range.location), size_t(change->range.length), change->replacement);
                    carets = std::vector<TextRange>{change->selection};
                }
                selection = at;
                EXPECT_TRUE(diff.model->performDiffLineCommand(each.command));
                EXPECT_EQ(utf16FromUtf8(diff.tab->text), expected);
                EXPECT_EQ(diff.tab->diffPendingCarets, carets);
            }
    }

    // In a large buffer the command reads a few lines, not all of them.
    std::u16string large;
    while (large.size() < 3000000) large += u"a line of the large buffer, number " + utf16FromUtf8(std::to_string(large.size())) + u"\n";
    setBuffer(large);
    const std::ptrdiff_t middle = std::ptrdiff_t(lineStartAt(large, std::ptrdiff_t(large.size() / 2)));
    selection = TextRange{middle, 0};
    const std::size_t before = threadAllocatedBytes;
    EXPECT_TRUE(diff.model->performDiffLineCommand(DiffLineCommand::MoveLineDown));
    const std::size_t used = threadAllocatedBytes - before;
    EXPECT_LT(used, large.size() / 2) << "the command converted or copied the whole buffer";
    const auto moved = LineEdits::moveLine(false, large, {middle, 0});
    ASSERT_TRUE(moved);
    large.replace(size_t(moved->range.location), size_t(moved->range.length), moved->replacement);
    EXPECT_TRUE(utf16FromUtf8(diff.tab->text) == large);
}

} // namespace
} // namespace tamb
