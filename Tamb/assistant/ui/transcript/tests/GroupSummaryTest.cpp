/*
 * Checks the one-line title that sums up a group of tool items, such as "Read 3 files, edited a
 * file". Each member gives a phrase, equal phrases are counted, and composeGroupSummary joins them
 * and adds any commits. groupSummaryPhrase gives the same title through a memo, which is shared by
 * the tests here, so those that look into it clear it first. The memo's key is a hash of the
 * group's material, and the material is kept beside the title to show what it was made from.
 */
#include "assistant/ui/transcript/GroupSummary.h"
#include "assistant/ui/transcript/MessageRow.h"

#include <gtest/gtest.h>

#include <functional>

namespace tamb {
namespace {

// The title and the result matter beyond display: a Bash item whose title or first result line is
// a git commit is counted as a commit, so the default "t" keeps a tool neutral.
DisplayItem tool(const std::string &name, const std::string &title = "t", std::optional<std::string> result = std::nullopt, bool isError = false)
{
    return {DisplayItem::Tool{name, title, std::nullopt, std::move(result), isError, false, nullptr}};
}
DisplayItem edit(const std::string &verb, const std::string &file = "a.c") { return {DisplayItem::Edit{verb, file, std::nullopt, {}, {file}}}; }
DisplayItem read(const std::string &file = "a.c") { return {DisplayItem::Read{file, "file:///" + file, "x", "/" + file}}; }

TEST(GroupSummaryTest, Phrases)
{
    // The flag says whether the noun is counted. With it, 3 gives "3 commands" and 1 gives "a
    // file"; without it the number is ignored.
    EXPECT_EQ((ToolPhrase{"ran", "command", true}.phrase(3)), "ran 3 commands");
    EXPECT_EQ((ToolPhrase{"read", "file", true}.phrase(1)), "read a file");
    EXPECT_EQ((ToolPhrase{"searched", "the web", false}.phrase(2)), "searched the web");
    EXPECT_EQ(toolPhrase(tool("Glob")), (ToolPhrase{"searched", "the codebase", false}));
    // The edit's verb is lowered for use inside a sentence; a kind of item without a phrase of its
    // own, like the text below, falls back to "used a tool".
    EXPECT_EQ(toolPhrase(edit("Created")), (ToolPhrase{"created", "file", true}));
    EXPECT_EQ(toolPhrase(DisplayItem{DisplayItem::Text{"x"}}), (ToolPhrase{"used", "tool", true}));
}

TEST(GroupSummaryTest, Titles)
{
    struct Row {
        const char *name;
        std::vector<DisplayItem> items;
        const char *title;
    };
    // Phrases with the same noun and the same count share it, so two reads and two edits make
    // "Read and edited 2 files". A commit needs "git commit" itself: in the row "one commit" the
    // title "Commit the parser fix." does not count, so one commit is found and not two. Where the
    // result's first line is the git command, that title does supply the words.
    const Row rows[] = {
        {"reads and an edit", {read(), read(), read(), edit("Edited")}, "Read 3 files, edited a file"},
        {"runs counted alike share their text", {read(), edit("Edited"), read(), edit("Edited")}, "Read and edited 2 files"},
        {"created first, whatever came first", {tool("Bash"), read(), edit("Created")}, "Created and read a file, ran a command"},
        {"counts that differ stay apart", {read(), read(), edit("Edited")}, "Read 2 files, edited a file"},
        {"uncounted phrases never merge", {tool("Grep"), tool("WebSearch")}, "Searched the codebase, searched the web"},
        {"one commit", {tool("Bash", "Commit the parser fix."), tool("Bash", "git commit -m fix")},
         "Ran 2 commands, committed the change"},
        {"one commit named by its title", {tool("Bash", "Commit the parser fix", "git commit -m fix\n[main 1a2b3c] fix")},
         "Ran a command, committed the parser fix"},
        {"a dry run is no commit", {tool("Bash", "git commit -m x"), tool("Bash", "git commit --dry-run")},
         "Ran 2 commands, committed the change"},
        {"two commits", {tool("Bash", "git commit -a"), tool("Bash", "Save", "\n\ngit commit -m y\nmore")}, "Ran 2 commands, committed 2 times"},
        {"an error is never a commit", {tool("Bash", "git commit -a", std::nullopt, true), read()}, "Read a file, ran a command"},
    };
    for (const Row &row : rows) EXPECT_EQ(composeGroupSummary(row.items), row.title) << row.name;
}

// A command shown over its output is read for a commit, and for the group's
// memo, as the two joined would be.
TEST(GroupSummaryTest, ACommandOverItsOutputIsReadAsTheirJoin)
{
    struct Case {
        const char *name;
        std::string command;
        std::optional<std::string> output;
    };
    // The 5000 characters go past the 4096 that a first line is read to, so the limit falls inside
    // the command, before the output is reached. The other cases put line breaks where the two
    // pieces meet.
    const std::vector<Case> cases{
        {"a commit in the command's first line", "git commit -m fix\nmore", "[main 1a2b3c] fix"},
        {"a command of line breaks over a commit", "\n\r\n", "git commit -m y\nmore"},
        {"a command of line breaks alone", "\n\n", std::nullopt},
        {"line breaks past the limit over a commit", std::string(5000, '\n'), "git commit -m z"},
        {"a line past the limit", std::string(5000, 'a') + "\ngit commit -m w", "done"},
        {"another command over a commit", "echo hi", "git commit -m v"},
        {"a command ending in a carriage return", "git commit -a\r", "\ndone"},
    };
    for (const Case &c : cases) {
        DisplayItem pieces = tool("Bash", "Save");
        // The title "Save" says nothing of a commit, so a commit can be found in the result alone.
        // A case without output passes an empty SharedText.
        pieces.as<DisplayItem::Tool>()->result = ToolText::over(JSONValue(c.command), c.output ? SharedText(*c.output) : SharedText());
        const DisplayItem joined = tool("Bash", "Save", pieces.as<DisplayItem::Tool>()->result.joined());
        const std::vector<DisplayItem> inPieces{pieces, tool("Bash", "ls")}, whole{joined, tool("Bash", "ls")};
        EXPECT_EQ(composeGroupSummary(inPieces), composeGroupSummary(whole)) << c.name;
        // The material must match too, or the same group would be stored under two keys, depending
        // on how its text is held.
        EXPECT_EQ(toolGroupMaterial(inPieces), toolGroupMaterial(whole)) << c.name;
    }
}

TEST(GroupSummaryTest, CommitPhrases)
{
    EXPECT_EQ(commitPhrase(tool("Bash", "Commit the parser fix.")), "committed the parser fix");
    // The words after "Commit " may be 53 characters long; with 54 the general phrase is used.
    EXPECT_EQ(commitPhrase(tool("Bash", "Commit " + std::string(54, 'x'))), "committed the change");
    EXPECT_EQ(commitPhrase(tool("Bash", "Commit " + std::string(53, 'x'))), "committed " + std::string(53, 'x'));
    EXPECT_EQ(commitPhrase(tool("Bash", "commit")), "committed the change");
    EXPECT_EQ(commitPhrase(tool("Bash", "Push the branch")), "committed the change");
    EXPECT_EQ(commitPhrase(read()), "committed the change");
    // Leading line breaks are skipped, among them the Unicode line separator written here as three
    // bytes. The literal is split after it because a, b and c are hex digits and would be read as
    // part of the last escape.
    EXPECT_EQ(firstOutputLine("\r\n\xE2\x80\xA8" "abc\ndef"), "abc");
    EXPECT_EQ(firstOutputLine(std::string(5000, 'a')).size(), 4096u);
}

TEST(GroupSummaryTest, TheMemoChecksWhatATitleWasMadeFrom)
{
    MessageRow::groupTitleMemo().clear();
    const std::vector<DisplayItem> group{read(), edit("Edited")};
    EXPECT_EQ(groupSummaryPhrase(group), "Read and edited a file");
    // Subtitles and file names take no part: the same title is served.
    EXPECT_EQ(toolGroupHash(toolGroupMaterial(group)), toolGroupHash(toolGroupMaterial({read("b.c"), edit("Edited", "b.c")})));
    // A planted entry under this group's hash that was made from other
    // items is never served.
    const std::vector<DisplayItem> other{tool("Bash"), tool("Bash")};
    // The entry sits under the hash of one group but holds the material of another, as a hash
    // collision would leave it. The title must therefore come from comparing the material and not
    // from the key alone.
    MessageRow::groupTitleMemo()[toolGroupHash(toolGroupMaterial(other))] = {2, toolGroupMaterial(group), "Someone else's title"};
    EXPECT_EQ(groupSummaryPhrase(other), "Ran 2 commands");
    // The 512th distinct group empties the memo before it is stored.
    MessageRow::groupTitleMemo().clear();
    // Each title differs, so each call adds an entry. The memo holds 511 after the loop, and the
    // next new group clears it and is then the one entry left.
    for (int i = 0; i < 511; ++i) groupSummaryPhrase({tool("Bash", "cmd " + std::to_string(i))});
    EXPECT_EQ(MessageRow::groupTitleMemo().size(), 511u);
    groupSummaryPhrase({tool("Bash", "one more")});
    EXPECT_EQ(MessageRow::groupTitleMemo().size(), 1u);
}

// A reply's group gains calls refresh by refresh, and the view asks for its
// title each time: the title counts only the members that joined, and says
// what a title made afresh says whatever changed.
TEST(GroupSummaryTest, AGroupThatGrewCountsOnlyTheMembersThatJoinedIt)
{
    MessageRow::groupTitleMemo().clear();
    std::vector<DisplayItem> group;
    for (int call = 0; call < 2000; ++call) group.push_back(tool("Bash", "grep " + std::to_string(call), std::to_string(call) + ": found"));
    EXPECT_EQ(groupSummaryPhrase(group), "Ran 2000 commands");
    group.push_back(read());
    // The counter runs on through the whole process, so the difference between two readings is
    // what counts: 1 for the new member, where a fresh count would give 2001.
    const size_t before = phrasedGroupMembers();
    // The read joined last but is named first, so the title kept from before cannot simply be
    // extended at its end.
    EXPECT_EQ(groupSummaryPhrase(group), "Read a file, ran 2000 commands");
    EXPECT_EQ(phrasedGroupMembers() - before, 1u);

    struct Step {
        const char *name;
        std::function<void(std::vector<DisplayItem> &)> change;
    };
    // The steps work on one group in turn, each on what the last one left. It starts with 2001
    // members, grows to 2005, drops to 2004, is halved to 1002 and ends with 1003, so their order
    // matters.
    const Step steps[] = {
        {"a call joins", [](auto &items) { items.push_back(tool("Grep")); }},
        {"a commit joins", [](auto &items) { items.push_back(tool("Bash", "git commit -m fix")); }},
        {"a second commit by its output", [](auto &items) { items.push_back(tool("Bash", "Save", "\ngit commit -m y")); }},
        {"an edit joins", [](auto &items) { items.push_back(edit("Created")); }},
        {"a member before the end changes", [](auto &items) { items[3] = tool("Bash", "git commit -a"); }},
        {"the last member leaves", [](auto &items) { items.pop_back(); }},
        {"the first member changes", [](auto &items) { items.front() = edit("Edited"); }},
        {"a result comes to a member", [](auto &items) { items[1] = tool("Bash", "Save", "git commit -m z"); }},
        {"half the members leave", [](auto &items) { items.resize(items.size() / 2); }},
        {"an error joins", [](auto &items) { items.push_back(tool("Bash", "git commit -a", std::nullopt, true)); }},
    };
    for (const Step &step : steps) {
        step.change(group);
        // composeGroupSummary works from the members as they are now, which makes it the measure
        // for a title that may build on an earlier one.
        EXPECT_EQ(groupSummaryPhrase(group), composeGroupSummary(group)) << step.name;
    }
    // Another group titled in between is counted on its own.
    const std::vector<DisplayItem> other{read(), read()};
    EXPECT_EQ(groupSummaryPhrase(other), "Read 2 files");
    // The group grows again after another title was asked for, so a count carried over from the
    // other group's two reads would show here.
    group.push_back(read());
    EXPECT_EQ(groupSummaryPhrase(group), composeGroupSummary(group));
}

} // namespace
} // namespace tamb
