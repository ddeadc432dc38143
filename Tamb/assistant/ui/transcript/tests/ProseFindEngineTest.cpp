// The prose find engine driven through a scripted target and a real find
// bar state: the query's flags, the current match across refreshes and
// steps, the count the bar is told, the coalesced refresh, and what the
// segments are told to draw.

#include "assistant/ui/transcript/ProseFindEngine.h"
#include "foundation/find/FindState.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tamb {
namespace {

// Rows of segments searched with the shared matcher; logs what the engine asks.
class ScriptedTarget final : public ProseFindTarget {
public:
    struct Row {
        std::string key;
        std::vector<ProseSegment> segments;
    };
    std::vector<Row> rows;
    std::vector<std::string> log;
    // Answers are held back until `answer()` when set.
    bool holdAnswers = false;
    std::vector<std::function<void()>> held;

    void matches(const ProseQuery &query, std::function<void(ProseFindAnswer)> done) override
    {
        log.push_back("matches " + query.text + (query.caseSensitive ? " case" : "") + (query.usesRegex ? " regex" : ""));
        ProseFindAnswer answer;
        const ProseMatcher matcher(query);
        for (size_t index = 0; index < rows.size(); ++index)
            for (const ProseSegment &segment : rows[index].segments)
                for (const ProseRange &range : matcher.ranges(segment.text, 0, true)) answer.matches.push_back({rows[index].key, index, segment.id, range});
        if (holdAnswers) held.push_back([done, answer] { done(answer); });
        else done(answer);
    }
    void reveal(const ProseMatch &match) override { log.push_back("reveal " + match.rowKey + "/" + match.segment); }
    void repaintFindHighlights() override { log.push_back("repaint"); }
    std::optional<std::string> selectedText() const override { return "picked"; }
    void focusText() override { log.push_back("focus"); }
};

class ProseFindEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bar starts from the options last stored: none.
        for (const char *key : {"find.query", "find.caseSensitive", "find.regex"}) appDefaults().remove(key);
        bar = std::make_shared<FindState>();
        engine->setClock(&clock);
        engine->beep = [this] { ++beeps; };
        target->rows = {{"a", {{"head", u"Answer one"}}}, {"b", {{"", u"answer two, answer three"}}}, {"c", {{"q0.text", u"ANSWER"}}}};
    }
    std::shared_ptr<ProseFindEngine> engine = std::make_shared<ProseFindEngine>();
    std::shared_ptr<ScriptedTarget> target = std::make_shared<ScriptedTarget>();
    std::shared_ptr<FindState> bar;
    ManualClock clock;
    int beeps = 0;
};

TEST_F(ProseFindEngineTest, ASearchTakesItsFlagsFromTheBarOpensOnTheLastMatchAndReportsIt)
{
    engine->setTarget(target);
    EXPECT_TRUE(target->log.empty()) << "nothing to search for yet";
    // Without a bar: literal, case ignored, whatever the text looks like.
    engine->search("answer");
    EXPECT_EQ(target->log.front(), "matches answer");
    EXPECT_EQ(engine->matches().size(), 4u);
    EXPECT_EQ(engine->currentIndex(), 3) << "a new search opens on the last match";
    EXPECT_EQ((std::vector<std::string>(target->log.end() - 2, target->log.end())), (std::vector<std::string>{"reveal c/q0.text", "repaint"}));

    engine->setFind(bar);
    bar->setCaseSensitive(true);
    bar->setRegex(true);
    target->log.clear();
    engine->search("ans[w]er");
    EXPECT_EQ(target->log.front(), "matches ans[w]er case regex");
    EXPECT_EQ(engine->matches().size(), 2u);
    EXPECT_EQ(bar->matchCount(), 2);
    EXPECT_EQ(bar->current(), 2);
    // A pattern that does not compile finds nothing: 0 of 0.
    engine->search("ans[wer");
    EXPECT_TRUE(engine->matches().empty());
    EXPECT_EQ(engine->currentIndex(), -1);
    EXPECT_EQ(bar->matchCount(), 0);
    EXPECT_EQ(bar->current(), 0);
    EXPECT_EQ(engine->emptyResultText(), "No results");

    // Prose is read-only; the target's selection and focus pass through.
    engine->replace();
    engine->replaceAll();
    EXPECT_EQ(engine->selectedText(), "picked");
    EXPECT_EQ(engine->wordAtCaret(), std::nullopt);
    engine->focusText();
    EXPECT_EQ(target->log.back(), "focus");
}

TEST_F(ProseFindEngineTest, StepsWrapBothWaysAndBeepWithNothingToStepTo)
{
    engine->setFind(bar);
    engine->setTarget(target);
    engine->step(1);
    EXPECT_EQ(beeps, 1) << "no matches: a beep";
    engine->search("answer");
    ASSERT_EQ(engine->currentIndex(), 3);
    target->log.clear();
    engine->step(1);
    EXPECT_EQ(engine->currentIndex(), 0) << "past the last comes the first";
    EXPECT_EQ(target->log, (std::vector<std::string>{"reveal a/head", "repaint"}));
    EXPECT_EQ(bar->current(), 1);
    engine->step(-1);
    EXPECT_EQ(engine->currentIndex(), 3) << "before the first comes the last";
    engine->step(-5);
    EXPECT_EQ(engine->currentIndex(), 2);
    EXPECT_EQ(beeps, 1);

    engine->clear();
    EXPECT_EQ(engine->query().text, "");
    EXPECT_TRUE(engine->matches().empty());
    EXPECT_EQ(engine->currentIndex(), -1);
    EXPECT_EQ(target->log.back(), "repaint");
    engine->step(1);
    EXPECT_EQ(beeps, 2);
}

