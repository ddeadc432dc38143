// The editor's line commands over all selections, as before/after texts:
// "|" a caret, "[...]" a selection.

#include "EditorCommandsTestSupport.h"

#include "editor/commands/LineCommands.h"
#include "foundation/testing/TestNames.h"

#include <gtest/gtest.h>

namespace tamb::editor {
namespace {

using notation::formatMarked;
using notation::parseMarked;

// Each table row parses a marked text, hands its plain text and selections to one line command,
// applies the edits of the returned plan and prints the result back in the same notation, so text
// and carets are compared as one string. The enumerator picks both the call and the action name
// the plan must carry. An absent plan means the command has nothing to do. Further tests cover the
// flags a plan carries, calls without any selection, and the functions that map offsets through
// insertions and removals.
enum class LineCommand { DeleteLine, Duplicate, InsertAbove, InsertBelow, MoveUp, MoveDown, Sort, Indent, Outdent };

// The two trailing fields have defaults, so a row names an indent or a line break only where the
// case depends on it.
struct CommandRow {
    const char *name;
    LineCommand command;
    const char *before;
    const char *after; // nullptr: nothing to do
    // With false an indent step is that many spaces; with true it is one tab. Outdent also depends
    // on it: two leading spaces lose both under {false, 4} but only one under {true, 4}.
    IndentUnit indent = {false, 4};
    // Read only by Duplicate, the two inserts and Sort. The other commands reuse or remove the
    // breaks already in the text, so setting this on their rows has no effect.
    const char *lineBreak = "\n";
};

// Maps a row to its call. The commands differ in whether they take an indent unit, a line break,
// both or neither, and this is the one place that knows it.
std::optional<LineCommandPlan> runCommand(const CommandRow &row, std::u16string_view text, const std::vector<TextRange> &selections)
{
    const auto lineBreak = notation::utf16(row.lineBreak);
    switch (row.command) {
    case LineCommand::DeleteLine: return LineCommands::deleteLine(text, selections);
    case LineCommand::Duplicate: return LineCommands::duplicateSelection(text, selections, lineBreak);
    case LineCommand::InsertAbove: return LineCommands::insertLineAbove(text, selections, row.indent, lineBreak);
    case LineCommand::InsertBelow: return LineCommands::insertLineBelow(text, selections, row.indent, lineBreak);
    // The leading flag is the direction: true moves the lines up, false moves them down.
    case LineCommand::MoveUp: return LineCommands::moveLine(true, text, selections);
    case LineCommand::MoveDown: return LineCommands::moveLine(false, text, selections);
    case LineCommand::Sort: return LineCommands::sortLines(text, selections, lineBreak);
    case LineCommand::Indent: return LineCommands::indentLines(text, selections, row.indent);
    case LineCommand::Outdent: return LineCommands::outdentLines(text, selections, row.indent);
    }
    // Reached only by a value that is no enumerator. A row expecting text would then fail for lack
    // of a plan, but a row expecting nothing would pass, so a new enumerator needs its case above.
    return std::nullopt;
}

// The two move directions share one name, so the name check alone cannot tell them apart; the
// edited text does.
const char16_t *expectedCommandName(LineCommand command)
{
    switch (command) {
    case LineCommand::DeleteLine: return u"Delete Line";
    case LineCommand::Duplicate: return u"Duplicate";
    case LineCommand::InsertAbove: return u"Insert Line Above";
    case LineCommand::InsertBelow: return u"Insert Line Below";
    case LineCommand::MoveUp:
    case LineCommand::MoveDown: return u"Move Line";
    case LineCommand::Sort: return u"Sort Lines";
    case LineCommand::Indent: return u"Indent";
    case LineCommand::Outdent: return u"Outdent";
    }
    return u"";
}

// A backslash in a row escapes a bracket that belongs to the text, since a bare one marks a
// selection. Rows that set only the line break pass {} for the indent, which gives IndentUnit's
// own defaults rather than {false, 4}; neither of those rows adds an indent level, so this does
// not matter there. Blocks that touch merge: deleting at "|a\n|b\nc" leaves the single caret of
// "|c". A last line without a break takes the preceding one with it, so "one\nt|wo" becomes
// "one|".
const CommandRow kCommandRows[] = {
    // Delete Line
    {"delete two carets' lines", LineCommand::DeleteLine, "one\nt|wo\nth|ree\nfour\nfive\n", "one\n|four\nfive\n"},
    {"delete last line with its break", LineCommand::DeleteLine, "one\nt|wo", "one|"},
    {"delete last line after CR LF", LineCommand::DeleteLine, "one\r\nt|wo", "one|"},
    {"delete last line after CR", LineCommand::DeleteLine, "one\rt|wo", "one|"},
    {"delete empty last line", LineCommand::DeleteLine, "one\ntwo\n|", "one\ntwo|"},
    {"delete only line", LineCommand::DeleteLine, "on|ly", "|"},
    {"delete selected lines", LineCommand::DeleteLine, "a\n[b\nc]\nd\n", "a\n|d\n"},
    {"delete selection ending after break", LineCommand::DeleteLine, "a\n[b\n]c\n", "a\n|c\n"},
    {"delete two carets one line", LineCommand::DeleteLine, "a|b|c\nd", "|d"},
    {"delete adjacent blocks merge", LineCommand::DeleteLine, "|a\n|b\nc", "|c"},
    {"delete nothing in empty text", LineCommand::DeleteLine, "|", nullptr},
    // Duplicate
    {"duplicate last line", LineCommand::Duplicate, "ab|cd", "abcd\nab|cd"},
    {"duplicate with CR LF", LineCommand::Duplicate, "ab|cd", "abcd\r\nab|cd", {}, "\r\n"},
    {"duplicate character", LineCommand::Duplicate, "a[b]c", "ab[b]c"},
    {"duplicate line with break", LineCommand::Duplicate, "x|y\nz\n", "xy\nx|y\nz\n"},
    {"duplicate two carets one line", LineCommand::Duplicate, "a|b|c\n", "abc\na|bc\nab|c\n"},
    {"duplicate two lines' carets", LineCommand::Duplicate, "a|\nb|\n", "a\na|\nb\nb|\n"},
    {"duplicate in empty text", LineCommand::Duplicate, "|", "\n|"},
    // Insert Line Above
    {"above closing brace", LineCommand::InsertAbove, "{\n    |}\n", "{\n        |\n    }\n"},
    {"above keeps indentation", LineCommand::InsertAbove, "  fo|o\n", "  |\n  foo\n"},
    {"above two lines", LineCommand::InsertAbove, "a|\nb|\n", "|\na\n|\nb\n"},
    {"above with tabs", LineCommand::InsertAbove, "\t\\]|", "\t\t|\n\t\\]", {true, 4}},
    {"above one caret per line", LineCommand::InsertAbove, "a|b|", "|\nab"},
    // Insert Line Below
    {"below opening brace", LineCommand::InsertBelow, "if x {|\n}\n", "if x {\n    |\n}\n"},
    {"below keeps indentation", LineCommand::InsertBelow, "  a|b\nc", "  ab\n  |\nc"},
    {"below last line", LineCommand::InsertBelow, "  a|b", "  ab\n  |"},
    {"below bracket then blanks", LineCommand::InsertBelow, "f(\\[|  \n", "f(\\[  \n    |\n"},
    {"below selection of lines", LineCommand::InsertBelow, "  [a\nb]\nc\n", "  a\nb\n  |\nc\n"},
    {"below empty last line", LineCommand::InsertBelow, "a\n|", "a\n\n|"},
    {"below CR LF", LineCommand::InsertBelow, "a|\r\nb", "a\r\n|\r\nb", {}, "\r\n"},
    // Move Line
    {"up first line", LineCommand::MoveUp, "a|\nb", nullptr},
    {"up last line without break", LineCommand::MoveUp, "a\nb|", "b|\na"},
    {"up last line after CR LF", LineCommand::MoveUp, "a\r\nb|", "b|\r\na"},
    {"up middle", LineCommand::MoveUp, "a\nb|\nc\n", "b|\na\nc\n"},
    {"down before empty last line", LineCommand::MoveDown, "a\nb|\n", nullptr},
    {"down middle", LineCommand::MoveDown, "a|\nb\nc", "b\na|\nc"},
    {"down onto last line", LineCommand::MoveDown, "a|\nb", "b\na|"},
    {"down onto last line CR LF", LineCommand::MoveDown, "a|\r\nb", "b\r\na|"},
    {"down two lines keep selection", LineCommand::MoveDown, "[a\nb]\nc\n", "c\n[a\nb]\n"},
    {"down carets travel", LineCommand::MoveDown, "|a\nb|\nc\nd", "c\n|a\nb|\nd"},
    // Sort Lines
    {"sort caret sorts whole text", LineCommand::Sort, "c\n|a\nb\n", "|a\nb\nc\n"},
    {"sort sorted block reverses", LineCommand::Sort, "[a\nb\nc]\n", "[c\nb\na\n]"},
    {"sort numbers by value", LineCommand::Sort, "[item10\nitem9]", "[item9\nitem10]"},
    {"sort equal lines", LineCommand::Sort, "[x\nx\nx]", nullptr},
    {"sort one line text", LineCommand::Sort, "a|b", nullptr},
    {"sort joins with break", LineCommand::Sort, "[b\r\na]\r\n", "[a\nb\n]"},
    {"sort union of selections", LineCommand::Sort, "x\n[d\n]c\nb\n|a\ny\n", "x\n[b\nc\nd\n]a\ny\n"},
    // Shift Right
    {"indent caret at line start", LineCommand::Indent, "|ab\ncd", "    |ab\ncd"},
    {"indent leaves line after break", LineCommand::Indent, "[ab\n]cd", "    [ab\n]cd"},
    {"indent blank lines too", LineCommand::Indent, "[a\n\nb]", "    [a\n    \n    b]"},
    {"indent with tab", LineCommand::Indent, "a|", "\ta|", {true, 4}},
    {"indent two carets one line", LineCommand::Indent, "a|b|", "    a|b|"},
    // Shift Left
    {"outdent caret in spaces", LineCommand::Outdent, "  |  ab", "|ab"},
    {"outdent at most width", LineCommand::Outdent, "      x|", "  x|"},
    {"outdent nothing", LineCommand::Outdent, "a|b\nc", nullptr},
    {"outdent tab", LineCommand::Outdent, "\t\tx|", "\tx|", {true, 4}},
    {"outdent one space with tabs", LineCommand::Outdent, "  x|", " x|", {true, 4}},
    {"outdent tab before spaces", LineCommand::Outdent, "\t  x|", "  x|"},
    {"outdent lines of selection", LineCommand::Outdent, "  [a\n    b\nc]", "[a\nb\nc]"},
};

class LineCommandsTable : public ::testing::TestWithParam<CommandRow> {};

TEST_P(LineCommandsTable, EditsTextAndCarets)
{
    const CommandRow &row = GetParam();
    const auto before = parseMarked(row.before);
    const auto plan = runCommand(row, before.text, before.selections);
    // Nothing to do must be an absent plan, not a plan with empty edits. Returning here also keeps
    // the null text away from the comparison below.
    if (!row.after) {
        EXPECT_FALSE(plan) << "expected nothing to do";
        return;
    }
    // Stops the test before an empty optional is dereferenced.
    ASSERT_TRUE(plan);
    // The edits hold offsets in the text before the command, while the plan's selections hold
    // offsets in the edited text, so the marks are printed into the latter.
    const auto text = applyTextEdits(before.text, plan->edits);
    EXPECT_EQ(formatMarked(text, plan->selections), row.after);
    EXPECT_EQ(plan->actionName, expectedCommandName(row.command));
}

// GoogleTest needs the names built here to be unique in the suite and free of spaces and
// punctuation, which the row names contain.
INSTANTIATE_TEST_SUITE_P(Rows, LineCommandsTable, ::testing::ValuesIn(kCommandRows), tamb::testing::ByRowName());

TEST(LineCommands, FollowFlagsAndRefreshPerCommand)
{
    // Chosen so that each call below yields a plan. The lines are already sorted, so the sort
    // reverses them instead of doing nothing, and the first line can move down but not up. Outdent
    // has no row, as there is no indentation to remove.
    const auto marked = parseMarked("a|\nb\nc\n");
    const struct {
        std::optional<LineCommandPlan> plan;
        // Expected flags, in the order the rows list them: only the deletion follows just an edge,
        // and only the two inserts record a pending auto indent.
        bool followPending, edgeOnly, refresh, autoIndent;
    } rows[] = {
        {LineCommands::deleteLine(marked.text, marked.selections), true, true, true, false},
        {LineCommands::sortLines(marked.text, marked.selections, u"\n"), true, false, true, false},
        {LineCommands::duplicateSelection(marked.text, marked.selections, u"\n"), true, false, true, false},
        {LineCommands::insertLineAbove(marked.text, marked.selections, {}, u"\n"), true, false, false, true},
        {LineCommands::insertLineBelow(marked.text, marked.selections, {}, u"\n"), true, false, false, true},
        {LineCommands::moveLine(false, marked.text, marked.selections), true, false, true, false},
        {LineCommands::indentLines(marked.text, marked.selections, {}), false, false, false, false},
    };
    for (const auto &row : rows) {
        ASSERT_TRUE(row.plan);
        // The comparisons below do not say which row they belong to; the trace adds the action
        // name to a failure. It reads the plan, so it must come after the assertion.
        SCOPED_TRACE(notation::utf8(row.plan->actionName));
        EXPECT_EQ(row.plan->followPending, row.followPending);
        EXPECT_EQ(row.plan->followEdgeOnly, row.edgeOnly);
        EXPECT_EQ(row.plan->refreshAfterEdit, row.refresh);
        EXPECT_EQ(row.plan->recordPendingAutoIndent, row.autoIndent);
    }
}

// A caret is a range of length zero, so an empty list means there is no caret at all. Each command
// must then return no plan rather than fall back to some position.
TEST(LineCommands, NoSelectionDoesNothing)
{
    const std::u16string text = u"a\nb";
    EXPECT_FALSE(LineCommands::deleteLine(text, {}));
    EXPECT_FALSE(LineCommands::duplicateSelection(text, {}, u"\n"));
    // The first {} is the empty selection list, the second the default indent unit.
    EXPECT_FALSE(LineCommands::insertLineAbove(text, {}, {}, u"\n"));
    EXPECT_FALSE(LineCommands::insertLineBelow(text, {}, {}, u"\n"));
    EXPECT_FALSE(LineCommands::moveLine(true, text, {}));
    EXPECT_FALSE(LineCommands::sortLines(text, {}, u"\n"));
    EXPECT_FALSE(LineCommands::indentLines(text, {}, {}));
    EXPECT_FALSE(LineCommands::outdentLines(text, {}, {}));
}

TEST(PositionMaps, CarryOffsetsThroughManyEdits)
{
    // Listed out of text order, with two insertions at the same offset. Offset 3 passes "y" and
    // "zzz" and becomes 7, while offset 2 moves past "y" alone and becomes 3. Offset 4 becomes 8,
    // since the insertion exactly there is marked false and does not push it.
    const std::vector<TextInsertion> insertions{{4, u"xx", false}, {2, u"y", true}, {2, u"zzz", true}};
    const struct {
        std::ptrdiff_t offset, mapped;
    } inserted[] = {{0, 0}, {1, 1}, {2, 3}, {3, 7}, {4, 8}, {5, 11}};
    for (const auto &row : inserted) EXPECT_EQ(mapThroughInsertions(row.offset, insertions), row.mapped) << row.offset;

    // Also out of order: the ranges cover 6 to 8 and 1 to 4. An offset inside a removed range
    // falls to its start, so 2 becomes 1; offset 10 loses both lengths, 10 - 3 - 2 = 5.
    const std::vector<TextRange> removals{{6, 2}, {1, 3}};
    const struct {
        std::ptrdiff_t offset, mapped;
    } removed[] = {{0, 0}, {1, 1}, {2, 1}, {4, 1}, {5, 2}, {6, 3}, {7, 3}, {8, 3}, {10, 5}};
    for (const auto &row : removed) EXPECT_EQ(mapThroughRemovals(row.offset, removals), row.mapped) << row.offset;

    // Both ends are mapped, not the start and the old length: 2 to 8 becomes 1 to 3, a selection
    // of length 2.
    EXPECT_EQ(mapSelections({{2, 6}}, [&](auto p) { return mapThroughRemovals(p, removals); }),
              (std::vector<TextRange>{{1, 2}}));
}

} // namespace
} // namespace tamb::editor
