// The find state behind every pane's find bar, driven through a recording
// engine: what it stores, what it asks the engine and when a step counts
// as a wrap; and the bar's count text and compaction rules.

#include "editor/find/FindBarLayout.h"
#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"
#include "foundation/DefaultsStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tamb {
namespace {

// Logs every call; step reports the count the test scripted.
class RecordingEngine final : public FindEngine {
public:
    // Takes the state because replace() and replaceAll() carry no text, so the engine has to read
    // the replacement from it. The two therefore refer to each other: each test builds the state,
    // then the engine, then calls setEngine.
    explicit RecordingEngine(FindState &find) : m_find(find) {}
    std::string emptyResultText() const override { return "Nothing here"; }
    void search(const std::string &query) override { log.push_back("search " + query); }
    void step(int direction) override
    {
        // Logged before the script runs, so the entry is there whatever onStep then reports back
        // into the state.
        log.push_back("step " + std::to_string(direction));
        if (onStep) onStep(direction);
    }
    void replace() override { log.push_back("replace " + m_find.replacement()); }
    void replaceAll() override { log.push_back("replaceAll " + m_find.replacement()); }
    void clear() override { log.push_back("clear"); }
    void updateHighlights() override { log.push_back("updateHighlights"); }
    void focusText() override { log.push_back("focusText"); }
    std::optional<std::string> selectedText() const override { return selection; }
    std::optional<std::string> wordAtCaret() const override
    {
        // The query is const in the interface, yet the test must know whether it was asked, hence
        // the cast to write the log.
        const_cast<RecordingEngine *>(this)->log.push_back("wordAtCaret");
        return word;
    }

