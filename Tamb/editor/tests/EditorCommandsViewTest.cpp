// The commands on a real editor text view offscreen: before/after tables,
// each command one named undo step taken back by a real Ctrl+Z, and the
// held-key repeater driven by real key events on a manual clock.

#include "EditorCommandsTestSupport.h"

#include "editor/commands/CommentSyntax.h"
#include "editor/commands/EditorCommands.h"
#include "editor/commands/HeldKeyRepeater.h"
#include "editor/view/EditorTextView.h"

#include "foundation/DefaultsStore.h"

#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "WordloomTextView/undo/WLUndoManager.h"
#include "foundation/testing/TestNames.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

namespace tamb::editor {
namespace {

using notation::formatMarked;
using notation::parseMarked;

// Puts a real view, its defaults and its commands on a manual clock, starting from a marked
// string. Member order matters: the clock and defaults are declared before the view that holds
// pointers to them.
struct EditorViewFixture {
    explicit EditorViewFixture(const char *marked)
        : defaults(folder.filePath(QStringLiteral("defaults.json")).toStdString())
    {
        // Set before the view is built, so code that asks for the shared clock during construction
        // already gets the manual one.
        wordloom::EngineClock::setShared(&clock);
        const auto parsed = parseMarked(marked);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSizeF(12);
        view = std::make_unique<EditorTextView>(QString::fromStdU16String(parsed.text), font, Qt::black, 1.0, false, true,
                                                true, 1.0, false, nullptr, nullptr, &clock);
        view->setDefaults(&defaults);
        view->resize(600, 400);
        view->show();
        QApplication::processEvents();
        view->becomeFirstResponder();
        view->layoutIfNeeded();
        select(parsed.selections);
        commands.setTextView(view.get());
    }
    ~EditorViewFixture()
    {
        // The view goes first, while the shared clock is still set. Left to member destruction, it
        // would go after this body, when the shared clock has already been withdrawn.
        view.reset();
        wordloom::EngineClock::setShared(nullptr);
    }
    void select(const std::vector<TextRange> &selections)
    {
        std::vector<wordloom::TextRange> ranges;
        // Rebuilds the ranges one by one in the range type the selection manager takes, keeping
        // their order.
        for (const auto &range : selections) ranges.push_back({range.location, range.length});
        view->selectionManager()->setSelectedRanges(ranges);
    }
    // Reads text and selections back from the live view, so an expected result is written in the
    // same notation as the starting state.
    std::string marked() const { return formatMarked(viewText(*view), selectedRanges(*view)); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sends a press and a release through the widget's own key handling; the layout pass after
        // it brings positions up to date before the next step.
        QTest::keyClick(view.get(), static_cast<Qt::Key>(key), modifiers);
        view->layoutIfNeeded();
    }

