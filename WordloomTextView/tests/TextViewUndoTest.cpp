// Undo grouping on the manual clock, replay with selections, and the
// history kept in step with changes it does not record.

#include "WordloomTextView/tests/TextViewFixture.h"
#include "WordloomTextView/textview/TextViewAccessibility.h"

#include <gtest/gtest.h>

namespace wordloom::testing {
namespace {

struct Step {
    std::string keys;   // one chord, or "text:..." to type
    double pause = 0.1; // seconds on the clock before the keys
};

// Both texts use the harness notation: '|' marks a caret, and brackets enclose a selection.
// u"a|b|" is therefore the text "ab" with two carets.
struct GroupingCase {
    const char *name;
    std::u16string before;
    std::vector<Step> steps;
    std::size_t groups;
    // The text after one undo.
    std::u16string afterOneUndo;
};

// googletest finds this overload through the argument's namespace and prints the row's name when a
// case fails, instead of dumping the struct's bytes.
void PrintTo(const GroupingCase &row, std::ostream *out)
{
    *out << row.name;
}

// Makes one keystroke per char, so the text has to be ASCII: a multi-byte UTF-8 character would be
// split over several steps. The pause applies to each keystroke, the first included.
std::vector<Step> typed(const std::string &text, double pause = 0.1)
{
    std::vector<Step> steps;
    for (const char c : text)
        steps.push_back({std::string("text:") + c, pause});
    return steps;
}

std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<GroupingCase> groupingCases()
{
    // The limit of two seconds is inclusive: 2.0 opens a group and 1.9 does not. In "foo bar" the
    // blank belongs to the group it opens, so one undo leaves "foo". In "a\nbc" the first three
    // backspaces take "c", "b" and the line break as one group; the fourth starts another, so one
    // undo brings back just "a".
    return {
        {"TypingWithoutPausesIsOneGroup", u"|", typed("abc"), 1, u"|"},
        {"ABlankOpensTheNextGroup", u"|", typed("foo bar"), 2, u"foo|"},
        {"APauseOfTwoSecondsOpensAGroup", u"|", concat({typed("ab"), {{"text:c", 2.0}}}), 2, u"ab|"},
        {"APauseUnderTwoSecondsDoesNot", u"|", concat({typed("ab"), {{"text:c", 1.9}}}), 1, u"|"},
        {"ALineBreakOpensAGroupThatLaterTypingJoins", u"ab|", concat({typed("x"), {{"Return"}}, typed("cd")}), 2, u"abx|"},
        {"BackspacesAreOneGroup", u"abc|", {{"Backspace"}, {"Backspace"}, {"Backspace"}}, 1, u"abc|"},
        {"BackspacePastALineBreakClosesTheGroup", u"a\nbc|", {{"Backspace"}, {"Backspace"}, {"Backspace"}, {"Backspace"}}, 2, u"a|"},
        {"ForwardDeletionsAreGroupsOfTheirOwn", u"|abc", {{"Del"}, {"Del"}}, 2, u"|bc"},
        {"TypingAfterDeletingOpensAGroup", u"abc|", concat({{{"Backspace"}}, typed("x")}), 2, u"ab|"},
        {"DeletingAfterTypingOpensAGroup", u"|", concat({typed("ab"), {{"Backspace"}}}), 2, u"ab|"},
        {"TypingAtTwoCaretsIsOneGroup", u"a|b|", typed("xy"), 1, u"a|b|"},
        {"MovingBetweenKeystrokesBreaksTheSequence", u"ab|c", concat({typed("x"), {{"Right"}}, typed("y")}), 2, u"abxc|"},
    };
}

class UndoGrouping : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(UndoGrouping, GroupsByTimeKindAndSequence)
{
    const GroupingCase &row = GetParam();
    TextViewHarness harness(row.before);
    for (const Step &step : row.steps) {
        // The clock moves before the key is pressed, so the pause lies between the previous edit
        // and this one.
        harness.clock.advance(step.pause);
        harness.press(step.keys);
    }
    // The count has to be read before Ctrl+Z, which takes a group off the undo side.
    EXPECT_EQ(harness.view->undoManager()->undoCount(), row.groups);
    harness.press("Ctrl+Z");
    EXPECT_EQ(toUtf8(harness.marked()), toUtf8(row.afterOneUndo));
}

// The names become part of the test names, so each must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, UndoGrouping, ::testing::ValuesIn(groupingCases()),
                         [](const ::testing::TestParamInfo<GroupingCase> &info) { return std::string(info.param.name); });

TEST(Undo, UndoAndRedoRestoreTheSelections)
{
    TextViewHarness harness(u"one [two] three");
    harness.press("text:2");
    EXPECT_EQ(toUtf8(harness.marked()), "one 2| three");
    // The user moves before undoing; redo brings that selection back.
    harness.press("Ctrl+Right");
    EXPECT_EQ(toUtf8(harness.marked()), "one 2 three|");
    harness.press("Ctrl+Z");
    // Undo returns to the selection from before the typing, not merely to the old text with a
    // caret in it.
    EXPECT_EQ(toUtf8(harness.marked()), "one [two] three");
    harness.press("Ctrl+Shift+Z");
    // The caret returns to the end, where it stood when undo was pressed, and not behind the "2"
    // where typing had left it.
    EXPECT_EQ(toUtf8(harness.marked()), "one 2 three|");
    EXPECT_EQ(harness.view->undoManager()->redoCount(), 0u);
    harness.press("Ctrl+Z");
    harness.press("Ctrl+Y");
    EXPECT_EQ(toUtf8(harness.marked()), "one 2 three|");
}

TEST(Undo, UndoingADeletionSelectsWhatWasSelected)
{
    TextViewHarness harness(u"ab|c de|f");
    // Extends both carets by one character, selecting "c" and "f", so that one Backspace deletes
    // two ranges and one undo has to restore both.
    harness.press("Shift+Right");
    harness.press("Backspace");
    EXPECT_EQ(toUtf8(harness.marked()), "ab| de|");
    harness.press("Ctrl+Z");
    EXPECT_EQ(toUtf8(harness.marked()), "ab[c] de[f]");
}

TEST(Undo, TheNextChangeAfterAnUndoStartsAGroupAndEmptiesRedo)
{
    TextViewHarness harness(u"|");
    harness.press("text:a");
    harness.press("text:b");
    harness.press("Ctrl+Z");
    EXPECT_EQ(harness.view->undoManager()->redoCount(), 1u);
    // The clock is not advanced here, so it is the undo and not a pause that keeps "c" out of an
    // older group. "d" then joins "c", which leaves one group to undo.
    harness.press("text:c");
    EXPECT_EQ(harness.view->undoManager()->redoCount(), 0u);
    harness.press("text:d");
    EXPECT_EQ(harness.view->undoManager()->undoCount(), 1u);
    harness.press("Ctrl+Z");
    EXPECT_EQ(toUtf8(harness.marked()), "|");
}

TEST(Undo, NamesAbsorbingAndBreaks)
{
    TextViewHarness harness(u"|");
    WLUndoManager &undo = *harness.view->undoManager();
    EXPECT_EQ(undo.undoActionName(), u"");
    // The pending name is set before the edit, and the group that edit creates takes it. With no
    // group to undo the name is empty, as checked above.
    undo.setPendingActionName(u"Format");
    undo.breakCoalescing();
    harness.view->replaceCharacters(TextRange(0, 0), u"formatted");
    undo.breakCoalescing();
    EXPECT_EQ(undo.undoActionName(), u"Format");
    // A clean-up joins the edit before it, past the time window and a break.
    harness.clock.advance(5);
    undo.absorbingNextMutation([&]() { harness.view->replaceCharacters(TextRange(0, 0), u"  "); });
    // The one group now holds "formatted" and the two blanks, so a single undo must empty the
    // text.
    EXPECT_EQ(undo.undoCount(), 1u);
    harness.press("Ctrl+Z");
    EXPECT_EQ(harness.text(), u"");
}

TEST(Undo, DisabledUndoAndRedoDoNothing)
{
    TextViewHarness harness(u"|");
    harness.press("text:a");
    WLUndoManager &undo = *harness.view->undoManager();
    // Disabling blocks the undo command but keeps the recorded group, which works again once the
    // history is enabled.
    undo.disable();
    harness.press("Ctrl+Z");
    EXPECT_EQ(harness.text(), u"a");
    EXPECT_TRUE(undo.canUndo());
    undo.enable();
    harness.press("Ctrl+Z");
    EXPECT_EQ(harness.text(), u"");
}

TEST(Undo, RestoringACapturedStateStartsANewGroup)
{
    TextViewHarness harness(u"|");
    WLUndoManager &undo = *harness.view->undoManager();
    harness.press("text:a");
    // Putting back the state just captured leaves the group of "a" in place but ends its sequence.
    // Without that, "b" would follow closely enough to join it and the count would be 1.
    undo.restoreState(undo.captureState());
    harness.press("text:b");
    EXPECT_EQ(undo.undoCount(), 2u);
}

// --- Changes the history does not record ---

TEST(UndoInStep, AMirroredEditBeforeTheHistoryMovesIt)
{
    TextViewHarness harness(u"hello |");
    harness.press("text:w");
    harness.press("text:x");
    WLUndoManager &undo = *harness.view->undoManager();
    undo.disable();
    // The typed "wx" sits at offset 6, and three characters inserted at 0 push it to 9. If the
    // history kept the old offset, undo would remove "lo" from "hello" instead.
    harness.view->replaceCharacters(TextRange(0, 0), u">> ");
    undo.enable();
    EXPECT_EQ(harness.text(), u">> hello wx");
    harness.press("Ctrl+Z");
    EXPECT_EQ(harness.text(), u">> hello ");
}

TEST(UndoInStep, AMirroredEditOverRecordedTextClearsTheHistory)
{
    TextViewHarness harness(u"hello |");
    harness.press("text:w");
    harness.press("text:x");
    WLUndoManager &undo = *harness.view->undoManager();
    undo.disable();
    // The range 5 to 8 covers the blank and all of "wx". The recorded insertion no longer has text
    // to remove, so the history is dropped and the Ctrl+Z below changes nothing.
    harness.view->replaceCharacters(TextRange(5, 3), u"");
    undo.enable();
    EXPECT_EQ(harness.text(), u"hello");
    EXPECT_FALSE(undo.canUndo());
    harness.press("Ctrl+Z");
    EXPECT_EQ(harness.text(), u"hello");
}

TEST(UndoInStep, TextSetThroughAccessibilityIsRecorded)
{
    TextViewHarness harness(u"old|");
    TextViewAccessible accessible(harness.view.get());
    // This replaces the whole text as a recorded edit, unlike setString in the next test, which
    // empties the history.
    accessible.setAccessibilityValue(QStringLiteral("new text"));
    EXPECT_EQ(harness.text(), u"new text");
    harness.press("Ctrl+Z");
    EXPECT_EQ(harness.text(), u"old");
}

TEST(UndoInStep, SettingTheWholeStringClearsTheHistory)
{
    TextViewHarness harness(u"|");
    harness.press("text:a");
    harness.view->setString(QStringLiteral("replaced"));
    EXPECT_FALSE(harness.view->undoManager()->canUndo());
}

} // namespace
} // namespace wordloom::testing
