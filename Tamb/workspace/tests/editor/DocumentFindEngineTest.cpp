// Find and replace in the editor: the matching rules as tables, then the
// document engine behind a real offscreen editor driven by its find state
// and real key events.

#include "editor/tests/EditorFixture.h"

#include "editor/find/DocumentFindEngine.h"
#include "editor/find/FindMatching.h"
#include "foundation/find/FindState.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorTextView.h"
#include "editor/view/OverviewMarksView.h"
#include "foundation/CancelFlag.h"
#include "foundation/DefaultsStore.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/undo/WLUndoManager.h"
#include "workspace/tests/editor/SavedDocument.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace tamb {
namespace {

using editor::testing::drainMainQueue;
using editor::testing::runMainQueueUntil;

// --- Matching ---

TEST(FindMatching, MatchesFollowTheQueryAndOptions)
{
    // `kind` is checked apart from `matches` because an invalid expression and an empty query both
    // find nothing; without it the two rows could not be told apart.
    struct Row {
        const char *what;
        const char16_t *text;
        const char16_t *query;
        bool caseSensitive;
        bool regex;
        FindPattern::Kind kind;
        std::vector<TextRange> matches;
    };
    // A scan goes on from the end of the last match: in "aaaa" the hit at 0 ends at 2, so the one
    // starting at 1 is not reported. For `x*` over "axxbx" the zero-length hits are left out,
    // which leaves 1..3 and 4..5. The emoji takes two UTF-16 units, so the x after it is at 2, not
    // 1.
    const Row rows[] = {
        {"hits do not overlap", u"aaaa", u"aa", false, false, FindPattern::Kind::literal, {{0, 2}, {2, 2}}},
        {"case folds by default", u"Foo foo FOO", u"foo", false, false, FindPattern::Kind::literal, {{0, 3}, {4, 3}, {8, 3}}},
        {"case kept when asked", u"Foo foo FOO", u"foo", true, false, FindPattern::Kind::literal, {{4, 3}}},
        {"plain text is not a pattern", u"a.b axb", u"a.b", false, false, FindPattern::Kind::literal, {{0, 3}}},
        {"empty matches are skipped", u"axxbx", u"x*", false, true, FindPattern::Kind::compiled, {{1, 2}, {4, 1}}},
        {"expression folds case", u"Ab ab", u"a(b)", false, true, FindPattern::Kind::compiled, {{0, 2}, {3, 2}}},
        {"expression keeps case", u"Ab ab", u"a(b)", true, true, FindPattern::Kind::compiled, {{3, 2}}},
        {"an invalid expression finds nothing", u"((", u"(", false, true, FindPattern::Kind::invalid, {}},
        {"an empty query finds nothing", u"abc", u"", false, true, FindPattern::Kind::empty, {}},
        {"offsets count UTF-16 units", u"\U0001F600x x", u"x", false, false, FindPattern::Kind::literal, {{2, 1}, {4, 1}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The empty query is compiled with `regex` set and still has to come out as `empty`, so
        // emptiness takes precedence over compiling.
        const FindPattern pattern = FindPattern::compile(row.query, row.caseSensitive, row.regex);
        EXPECT_EQ(pattern.kind(), row.kind);
        EXPECT_EQ(pattern.matchesIn(row.text), row.matches);
    }
}

TEST(FindMatching, ACancelledScanStopsEarly)
{
    // A full scan would give one match per unit, 200000 in all, so a shorter result shows that the
    // scan gave up. How many matches it keeps before it notices the flag is left open.
    const std::u16string text(200000, u'a');
    CancelFlag cancel;
    cancel.cancel();
    cancel.cancel();
    EXPECT_TRUE(cancel.isCancelled()) << "raised twice stays raised";
    const auto matches = FindPattern::compile(u"a", true, false).matchesIn(text, &cancel);
    EXPECT_LT(matches.size(), text.size());

    // Raised from another thread, the reader sees it.
    CancelFlag shared;
    // The join comes before the read, so the check does not depend on timing: the other thread's
    // write is complete and visible by then.
    std::thread([&] { shared.cancel(); }).join();
    EXPECT_TRUE(shared.isCancelled());
}

TEST(FindMatching, ReplacementsExpandGroupsOnlyForExpressions)
{
    // The match is given by hand rather than searched for. The full text goes in beside it, since
    // the groups of an expression have to be read from the text at that range.
    struct Row {
        const char *what;
        const char16_t *text;
        const char16_t *query;
        bool regex;
        TextRange match;
        const char16_t *replacement;
        const char16_t *expected;
    };
    // With one group, `$12` cannot mean group twelve, so it reads as `$1` followed by a plain 2:
    // "b" gives "b2". A backslash makes the dollar literal, and `$x` names no group, so it is
    // copied as it stands.
    const Row rows[] = {
        {"group one", u"key=value", u"(\\w+)=(\\w+)", true, {0, 9}, u"$2:$1", u"value:key"},
        {"whole match", u"abc", u"b", true, {1, 1}, u"[$0]", u"[b]"},
        {"escaped dollar", u"abc", u"(b)", true, {1, 1}, u"\\$1", u"$1"},
        {"a group past the count", u"abc", u"(b)", true, {1, 1}, u"$12", u"b2"},
        {"plain text is copied", u"abc", u"b", false, {1, 1}, u"$1", u"$1"},
        {"a lone dollar stays", u"abc", u"b", true, {1, 1}, u"$x", u"$x"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const FindPattern pattern = FindPattern::compile(row.query, false, row.regex);
        // The result is the text to put in place of the match, not the whole text after replacing:
        // "b" in "abc" gives "[b]", not "a[b]c".
        EXPECT_EQ(pattern.replacementFor(row.text, row.match, row.replacement), std::u16string(row.expected));
    }
}

TEST(FindMatching, EditsShiftOrDropMatches)
{
    // An edit is `oldLength` units at `location` giving way to `newLength` units. Matches behind
    // it move by the difference; those it overlaps go. Touching is not overlapping: removing 8..10
    // keeps the match at 10 and moves it to 8, and inserting at 3 keeps the match 0..3. `current`
    // is an index into the list, before and after the edit.
    struct Row {
        const char *what;
        std::ptrdiff_t location, oldLength, newLength;
        int current;
        bool changed;
        std::vector<TextRange> after;
        int currentAfter;
    };
    // Matches at 0, 10 and 20, each 3 long.
    const Row rows[] = {
        {"insert before all", 0, 0, 2, 1, true, {{2, 3}, {12, 3}, {22, 3}}, 1},
        {"insert between", 5, 0, 1, 2, true, {{0, 3}, {11, 3}, {21, 3}}, 2},
        {"typing inside a match drops it", 11, 0, 1, 2, true, {{0, 3}, {21, 3}}, 1},
        {"deleting over a match drops it", 9, 3, 0, 0, true, {{0, 3}, {17, 3}}, 0},
        {"same length, no overlap", 5, 2, 2, 1, false, {{0, 3}, {10, 3}, {20, 3}}, 1},
        {"same length over a match", 20, 1, 1, 2, true, {{0, 3}, {10, 3}}, 1},
        {"an edit ending where a match starts", 8, 2, 0, 1, true, {{0, 3}, {8, 3}, {18, 3}}, 1},
        {"an edit starting where a match ends", 3, 0, 4, 0, true, {{0, 3}, {14, 3}, {24, 3}}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Built anew for each row, because the shift works on the list and the index in place.
        std::vector<TextRange> matches{{0, 3}, {10, 3}, {20, 3}};
        int current = row.current;
        // The return value says whether the list changed. Replacing two units by two at 5 moves
        // nothing and hits nothing, so it is false; the same kind of edit on the match at 20 drops
        // it and gives true.
        EXPECT_EQ(shiftFindMatches(matches, current, row.location, row.oldLength, row.newLength), row.changed);
        EXPECT_EQ(matches, row.after);
        EXPECT_EQ(current, row.currentAfter);
    }
    // Removing the unit at 1 cuts into the one match there is. With the list empty no index is
    // valid, so the current one becomes -1.
    std::vector<TextRange> one{{0, 3}};
    int current = 0;
    EXPECT_TRUE(shiftFindMatches(one, current, 1, 1, 0));
    EXPECT_TRUE(one.empty());
    EXPECT_EQ(current, -1);
}

TEST(FindMatching, StepsAndNeighboursWrapRound)
{
    // The arguments are the index, the step and the count. Going back from 0 of 5 gives 4. An
    // index of -1 stands for no current match, so a step forward from it lands on 0, and a count
    // of 0 gives -1 instead of dividing by it.
    EXPECT_EQ(steppedFindIndex(0, -1, 5), 4);
    EXPECT_EQ(steppedFindIndex(4, 1, 5), 0);
    EXPECT_EQ(steppedFindIndex(2, 1, 5), 3);
    EXPECT_EQ(steppedFindIndex(-1, 1, 3), 0);
    EXPECT_EQ(steppedFindIndex(0, 1, 0), -1);

    const std::vector<TextRange> matches{{0, 3}, {10, 3}, {20, 3}};
    // What counts is where a match starts: 11 lies inside the match 10..13, but that one starts
    // before it, so the answer is index 2. An offset equal to a start takes that match.
    EXPECT_EQ(firstFindMatchFrom(matches, 11), 2);
    EXPECT_EQ(firstFindMatchFrom(matches, 10), 1);
    EXPECT_EQ(firstFindMatchFrom(matches, 21), 0) << "past the last: the first";
    EXPECT_EQ(firstFindMatchFrom({}, 0), std::nullopt);

    // The selected match itself is never the answer, or Find Next would stay put. Backward, a
    // match must end by the selection's start: from a caret at 2, the match 0..3 has not ended
    // yet, so the search wraps to index 2.
    EXPECT_EQ(findMatchBeside(matches, {10, 3}, 1), 2) << "forward from a selected match";
    EXPECT_EQ(findMatchBeside(matches, {21, 0}, 1), 0) << "forward wraps";
    EXPECT_EQ(findMatchBeside(matches, {10, 3}, -1), 0) << "backward ends at or before the start";
    EXPECT_EQ(findMatchBeside(matches, {2, 0}, -1), 2) << "backward wraps";
}

TEST(FindMatching, WordAtOffset)
{
    // An empty `span` means there is no word at the offset, which differs from a word of length
    // zero.
    struct Row {
        const char *what;
        const char16_t *text;
        std::ptrdiff_t offset;
        std::optional<TextRange> span;
    };
    // The offset is a caret position between units, so both edges belong to the word: "foo_bar1"
    // covers 2..10, and 2 and 10 both find it. In "a + b" the caret at 2 has a space before it and
    // a plus after it, so neither side offers a word.
    const Row rows[] = {
        {"inside", u"x foo_bar1 y", 5, TextRange{2, 8}},
        {"at the start", u"x foo_bar1 y", 2, TextRange{2, 8}},
        {"at the end", u"x foo_bar1 y", 10, TextRange{2, 8}},
        {"between non-word units", u"a + b", 2, std::nullopt},
        {"letters of other scripts", u"(\u00e9t\u00e9)", 2, TextRange{1, 3}},
        {"a surrogate ends the word", u"ab\U0001F600cd", 1, TextRange{0, 2}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(findWordSpanAt(row.text, row.offset), row.span);
    }
}

// --- The engine in a live editor ---

struct FindWorld {
    // Members are destroyed in reverse order, so the editor goes first and the folder with its
    // file last. Moving the editor up would let it outlive the pane and model declared here.
    QTemporaryDir folder;
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> pane;
    // Held by pointer so that a test can destroy the editor alone and then look at what the pane
    // and its find state still hold.
    std::unique_ptr<NativeEditorView> editor;

    explicit FindWorld(const std::u16string &text, const std::string &name = "notes.txt")
    {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        const std::string utf8 = QString::fromStdU16String(text).toStdString();
        // The document has to be showing before the editor is built on the pane. It is saved as
        // UTF-8, while the offsets in the tests count UTF-16 units.
        editor::testing::showSavedDocument(*model, path, utf8);
        pane = model->panes().front();
        editor = std::make_unique<NativeEditorView>(model, pane, NativeEditorView::Record{});
        editor->resize(640, 240);
        editor->show();
    }

    std::u16string text() const { return editor->textView()->textStorage()->string(); }
    DocumentFindEngine &engine() { return editor->coordinator().findEngine(); }
    FindState &find() { return *pane->find; }
    wordloom::TextRange selection() const { return editor->textView()->selectionManager()->selectedRanges().front(); }
    // A length of 0 places a caret. The queue is drained so that work queued by the selection
    // change has run before the test goes on.
    void select(int64_t location, int64_t length = 0)
    {
        editor->textView()->selectionManager()->setSelectedRanges({{location, length}});
        drainMainQueue();
    }
    std::vector<wordloom::Emphasis> emphases() const { return editor->textView()->emphasisManager()->getEmphases("find"); }
    // Opens the bar on `query` and waits for the debounced search.
    bool searchFor(const std::string &query)
    {
        // Read before the query changes. Read afterwards, it could already include the search
        // being waited for, and the wait would run out.
        const int before = engine().findGeneration();
        // The bar has to be presented first: while it is hidden the engine keeps no matches or
        // marks.
        find().setPresented(true);
        find().setQuery(query);
        find().search();
        return settle(before);
    }
    // Waits until a search newer than `generation` delivered its count.
    bool settle(int generation)
    {
        // Both conditions are needed: a newer generation rules out the results that were there
        // before, and not searching rules out a search that is still running.
        return runMainQueueUntil([&] { return engine().findGeneration() > generation && !engine().isSearching(); });
    }
};

// The wait inside is an EXPECT because gtest's ASSERT macros need a function returning void. If it
// fails, the caller still gets the world and its test runs on.
std::unique_ptr<FindWorld> findWorld(const std::u16string &text, const std::string &name = "notes.txt")
{
    auto world = std::make_unique<FindWorld>(text, name);
    // The first display puts the saved caret back once the text is coloured:
    // only then is the caret the test's to place.
    EXPECT_TRUE(runMainQueueUntil([&] { return world->text() == text && !world->editor->coordinator().initialRestorePending; }));
    drainMainQueue();
    return world;
}

// The engine is the pane's; a search from the caret makes the first match
// after it current, selects it and marks the ruler.
TEST(DocumentFindEngine, SearchStartsAtTheCaretAndMarksTheRuler)
{
    auto world = findWorld(u"cat\ndog cat\nbird\ncat cat\n");
    EXPECT_EQ(world->find().engine(), &world->engine());
    EXPECT_EQ(world->pane->documentFindEngine.lock().get(), &world->engine());
    // The caret goes into "dog", behind the match at 0 and before the one at 8, so starting at the
    // caret gives a different result from starting at the top.
    world->select(5);
    ASSERT_TRUE(world->searchFor("cat"));
    EXPECT_EQ(world->engine().matches(), (std::vector<TextRange>{{0, 3}, {8, 3}, {17, 3}, {21, 3}}));
    EXPECT_EQ(world->find().matchCount(), 4);
    // `current()` counts from 1 for display, while the emphases and marks below count from 0: the
    // second match is index 1 there.
    EXPECT_EQ(world->find().current(), 2) << "the first match at or after the caret, counted among all";
    EXPECT_EQ(world->selection(), wordloom::TextRange(8, 3));
    const auto emphases = world->emphases();
    ASSERT_EQ(emphases.size(), 4u);
    for (size_t i = 0; i < emphases.size(); ++i) EXPECT_EQ(emphases[i].inactive, i != 1) << i;

    OverviewMarksView *ruler = world->editor->overviewMarks();
    ASSERT_EQ(ruler->findMarks().size(), 4u);
    EXPECT_DOUBLE_EQ(ruler->findMarks()[0], 0);
    // Matches 2 and 3 share the fourth line, so the order is checked between 1 and 3, which stand
    // on different lines.
    EXPECT_GT(ruler->findMarks()[3], ruler->findMarks()[1]);
    ASSERT_TRUE(ruler->findCurrent());
    EXPECT_DOUBLE_EQ(*ruler->findCurrent(), ruler->findMarks()[1]);

    // Hiding clears everything, the count included.
    world->find().setPresented(false);
    EXPECT_TRUE(world->emphases().empty());
    EXPECT_TRUE(ruler->findMarks().empty());
    EXPECT_FALSE(ruler->findCurrent());
    EXPECT_EQ(world->find().matchCount(), 0);
}

// Typing inside a match drops it at once; the debounced search finds what
// the text now holds. The current match stays where it was.
TEST(DocumentFindEngine, TypingShiftsAndDropsMatches)
{
    auto world = findWorld(u"one two one two one\n");
    ASSERT_TRUE(world->searchFor("one"));
    ASSERT_EQ(world->engine().matches().size(), 3u);
    world->editor->textView()->setFocus();
    world->find().step(1);
    EXPECT_EQ(world->engine().currentIndex(), 1);
    // Taken before the key press, so that the wait further down can only end with a search started
    // after it.
    const int generation = world->engine().findGeneration();

    // The x goes in at 1, inside the match 0..3, which is dropped; the matches at 8 and 16 move to
    // 9 and 17.
    world->select(1);
    QTest::keyClick(world->editor->textView(), Qt::Key_X);
    EXPECT_EQ(world->text(), u"oxne two one two one\n");
    EXPECT_EQ(world->engine().matches(), (std::vector<TextRange>{{9, 3}, {17, 3}})) << "dropped and shifted before any search";
    // The index is kept as a number and does not follow its match: 1 named the match at 8 before
    // the key, and with the first match dropped it names the one now at 17.
    EXPECT_EQ(world->engine().currentIndex(), 1);
    ASSERT_TRUE(world->settle(generation));
    EXPECT_EQ(world->engine().matches(), (std::vector<TextRange>{{9, 3}, {17, 3}}));
    EXPECT_EQ(world->engine().currentIndex(), 1) << "clamped to the last";

    // Two deletions at the start take away "ox" and move the matches to 7 and 15; typing an o then
    // brings them to 8 and 16. Shifting cannot discover the "one" this completes at 0, so only the
    // search brings the list back to three.
    world->select(0);
    QTest::keyClick(world->editor->textView(), Qt::Key_Delete);
    QTest::keyClick(world->editor->textView(), Qt::Key_Delete);
    EXPECT_EQ(world->text(), u"ne two one two one\n");
    const int afterDelete = world->engine().findGeneration();
    world->select(0);
    QTest::keyClick(world->editor->textView(), Qt::Key_O);
    EXPECT_EQ(world->engine().matches(), (std::vector<TextRange>{{8, 3}, {16, 3}})) << "an insertion before a match moves it";
    ASSERT_TRUE(world->settle(afterDelete));
    EXPECT_EQ(world->engine().matches(), (std::vector<TextRange>{{0, 3}, {8, 3}, {16, 3}}));
    EXPECT_EQ(world->engine().currentIndex(), 1) << "a refresh keeps the current index";
}

// Stepping wraps at both ends and raises a wrap pulse; with the bar hidden
// Find Next selects the next occurrence and leaves no highlight behind.
TEST(DocumentFindEngine, StepsWrapAndFindNextWorksHidden)
{
    auto world = findWorld(u"ab ab ab\n");
    ASSERT_TRUE(world->searchFor("ab"));
    EXPECT_EQ(world->find().current(), 1);
    // Matches are at 0, 3 and 6 and the first is current, so one step back has to wrap to the
    // third.
    world->find().step(-1);
    EXPECT_EQ(world->find().current(), 3);
    EXPECT_EQ(world->selection(), wordloom::TextRange(6, 2));
    ASSERT_TRUE(world->find().wrapPulse());
    EXPECT_TRUE(world->find().wrapPulse()->backwards);
    // Each wrap raises a pulse with a new id, and a step without one leaves the last pulse in
    // place. The id is therefore what tells a new wrap from an old pulse.
    const int firstPulse = world->find().wrapPulse()->id;
    world->find().step(1);
    EXPECT_EQ(world->find().current(), 1);
    EXPECT_FALSE(world->find().wrapPulse()->backwards);
    EXPECT_GT(world->find().wrapPulse()->id, firstPulse);
    world->find().step(1);
    EXPECT_EQ(world->find().wrapPulse()->id, firstPulse + 1) << "no wrap, no pulse";

    world->find().setPresented(false);
    // With the bar hidden, steps go by the selection, not by a current index. The caret at 4 is
    // inside the match 3..5, so the next one is at 6; from there forward wraps to 0, and back
    // wraps to 6 again.
    world->select(4);
    world->find().step(1);
    EXPECT_EQ(world->selection(), wordloom::TextRange(6, 2));
    world->find().step(1);
    EXPECT_EQ(world->selection(), wordloom::TextRange(0, 2)) << "wraps to the first";
    world->find().step(-1);
    EXPECT_EQ(world->selection(), wordloom::TextRange(6, 2));
    EXPECT_TRUE(world->emphases().empty());
    EXPECT_TRUE(world->engine().matches().empty());
    EXPECT_TRUE(world->editor->overviewMarks()->findMarks().empty());
}

// A query narrowed to nothing gives back the caret find had taken; a
// selection the user made is left alone. An invalid pattern finds nothing.
TEST(DocumentFindEngine, NoMatchesRestoreTheCaret)
{
    auto world = findWorld(u"alpha beta alpha\n");
    // The caret is inside the first "alpha", which starts before it, so the search takes the
    // second one at 11.
    world->select(3);
    ASSERT_TRUE(world->searchFor("alpha"));
    EXPECT_EQ(world->selection(), wordloom::TextRange(11, 5));
    int generation = world->engine().findGeneration();
    world->find().setQuery("alphaz");
    ASSERT_TRUE(world->settle(generation));
    EXPECT_EQ(world->find().matchCount(), 0);
    // The selection collapses to the start of the match find had selected, 11; it does not go back
    // to 3, where the caret was before the search.
    EXPECT_EQ(world->selection(), wordloom::TextRange(11, 0));

    world->select(0, 4);
    generation = world->engine().findGeneration();
    world->find().setQuery("beta");
    ASSERT_TRUE(world->settle(generation));
    // Selected again after the "beta" search, so that the selection is 0..4 and not the match at
    // 6..10. That difference marks it as the user's own.
    world->select(0, 4);
    generation = world->engine().findGeneration();
    world->find().setQuery("nothing");
    ASSERT_TRUE(world->settle(generation));
    EXPECT_EQ(world->selection(), wordloom::TextRange(0, 4)) << "a hand-made selection stays";

    // Switched before the generation is read, so the wait is counted from after the switch and
    // covers the change of query to "(".
    world->find().setRegex(true);
    generation = world->engine().findGeneration();
    world->find().setQuery("(");
    ASSERT_TRUE(world->settle(generation));
    EXPECT_EQ(world->find().matchCount(), 0);
    EXPECT_TRUE(world->emphases().empty());
    EXPECT_EQ(world->engine().emptyResultText(), "No results");
    world->find().setRegex(false);
}

// Replace moves on to the next match; Replace All with groups is one undo
// step; case preservation reshapes the replacement.
TEST(DocumentFindEngine, ReplaceAndReplaceAll)
{
    // The matches are at 0, 4 and 8, and "$2:$1" is as long as what it replaces, so the second
    // match is still at 4 after the first Replace.
    auto world = findWorld(u"a=1 b=2 c=3\n");
    world->find().setRegex(true);
    ASSERT_TRUE(world->searchFor("(\\w)=(\\d)"));
    ASSERT_EQ(world->engine().matches().size(), 3u);
    world->find().setReplacement("$2:$1");
    world->find().replace();
    EXPECT_EQ(world->text(), u"1:a b=2 c=3\n");
    EXPECT_EQ(world->editor->textView()->undoManager()->undoActionName(), u"Replace");
    // Checked without waiting for a search: the replacement itself has to bring the count and the
    // selection up to date.
    EXPECT_EQ(world->find().matchCount(), 2);
    EXPECT_EQ(world->selection(), wordloom::TextRange(4, 3)) << "the next match is selected";

    world->find().engine()->replaceAll();
    EXPECT_EQ(world->text(), u"1:a 2:b 3:c\n");
    EXPECT_EQ(world->editor->textView()->undoManager()->undoActionName(), u"Replace All");
    EXPECT_EQ(world->find().matchCount(), 0);
    // The earlier single Replace is an undo step of its own, so "1:a" stays when the Replace All
    // is taken back.
    world->editor->textView()->undoManager()->undo();
    EXPECT_EQ(world->text(), u"1:a b=2 c=3\n") << "one undo takes back the whole Replace All";
    world->find().setRegex(false);

    auto cased = findWorld(u"Foo FOO foo\n");
    // The setting is kept in the application's defaults, not in the find state, so it applies
    // beyond this editor until it is removed at the end.
    appDefaults().setBool("preserveCaseEnabled", true);
    // The search folds case by default, so all three spellings match, and each replacement takes
    // its case from the text it replaces: Foo gives Bar, FOO gives BAR.
    ASSERT_TRUE(cased->searchFor("foo"));
    cased->find().setReplacement("bar");
    cased->find().engine()->replaceAll();
    EXPECT_EQ(cased->text(), u"Bar BAR bar\n");
    appDefaults().remove("preserveCaseEnabled");
}

// Use Selection for Find: the selected text, else the word at the caret,
// which becomes selected.
TEST(DocumentFindEngine, SelectedTextAndWordAtCaret)
{
    auto world = findWorld(u"x = foo_bar1 + y\n");
    world->select(6);
    EXPECT_EQ(world->engine().selectedText(), std::nullopt);
    // The call does more than return the word: it also selects it, 4..12. That is why
    // `selectedText` has an answer below when it had none above.
    EXPECT_EQ(world->engine().wordAtCaret(), std::optional<std::string>("foo_bar1"));
    EXPECT_EQ(world->selection(), wordloom::TextRange(4, 8));
    EXPECT_EQ(world->engine().selectedText(), std::optional<std::string>("foo_bar1"));
    world->select(13);
    EXPECT_EQ(world->engine().wordAtCaret(), std::nullopt) << "between a space and a plus";
}

// The editor going away leaves the find state without a dangling engine.
TEST(DocumentFindEngine, TheFindStateForgetsAGoneEditor)
{
    auto world = findWorld(u"abc\n");
    ASSERT_TRUE(world->searchFor("b"));
    // Only the editor goes; the pane and its find state live on in the world and must hold no
    // pointer to the engine.
    world->editor.reset();
    EXPECT_EQ(world->find().engine(), nullptr);
    EXPECT_TRUE(world->pane->documentFindEngine.expired());
    // With no engine, steps and searches have to do nothing. Draining the queue then runs whatever
    // the editor left there, which must not reach the engine either.
    world->find().step(1);
    world->find().search();
    drainMainQueue();
}

} // namespace
} // namespace tamb