    // Declared before the defaults because members are initialised in declaration order and the
    // defaults file path is built from this folder.
    QTemporaryDir folder;
    DefaultsStore defaults;
    wordloom::ManualEngineClock clock;
    std::unique_ptr<EditorTextView> view;
    EditorCommands commands;
};

// One before/after case. The file name is joined to a made-up directory and serves to pick the
// comment syntax, so rows that leave it out are treated as Python. A null undo name covers both
// commands that change nothing and commands that move just the selections.
struct ViewRow {
    const char *name;
    std::function<void(EditorCommands &)> command;
    const char *before;
    const char *after;
    const char16_t *undoName; // nullptr: no undo step
    const char *file = "a.py";
};

// The marks carry much of what is checked. Duplicating at offset 2 of "abc" leaves the caret at
// offset 6, in the lower copy. Two carets on neighbouring lines delete both lines and merge into
// one caret. Commenting a selection also marks the blank line inside it, while outdenting leaves a
// line without a caret alone. The occurrence rows match regardless of case, and a bare caret first
// grows to its word.
const ViewRow kViewRows[] = {
    {"delete line", [](auto &c) { c.deleteLine(); }, "one\nt|wo\nth|ree\nfour\n", "one\n|four\n", u"Delete Line"},
    {"duplicate", [](auto &c) { c.duplicateSelection(); }, "ab|c", "abc\nab|c", u"Duplicate"},
    {"insert above", [](auto &c) { c.insertLineAbove(); }, "  a|b", "  |\n  ab", u"Insert Line Above"},
    {"insert below", [](auto &c) { c.insertLineBelow(); }, "def f():|\n", "def f():\n|\n", u"Insert Line Below"},
    {"move up", [](auto &c) { c.moveLine(true); }, "a\nb|", "b|\na", u"Move Line"},
    {"move down", [](auto &c) { c.moveLine(false); }, "a|\nb\nc", "b\na|\nc", u"Move Line"},
    {"move up first line", [](auto &c) { c.moveLine(true); }, "a|\nb", "a|\nb", nullptr},
    {"sort", [](auto &c) { c.sortLines(); }, "[b\nc\na]", "[a\nb\nc]", u"Sort Lines"},
    {"indent", [](auto &c) { c.indentLines(); }, "|a\nb|", "  |a\n  b|", u"Indent"},
    {"outdent", [](auto &c) { c.outdentLines(); }, "  a|\n b", "a|\n b", u"Outdent"},
    {"outdent nothing", [](auto &c) { c.outdentLines(); }, "a|", "a|", nullptr},
    {"comment python", [](auto &c) { c.toggleComment(); }, "[a\n\nb]", "# [a\n# \n# b]", u"Comment"},
    {"uncomment python", [](auto &c) { c.toggleComment(); }, "# a|\n# b", "a|\n# b", u"Uncomment"},
    {"comment rust", [](auto &c) { c.toggleComment(); }, "fn a() {}|", "// fn a() {}|", u"Comment", "a.rs"},
    {"comment html", [](auto &c) { c.toggleComment(); }, "<p>|", "<!-- <p>| -->", u"Comment", "a.html"},
    {"block comment c", [](auto &c) { c.toggleBlockComment(); }, "x = [1];", "x = /* [1] */;", u"Comment", "a.c"},
    {"block uncomment c", [](auto &c) { c.toggleBlockComment(); }, "x = /* [1] */;", "x = [1];", u"Uncomment", "a.c"},
    {"block in python", [](auto &c) { c.toggleBlockComment(); }, "x|", "x|", nullptr},
    {"carets to line ends", [](auto &c) { c.addCursorsToLineEnds(); }, "[ab\ncd]e", "ab|\ncde|", nullptr},
    {"next occurrence", [](auto &c) { c.addNextOccurrence(); }, "[ab] x AB", "[ab] x [AB]", nullptr},
    {"all occurrences", [](auto &c) { c.selectAllOccurrences(); }, "a|b x AB ab", "[ab] x [AB] [ab]", nullptr},
    {"cursor below", [](auto &c) { c.addCursor(true); }, "ab|c\nabc", "ab|c\nab|c", nullptr},
    {"cursor above", [](auto &c) { c.addCursor(false); }, "abc\nab|c", "ab|c\nab|c", nullptr},
};

class EditorCommandsOnView : public ::testing::TestWithParam<ViewRow> {};

// Runs one row: types and erases a letter, puts the row's selections back, runs the command, then
// compares text, selections and undo history. For a row with an undo name it finishes with Ctrl+Z.
TEST_P(EditorCommandsOnView, OneNamedUndoStepTakenBackByCtrlZ)
{
    const ViewRow &row = GetParam();
    EditorViewFixture fixture(row.before);
    auto &view = *fixture.view;
    // Two spaces a level, which is what the indent and outdent rows expect.
    view.indentUnit = {false, 2};
    const auto syntax = CommentSyntax::forFile(std::filesystem::path("/p") / row.file);
    // Captured by value and answered for whatever offset is asked, so the whole text has one
    // comment syntax.
    fixture.commands.commentSyntaxAt = [syntax](std::ptrdiff_t) { return syntax; };

    // Typing right before must stay a step of its own.
    fixture.press(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(&view, QStringLiteral("Z"));
    fixture.press(Qt::Key_Backspace);
    // The typing and the Backspace leave the text as it was but the caret at the end, so the row's
    // selections have to be set again.
    fixture.select(parseMarked(row.before).selections);
    // Counted after the typing. A command that merged into the typing step would leave the count
    // here instead of raising it by one.
    const auto steps = view.undoManager()->undoCount();
    const auto before = viewText(view);

    row.command(fixture.commands);
    EXPECT_EQ(fixture.marked(), row.after);
    if (!row.undoName) {
        EXPECT_EQ(view.undoManager()->undoCount(), steps);
        return;
    }
    EXPECT_EQ(view.undoManager()->undoCount(), steps + 1);
    EXPECT_EQ(view.undoManager()->undoActionName(), row.undoName);
    fixture.press(Qt::Key_Z, Qt::ControlModifier);
    // Compares the text alone; where the carets land after the undo is not checked.
    EXPECT_EQ(notation::utf8(viewText(view)), notation::utf8(before));
}

INSTANTIATE_TEST_SUITE_P(Rows, EditorCommandsOnView, ::testing::ValuesIn(kViewRows), tamb::testing::ByRowName());

// Checks where line break and indentation come from with a view, without one, and after the view
// is destroyed.
TEST(EditorCommands, LineBreakAndIndentationComeFromTheView)
{
    EditorViewFixture fixture("a|\r\nb\r\n");
    EXPECT_EQ(fixture.commands.lineEndingString(), u"\r\n");
    // The configured ending wins over the one found in the text, which until now gave a carriage
    // return and line feed.
    fixture.view->configuredLineEnding = wordloom::LineEnding::lineFeed;
    EXPECT_EQ(fixture.commands.lineEndingString(), u"\n");
    fixture.view->indentUnit = {true, 8};
    EXPECT_EQ(fixture.commands.indentation(), (IndentUnit{true, 8}));
    fixture.commands.insertLineBelow();
    // The new line got the configured single line feed, while the breaks already in the text stay
    // as they were. The caret sits at offset 3, after "a" and its two-unit break.
    EXPECT_EQ(fixture.marked(), "a\r\n|\nb\r\n");

    // Built without a view, so the getters answer with fallbacks: a line feed and two spaces.
    EditorCommands orphan;
    EXPECT_EQ(orphan.lineEndingString(), u"\n");
    EXPECT_EQ(orphan.indentation(), (IndentUnit{false, 2}));
    EXPECT_FALSE(orphan.canToggleBlockComment());
    orphan.deleteLine(); // no view: nothing happens

    // A view that goes away leaves the commands inert.
    auto gone = std::make_unique<EditorViewFixture>("x|");
    // Separate from the fixture's own commands so that it outlives the view it points to.
    EditorCommands commands(gone->view.get());
    const auto c = CommentSyntax::forFile(std::filesystem::path("/p/a.c"));
    commands.commentSyntaxAt = [c](std::ptrdiff_t) { return c; };
    EXPECT_TRUE(commands.canToggleBlockComment());
    gone.reset();
    // The syntax callback still answers with C here, so the change from true to false comes from
    // the lost view alone.
    EXPECT_FALSE(commands.canToggleBlockComment());
    commands.toggleBlockComment();
}

// Follows three holds of a key: one ended by its release, one by another key and one by lost
// focus. Time moves only when the manual clock is advanced.
TEST(HeldKeyRepeat, RealKeyEventsDriveTheRepeater)
{
    // Installed before the view is built; the cast further down confirms that the view got its
    // repeater from here.
    EditorTextView::setHeldKeyRepeatFactory(HeldKeyRepeater::factory());
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "line\n";
    lines = "|" + lines;
    EditorViewFixture fixture(lines.c_str());
    auto &view = *fixture.view;
    auto *repeater = dynamic_cast<HeldKeyRepeater *>(view.heldRepeat());
    ASSERT_NE(repeater, nullptr);
    repeater->repeatDelay = [] { return 0.5; };
    repeater->repeatInterval = [] { return 0.05; }; // 20 a second, 32 at normal speed
    int ended = 0;
    repeater->onEnded = [&] { ++ended; };
    const auto caretLine = [&] {
        const auto caret = selectedRanges(view).front().location;
        return static_cast<int>(caret / 5);
    };

    QTest::keyPress(&view, Qt::Key_Down);
    EXPECT_EQ(caretLine(), 1); // the first press moves once, at once
    fixture.clock.advance(0.4);
    EXPECT_EQ(caretLine(), 1); // nothing before the repeat delay
    // The system's own repeats of the held key are dropped, and a release
    // marked as auto-repeat does not end the hold.
    QKeyEvent repeatedPress(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&view, &repeatedPress);
    QKeyEvent repeatedRelease(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&view, &repeatedRelease);
    EXPECT_EQ(caretLine(), 1);
    // The clock stands at 0.4, so this brings it to 1.5. Taking off the 0.5 delay leaves one
    // second, about 32 moves on top of the first one.
    fixture.clock.advance(1.1); // 1.0 s of repetition at 32 a second
    EXPECT_NEAR(caretLine(), 1 + 32, 2);
    EXPECT_EQ(ended, 0);
    QTest::keyRelease(&view, Qt::Key_Down);
    EXPECT_EQ(ended, 1);
    const int stoppedAt = caretLine();
    fixture.clock.advance(1.0);
    EXPECT_EQ(caretLine(), stoppedAt);

    // Another key stops a hold, and so does losing focus.
    QTest::keyPress(&view, Qt::Key_Down);
    // The Down key is not released here; the press of Escape is what ends the hold.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(ended, 2);
    QTest::keyPress(&view, Qt::Key_Up);
    view.clearFocus();
    QApplication::processEvents();
    view.resignFirstResponder();
    // Clearing the focus and resigning are both done, yet the end is reported once.
    EXPECT_EQ(ended, 3);
    // The factory belongs to the class and not to a view, so it would otherwise carry over to
    // views built by later tests.
    EditorTextView::setHeldKeyRepeatFactory({});
}

} // namespace
} // namespace tamb::editor
