// The block an ask inserts into a chat's draft, and the two verbs.

#include "assistant/ui/SelectionAskMenu.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// The expected strings are exact, down to the newlines, because the block is pasted into the draft
// as it stands. Filled blocks end with an empty line, which keeps what the user types next apart
// from the quoted text.
TEST(SelectionAsk, PromptBlocksFenceTheTextUnderItsLocation)
{
    struct Row {
        const char *name;
        SelectionAskContext context;
        std::string block;
    };
    // A one-line range collapses to ":3" rather than ":3-3". The text with five backticks gets a
    // fence of six, so its own run cannot close the block. Without a path the text is quoted:
    // outer blank lines go, an inner one becomes a bare ">", and the leading space of " one"
    // stays.
    const Row rows[] = {
        {"one line", {"src/a.py", "py", std::pair(3, 3), "x = 1"}, "`src/a.py:3`\n```py\nx = 1\n```\n\n"},
        {"several lines", {"src/a.py", "py", std::pair(3, 5), "a\nb\nc"}, "`src/a.py:3-5`\n```py\na\nb\nc\n```\n\n"},
        {"no lines", {"Untitled", "", std::nullopt, "t"}, "`Untitled`\n```\nt\n```\n\n"},
        {"backticks lengthen the fence", {"r.md", "md", std::nullopt, "a `````b"}, "`r.md`\n``````md\na `````b\n``````\n\n"},
        {"no path quotes", {std::nullopt, "", std::nullopt, "\n\n one\n\n two\n \n"}, ">  one\n>\n>  two\n\n"},
        {"nothing to quote", {std::nullopt, "", std::nullopt, " \n "}, ""},
    };
    for (const Row &row : rows) EXPECT_EQ(row.context.promptBlock(), row.block) << row.name;
}

TEST(SelectionAsk, TwoVerbsWithTheirKeys)
{
    const auto &verbs = SelectionAskMenu::verbs();
    EXPECT_EQ(verbs[0].title, "Ask Assistant");
    EXPECT_EQ(verbs[0].target, SelectionAskTarget::currentChat);
    EXPECT_EQ(verbs[0].modifiers, unsigned(SelectionAskMenu::control | SelectionAskMenu::command));
    EXPECT_EQ(verbs[1].title, "Ask Assistant in New Tab");
    EXPECT_EQ(verbs[1].target, SelectionAskTarget::newChat);
    EXPECT_EQ(verbs[1].symbol, "plus.bubble");
    EXPECT_EQ(verbs[1].modifiers, unsigned(SelectionAskMenu::control | SelectionAskMenu::option | SelectionAskMenu::command));
    // The limit is 4000 characters and inclusive: 5000 are cut and marked as truncated, while
    // exactly 4000 come back unchanged.
    const std::string longText(5000, 'x');
    EXPECT_EQ(clipForPrompt(longText), std::string(4000, 'x') + "\n\xE2\x80\xA6(truncated)");
    EXPECT_EQ(clipForPrompt(std::string(4000, 'x')), std::string(4000, 'x'));
}

} // namespace
} // namespace tamb
