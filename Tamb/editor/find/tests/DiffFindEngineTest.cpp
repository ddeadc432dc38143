// The diff tab's find engine over a scripted text: one directed search per
// key or step, the count after a pause, where a step lands past the count,
// and how literal text compares.

#include "editor/find/DiffFindEngine.h"
#include "editor/find/FindBarLayout.h"
#include "foundation/find/FindState.h"
#include "editor/find/ProseMatching.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tamb {
namespace {

// Plays the view and records what the engine asks of it. selectFindMatch writes the same selection
// that findSelection reads back, so a run of steps moves on from match to match as it would in a
// real view.
class ScriptedText final : public DiffFindText {
public:
    std::u16string text;
    TextRange selection;
    std::vector<TextRange> shown;
    // Counts the calls, which tells selecting the same range again apart from selecting nothing.
    int selections = 0;

    std::u16string_view findText() const override { return text; }
    TextRange findSelection() const override { return selection; }
    void selectFindMatch(TextRange match) override
    {
        selection = match;
        ++selections;
    }
    void showFindMatches(const std::vector<TextRange> &matches) override { shown = matches; }
    void focusFindText() override {}
};

struct DiffFindEngineTest : ::testing::Test {
    void SetUp() override
    {
        // The defaults store is shared by the tests, so these keys are dropped before the find
        // state is made, and again in TearDown for whatever runs next.
        for (const char *key : {"find.query", "find.caseSensitive", "find.regex"}) appDefaults().remove(key);
        find = std::make_shared<FindState>();
        // The link goes both ways: the state needs the engine to pass searches to, and the engine
        // needs the state to report counts to. Both links, the view and the beep are in place
        // before the bar opens.
        find->setEngine(&engine);
        engine.setFind(find);
        engine.setTextView(&text);
        engine.beep = [this] { ++beeps; };
        find->open(false);
    }
    void TearDown() override
    {
        for (const char *key : {"find.query", "find.caseSensitive", "find.regex"}) appDefaults().remove(key);
    }
    // The pause after which the count runs.
    void settle() { clock.advance(DiffFindEngine::countDelay); }
    // No search call follows: the tests rely on the change of query alone to move the selection
    // and make the count pending.
    void type(const std::string &query) { find->setQuery(query); }

