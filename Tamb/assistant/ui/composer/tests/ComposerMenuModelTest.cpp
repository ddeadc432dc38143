/*
 * Drives the menu model without a widget: a draft and a caret give a query, the query gives a
 * menu, and a key or a picked row gives an action that replaces the draft or edits part of it. The
 * model remembers the closed query, the selected row, the mention rows and a count of edits
 * between calls. The order of calls inside a test therefore matters, and tests that need a model
 * build a fresh one.
 */
#include "assistant/ui/composer/ComposerMenuModel.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// The two optional arguments are what changes the outcome below: a hint adds a blank after the
// accepted name, and a skill is what a $ query looks for.
SlashCommand command(std::string name, std::optional<std::string> hint = std::nullopt, bool skill = false)
{
    SlashCommand made;
    made.name = std::move(name);
    made.argumentHint = std::move(hint);
    made.isSkill = skill;
    return made;
}

// A bare slash lists all four, which the wrapping test relies on. Only review is a skill.
const std::vector<SlashCommand> commands{command("clear"), command("compact", "[focus]"), command("model", "[name]"),
                                         command("review", std::nullopt, true)};

TEST(ComposerMenuModel, QueriesComeFromASlashWordOrAMentionBeforeTheCaret)
{
    struct Row {
        std::u16string draft;
        size_t caret;
        std::optional<std::string> query;
    };
    // The query keeps its leading sign and runs to the caret. A blank after the command word ends
    // it, so "/compact now" has none. An @ counts at the start of a word, which rules out me@host,
    // and in /x@y the slash word wins over the @.
    const Row rows[] = {
        {u"/", 1, "/"},
        {u"/comp", 5, "/comp"},
        {u"$rev", 4, "$rev"},
        {u"/compact now", 12, std::nullopt},
        {u"look at @src/ma", 15, "@src/ma"},
        {u"mail me@host", 12, std::nullopt},
        {u"/x@y", 4, "/x@y"},
        {u"plain text", 10, std::nullopt},
    };
    for (const Row &row : rows) {
        // Narrowing each unit to a char is enough for these ASCII drafts, and the result only
        // labels a failure.
        const std::string draft(row.draft.begin(), row.draft.end());
        EXPECT_EQ(ComposerMenuModel::menuQuery(row.draft, row.caret), row.query) << draft;
    }
}

TEST(ComposerMenuModel, AClosedQueryStaysClosedUntilTheQueryChangesAndIsForgottenWithoutOne)
{
    ComposerMenuModel model;
    const std::u16string four = u"/comp";
    auto menu = model.activeMenu(four, 5, commands, {});
    ASSERT_TRUE(menu);
    ASSERT_TRUE(model.handleKey(ComposerMenuKey::Escape, menu, four, 5));
    EXPECT_FALSE(model.activeMenu(four, 5, commands, {})) << "Escape closed it";
    // The model is told of the change before it is asked for a menu. A different query shows its
    // menu but does not erase the closed one, so going back to /comp finds it still closed; only a
    // draft without a query clears it.
    model.draftChanged(u"/compa", 6);
    EXPECT_TRUE(model.activeMenu(u"/compa", 6, commands, {})) << "a fifth letter shows it again";
    model.draftChanged(four, 5);
    EXPECT_FALSE(model.activeMenu(four, 5, commands, {})) << "back to the closed query";
    model.draftChanged(u"", 0);
    EXPECT_EQ(model.dismissedQuery(), std::nullopt) << "an empty draft forgets it";
    EXPECT_TRUE(model.activeMenu(four, 5, commands, {}));
    EXPECT_FALSE(model.activeMenu(u"$", 1, {command("clear")}, {})) << "no skills, no menu";
}

TEST(ComposerMenuModel, TheSelectionWrapsAndAStaleIndexIsClamped)
{
    ComposerMenuModel model;
    const std::u16string draft = u"/";
    auto menu = model.activeMenu(draft, 1, commands, {});
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->count(), 4u);
    model.handleKey(ComposerMenuKey::Up, menu, draft, 1);
    EXPECT_EQ(model.selectedIndex(4), 3) << "up from the first row selects the last";
    model.handleKey(ComposerMenuKey::Down, menu, draft, 1);
    EXPECT_EQ(model.selectedIndex(4), 0);
    // An index can outlive the list it was set for. It is clamped against the row count when read,
    // so 7 among 3 rows reads as 2, and a key moves on from the clamped row, not from 7.
    model.setMenuIndex(7);
    EXPECT_EQ(model.selectedIndex(3), 2);
    model.handleKey(ComposerMenuKey::Down, model.activeMenu(u"/c", 2, commands, {}), u"/c", 2);
    EXPECT_EQ(model.selectedIndex(2), 0) << "down from the clamped last row wraps to the first";
    EXPECT_FALSE(model.handleKey(ComposerMenuKey::Down, std::nullopt, draft, 1)) << "no menu: the key is the input's";
}

TEST(ComposerMenuModel, AcceptedCommandsAndMentionsWriteTheDraftAndAGoneRowWritesNothing)
{
    ComposerMenuModel model;
    auto menu = model.activeMenu(u"/cle", 4, commands, {});
    ASSERT_TRUE(menu);
    auto accepted = model.handleKey(ComposerMenuKey::Accept, menu, u"/cle", 4);
    ASSERT_TRUE(accepted && accepted->draft);
    EXPECT_EQ(*accepted->draft, u"/clear");
    EXPECT_FALSE(model.activeMenu(u"/clear", 6, commands, {})) << "the menu stays closed on the completed name";

    menu = model.activeMenu(u"/mod", 4, commands, {});
    accepted = model.handleKey(ComposerMenuKey::Accept, menu, u"/mod", 4);
    ASSERT_TRUE(accepted && accepted->draft);
    EXPECT_EQ(*accepted->draft, u"/model ") << "a command with an argument hint ends in a blank";

    // Row 9 does not exist in this menu. The action comes back with neither a draft nor an edit,
    // so a caller must check both before using them.
    const ComposerMenuModel::Action gone = model.select(9, menu, u"/mod", 4);
    EXPECT_FALSE(gone.draft);
    EXPECT_FALSE(gone.edit);

    model.setMentionRows({"src/main.cpp", "docs/read me.md"});
    const std::u16string draft = u"see @src/ma";
    menu = model.activeMenu(draft, draft.size(), commands, {});
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->kind, ComposerMenu::Kind::Mention);
    ComposerMenuModel::Action first = model.select(0, menu, draft, draft.size());
    ASSERT_TRUE(first.edit);
    // The edit replaces just the mention: @src/ma begins after the four characters of "see " and
    // is 7 long, up to the caret.
    EXPECT_EQ(first.edit->location, 4u);
    EXPECT_EQ(first.edit->length, 7u);
    EXPECT_EQ(first.edit->text, u"@src/main.cpp ");
    // The first mention edit has 1 although two commands were accepted before it, and the next has
    // 2. Edits that are otherwise equal can thus be told apart.
    EXPECT_EQ(first.edit->nonce, 1);
    ComposerMenuModel::Action second = model.select(1, menu, draft, draft.size());
    ASSERT_TRUE(second.edit);
    EXPECT_EQ(second.edit->text, u"`docs/read me.md` ") << "a path with a blank goes in backticks";
    EXPECT_EQ(second.edit->nonce, 2);
    EXPECT_FALSE(model.activeMenu(u"mail a@b", 8, commands, {})) << "an @ inside a word starts no mention";
}

} // namespace
} // namespace tamb