TEST_F(ProseFindEngineTest, TheCurrentMatchSurvivesRefreshesByIdentityThenRowThenPosition)
{
    engine->setFind(bar);
    engine->setTarget(target);
    engine->search("answer");
    engine->step(-2); // "answer two" in row b
    ASSERT_EQ(engine->currentMatch()->rowKey, "b");
    ASSERT_EQ(engine->currentMatch()->range.location, 0u);
    // A row above: the same match, now at another index; no scrolling.
    target->rows.insert(target->rows.begin(), {"new", {{"", u"answer zero"}}});
    target->log.clear();
    engine->refresh(false);
    EXPECT_EQ(engine->currentMatch()->rowKey, "b");
    EXPECT_EQ(engine->currentMatch()->range.location, 0u);
    EXPECT_EQ(engine->currentIndex(), 2);
    EXPECT_EQ(bar->current(), 3);
    EXPECT_EQ(target->log, (std::vector<std::string>{"matches answer", "repaint"}));
    // The match gone but its row still there: the row's first match.
    target->rows[2].segments[0].text = u"and answer three";
    engine->refresh(false);
    EXPECT_EQ(engine->currentMatch()->rowKey, "b");
    EXPECT_EQ(engine->currentMatch()->range.location, 4u);
    // The row gone: the first match at or after its old position.
    target->rows.erase(target->rows.begin() + 2);
    engine->refresh(false);
    EXPECT_EQ(engine->currentMatch()->rowKey, "c");
    // Nothing at or after it: the last.
    target->rows.pop_back();
    engine->refresh(false);
    EXPECT_EQ(engine->currentMatch()->rowKey, "a");

    const std::vector<ProseMatch> matches{{"a", 0, "", {1, 2}}, {"a", 0, "x", {1, 2}}, {"c", 2, "", {0, 2}}};
    EXPECT_EQ(ProseFindEngine::chooseCurrentMatch(matches, std::nullopt, false), 0u);
    EXPECT_EQ(ProseFindEngine::chooseCurrentMatch(matches, ProseMatch{"a", 7, "x", {1, 2}}, true), 1u) << "the segment is part of a match";
    EXPECT_EQ(ProseFindEngine::chooseCurrentMatch({}, ProseMatch{"a", 0, "", {1, 2}}, true), std::nullopt);
}

TEST_F(ProseFindEngineTest, ARefreshComesOncePerBurstAndAnOlderAnswerIsDropped)
{
    engine->setFind(bar);
    engine->scheduleRefresh();
    EXPECT_FALSE(engine->refreshScheduled()) << "no query: nothing to refresh";
    engine->setTarget(target);
    engine->search("answer");
    target->log.clear();
    engine->scheduleRefresh();
    engine->scheduleRefresh();
    EXPECT_TRUE(engine->refreshScheduled());
    clock.advance(std::chrono::milliseconds(199));
    EXPECT_TRUE(target->log.empty()) << "not before 0.2 s";
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(engine->refreshScheduled());
    EXPECT_EQ(target->log, (std::vector<std::string>{"matches answer", "repaint"})) << "one refresh, never scrolling";

    // The same target again, or none, refreshes nothing; another one does.
    target->log.clear();
    engine->setTarget(target);
    engine->setTarget({});
    engine->setTarget(target);
    EXPECT_EQ(target->log, (std::vector<std::string>{"matches answer", "repaint"}));

    // An answer that comes after a newer search is dropped.
    target->holdAnswers = true;
    engine->search("one");
    engine->search("three");
    ASSERT_EQ(target->held.size(), 2u);
    target->held[1]();
    target->held[0]();
    EXPECT_EQ(engine->query().text, "three");
    ASSERT_EQ(engine->matches().size(), 1u);
    EXPECT_EQ(engine->matches()[0].range.location, 19u);
}

TEST_F(ProseFindEngineTest, SegmentsDrawTheirMatchesWhileHighlightsShow)
{
    engine->setFind(bar);
    engine->setTarget(target);
    const ProseFindRow rowB{engine, "b"};
    EXPECT_TRUE(findChipRanges(rowB, "", u"answer two, answer three").empty()) << "an empty query draws plain text";
    engine->search("answer");
    engine->step(-2);
    const std::vector<FindChipRange> expected{{{0, 6}, true}, {{12, 6}, false}};
    EXPECT_EQ(findChipRanges(rowB, "", u"answer two, answer three"), expected);
    EXPECT_EQ(findChipRanges(rowB, "other", u"answer two, answer three")[0].isCurrent, false) << "another segment is not current";
    EXPECT_EQ(findChipRanges(ProseFindRow{engine, "a"}, "", u"answer two, answer three")[0].isCurrent, false);
    EXPECT_TRUE(findChipRanges(ProseFindRow{}, "", u"answer").empty()) << "no engine";
    bar->setPresented(true);
    bar->hideHighlights();
    EXPECT_FALSE(engine->highlightsShown());
    EXPECT_TRUE(findChipRanges(rowB, "", u"answer two").empty());
}

} // namespace
} // namespace tamb
