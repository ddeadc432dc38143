/*
 * Checks which commands a typed query lists and in what order. The first test runs a table of
 * queries, recent names and prefixes through SlashCommandRanking::rank over one fixed list and
 * compares the names that come out. The second asks fuzzyMatch about each name directly and
 * expects the ranking to list the same set, whatever the order.
 */
#include "assistant/config/SlashCommandRanking.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/FuzzyMatcher.h"

namespace tamb {
namespace {

SlashCommand command(std::string name, bool skill = false)
{
    SlashCommand made;
    made.name = std::move(name);
    made.isSkill = skill;
    return made;
}

std::vector<std::string> names(const std::vector<SlashCommandRanking::Ranked> &ranked)
{
    std::vector<std::string> out;
    for (const auto &row : ranked) out.push_back(row.command.name);
    return out;
}

TEST(SlashCommandRanking, QueriesRecentsAndPrefixes)
{
    // The order counts: it is what an empty query falls back to once the recent names have been
    // placed. The two skills come last, so the "$" rows show that the others are filtered out.
    const std::vector<SlashCommand> commands{command("clear"), command("compact"), command("context"), command("model"),
                                             command("review", true), command("commit", true)};
    struct Row {
        const char *label;
        std::string query;
        std::vector<std::string> recent;
        std::string prefix;
        std::vector<std::string> expected;
    };
    // The "co" rows show how score and recent use combine. With no recent names the result is
    // commit, compact, context. With "context" recent it moves ahead of "compact", which scores
    // the same, but not ahead of "commit", which scores better. In a recent list, a repeated name
    // counts at its first place and a name that is not a command, such as "gone", is ignored.
    const Row rows[] = {
        {"an empty query lists all in their order", "", {}, "/",
         {"clear", "compact", "context", "model", "review", "commit"}},
        {"recent ones lead an empty query, most recent first", "", {"model", "context"}, "/",
         {"model", "context", "clear", "compact", "review", "commit"}},
        {"a dollar lists skills only", "", {}, "$", {"review", "commit"}},
        {"a prefix match ranks first", "mod", {}, "/", {"model"}},
        {"letters in order with gaps", "cmt", {}, "/", {"commit", "compact"}},
        {"without recent use the matcher orders them", "co", {}, "/", {"commit", "compact", "context"}},
        {"recency orders equal scores", "co", {"context"}, "/", {"commit", "context", "compact"}},
        {"recency never outweighs a better score", "co", {"compact", "context"}, "/", {"commit", "compact", "context"}},
        {"equal scores go by recency, most recent first", "", {"review", "model", "review", "gone"}, "/",
         {"review", "model", "clear", "compact", "context", "commit"}},
        {"capitals match as small letters do", "MOD", {}, "/", {"model"}},
        {"a query longer than a name never lists it", "modelx", {}, "/", {}},
        {"a dollar with recent use still lists skills only", "", {"model", "commit"}, "$", {"commit", "review"}},
        {"nothing matches", "zzz", {}, "/", {}},
        {"a dollar query skips commands that are not skills", "co", {}, "$", {"commit"}},
    };
    for (const Row &row : rows) {
        const auto ranked = SlashCommandRanking::rank(commands, row.query, row.recent, row.prefix);
        EXPECT_EQ(names(ranked), row.expected) << row.label;
        for (const auto &entry : ranked) {
            EXPECT_EQ(entry.prefix, row.prefix) << row.label;
            // One matched position for each typed character, so an empty query has none. The
            // queries in this table are plain ASCII, so size() is also their number of letters.
            EXPECT_EQ(entry.matchedIndices.size(), row.query.size()) << row.label;
        }
    }
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

// The quick look before the matcher never drops a name the matcher takes:
// the ranking lists exactly the names fuzzyMatch matches.
TEST(SlashCommandRanking, ListsExactlyWhatTheMatcherMatches)
{
    std::vector<SlashCommand> commands;
    // Accented names, some with a capital, are included because they take more than one byte in
    // UTF-8, where a check made byte by byte could differ from the matcher.
    for (const char *name : {"caf\u00e9", "\u00e9clair", "Commit", "co-author", "xcom", "c", "\u00c9tat", "review"}) {
        SlashCommand made;
        made.name = name;
        commands.push_back(made);
    }
    // "zz" and "commits" should match no name, so for them two empty lists are compared.
    for (const char *query : {"c", "co", "CO", "cl", "\u00e9", "\u00c9t", "caf\u00e9", "cf", "zz", "commits"}) {
        std::vector<std::string> expected;
        for (const SlashCommand &command : commands)
            if (fuzzyMatch(query, command.name)) expected.push_back(command.name);
        std::vector<std::string> listed;
        for (const auto &row : SlashCommandRanking::rank(commands, query, {}, "/")) listed.push_back(row.command.name);
        // Both sides are sorted because rank returns its rows by score while expected follows the
        // order of the commands; only membership is compared here.
        std::sort(expected.begin(), expected.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected) << query;
    }
}

} // namespace
} // namespace tamb
