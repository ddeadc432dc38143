// Edits of a diff tab's buffer from a real repository: typing runs merged
// into one undo step (1.5 s, one UTF-16 unit at a time), undo and redo that
// act only while the buffer still holds their text, several carets as one
// step, and the re-diff against the unchanged base: its pacing, its landing
// and its limits, which the tab reports instead of passing stale rows off
// as current.

#include <gtest/gtest.h>

#include <filesystem>

#include "editor/model/UndoManager.h"
#include "foundation/Utf8.h"
#include "git/diff/DiffDocument.h"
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
        fs::create_directories(root);
        file = root + "/notes.txt";
        writeText(file, "alpha\nbeta\ngamma\n");
        runGit(root, "init -q -b main");
        runGit(root, "add notes.txt");
        runGit(root, "commit -q -m 'First notes'");
        writeText(file, "alpha\nBETA\ngamma\n");
        model = world.makeModelWith([this](AppModel::Services &services) { services.computeQueue = &world.backgroundQueue; });
        std::weak_ptr<AppModel> weak = model;
        model->hooks.loadDiff = [weak](const std::shared_ptr<EditorTab> &tab) {
            if (auto strong = weak.lock()) strong->loadDiff(tab);
        };
        tab = model->openDiff(DiffSpec{file, DiffBase::head()}, model->activePane());
        world.settle();
    }
    // Types one unit at the buffer location, as the diff view hands it on.
    void type(std::ptrdiff_t at, std::u16string_view text)
    {
        auto replaced = model->applyDiffEdit(tab, at, 0, text);
        ASSERT_TRUE(replaced);
        model->recordDiffUndo(tab, at, text, *replaced, 0);
    }
    void backspace(std::ptrdiff_t at)
    {
        auto replaced = model->applyDiffEdit(tab, at - 1, 1, u"");
        ASSERT_TRUE(replaced);
        model->recordDiffUndo(tab, at - 1, u"", *replaced, 1);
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

TEST(DiffEdits, AnEmojiOfTwoUnitsIsAStepOfItsOwn)
{
    EditedDiff diff("diffedits-emoji");
    const std::u16string smile = u"\U0001F600";
    auto replaced = diff.model->applyDiffEdit(diff.tab, 5, 0, smile);
    ASSERT_TRUE(replaced);
    diff.model->recordDiffUndo(diff.tab, 5, smile, *replaced, 0);
    replaced = diff.model->applyDiffEdit(diff.tab, 7, 0, smile);
    diff.model->recordDiffUndo(diff.tab, 7, smile, *replaced, 0);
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
    ASSERT_TRUE(diff.model->applyDiffEdit(diff.tab, 5, 2, u"QQ"));
    const std::string now = diff.tab->text;
    diff.tab->diffUndo().undo();
    EXPECT_EQ(diff.tab->text, now);
    EXPECT_FALSE(diff.tab->diffUndo().canUndo());
    EXPECT_FALSE(diff.tab->diffUndo().canRedo());
}

TEST(DiffEdits, SeveralCaretsAreOneStepAndOverlapsAreRefused)
{
    EditedDiff diff("diffedits-multi");
    EXPECT_FALSE(diff.model->applyDiffMultiEdit(diff.tab, {{0, 3}, {2, 2}}, u"-")) << "overlapping ranges";
    EXPECT_FALSE(diff.model->applyDiffMultiEdit(diff.tab, {{0, 0}, {400, 0}}, u"-")) << "past the end";
    auto carets = diff.model->applyDiffMultiEdit(diff.tab, {{6, 0}, {0, 0}, {0, 0}}, u"> ");
    ASSERT_TRUE(carets);
    EXPECT_EQ(*carets, (std::vector<TextRange>{{2, 0}, {4, 0}, {12, 0}}));
    EXPECT_EQ(diff.tab->text, "> > alpha\n> BETA\ngamma\n");
    diff.tab->diffUndo().undo();
    EXPECT_EQ(diff.tab->text, "alpha\nBETA\ngamma\n");
    diff.tab->diffUndo().redo();
    EXPECT_EQ(diff.tab->text, "> > alpha\n> BETA\ngamma\n");
}

TEST(DiffEdits, TheRediffFollowsTheBufferAtAPaceSetByItsCost)
{
    EditedDiff diff("diffedits-rediff");
    diff.type(0, u"A");
    diff.model->scheduleRediff(diff.tab);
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
        diff.model->scheduleRediff(diff.tab);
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

TEST(DiffEdits, ARediffStoppedByItsLimitsIsReportedAndLeavesTheRowsAlone)
{
    EditedDiff diff("diffedits-limits");
    const auto shown = diff.tab->diffDocument();
    int changes = 0;
    Connection watch = diff.tab->changed.connect([&] { ++changes; });
    std::u16string many;
    for (int i = 0; i < 2500; ++i) many += u"new line\n";
    ASSERT_TRUE(diff.model->applyDiffEdit(diff.tab, 0, 0, many));
    diff.model->rediffNow(diff.tab);
    diff.world.settle();
    EXPECT_TRUE(diff.tab->diffRediffStopped);
    EXPECT_EQ(diff.tab->diffDocument(), shown);
    EXPECT_GT(changes, 0);
    // Back within the limits, the rows follow again and the notice goes.
    ASSERT_TRUE(diff.model->applyDiffEdit(diff.tab, 0, std::ptrdiff_t(many.size()), u""));
    diff.model->rediffNow(diff.tab);
    diff.world.settle();
    EXPECT_FALSE(diff.tab->diffRediffStopped);
    EXPECT_EQ(diff.tab->diffDocument()->sides->newText, "alpha\nBETA\ngamma\n");
}

} // namespace
} // namespace tamb
