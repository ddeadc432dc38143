// The diff tab's find engine over a scripted text: what it counts, where a
// step lands past the count, and how literal text compares.

#include "editor/find/DiffFindEngine.h"
#include "editor/find/FindState.h"
#include "foundation/DefaultsStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tamb {
namespace {

class ScriptedText final : public DiffFindText {
public:
    std::u16string text;
    TextRange selection;
    std::vector<TextRange> shown;
    int shownCurrent = -1;

    std::u16string findText() const override { return text; }
    TextRange findSelection() const override { return selection; }
    void selectFindMatch(TextRange match) override { selection = match; }
    void showFindMatches(const std::vector<TextRange> &matches, int current) override
    {
        shown = matches;
        shownCurrent = current;
    }
    void focusFindText() override {}
};

struct DiffFindEngineTest : testing::Test {
    void SetUp() override
    {
        for (const char *key : {"find.query", "find.caseSensitive", "find.regex"}) appDefaults().remove(key);
        find->setEngine(&engine);
        engine.setFind(find);
        engine.setTextView(&text);
        find->open(false);
    }
    void TearDown() override
    {
        for (const char *key : {"find.query", "find.caseSensitive", "find.regex"}) appDefaults().remove(key);
    }

    std::shared_ptr<FindState> find = std::make_shared<FindState>();
    DiffFindEngine engine;
    ScriptedText text;
};

TEST_F(DiffFindEngineTest, CountsTheFirstThousandAndStepsOnToEveryOccurrence)
{
    std::u16string body;
    for (int i = 0; i < 1500; ++i) body += u"x ab\n";
    text.text = body;
    find->setQuery("ab");
    engine.search("ab");
    EXPECT_EQ(engine.matches().size(), 1000u);
    EXPECT_TRUE(engine.capped());
    EXPECT_EQ(find->matchCount(), 1000);
    EXPECT_TRUE(find->countCapped()) << "the bar reads 1000+";
    EXPECT_EQ(find->current(), 1);
    EXPECT_EQ(text.selection, (TextRange{2, 2}));

    // To the last counted match, then one past it: the next occurrence in
    // the text, with the count of counted matches before it shown.
    text.selection = engine.matches().back();
    engine.step(1);
    EXPECT_EQ(text.selection, (TextRange{1000 * 5 + 2, 2}));
    EXPECT_EQ(find->current(), 1000);
    engine.step(1);
    EXPECT_EQ(text.selection, (TextRange{1001 * 5 + 2, 2}));
    EXPECT_EQ(find->current(), 1000);
    // From the last occurrence in the text, forward wraps to the first,
    // and back from the first reaches the last one, past the count.
    text.selection = {1499 * 5 + 2, 2};
    engine.step(1);
    EXPECT_EQ(text.selection, (TextRange{2, 2}));
    EXPECT_EQ(find->current(), 1);
    engine.step(-1);
    EXPECT_EQ(text.selection, (TextRange{1499 * 5 + 2, 2}));
    EXPECT_EQ(find->current(), 1000);

    // A text under the limit counts every match and is not capped.
    text.text = u"ab ab";
    engine.textDidChange();
    EXPECT_EQ(find->matchCount(), 2);
    EXPECT_FALSE(find->countCapped());
    engine.clear();
    EXPECT_FALSE(engine.capped());
    EXPECT_TRUE(text.shown.empty());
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
        text.selection = {};
        find->setCaseSensitive(each.caseSensitive);
        find->setRegex(each.regex);
        find->setQuery(each.query);
        engine.search(each.query);
        EXPECT_EQ(engine.matches(), each.expected) << each.name;
        EXPECT_EQ(find->matchCount(), int(each.expected.size())) << each.name;
    }
    EXPECT_EQ(engine.emptyResultText(), "No matches in diff");
}

} // namespace
} // namespace tamb
