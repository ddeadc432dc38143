/*
 * Pins which shortened forms a mistyped query is repaired into, and in which order palette
 * commands match. Helpers flatten repairs and matches into one string, so a single comparison
 * covers both content and order. Each repair list is read in two parts, the one-character drops at
 * its head and the larger piece drops behind them. The palette tests run over short fixed command
 * lists whose titles are chosen to separate one ordering rule from the next.
 */
#include <gtest/gtest.h>
#include <utility>

#include "workspace-tools/quick-open/PaletteCommand.h"
#include "workspace-tools/quick-open/QueryRepair.h"

using namespace tamb;

namespace {

// Writes the repairs from index `from` on as "(text,dropped)", so a list without piece drops
// becomes "".
std::string described(const std::vector<QueryRepair::Repair> &repairs, size_t from)
{
    std::string text;
    for (size_t i = from; i < repairs.size(); ++i) text += "(" + repairs[i].text + "," + std::to_string(repairs[i].dropped) + ")";
    return text;
}

PaletteCommand command(const char *id, const char *title, std::vector<std::string> aliases = {}, bool lowPriority = false)
{
    PaletteCommand made;
    made.id = id;
    made.title = title;
    made.aliases = std::move(aliases);
    made.lowPriority = lowPriority;
    return made;
}

std::string ids(const std::vector<CommandPalette::Match> &found)
{
    std::string text;
    for (const auto &match : found) text += (text.empty() ? "" : ",") + match.command->id;
    return text;
}

} // namespace

TEST(QueryRepair, SingleDropsThenAtMostFourPieceDrops)
{
    struct Row {
        const char *query;
        size_t singles;
        const char *pieces; // the piece drops, in order
    };
    // Equal results merge: "aa" yields "a" whichever letter goes, so one single, and "src/mainn.c"
    // has 11 characters but 10 singles because of its double n. Pieces go with a separator:
    // dropping "src/" costs 4 and leaves "mainn.c", dropping "/mainn" costs 6 and leaves "src.c".
    const Row rows[] = {
        {"a", 0, ""},
        {"Ab", 2, ""},
        {"aa", 1, ""},
        {"a-b-c-d", 7, ""},
        {"src/mainn.c", 10, "(mainn.c,4)(src.c,6)"},
        {"user_contrller.ts", 16, "(user_contrller,3)(contrller.ts,5)(user.ts,10)"},
        {"ab/cd", 5, ""},
    };
    for (const Row &row : rows) {
        const auto repairs = QueryRepair::candidates(row.query);
        // Counts only the unbroken run at the front; a single that came after a piece drop would
        // show up in the pieces string and fail the row.
        size_t singles = 0;
        while (singles < repairs.size() && repairs[singles].dropped == 1) ++singles;
        EXPECT_EQ(singles, row.singles) << row.query;
        EXPECT_EQ(described(repairs, singles), row.pieces) << row.query;
    }
    EXPECT_EQ(described(QueryRepair::candidates("Ab"), 0), "(b,1)(A,1)");
    EXPECT_TRUE(QueryRepair::candidates(std::string(65, 'x')).empty()) << "over 64 characters";
    std::string long64;
    // Sixteen groups of four characters reach exactly 64, the longest query still repaired. The
    // bound of 68 below is 64 singles plus four piece drops.
    for (int i = 0; i < 16; ++i) long64 += "ab" + std::string(1, char('a' + i)) + "/";
    EXPECT_EQ(long64.size(), 64u);
    const auto many = QueryRepair::candidates(long64);
    EXPECT_FALSE(many.empty());
    EXPECT_LE(many.size(), 68u);
    // Characters are grapheme clusters: the accent goes with its letter.
    const auto accented = QueryRepair::candidates("e\u0301x");
    ASSERT_EQ(accented.size(), 2u);
    EXPECT_EQ(accented[0].text, "x");
}

TEST(CommandPalette, CommandQueryNeedsTheLeadingPrefix)
{
    // An empty string means command mode with nothing typed yet, nullopt means no command query at
    // all. Blanks around the prefix are dropped, trailing ones are kept.
    const std::pair<const char *, std::optional<std::string>> rows[] = {
        {">", ""}, {">   ", ""}, {"  > split  ", "split  "}, {">split", "split"},
        {"split", std::nullopt}, {"   ", std::nullopt}, {"a>b", std::nullopt}, {"", std::nullopt},
    };
    for (const auto &[query, command] : rows) EXPECT_EQ(CommandPalette::commandPaletteQuery(query), command) << query;
}

TEST(CommandPalette, MatchingOrdersByPriorityScoreAndTitleLength)
{
    const std::vector<PaletteCommand> commands = {
        command("low", "Split Syntax", {}, true),
        command("right", "Split Editor Right"),
        command("down", "Split Editor Down"),
        command("reset", "Reset Terminal", {"unstick", "stuck"}),
        command("wrap", "Toggle Wrap Lines"),
    };
    EXPECT_EQ(ids(CommandPalette::matches("", commands)), "right,down,reset,wrap,low") << "low priority last";
    EXPECT_EQ(ids(CommandPalette::matches("  \t", commands)), "right,down,reset,wrap,low");
    const auto split = CommandPalette::matches("split", commands);
    // "Split Syntax" has the shortest title of the three, yet its low priority outweighs that.
    EXPECT_EQ(ids(split), "down,right,low") << "equal scores: the shorter title first; low priority last";
    EXPECT_FALSE(split[0].positions.empty());
    const auto alias = CommandPalette::matches("unstick", commands);
    ASSERT_EQ(ids(alias), "reset");
    EXPECT_TRUE(alias[0].positions.empty()) << "found by an alias alone: nothing highlighted";
    EXPECT_TRUE(CommandPalette::matches("zzzz", commands).empty());
}

TEST(CommandPalette, NearMatchesRepairMistypedQueriesOfSixOrMore)
{
    const std::vector<PaletteCommand> commands = {
        command("wrap", "Toggle Wrap Lines"),
        command("blame", "Toggle Inline Git Blame"),
        command("right", "Split Editor Right"),
        command("syntax", "Plain Text Syntax Coloring", {}, true),
    };
    EXPECT_TRUE(CommandPalette::matches("wrapxq", commands).empty());
    EXPECT_TRUE(CommandPalette::nearMatches("wrapx", commands, 5).empty()) << "five characters are not repaired";
    // Without the stray z this reads "wraplin", whose letters occur in order in "Toggle Wrap
    // Lines".
    const auto near = CommandPalette::nearMatches("wrapzlin", commands, 5);
    ASSERT_FALSE(near.empty());
    EXPECT_EQ(near[0].command->id, "wrap");
    EXPECT_FALSE(near[0].positions.empty());
    // The last argument caps the number of matches, and a cap of zero gives none.
    EXPECT_TRUE(CommandPalette::nearMatches("wrapzlin", commands, 0).empty());
    // Each command at most once, whichever forms reached it.
    const auto split = CommandPalette::nearMatches("splitq edtor", commands, 5);
    EXPECT_EQ(std::count_if(split.begin(), split.end(), [](const auto &match) { return match.command->id == "right"; }), 1);
}