    // The clock and the queue stay declared before the engine, which is built with their
    // addresses; members are destroyed in reverse order, so both outlive it.
    ManualClock clock;
    ImmediateQueue queue;
    std::shared_ptr<FindState> find;
    DiffFindEngine engine{&clock, &queue};
    ScriptedText text;
    int beeps = 0;
};

TEST_F(DiffFindEngineTest, CountsTheFirstThousandAfterAPauseAndStepsOnToEveryOccurrence)
{
    std::u16string body;
    // Each line is five units long with its match two units in, so match n, counted from 0, lies
    // at 5n + 2: the first at 2, the second at 7 and the last of the 1500 at 7497.
    for (int i = 0; i < 1500; ++i) body += u"x ab\n";
    text.text = body;
    type("ab");
    // The first match is selected at once; the count waits for the pause.
    EXPECT_EQ(text.selection, (TextRange{2, 2}));
    EXPECT_TRUE(find->countPending());
    EXPECT_EQ(FindBarLayout::countText(*find), "\u2026");
    EXPECT_TRUE(text.shown.empty());
    // Stops one millisecond short of the delay and then adds that millisecond, so both sides of
    // the limit are checked.
    clock.advance(DiffFindEngine::countDelay - std::chrono::milliseconds(1));
    EXPECT_TRUE(find->countPending()) << "not before 0.12 s";
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(find->countPending());
    EXPECT_EQ(engine.matches().size(), 1000u);
    EXPECT_TRUE(engine.capped());
    EXPECT_EQ(find->matchCount(), 1000);
    EXPECT_TRUE(find->countCapped());
    EXPECT_EQ(find->current(), 1);
    EXPECT_EQ(FindBarLayout::countText(*find), "1 of 1000+");
    EXPECT_EQ(text.shown.size(), 1000u) << "every counted match drawn";

    // A step within the count places itself at once.
    engine.step(1);
    EXPECT_EQ(text.selection, (TextRange{7, 2}));
    EXPECT_EQ(find->current(), 2);
    EXPECT_FALSE(engine.isCountPending());

    // From the last counted match one past it: the next occurrence in the
    // text, placed after a recount of the same search, which keeps the
    // numbers shown meanwhile.
    text.selection = engine.matches().back();
    engine.step(1);
    // The last counted match, number 999 from 0, lies at 4997. The one expected here lies at 5002
    // and is not in engine.matches(), so the step has to search the text itself.
    EXPECT_EQ(text.selection, (TextRange{1000 * 5 + 2, 2}));
    EXPECT_FALSE(find->countPending()) << "the same search";
    EXPECT_TRUE(engine.isCountPending());
    settle();
    // The selected match is the 1001st, but the number shown stays within the count and stops at
    // 1000. The 1500th, reached below, shows the same.
    EXPECT_EQ(find->current(), 1000);
    // Previous from the first occurrence reaches the last one in the text.
    text.selection = {2, 2};
    engine.step(-1);
    EXPECT_EQ(text.selection, (TextRange{1499 * 5 + 2, 2}));
    settle();
    EXPECT_EQ(find->current(), 1000);
    // Next from the last wraps to the first.
    engine.step(1);
    EXPECT_EQ(text.selection, (TextRange{2, 2}));
    // Read without a settle: the first match is among the counted ones, so its number is known at
    // once.
    EXPECT_EQ(find->current(), 1);
    EXPECT_EQ(beeps, 0);

    // A text under the limit counts every match and is not capped.
    text.text = u"ab ab";
    // Assigning the string notifies nobody, so the new text has to be announced.
    engine.textDidReload();
    settle();
    EXPECT_EQ(find->matchCount(), 2);
    EXPECT_FALSE(find->countCapped());
    engine.clear();
    EXPECT_FALSE(engine.capped());
    EXPECT_TRUE(text.shown.empty());
    EXPECT_FALSE(engine.isCountPending());
}

// Each key is one directed search from the selection's start: typing more
// of the selected word keeps it; deleting the query clears the marks.
TEST_F(DiffFindEngineTest, TypingOnKeepsTheSelectedOccurrence)
{
    // "fo" occurs at 0, 4 and 8, but "foo" only at 0 and 8. The selected match at 8 is therefore
    // third of three at first, and second of two once the query grows.
    text.text = u"foo fob foo";
    type("fo");
    EXPECT_EQ(text.selection, (TextRange{0, 2}));
    settle();
    engine.step(1);
    engine.step(1);
    EXPECT_EQ(text.selection, (TextRange{8, 2}));
    EXPECT_EQ(find->current(), 3);
    type("foo");
    // Searching from the selection's start, 8, finds the same place again. Searching from its end,
    // 10, would find no further "foo" and wrap to 0.
    EXPECT_EQ(text.selection, (TextRange{8, 3})) << "the occurrence that was selected";
    EXPECT_TRUE(find->countPending()) << "a changed search";
    settle();
    EXPECT_EQ(find->matchCount(), 2);
    EXPECT_EQ(find->current(), 2);
    EXPECT_EQ(text.shown, (std::vector<TextRange>{{0, 3}, {8, 3}}));

    // Several keys before the pause: one count, for the last.
    const int selections = text.selections;
    type("fooo");
    type("foo");
    // The selection reads {8, 3} before and after, so only the counter shows that "foo" selected
    // once more and "fooo" did not.
    EXPECT_EQ(text.selections, selections + 1) << "no match for fooo selects nothing";
    settle();
    EXPECT_EQ(find->matchCount(), 2);

    type("");
    EXPECT_EQ(find->matchCount(), 0);
    EXPECT_EQ(find->current(), 0);
    EXPECT_TRUE(text.shown.empty()) << "the marks go";
    EXPECT_FALSE(engine.anchored());
    EXPECT_EQ(beeps, 0) << "a search that finds nothing is silent";
}

TEST_F(DiffFindEngineTest, AReloadStartsAgainFromTheTop)
{
    text.text = u"ab ab ab";
    type("ab");
    engine.step(1);
    engine.step(1);
    EXPECT_EQ(text.selection, (TextRange{6, 2}));
    settle();
    text.text = u"xx ab ab ab";
    engine.textDidReload();
    // The new matches lie at 3, 6 and 9. A search from the old selection at 6 would have stayed at
    // 6, so landing on 3 shows that it began at the top.
    EXPECT_EQ(text.selection, (TextRange{3, 2}));
    EXPECT_TRUE(find->countPending()) << "the count is of the old text";
    settle();
    EXPECT_EQ(find->matchCount(), 3);
    EXPECT_EQ(find->current(), 1);

    // A hidden bar, or another engine behind it, takes no reload.
    find->close();
    // Set by hand to the second match: a reload that was acted on would move the selection to {3,
    // 2}.
    text.selection = {6, 2};
    engine.textDidReload();
    EXPECT_EQ(text.selection, (TextRange{6, 2}));
}

// A changed option is a changed search: pending until counted.
TEST_F(DiffFindEngineTest, AnOptionChangeShowsTheCountAsPending)
{
    text.text = u"Ab ab AB";
    type("ab");
    settle();
    EXPECT_EQ(find->matchCount(), 3);
    // The selection is at 0, on "Ab", which no longer matches; the search goes forward from there
    // to the only lower-case "ab", at 3.
    find->setCaseSensitive(true);
    EXPECT_TRUE(find->countPending());
    EXPECT_EQ(FindBarLayout::countText(*find), "\u2026");
    settle();
    EXPECT_EQ(find->matchCount(), 1);
    EXPECT_EQ(text.selection, (TextRange{3, 2}));
    find->setRegex(true);
    // As an expression "ab" finds the same single match, yet the count is pending again, because
    // the option changed and not because the result did.
    EXPECT_TRUE(find->countPending());
    settle();
    EXPECT_EQ(find->matchCount(), 1);
}

TEST_F(DiffFindEngineTest, AStepWithNothingToFindBeeps)
{
    text.text = u"abc";
    engine.step(1);
    EXPECT_EQ(beeps, 1) << "an empty query";
    type("zz");
    EXPECT_EQ(beeps, 1) << "the search is silent";
    engine.step(1);
    engine.step(-1);
    // One beep from the empty query plus one for each of the two steps; typing "zz" added none.
    EXPECT_EQ(beeps, 3);
    EXPECT_EQ(find->matchCount(), 0);
    // A pattern that does not compile finds nothing: no hang, no crash.
    find->setRegex(true);
    // The open parenthesis is never closed, so the expression does not compile and ProseMatcher is
    // left without a pattern, for which it returns no ranges.
    type("a(");
    EXPECT_EQ(find->matchCount(), 0);
    engine.step(1);
    EXPECT_EQ(beeps, 4);
    settle();
    EXPECT_EQ(find->matchCount(), 0);

    // Without a text view a step still beeps; without the find state too.
    engine.setTextView(nullptr);
    engine.step(1);
    EXPECT_EQ(beeps, 5);
}

TEST_F(DiffFindEngineTest, HiddenHighlightsDrawNothing)
{
    text.text = u"ab ab";
    type("ab");
    settle();
    EXPECT_EQ(text.shown.size(), 2u);
    find->hideHighlights();
    EXPECT_TRUE(text.shown.empty());
    // Goes through the find state, which holds the highlight flag, and not straight to the engine
    // as in the other tests. The marks are back without another pause.
    find->step(1);
    EXPECT_EQ(text.shown.size(), 2u) << "a step shows them again";
}

TEST_F(DiffFindEngineTest, WithoutTheFindStateASearchStillSelects)
{
    // Shares the fixture's clock and queue, so settle() moves its time on too. With no setFind
    // there is no query to pick up, and search is called directly.
    DiffFindEngine alone{&clock, &queue};
    ScriptedText other;
    other.text = u"x FOO foo";
    alone.setTextView(&other);
    alone.search("foo");
    EXPECT_EQ(other.selection, (TextRange{2, 3})) << "literal, case ignored";
    settle();
    EXPECT_TRUE(alone.matches().empty()) << "nothing counted";
    EXPECT_TRUE(other.shown.empty());
}

TEST_F(DiffFindEngineTest, SelectedTextAndNoWordAtTheCaret)
{
    text.text = u"alpha beta";
    text.selection = {6, 4};
    EXPECT_EQ(engine.selectedText(), "beta");
    text.selection = {6, 0};
    EXPECT_EQ(engine.selectedText(), std::nullopt);
    EXPECT_EQ(engine.wordAtCaret(), std::nullopt) << "an empty selection finds nothing to use";
    // The text is 10 units long and this range would end at 17.
    text.selection = {8, 9};
    EXPECT_EQ(engine.selectedText(), std::nullopt) << "past the text";
}

// A plain TEST, since findNext is called on the class and needs no clock, view or find state.
TEST(DiffFindNext, DirectedSearches)
{
    struct Case {
        const char *name;
        std::u16string text;
        ProseQuery query;
        // Signed, so that a negative start can be passed; -5 is expected to act as 0.
        std::ptrdiff_t from;
        bool forward;
        std::optional<TextRange> expected;
    };
    // The query's fields are text, case flag and regex flag, so {"ab"} is literal with case
    // ignored. Backward from 4, the literal hit at 3 ends at 5 and is passed over for the one at
    // 0. For an expression ProseMatcher::next compares only where a match starts. "cafe" is
    // refused at 0 because an accent follows its last letter, and is found at 6.
    const std::vector<Case> cases{
        {"forward from the start", u"ab ab ab", {"ab"}, 0, true, TextRange{0, 2}},
        {"forward past a hit", u"ab ab ab", {"ab"}, 1, true, TextRange{3, 2}},
        {"forward wraps to the first", u"ab ab ab", {"ab"}, 7, true, TextRange{0, 2}},
        {"backward, the nearest before", u"ab ab ab", {"ab"}, 6, false, TextRange{3, 2}},
        {"backward hit must end by from", u"ab ab ab", {"ab"}, 4, false, TextRange{0, 2}},
        {"backward wraps to the last", u"ab ab ab", {"ab"}, 0, false, TextRange{6, 2}},
        {"from clamped above", u"ab ab", {"ab"}, 99, true, TextRange{0, 2}},
        {"from clamped below", u"ab ab", {"ab"}, -5, false, TextRange{3, 2}},
        {"case ignored", u"x AB", {"ab"}, 0, true, TextRange{2, 2}},
        {"case kept", u"AB ab", {"ab", true}, 0, true, TextRange{3, 2}},
        {"not there", u"abc", {"zz"}, 0, true, std::nullopt},
        {"empty query", u"abc", {""}, 0, true, std::nullopt},
        {"composed query, decomposed text", u"x cafe\u0301", {"caf\u00e9"}, 0, true, TextRange{2, 5}},
        {"a base letter alone is no match", u"cafe\u0301 cafe", {"cafe"}, 0, true, TextRange{6, 4}},
        {"regex forward", u"a1 b2 c3", {"[a-z][0-9]", false, true}, 1, true, TextRange{3, 2}},
        {"regex backward", u"a1 b2 c3", {"[a-z][0-9]", false, true}, 6, false, TextRange{3, 2}},
        {"regex backward wraps", u"a1 b2 c3", {"[a-z][0-9]", false, true}, 0, false, TextRange{6, 2}},
        {"regex forward wraps", u"a1 b2 c3", {"[a-z][0-9]", false, true}, 7, true, TextRange{0, 2}},
        {"regex case folded", u"xAB", {"ab", false, true}, 0, true, TextRange{1, 2}},
        {"regex that does not compile", u"a(b", {"a(", false, true}, 0, true, std::nullopt},
        {"empty regex matches skipped", u"ab", {"x*", false, true}, 0, true, std::nullopt},
    };
    for (const Case &each : cases)
        EXPECT_EQ(DiffFindEngine::findNext(each.query, each.text, each.from, each.forward), each.expected) << each.name;
}

TEST_F(DiffFindEngineTest, MatchesAsProseFindDoes)
{
    struct Case {
        const char *name;
        std::u16string text;
        std::string query;
        bool caseSensitive;
        bool regex;
        std::vector<TextRange> expected;
    };
    // Expected ranges are in units of the original text, though literal search runs on the
    // decomposed one. In the row with the pair, the second word starts at 9 when decomposed,
    // because the accented letter before it takes two units and not one; it maps back to 8. "aaaa"
    // gives 0 and 2 but not 1, since the search resumes at the end of each hit.
    const std::vector<Case> cases{
        {"literal, case folded", u"Foo foo", "foo", false, false, {{0, 3}, {4, 3}}},
        {"literal, case kept", u"Foo foo", "foo", true, false, {{4, 3}}},
        {"no overlap", u"aaaa", "aa", false, false, {{0, 2}, {2, 2}}},
        {"a decomposed letter matches the composed query", u"cafe\u0301 caf\u00e9", "caf\u00e9", false, false, {{0, 5}, {6, 4}}},
        {"a base letter alone does not match its accented form", u"cafe\u0301", "cafe", false, false, {}},
        {"places after pairs and accents map back", u"\U0001F600 caf\u00e9 cafe\u0301 \u00e9t\u00e9", "CAF\u00c9", false, false, {{3, 4}, {8, 5}}},
        {"a letter after an accent", u"\u00e9t\u00e9 x", "x", false, false, {{4, 1}}},
        {"empty regex matches are skipped", u"ab", "x*", false, true, {}},
        {"a regex that does not compile finds nothing", u"a(b", "a(", false, true, {}},
        {"regex, case folded", u"Ab ab", "a.", false, true, {{0, 2}, {3, 2}}},
    };
    for (const Case &each : cases) {
        text.text = each.text;
        // Keeps the previous row's selection, which may lie beyond this row's text, out of the
        // search.
        text.selection = {};
        find->setCaseSensitive(each.caseSensitive);
        find->setRegex(each.regex);
        find->setQuery(each.query);
        // The setters may each start a search with a mix of old and new settings, and a value
        // equal to the last row's changes nothing. The reload comes after them all, so the count
        // that settle() lets run is for this text with these options.
        engine.textDidReload();
        settle();
        EXPECT_EQ(engine.matches(), each.expected) << each.name;
        EXPECT_EQ(find->matchCount(), int(each.expected.size())) << each.name;
    }
    EXPECT_EQ(engine.emptyResultText(), "No matches in diff");
}

} // namespace
} // namespace tamb
