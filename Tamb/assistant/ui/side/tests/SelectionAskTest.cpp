// The block an ask inserts into a chat's draft, and the two verbs.

#include "foundation/ask/SelectionAskMenu.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// A context with a path becomes a code block under its location; one without becomes a quote. Both
// end in a blank line, so the draft can go on below, while a selection with nothing to quote gives
// an empty string.
TEST(SelectionAsk, PromptBlocksFenceTheTextUnderItsLocation)
{
    struct Row {
        const char *name;
        SelectionAskContext context;
        std::string block;
    };
    // Equal first and last lines are written once, ":3" and not ":3-3". The fence must be longer
    // than the longest run of backticks inside: five in the text need six around it. In quotes the
    // blank lines at both ends go, an empty line inside becomes a bare ">", and a line of three
    // spaces keeps them after "> ".
    const Row rows[] = {
        {"one line", {"src/a.py", "py", std::pair(3, 3), "x = 1"}, "`src/a.py:3`\n```py\nx = 1\n```\n\n"},
        {"several lines", {"src/a.py", "py", std::pair(3, 5), "a\nb\nc"}, "`src/a.py:3-5`\n```py\na\nb\nc\n```\n\n"},
        {"no lines", {"Untitled", "", std::nullopt, "t"}, "`Untitled`\n```\nt\n```\n\n"},
        {"backticks lengthen the fence", {"r.md", "md", std::nullopt, "a `````b"}, "`r.md`\n``````md\na `````b\n``````\n\n"},
        {"no path quotes", {std::nullopt, "", std::nullopt, "\n\n one\n\n two\n \n"}, ">  one\n>\n>  two\n\n"},
        {"nothing to quote", {std::nullopt, "", std::nullopt, " \n "}, ""},
        {"a line of spaces inside keeps them", {std::nullopt, "", std::nullopt, "a\n   \nb"}, "> a\n>    \n> b\n\n"},
        {"no-break spaces around count as blank", {std::nullopt, "", std::nullopt, "\xC2\xA0\nx\n\xE2\x80\x83"}, "> x\n\n"},
    };
    for (const Row &row : rows) EXPECT_EQ(row.context.promptBlock(), row.block) << row.name;
}

TEST(SelectionAsk, SelectionsAreCleanedAndCapped)
{
    struct Row {
        const char *name;
        std::string text;
        std::optional<std::string> cleaned;
    };
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xA0 escape.
    const std::string joined = "a\xE2\x81\xA0" "b\xE2\x81\xA0";
    // Blank text gives none, but text with something in it keeps its outer blanks. The cap leaves
    // 16,000 bytes untouched and cuts 16,001 one-byte letters to 16,000.
    const Row rows[] = {
        {"empty", "", std::nullopt},
        {"blanks and line breaks", " \n\t\r\n ", std::nullopt},
        {"Unicode blanks", "\xE2\x80\x83\xC2\xA0\n", std::nullopt},
        {"word joiners go", joined, "ab"},
        {"kept as it is", "  x  \n", "  x  \n"},
        {"16,000 bytes stay whole", std::string(16000, 'x'), std::string(16000, 'x')},
        {"over 16,000 bytes: 16,000 characters", std::string(16001, 'y'), std::string(16000, 'y')},
    };
    for (const Row &row : rows) EXPECT_EQ(SelectionAskContext::cleanSelection(row.text), row.cleaned) << row.name;
    SelectionAskContext blank{std::nullopt, "", std::nullopt, "\xE2\x80\x83\n"};
    EXPECT_TRUE(blank.isBlank());
}

// The range is a start and a length in UTF-16 units: {4, 3} of "one two" is "two", while {4, 4}
// would end at 8 in a text of 7 units and gives none.
TEST(SelectionAsk, ATextViewsSelectionIsReadInsideItsText)
{
    struct Row {
        const char *name;
        std::u16string text;
        TextRange selected;
        std::optional<std::string> read;
    };
    // One character outside the basic plane: two UTF-16 units, four UTF-8 bytes.
    const std::u16string pair = u"\U0001F600";
    // Works for both string types, so input and expected text are built the same way.
    const auto repeated = [](const auto &piece, int times) {
        std::decay_t<decltype(piece)> whole;
        for (int i = 0; i < times; ++i) whole += piece;
        return whole;
    };
    // In the pair rows 16,000 units hold 8,000 whole pairs. After 15,999 letters the cut would
    // fall between the halves of a pair, so the result stops at 15,999.
    const Row rows[] = {
        {"a word", u"one two", {4, 3}, "two"},
        {"nothing selected", u"one two", {3, 0}, std::nullopt},
        {"past the end", u"one two", {4, 4}, std::nullopt},
        {"blanks alone", u"a \n b", {1, 3}, std::nullopt},
        {"word joiners go", u"a\u2060b", {0, 3}, "ab"},
        {"16,000 units stay whole", std::u16string(16000, u'x'), {0, 16000}, std::string(16000, 'x')},
        {"more: the first 16,000", repeated(pair, 9000), {0, 18000}, repeated(std::string("\xF0\x9F\x98\x80"), 8000)},
        {"a pair across the cut stays out whole", std::u16string(15999, u'z') + pair + u"z", {0, 16002}, std::string(15999, 'z')},
    };
    for (const Row &row : rows) EXPECT_EQ(SelectionAskContext::textViewSelection(row.text, row.selected), row.read) << row.name;
}

TEST(SelectionAsk, TwoVerbsNamingTheirMenuItems)
{
    // The order is part of the contract: the current chat comes first, the new one second.
    const auto &verbs = SelectionAskMenu::verbs();
    EXPECT_EQ(verbs[0].title, "Ask Assistant");
    EXPECT_EQ(verbs[0].target, SelectionAskTarget::currentChat);
    EXPECT_EQ(verbs[0].action, "askAboutSelection");
    EXPECT_EQ(verbs[1].title, "Ask Assistant in New Tab");
    EXPECT_EQ(verbs[1].target, SelectionAskTarget::newChat);
    EXPECT_EQ(verbs[1].symbol, "plus.bubble");
    EXPECT_EQ(verbs[1].action, "askAboutSelectionInNewTab");
    const std::string longText(5000, 'x');
    // The cut mark comes on top of the 4,000 characters kept, on a line of its own.
    EXPECT_EQ(SelectionAskContext::capText(longText), std::string(4000, 'x') + "\n\xE2\x80\xA6(truncated)");
    // Counted in characters: 4,000 two-byte letters are whole.
    std::string letters;
    for (int i = 0; i < 4000; ++i) letters += "\xC3\xA9";
    // These letters take 8,000 bytes, so a cap counted in bytes would cut them.
    EXPECT_EQ(SelectionAskContext::capText(letters), letters);
    // Exactly at the limit nothing is cut and no mark is added.
    EXPECT_EQ(SelectionAskContext::capText(std::string(4000, 'x')), std::string(4000, 'x'));
}

} // namespace
} // namespace tamb
