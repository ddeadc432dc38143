// Commands applied to a real text view offscreen: each is one undo step
// with its name, never merged with typing before or after it.

#include "EditorCommandsTestSupport.h"

#include "editor/commands/CommentSyntax.h"
#include "editor/commands/LineCommandRunner.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

namespace tamb::editor {
namespace {

using notation::formatMarked;
using notation::parseMarked;

// Applies editor commands to a shown text view and reads the result back in marked notation, with
// carets and selections written into the text. The fixture turns such a string into a view with
// its selections; a test then computes a plan from the view's current text and ranges, applies it,
// and checks text, carets and undo state. A plan's offsets belong to the text it was made from, so
// nothing may edit the view between planning and applying.
struct CommandViewFixture {
    explicit CommandViewFixture(const char *marked)
    {
        wordloom::EngineClock::setShared(&clock);
        const auto parsed = parseMarked(marked);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSizeF(12);
        view = std::make_unique<wordloom::TextView>(QString::fromStdU16String(parsed.text), font, Qt::black, 1.0, false,
                                                    true, true, 1.0, false, nullptr, nullptr, &clock);
        view->resize(500, 300);
        view->show();
        QApplication::processEvents();
        view->layoutIfNeeded();
        std::vector<wordloom::TextRange> ranges;
        for (const auto &range : parsed.selections) ranges.push_back({range.location, range.length});
        view->selectionManager()->setSelectedRanges(ranges);
    }
    ~CommandViewFixture()
    {
        // The view holds a pointer to the clock, so it goes first. The shared pointer is then
        // reset, as it would otherwise point to a member that dies with the fixture.
        view.reset();
        wordloom::EngineClock::setShared(nullptr);
    }
    std::string marked() const { return formatMarked(viewText(*view), selectedRanges(*view)); }

