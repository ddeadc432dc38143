// Editing by real key events on an offscreen view: every row starts from a
// marked text, presses keys, and compares the marked result.

#include "WordloomTextView/tests/TextViewFixture.h"
#include "WordloomTextView/textview/KillRing.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace wordloom::testing {
namespace {

// One row of the table. `before` and `after` carry the selection inside the text: a bar is a caret
// and a bracket pair is a selected range, so u"a[bc]d" is the text abcd with two characters
// selected. One comparison of marked texts then checks both the characters and every range.
struct KeyCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores; GoogleTest rejects other names when it registers the tests.
    const char *name;
    std::u16string before;
    // Pressed in order on one view. An entry is a key with its modifiers, or "text:" followed by
    // the characters to type.
    std::vector<std::string> keys;
    std::u16string after;
    // 0: a 600 x 400 viewport; otherwise a viewport this many lines tall.
    int viewportLines = 0;
    // Wrap lines in a viewport this many characters wide (0: no wrapping).
    int wrapColumns = 0;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of KeyCase. A failing row is then reported by its name instead of a dump of the struct's bytes.
void PrintTo(const KeyCase &row, std::ostream *out)
{
    *out << row.name;
}

// Twelve lines of six characters. With its break a line takes 7 units, so line n starts at offset
// 7n; the last line has no break. The paging rows of the table spell the same text out, because
// their marks sit inside it.
const std::u16string kPageText = u"line00\nline01\nline02\nline03\nline04\nline05\nline06\nline07\nline08\nline09\nline10\nline11";

// Rows with several keys test state that lasts between presses. Two Downs from column 4 of abcde
// pass the one-character line x and still land on column 4 of the third line. Two Meta+K in
// "ab|c\r\ndef" first delete c, then the whole \r\n pair, which leaves "ab|def".
std::vector<KeyCase> keyCases()
{
    // The members are given by position and the last two may be left out. A wrapping row therefore
    // writes 0 for viewportLines before its column count, as in `0, 6`. A paging row gives just
    // the 5: from column 2 of line00, a page in a viewport of five lines ends at column 2 of
    // line05.
    return {
        // --- Characters ---
        {"LeftMovesOneCharacter", u"ab|c", {"Left"}, u"a|bc"},
        {"RightStopsAtTheEnd", u"a|bc", {"Right", "Right", "Right"}, u"abc|"},
        {"LeftStopsAtTheStart", u"|abc", {"Left"}, u"|abc"},
        {"RightCollapsesASelectionToItsEnd", u"a[bc]d", {"Right"}, u"abc|d"},
        {"LeftCollapsesASelectionToItsStart", u"a[bc]d", {"Left"}, u"a|bcd"},
        {"RightCrossesACombiningSequence", u"|e\u0301x", {"Right"}, u"e\u0301|x"},
        {"RightCrossesASurrogatePair", u"|\U0001F600x", {"Right"}, u"\U0001F600|x"},
        {"ShiftRightExtendsAndShiftLeftShrinks", u"|abc", {"Shift+Right", "Shift+Right", "Shift+Left"}, u"[a]bc"},
        {"ExtendingCrossesThePivot", u"abcde|fg", {"Shift+Right", "Shift+Left", "Shift+Left"}, u"abcd[e]fg"},
        {"EmacsForwardAndBackward", u"a|bc", {"Meta+F", "Meta+F", "Meta+B"}, u"ab|c"},

        // --- Words ---
        {"AltRightCrossesAWord", u"|foo_bar1 baz", {"Alt+Right"}, u"foo_bar1| baz"},
        {"CtrlRightCrossesAWord", u"|foo_bar1 baz", {"Ctrl+Right"}, u"foo_bar1| baz"},
        {"WordStopsAtPunctuation", u"|a.b", {"Alt+Right"}, u"a|.b"},
        {"WordTakesSymbolsAfterBlanks", u"x| + y", {"Alt+Right"}, u"x + y|"},
        {"WordCountsAnEmojiWhole", u"|a\U0001F600b c", {"Alt+Right"}, u"a\U0001F600b| c"},
        {"AltLeftCrossesAWordBackward", u"foo bar|", {"Alt+Left"}, u"foo |bar"},
        {"CtrlShiftLeftSelectsAWord", u"foo bar|", {"Ctrl+Shift+Left"}, u"foo [bar]"},

        // --- Lines ---
        {"HomeGoesToTheFirstNonBlank", u"    foo|", {"Home"}, u"    |foo"},
        {"HomeTwiceGoesToTheLineStart", u"    foo|", {"Home", "Home"}, u"|    foo"},
        {"HomeAtTheStartGoesToTheFirstNonBlank", u"    foo|", {"Home", "Home", "Home"}, u"    |foo"},
        {"EndGoesToTheLineEnd", u"a|bc\ndef", {"End"}, u"abc|\ndef"},
        {"ShiftEndSelectsToTheLineEnd", u"a|bc\ndef", {"Shift+End"}, u"a[bc]\ndef"},
        {"MetaLeftGoesToTheLineStart", u"ab|c", {"Meta+Left"}, u"|abc"},
        {"EndOfParagraphThenTheNext", u"ab|c\ndef", {"Meta+E", "Meta+E"}, u"abc\ndef|"},
        {"BeginningOfParagraphThenThePrevious", u"abc\nde|f", {"Meta+A", "Meta+A"}, u"|abc\ndef"},
        {"AltDownGoesToTheParagraphEnd", u"a|bc\ndef", {"Alt+Down"}, u"abc|\ndef"},
        {"AltShiftUpSelectsToTheParagraphStart", u"abc\nde|f", {"Alt+Shift+Up"}, u"abc\n[de]f"},

        // --- Vertical ---
        {"DownKeepsTheColumn", u"ab|c\ndef", {"Down"}, u"abc\nde|f"},
        {"UpKeepsTheColumn", u"abc\nde|f", {"Up"}, u"ab|c\ndef"},
        {"DownOnTheLastLineGoesToTheEnd", u"abc\nd|ef", {"Down"}, u"abc\ndef|"},
        {"UpOnTheFirstLineGoesToTheStart", u"ab|c\ndef", {"Up"}, u"|abc\ndef"},
        {"DownRemembersTheColumnPastAShortLine", u"abcd|e\nx\nabcde", {"Down", "Down"}, u"abcde\nx\nabcd|e"},
        {"ShiftDownSelectsALine", u"a|bc\ndef", {"Shift+Down"}, u"a[bc\nd]ef"},
        {"EmacsNextAndPrevious", u"a|bc\ndef\nghi", {"Meta+N", "Meta+N", "Meta+P"}, u"abc\nd|ef\nghi"},

        // --- Visual lines of a wrapped line ---
        {"EndGoesToTheEndOfTheRow", u"aaaa bb|bb cccc", {"End"}, u"aaaa bbbb |cccc", 0, 6},
        {"HomeGoesToTheStartOfTheRow", u"aaaa bb|bb cccc", {"Home"}, u"aaaa |bbbb cccc", 0, 6},
        {"DownMovesOneRow", u"a|aaa bbbb cccc\nx", {"Down"}, u"aaaa b|bbb cccc\nx", 0, 6},

        // --- Pages and the document ---
        {"ShiftPageDownExtendsByAPage", u"li|ne00\nline01\nline02\nline03\nline04\nline05\nline06\nline07\nline08\nline09\nline10\nline11",
         {"Shift+PgDown"}, u"li[ne00\nline01\nline02\nline03\nline04\nli]ne05\nline06\nline07\nline08\nline09\nline10\nline11", 5},
        {"ShiftPageUpExtendsByAPage", u"line00\nline01\nline02\nline03\nline04\nline05\nline06\nli|ne07\nline08\nline09\nline10\nline11",
         {"Shift+PgUp"}, u"line00\nline01\nli[ne02\nline03\nline04\nline05\nline06\nli]ne07\nline08\nline09\nline10\nline11", 5},
        {"PageDownOnlyScrolls", u"li|ne00\nline01\nline02\nline03\nline04\nline05\nline06\nline07\nline08\nline09\nline10\nline11",
         {"PgDown"}, u"li|ne00\nline01\nline02\nline03\nline04\nline05\nline06\nline07\nline08\nline09\nline10\nline11", 5},
        {"CtrlHomeGoesToTheStart", u"ab\ncd|", {"Ctrl+Home"}, u"|ab\ncd"},
        {"CtrlEndGoesToTheEnd", u"a|b\ncd", {"Ctrl+End"}, u"ab\ncd|"},
        {"CtrlShiftEndSelectsToTheEnd", u"a|b\ncd", {"Ctrl+Shift+End"}, u"a[b\ncd]"},
        {"CtrlShiftUpSelectsToTheStart", u"ab\nc|d", {"Ctrl+Shift+Up"}, u"[ab\nc]d"},

        // --- Several carets ---
        {"EveryCaretMoves", u"a|b|c", {"Right"}, u"ab|c|"},
        {"TypingAtEveryCaret", u"a|bc|", {"text:x"}, u"ax|bcx|"},
        {"CaretsThatMeetMerge", u"|a|b", {"Left"}, u"|ab"},
        {"EveryCaretExtendsToItsLineEnd", u"|abc\n|def", {"Shift+End"}, u"[abc]\n[def]"},
        {"BackspaceAtEveryCaret", u"ab|cdef|g", {"Backspace"}, u"a|cde|g"},
        {"ReturnAtEveryCaret", u"a|b|c", {"Return"}, u"a\n|b\n|c"},

        // --- Deletion ---
        {"BackspaceDeletesTheCharacterBefore", u"abc|", {"Backspace"}, u"ab|"},
        {"DeleteDeletesTheCharacterAfter", u"ab|c", {"Del"}, u"ab|"},
        {"BackspaceDeletesExactlyTheSelection", u"a[bc]d", {"Backspace"}, u"a|d"},
        {"BackspaceAtTheStartDeletesNothing", u"|abc", {"Backspace"}, u"|abc"},
        {"BackspaceRemovesAWholeCluster", u"ae\u0301|", {"Backspace"}, u"a|"},
        {"DecomposingBackspaceRemovesTheWholeCharacter", u"ae\u0301|", {"Meta+Backspace"}, u"a|"},
        {"AltBackspaceDeletesAWord", u"foo bar|", {"Alt+Backspace"}, u"foo |"},
        {"CtrlBackspaceDeletesAWord", u"foo bar|", {"Ctrl+Backspace"}, u"foo |"},
        {"AltDeleteDeletesAWordForward", u"|foo bar", {"Alt+Del"}, u"| bar"},
        {"KillToTheEndOfTheLine", u"ab|c\r\ndef", {"Meta+K"}, u"ab|\r\ndef"},
        {"KillAtTheLineEndJoinsTheLines", u"ab|c\r\ndef", {"Meta+K", "Meta+K"}, u"ab|def"},
        {"EmacsDeleteForwardAndBackward", u"ab|cd", {"Meta+D", "Meta+H"}, u"a|d"},
        {"TwoCaretsInOneWordDeleteTheUnion", u"foo|ba|r", {"Alt+Backspace"}, u"|r"},

        // --- Kill and yank ---
        {"KillThenYankAtTheEnd", u"|abc\ndef", {"Meta+K", "Ctrl+End", "Meta+Y"}, u"\ndefabc|"},
        {"YankPutsEachCaretsTextBack", u"|ab\n|cd", {"Meta+K", "Meta+Y"}, u"ab|\ncd|"},
        {"YankWithOneCaretJoinsTheTexts", u"|ab\n|cd", {"Meta+K", "Right", "Right", "Meta+Y"}, u"\nab\ncd|"},

        // --- Transposition ---
        {"TransposeInsideAWord", u"ab|cd", {"Meta+T"}, u"acb|d"},
        {"TransposeAtTheEndSwapsTheLastTwo", u"abc|", {"Meta+T"}, u"acb|"},
        {"TransposeAtTheLineEndSwapsTheLastTwo", u"abc|\ndef", {"Meta+T"}, u"acb|\ndef"},
        {"TransposeAtTheStartDoesNothing", u"|abc", {"Meta+T"}, u"|abc"},
        {"TransposeNeverCrossesALineBreak", u"ab\n|cd", {"Meta+T"}, u"ab\n|cd"},
        {"TransposeKeepsOnlyCarets", u"[ab]c d|ef", {"Meta+T"}, u"abc ed|f"},

        // --- Return and Tab ---
        {"ReturnInsertsALineFeed", u"ab|cd", {"Return"}, u"ab\n|cd"},
        {"ReturnFollowsTheDocumentsLineEnding", u"a\r\nb|c", {"Return"}, u"a\r\nb\r\n|c"},
        {"ReturnAddsNoIndentation", u"    ab|cd", {"Return"}, u"    ab\n|cd"},
        {"ReturnReplacesTheSelection", u"a[bc]d", {"Return"}, u"a\n|d"},
        {"TabInsertsATab", u"ab|cd", {"Tab"}, u"ab\t|cd"},
        {"MetaOOpensALine", u"ab|cd", {"Meta+O"}, u"ab|\ncd"},
        {"TypingReplacesTheSelection", u"a[bc]d", {"text:xy"}, u"axy|d"},
    };
}

// An empty fixture that gives TEST_P its parameter type. The plain TEST cases below use the same
// suite name without clashing, because the instantiated rows run under the prefixed name
// Rows/TextViewKeys.
class TextViewKeys : public ::testing::TestWithParam<KeyCase> {};

// Builds a view from the marked text, gives it the size the row asks for, presses the keys and
// compares the marked result. The size has to be settled before the first key, since row and page
// movements depend on the layout.
TEST_P(TextViewKeys, EditsAsMarked)
{
    const KeyCase &row = GetParam();
    QSize size(600, 400);
    // A fixed-width font lets one advance of the letter a stand for every column. The wrapping
    // rows rely on the view laying its text out with this same advance.
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(12);
    // For 6 columns the width is 5.5 advances, cut to whole pixels. The half column keeps the
    // width away from an exact multiple of the advance, where rounding could decide whether one
    // more character fits.
    if (row.wrapColumns > 0)
        size.setWidth(int(QFontMetricsF(font).horizontalAdvance(QLatin1Char('a')) * (row.wrapColumns - 0.5)));
    TextViewHarness harness(row.before, size, row.wrapColumns > 0);
    // The height in lines can be set only now, because the line height comes from the harness. The
    // width goes back to 600 here, so the two size fields are used one at a time: no row sets
    // both.
    if (row.viewportLines > 0) {
        harness.view->resize(600, int(harness.lineHeight() * row.viewportLines));
        // Pending events run first, then the layout is brought up to date, so that a page key
        // measures the new height and not the one the view was built with.
        QApplication::processEvents();
        harness.view->layoutIfNeeded();
    }
    // One harness takes all the keys, so that a remembered column, killed text or the alternation
    // of Home carries over from one key to the next.
    for (const std::string &key : row.keys)
        harness.press(key);
    // Both sides are converted to UTF-8 so that a failure prints ordinary strings.
    EXPECT_EQ(toUtf8(harness.marked()), toUtf8(row.after));
}

// The lambda names each instance after its row, for example
// Rows/TextViewKeys.EditsAsMarked/LeftMovesOneCharacter, which lets a filter pick out one row.
INSTANTIATE_TEST_SUITE_P(Rows, TextViewKeys, ::testing::ValuesIn(keyCases()),
                         [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

// The table row for PgDown sees only that the caret stays, since marked text does not show
// scrolling. This test reads the scroll origin as well.
TEST(TextViewKeys, PageDownScrollsByAPageAndLeavesTheCaret)
{
    TextViewHarness harness(u"|" + kPageText);
    // Five lines out of twelve leave room to scroll down.
    harness.view->resize(600, int(harness.lineHeight() * 5));
    QApplication::processEvents();
    harness.view->layoutIfNeeded();
    const double before = harness.view->scrollOrigin().y();
    harness.press("PgDown");
    EXPECT_GT(harness.view->scrollOrigin().y(), before);
    EXPECT_EQ(harness.view->selectedRange(), TextRange(0, 0));
}

TEST(TextViewKeys, ANonEditableViewMovesNothing)
{
    TextViewHarness harness(u"ab|c");
    harness.view->setEditable(false);
    // The view is asked to be first responder after editing is turned off, so that the unchanged
    // text and caret are down to the editable state and not to a lack of focus.
    harness.view->becomeFirstResponder();
    harness.press("Left");
    harness.press("text:x");
    EXPECT_EQ(toUtf8(harness.marked()), "ab|c");
}

// Typing hides the pointer, once: the keys after the first leave the
// viewport's cursor as it is, so nothing is sent on to the window system
// for them.
TEST(TextViewKeys, TypingHidesThePointerOnce)
{
    TextViewHarness harness(u"ab|c");
    // Counts cursor changes on the viewport. Qt sends CursorChange for each setCursor call, even
    // one that sets the same shape again, so the shape alone could not show a repeated call.
    struct CursorChanges final : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::CursorChange) ++count;
            // Returning false passes the event on, so that watching does not alter what the
            // viewport does with it.
            return false;
        }
    } changes;
    // Installed after the harness is built, so that cursor changes made while the view is set up
    // are not counted.
    harness.view->viewport()->installEventFilter(&changes);
    harness.press("text:xyz");
    EXPECT_EQ(harness.view->viewport()->cursor().shape(), Qt::BlankCursor);
    // Three characters were typed, so a change for every character would give 3.
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(toUtf8(harness.marked()), "abxyz|c");
    harness.view->viewport()->removeEventFilter(&changes);
}

} // namespace
} // namespace wordloom::testing