    std::vector<std::string> log;
    std::optional<std::string> selection;
    std::optional<std::string> word;
    // Stands in for the search itself: a test reports the new position from here, while
    // FindState::step is still running. Left empty, a step changes no count.
    std::function<void(int)> onStep;

private:
    FindState &m_find;
};

// The state reads and writes the application's real defaults, so a query left by one test would be
// the starting query of the next.
struct FindStateTest : ::testing::Test {
    void SetUp() override
    {
        // The three keys the state stores. The replacement has no entry here because it is not
        // stored, which OptionsAreStoredWhileHiddenAndSearchedOnOpen checks.
        for (const char *key : {"find.query", "find.caseSensitive", "find.regex"}) appDefaults().remove(key);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(FindStateTest, StartsFromTheStoredQueryAndWritesNothingWhileLoading)
{
    {
        // Scoped, so that this state is gone before the defaults are changed below and a second
        // one is loaded from them.
        FindState fresh;
        EXPECT_EQ(fresh.query(), "");
        EXPECT_FALSE(fresh.caseSensitive());
        EXPECT_FALSE(fresh.regex());
        EXPECT_TRUE(fresh.countAvailable());
        EXPECT_TRUE(fresh.allowsReplace());
        EXPECT_TRUE(fresh.highlightsVisible());
        EXPECT_FALSE(fresh.showReplace());
        EXPECT_EQ(fresh.focusRequest(), 0);
        EXPECT_FALSE(appDefaults().string("find.query")) << "loading stores nothing";
    }
    // Written before the next state is constructed, since the stored values are picked up on
    // construction.
    appDefaults().setString("find.query", "needle");
    appDefaults().setBool("find.regex", true);
    FindState later;
    EXPECT_EQ(later.query(), "needle");
    EXPECT_TRUE(later.regex());
    EXPECT_FALSE(later.caseSensitive());
}

// Open: the replace row only where replacing is allowed and never taken
// away; the selection becomes the query; focus is asked for; then a search.
TEST_F(FindStateTest, OpenShowsTheBarWithTheSelection)
{
    FindState find;
    RecordingEngine engine(find);
    find.setEngine(&engine);
    find.setAllowsReplace(false);
    find.open(true);
    EXPECT_TRUE(find.isPresented());
    EXPECT_FALSE(find.showReplace()) << "content that cannot be replaced shows no replace row";
    EXPECT_EQ(find.focusRequest(), 1);
    // The query is still empty, so the entry is the word, a space and nothing more: opening
    // searches even without a query.
    EXPECT_EQ(engine.log, (std::vector<std::string>{"search "}));

    find.setAllowsReplace(true);
    find.open(true);
    EXPECT_TRUE(find.showReplace());
    find.open(false);
    EXPECT_TRUE(find.showReplace()) << "a plain Find keeps the row";
    // Each open asks again, also when the bar is already showing: three calls so far make 3. The
    // bar compares this number with the last it saw, so it must grow each time.
    EXPECT_EQ(find.focusRequest(), 3);

    engine.log.clear();
    engine.selection = "word";
    find.open(false);
    EXPECT_EQ(find.query(), "word");
    EXPECT_EQ(appDefaults().string("find.query"), "word");
    // The bar is already presented here, so taking over the selection searches by itself, before
    // the search that open makes.
    EXPECT_EQ(engine.log, (std::vector<std::string>{"search word", "search word"}))
        << "the changed query searches, and open searches once more";

    engine.selection = "";
    find.open(false);
    EXPECT_EQ(find.query(), "word") << "an empty selection keeps the query";
    // Changed behind the state's back. The query in memory is still "word", so if setting an equal
    // query stored it again, "elsewhere" would be overwritten.
    appDefaults().setString("find.query", "elsewhere");
    engine.selection = "word";
    find.open(false);
    EXPECT_EQ(appDefaults().string("find.query"), "elsewhere") << "an equal selection writes nothing";
}

TEST_F(FindStateTest, OptionsAreStoredWhileHiddenAndSearchedOnOpen)
{
    FindState find;
    RecordingEngine engine(find);
    find.setEngine(&engine);
    // The bar has not been opened, so the choice goes to the defaults but must not reach the
    // engine.
    find.setCaseSensitive(true);
    EXPECT_TRUE(appDefaults().boolean("find.caseSensitive", false));
    EXPECT_TRUE(engine.log.empty()) << "hidden: stored, not searched";
    find.setQuery("x");
    find.open(false);
    // One entry, not two: setting the query while hidden made no search, and open made the single
    // one.
    EXPECT_EQ(engine.log, (std::vector<std::string>{"search x"}));
    // The value is already true, so this checks that a repeated value is dropped even while the
    // bar is showing.
    find.setCaseSensitive(true);
    find.setReplacement("y");
    EXPECT_EQ(engine.log.size(), 1u) << "equal values and the replacement search nothing";
    EXPECT_FALSE(appDefaults().string("find.replacement"));
}

TEST_F(FindStateTest, StepsRaiseAPulseOnlyWhenTheyWrap)
{
    // The position and count before the step, the direction, what the engine reports during it,
    // and the expected pulse. In the last row the engine reports the old position again, 3 of 5,
    // and that must not pass for a wrap; with one match, 1 to 1 is one.
    struct Row {
        const char *what;
        int current, count, direction, newCurrent, newCount;
        bool pulse, backwards;
    };
    const Row rows[] = {
        {"forward from the last to the first", 5, 5, 1, 1, 5, true, false},
        {"backward from the first to the last", 1, 5, -1, 5, 5, true, true},
        {"forward in the middle", 2, 5, 1, 3, 5, false, false},
        {"no matches", 0, 0, 1, 0, 0, false, false},
        {"a single match always wraps", 1, 1, 1, 1, 1, true, false},
        {"a single match backwards", 1, 1, -1, 1, 1, true, true},
        {"no count reported yet", 3, 5, 1, 3, 5, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        FindState find;
        RecordingEngine engine(find);
        find.setEngine(&engine);
        // Mind the order: reportCount takes the count first, while the rows list the current
        // position first.
        find.reportCount(row.count, row.current);
        engine.onStep = [&](int) { find.reportCount(row.newCount, row.newCurrent); };
        // Hidden beforehand, so that the check after the step proves stepping brings the
        // highlights back.
        find.setHighlightsVisible(false);
        find.step(row.direction);
        EXPECT_TRUE(find.highlightsVisible());
        // Asserted, not expected, because the next check reads through the optional.
        ASSERT_EQ(find.wrapPulse().has_value(), row.pulse);
        if (row.pulse) {
            EXPECT_EQ(find.wrapPulse()->backwards, row.backwards);
        }
    }

    FindState find;
    RecordingEngine engine(find);
    find.setEngine(&engine);
    // The engine lands on the first match each time, so a step forward from 3 of 3 is a wrap from
    // last to first.
    engine.onStep = [&](int) { find.reportCount(3, 1); };
    find.reportCount(3, 3);
    find.step(1);
    const int first = find.wrapPulse()->id;
    // Puts the position back on the last match; from 1 of 3 the second step would not wrap.
    find.reportCount(3, 3);
    find.step(1);
    // Asks for a greater id, not for a particular one. Equal ids would make the second wrap look
    // like the first to whoever watches the pulse.
    EXPECT_GT(find.wrapPulse()->id, first) << "two wraps in a row are two pulses";
    EXPECT_EQ(find.wrapCount(), 2);

    // Without an engine the step still runs the test, on unchanged counts.
    find.setEngine(nullptr);
    // With one match the unchanged position is itself a wrap, so the third wrap is counted
    // although no engine moved anything.
    find.reportCount(1, 1);
    find.step(-1);
    EXPECT_EQ(find.wrapCount(), 3);
}

TEST_F(FindStateTest, CountsHighlightsAndHiding)
{
    FindState find;
    RecordingEngine engine(find);
    find.setEngine(&engine);
    find.setCountPending(true);
    // A new state already stands at 0 of 0, so this report changes neither number.
    find.reportCount(0, 0);
    EXPECT_FALSE(find.countPending()) << "an equal count still ends the pending state";

    find.hideHighlights();
    EXPECT_TRUE(engine.log.empty()) << "hidden bar: nothing";
    // The second argument shows the replace row. Presenting this way calls nothing on the engine:
    // the log checked below holds just the highlight update.
    find.setPresented(true, true);
    EXPECT_TRUE(find.showReplace());
    find.hideHighlights();
    find.hideHighlights();
    EXPECT_FALSE(find.highlightsVisible());
    EXPECT_EQ(engine.log, (std::vector<std::string>{"updateHighlights"})) << "already hidden: nothing";

    find.reportCount(4, 2);
    engine.log.clear();
    // Hiding also resets what belonged to the search: the count goes to 0, the replace row closes
    // and hidden highlights are visible again for the next time.
    find.setPresented(false, false);
    EXPECT_EQ(engine.log, (std::vector<std::string>{"clear"})) << "hiding this way moves no focus";
    EXPECT_EQ(find.matchCount(), 0);
    EXPECT_FALSE(find.showReplace());
    EXPECT_TRUE(find.highlightsVisible());

    find.setPresented(true);
    find.reportCount(4, 2);
    engine.log.clear();
    find.close();
    // The order matters to the check: the matches are cleared first, then the text gets the focus
    // back.
    EXPECT_EQ(engine.log, (std::vector<std::string>{"clear", "focusText"}));
    EXPECT_FALSE(find.isPresented());
    EXPECT_EQ(find.current(), 0);

    find.setReplacement("new");
    engine.log.clear();
    // The bar is closed at this point, so the replacement reaches the engine without the bar being
    // presented.
    find.replace();
    EXPECT_EQ(engine.log, (std::vector<std::string>{"replace new"}));
}

TEST_F(FindStateTest, UseSelectionForFind)
{
    // An empty selection still stops the fallback: the word is not asked for, and the query stays
    // "old" because empty text does not replace it.
    struct Row {
        const char *what;
        std::optional<std::string> selection, word;
        std::string query;
        bool askedForWord;
    };
    const Row rows[] = {
        {"the selection", "sel", "word", "sel", false},
        {"no selection: the word at the caret", std::nullopt, "word", "word", true},
        {"neither", std::nullopt, std::nullopt, "old", true},
        {"an empty selection counts as one", "", "word", "old", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        FindState find;
        find.setQuery("old");
        RecordingEngine engine(find);
        find.setEngine(&engine);
        engine.selection = row.selection;
        engine.word = row.word;
        find.useSelectionForFind();
        EXPECT_EQ(find.query(), row.query);
        EXPECT_FALSE(find.isPresented()) << "the bar is not opened";
        // Compares two truths: whether the word was asked for exactly once, and whether the row
        // expects it. A second request would fail the rows that expect one.
        EXPECT_EQ(std::count(engine.log.begin(), engine.log.end(), "wordAtCaret") == 1, row.askedForWord);
    }
}

// --- The bar's derived values ---

TEST_F(FindStateTest, CountText)
{
    // The rows also fix which rule wins. Pending beats a known position, so 1 of 3 shows as an
    // ellipsis, and an empty query beats them all.
    struct Row {
        const char *what;
        std::string query;
        bool available, pending, capped, engine;
        int count, current;
        std::string text;
    };
    const Row rows[] = {
        {"no query", "", true, false, false, true, 3, 1, ""},
        {"no count for this content", "a", false, false, false, true, 3, 1, ""},
        {"pending", "a", true, true, false, true, 3, 1, "\u2026"},
        {"position", "a", true, false, false, true, 12, 3, "3 of 12"},
        {"capped", "a", true, false, true, true, 1000, 3, "3 of 1000+"},
        {"no current match", "a", true, false, false, true, 5, 0, "0 of 5"},
        {"nothing found", "a", true, false, false, true, 0, 0, "Nothing here"},
        {"nothing found without an engine", "a", true, false, false, false, 0, 0, "No results"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        FindState find;
        RecordingEngine engine(find);
        find.setQuery(row.query);
        if (row.engine) find.setEngine(&engine);
        find.setCountAvailable(row.available);
        find.reportCount(row.count, row.current);
        // Must follow reportCount, which ends the pending state; the other way round the pending
        // row would read "1 of 3".
        find.setCountPending(row.pending);
        find.setCountCapped(row.capped);
        EXPECT_EQ(FindBarLayout::countText(find), row.text);
    }
}

TEST_F(FindStateTest, CompactionLevels)
{
    // Most rows come in pairs one unit apart around a threshold. At 380 wide, inner is 364: a
    // count of 140 needs 220 + 144 = 364 and fits level 0, while 141 needs 365 and drops to 1. A
    // count width of 0 adds no gap of 4, so 210 wide, inner 194, still reaches level 1.
    struct Row {
        double available, countWidth;
        bool allowsReplace;
        int level;
    };
    // With the replace toggle, inner = available - 16 must reach 220 + w
    // (w = count width + 4) for level 0, 194 + w for 1 and 194 for 2.
    const Row rows[] = {
        {380, 140, true, 0},  {380, 141, true, 1},  {236 + 50, 46, true, 0}, {235 + 50, 46, true, 1},
        {210 + 50, 46, true, 1}, {209 + 50, 46, true, 2}, {210, 46, true, 2},  {209, 46, true, 3},
        {200, 0, true, 3},    {200, 0, false, 1}, {183, 0, false, 3}, {500, 0, true, 0},
        {210, 0, true, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.available << " wide, count " << row.countWidth);
        EXPECT_EQ(FindBarLayout::compaction(row.available, row.countWidth, row.allowsReplace), row.level);
    }
}

} // namespace
} // namespace tamb