    // Declared before the view because the view's constructor is given its address; members are
    // also destroyed in reverse order, which keeps the clock alive longer.
    wordloom::ManualEngineClock clock;
    std::unique_ptr<wordloom::TextView> view;
};

TEST(LineCommandRunner, EachCommandIsOneNamedUndoStep)
{
    const auto python = CommentSyntax::forFile(std::filesystem::path("/p/a.py"));
    // The offset is ignored: the whole text counts as Python, so each line gets the same comment
    // syntax.
    const CommentSyntaxAt pythonAt = [&](std::ptrdiff_t) { return python; };
    using Plan = std::function<std::optional<LineCommandPlan>(std::u16string_view, const std::vector<TextRange> &)>;
    // The lambdas bring commands with different parameters to one signature, so a single loop can
    // plan and apply them all.
    const struct {
        const char *name;
        const char *before;
        Plan plan;
        const char *after;
        const char16_t *undoName;
    } rows[] = {
        {"delete", "a\nb|\nc\n", [](auto t, auto &s) { return LineCommands::deleteLine(t, s); }, "a\n|c\n", u"Delete Line"},
        {"duplicate", "a|b\nc", [](auto t, auto &s) { return LineCommands::duplicateSelection(t, s, u"\n"); },
         "ab\na|b\nc", u"Duplicate"},
        {"above", "  a|", [](auto t, auto &s) { return LineCommands::insertLineAbove(t, s, {}, u"\n"); }, "  |\n  a",
         u"Insert Line Above"},
        {"below", "a|\nb", [](auto t, auto &s) { return LineCommands::insertLineBelow(t, s, {}, u"\n"); }, "a\n|\nb",
         u"Insert Line Below"},
        {"move", "a\nb|", [](auto t, auto &s) { return LineCommands::moveLine(true, t, s); }, "b|\na", u"Move Line"},
        {"sort", "[b\na]", [](auto t, auto &s) { return LineCommands::sortLines(t, s, u"\n"); }, "[a\nb]", u"Sort Lines"},
        {"indent", "|a\n|b", [](auto t, auto &s) { return LineCommands::indentLines(t, s, {false, 2}); }, "  |a\n  |b",
         u"Indent"},
        {"outdent", "  |a", [](auto t, auto &s) { return LineCommands::outdentLines(t, s, {false, 2}); }, "|a", u"Outdent"},
        {"comment", "[a\nb]", [&](auto t, auto &s) { return LineCommands::toggleComment(t, s, pythonAt); },
         "# [a\n# b]", u"Comment"},
        {"uncomment", "# a|", [&](auto t, auto &s) { return LineCommands::toggleComment(t, s, pythonAt); }, "a|",
         u"Uncomment"},
        {"block comment", "x|", [](auto t, auto &s) {
             const auto c = CommentSyntax::forFile(std::filesystem::path("/p/a.c"));
             return LineCommands::toggleBlockComment(t, s, [&](std::ptrdiff_t) { return c; });
         },
         "x/* | */", u"Comment"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CommandViewFixture fixture(row.before);
        auto &view = *fixture.view;
        // Typing first, which must stay its own step.
        view.replaceCharacters(wordloom::TextRange{0, 0}, u"T");
        // Removes the typed letter again. The text is back to the row's own, while the undo stack
        // now holds typing that a command could wrongly merge with.
        view.replaceCharacters(wordloom::TextRange{0, 1}, u"");
        const auto selections = parseMarked(row.before).selections;
        std::vector<wordloom::TextRange> ranges;
        for (const auto &range : selections) ranges.push_back({range.location, range.length});
        // The two replacements above may have moved the selections, so the row's own are set again
        // before planning.
        view.selectionManager()->setSelectedRanges(ranges);
        // Measured instead of assumed, so the check below doesn't depend on how many steps the two
        // replacements made.
        const auto typedSteps = view.undoManager()->undoCount();
        const auto before = viewText(view);

        bool followPending = false, edgeOnly = false, suppress = false;
        int refreshes = 0;
        // The flags are passed by address and changed by the runner; the callback counts
        // refreshes, to be compared with what the plan asks for.
        LineCommandHooks hooks{&followPending, &edgeOnly, &suppress, [&] { ++refreshes; }, {}};
        const auto plan = row.plan(viewText(view), selectedRanges(view));
        ASSERT_TRUE(plan);
        applyLineCommand(view, *plan, hooks);
        EXPECT_EQ(fixture.marked(), row.after);
        // Exactly one more step: a merge with the typing would leave the count unchanged, and a
        // step for each edit would raise it by two for the indent row, which changes two lines.
        EXPECT_EQ(view.undoManager()->undoCount(), typedSteps + 1);
        EXPECT_EQ(view.undoManager()->undoActionName(), row.undoName);
        EXPECT_EQ(followPending, plan->followPending);
        EXPECT_EQ(refreshes, plan->refreshAfterEdit ? 1 : 0);
        EXPECT_FALSE(suppress);

        view.undoManager()->undo();
        EXPECT_EQ(viewText(view), before);
        view.undoManager()->redo();
        // The expected text is built separately, by applying the plan's edits to the text from
        // before. Both sides are formatted without selections, so carets after redo are not
        // compared.
        EXPECT_EQ(formatMarked(viewText(view), {}), formatMarked(applyTextEdits(before, plan->edits), {}));
    }
}

TEST(LineCommandRunner, APlanWithoutEditsLeavesNoStepAndNoName)
{
    CommandViewFixture fixture("{|}");
    auto &view = *fixture.view;
    // With no comment syntax at the caret the command still returns a plan, but one without edits.
    const auto plan = LineCommands::toggleComment(viewText(view), selectedRanges(view),
                                                  [](std::ptrdiff_t) { return std::optional<CommentSyntax>(); });
    ASSERT_TRUE(plan);
    ASSERT_TRUE(plan->edits.empty());
    applyLineCommand(view, *plan);
    EXPECT_EQ(view.undoManager()->undoCount(), 0u);
    // Typing comes next to show that the name of the empty plan was not left behind for the
    // following step to pick up.
    view.replaceCharacters(wordloom::TextRange{1, 0}, u"x");
    EXPECT_NE(view.undoManager()->undoActionName(), u"Comment");
    EXPECT_EQ(fixture.marked(), "{x|}");
}

TEST(LineCommandRunner, DeleteLineRaisesCaretFollowSuppressionOnlyWhileEditing)
{
    CommandViewFixture fixture("a|\nb");
    auto &view = *fixture.view;
    bool suppress = false, seenDuringEdit = false;
    // The handler runs when the text changes and copies the flag at that moment. Looking only
    // after the command would show false whether or not the flag had ever been raised.
    const auto connection = view.textDidChange.connect([&](wordloom::TextView &) { seenDuringEdit = suppress; });
    LineCommandHooks hooks;
    // The other hooks keep their defaults, so this also runs a command with just one hook given.
    hooks.suppressCaretFollow = &suppress;
    applyLineCommand(view, *LineCommands::deleteLine(viewText(view), selectedRanges(view)), hooks);
    EXPECT_TRUE(seenDuringEdit);
    EXPECT_FALSE(suppress);
    EXPECT_EQ(fixture.marked(), "|b");
}

TEST(MultiCursorCommands, CursorPlansAndVerticalCarets)
{
    // Each new caret is the reference of the next: past a short line the
    // carets keep the column the short line gave.
    CommandViewFixture fixture("abcdef|gh\nabcdefgh\nab\nabcdefgh");
    auto &view = *fixture.view;
    // The column goes 6, 6, 2, 2: the third line has only two characters, and the fourth caret
    // starts from that one, not from the original 6.
    EXPECT_TRUE(addCursorVertically(view, true));
    EXPECT_TRUE(addCursorVertically(view, true));
    EXPECT_TRUE(addCursorVertically(view, true));
    EXPECT_EQ(fixture.marked(), "abcdef|gh\nabcdef|gh\nab|\nab|cdefgh");
    EXPECT_FALSE(addCursorVertically(view, true)); // the last line has no line below
    // Adding carets changes no text and must leave nothing to undo.
    EXPECT_EQ(view.undoManager()->undoCount(), 0u);

    CommandViewFixture top("ab|c\nabc");
    // The same at the other edge: above the first line there is nowhere to go, and the caret stays
    // as it was.
    EXPECT_FALSE(addCursorVertically(*top.view, false));
    EXPECT_EQ(top.marked(), "ab|c\nabc");

    CommandViewFixture words("fo|o x FOO");
    // With a bare caret the first call only selects the word around it, foo. The next one searches
    // for that word, and finds FOO because case is ignored.
    auto plan = MultiCursor::addNextOccurrence(viewText(*words.view), selectedRanges(*words.view));
    ASSERT_TRUE(plan);
    applyCursorPlan(*words.view, *plan);
    // Planned afresh, since the first plan changed the selection that this one starts from.
    plan = MultiCursor::addNextOccurrence(viewText(*words.view), selectedRanges(*words.view));
    ASSERT_TRUE(plan);
    applyCursorPlan(*words.view, *plan);
    EXPECT_EQ(words.marked(), "[foo] x [FOO]");
}

} // namespace
} // namespace tamb::editor
