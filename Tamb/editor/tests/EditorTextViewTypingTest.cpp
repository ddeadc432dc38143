// Typing aids driven by real key events on an offscreen editor: each row
// starts from a marked text ("|" a caret, "[...]" a selection), presses its
// keys, and checks the marked text after, the name of the undo step, and
// that that many undos give the text back exactly.

#include "EditorTextViewHarness.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"

#include <QInputMethodEvent>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tamb::editor::testing {
namespace {

// One case of the table below. The fields from undoName on have defaults, so a row can stop after
// its expected text. The rows fill the struct by position, so a new field belongs at the end; put
// in earlier, it would shift the values in the longer rows.
struct TypingRow {
    const char *name;
    std::u16string before;
    std::vector<std::string> keys;
    std::u16string after;
    // The undo step the keys made, and how many undos take them back
    // (0: nothing to undo is checked).
    std::u16string undoName = u"Typing";
    // Two for rows whose keys make two steps, such as Return and then x, where one undo is
    // expected to take back only the x.
    int undos = 1;
    // The default unit gives two blanks, as TabInsertsTheWidthInSpaces expects; {false, 4} gives
    // four blanks and {true, 4} a tab character.
    IndentUnit indent = {};
    bool autoClose = true;
    // Left unset, the ending follows the text, as in the CrLf row. A set value wins over the text:
    // ReturnUsesTheConfiguredEnding has a plain line feed in its text and still gets a carriage
    // return and line feed.
    std::optional<wordloom::LineEnding> lineEnding = std::nullopt;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// one that holds TypingRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const TypingRow &row, std::ostream *out)
{
    *out << row.name;
}

// Holds no state: the test body builds a new harness for its row, so no text or caret carries over
// from the row before.
class EditorTextViewTypingTest : public ::testing::TestWithParam<TypingRow> {};

TEST_P(EditorTextViewTypingTest, KeysGiveTheMarkedTextAndOneNamedUndoStep)
{
    const TypingRow &row = GetParam();
    EditorTextViewHarness harness(row.before);
    harness.view->indentUnit = row.indent;
    harness.view->configuredLineEnding = row.lineEnding;
    harness.defaults.setBool("autoCloseBrackets", row.autoClose);
    // Taken before the first key. text() carries no marks, so the comparison after the undos is
    // about the text alone and says nothing of where the caret ends up.
    const std::u16string original = harness.text();
    for (const std::string &key : row.keys)
        harness.press(key);
    EXPECT_EQ(utf8(harness.marked()), utf8(row.after));
    // The rows with 0 stop here, so their undoName is not compared; the empty name in them only
    // fills the place before the count.
    if (row.undos == 0)
        return;
    // The name has to be read before the loop, which takes the step back.
    EXPECT_EQ(utf8(harness.undoName()), utf8(row.undoName));
    // The text is compared once, after the last undo, so a row with two undos does not check the
    // state between them.
    for (int i = 0; i < row.undos; ++i)
        harness.view->undo();
    EXPECT_EQ(utf8(harness.text()), utf8(original)) << "after " << row.undos << " undo(s)";
}

// A key is either a key name, such as Shift+Home, or "text:" followed by the characters to type.
// In the first row the line is indented by two blanks: the closing brace moves to a line with the
// same two, and the caret gets a line between with one level more, four blanks.
const TypingRow kTypingRows[] = {
    // Return
    {"ReturnBetweenBracesOpensAnIndentedMiddleLine", u"  f() {|}", {"Return"}, u"  f() {\n    |\n  }"},
    {"ReturnAfterAnOpenerAddsOneLevel", u"  foo(|", {"Return"}, u"  foo(\n    |"},
    {"ReturnAfterACloserKeepsTheIndent", u"  foo()|", {"Return"}, u"  foo()\n  |"},
    {"ReturnAfterALetterKeepsTheIndent", u"\tab|", {"Return"}, u"\tab\n\t|"},
    {"ReturnInsideLeadingBlanksCarriesOnlyThoseLeftOfTheCaret", u"  |  x", {"Return"}, u"  \n  |  x"},
    {"ReturnReplacesTheSelection", u"  a[bc]d", {"Return"}, u"  a\n  |d"},
    {"ReturnInACrLfFileInsertsCrLf", u"a|\r\nb", {"Return"}, u"a\r\n|\r\nb"},
    {"ReturnUsesTheConfiguredEnding", u"a|\nb", {"Return"}, u"a\r\n|\nb", u"Typing", 1, {}, true, wordloom::LineEnding::carriageReturnLineFeed},
    {"ReturnTwiceLeavesTheMiddleLineEmpty", u"  ab|", {"Return", "Return"}, u"  ab\n\n  |", u"Typing", 2},
    {"TypingOnAFreshlyIndentedLineKeepsTheIndent", u"  ab|", {"Return", "text:x"}, u"  ab\n  x|", u"Typing", 2},
    {"LeavingAFreshlyIndentedLineRemovesItsBlanks", u"  ab|", {"Return", "Up"}, u"  |ab\n", u"Typing", 1},
    {"ReturnAfterACommentOpenerContinuesAndClosesIt", u"/*|", {"Return"}, u"/*\n * |\n */"},
    {"ReturnOnACommentLineContinuesIt", u"/*\n * a|\n */", {"Return"}, u"/*\n * a\n * |\n */"},
    {"ReturnAtEveryCaret", u"  a|\nb|", {"Return"}, u"  a\n  |\nb\n|"},
    // Tab
    {"TabInsertsTheWidthInSpaces", u"|x", {"Tab"}, u"  |x"},
    {"TabInsertsFourSpacesWithWidthFour", u"|x", {"Tab"}, u"    |x", u"Typing", 1, {false, 4}},
    {"TabInsertsATabWhenTabsAreOn", u"|x", {"Tab"}, u"\t|x", u"Typing", 1, {true, 4}},
    // Pairing
    {"AnOpenerAtTheEndIsClosed", u"a |", {"text:("}, u"a (|)"},
    {"AnOpenerBeforeASpaceIsClosed", u"a| b", {"text:["}, u"a[|] b"},
    {"AnOpenerBeforeALetterStaysAlone", u"|ab", {"text:("}, u"(|ab"},
    {"AQuoteAfterALetterStaysAlone", u"ab|", {"text:\""}, u"ab\"|"},
    {"AQuoteAfterTheSameQuoteStaysAlone", u"\"|", {"text:\""}, u"\"\"|"},
    {"AQuoteAfterASpaceIsClosed", u"a |", {"text:'"}, u"a '|'"},
    {"PairingIsOffWithTheSetting", u"a |", {"text:("}, u"a (|", u"Typing", 1, {}, false},
    {"PairingAtTwoCaretsIsOneUndoStep", u"a| b|", {"text:{"}, u"a{|} b{|}"},
    // Step-over
    {"ACloserStepsOverTheSameCloser", u"(|)", {"text:)"}, u"()|", u"", 0},
    {"ACloserStepsOverAtEveryCaret", u"(|)(|)(|)", {"text:)"}, u"()|()|()|", u"", 0},
    {"ACloserIsTypedWhenOneCaretHasNoCloser", u"(|)(|)x|", {"text:)"}, u"()|)()|)x)|"},
    // The pair and the text typed into it are separate steps.
    {"TypingThroughAPairStepsOverItsCloser", u"a |", {"text:(x)"}, u"a (x)|", u"Typing", 2},
    // Pair deletion
    {"BackspaceBetweenAnEmptyPairDeletesBoth", u"a(|)b", {"Backspace"}, u"a|b"},
    {"BackspaceBetweenMismatchedBracketsDeletesOne", u"(|}", {"Backspace"}, u"|}"},
    {"BackspaceDeletesOneWithPairingOff", u"(|)", {"Backspace"}, u"|)", u"Typing", 1, {}, false},
    {"BackspaceDeletesEmptyPairsAtEveryCaret", u"(|) {|}", {"Backspace"}, u"| |"},
    // Wrapping
    {"AnOpenerWrapsTheSelection", u"a [word] b", {"text:("}, u"a ([word]) b"},
    {"AQuoteWrapsTheSelection", u"[ab]", {"text:`"}, u"`[ab]`"},
    {"WrappingWorksWithPairingOff", u"x[ab]y", {"text:{"}, u"x{[ab]}y", u"Typing", 1, {}, false},
    {"WrappingSeveralSelections", u"[a] [b]", {"text:\""}, u"\"[a]\" \"[b]\""},
    // Carets
    // Home is the engine's move to the line's left end, which stops after
    // the indentation first.
    {"HomeGoesToTheLineStart", u"x\n  ab|c", {"Home"}, u"x\n  |abc", u"", 0},
    {"ShiftHomeSelectsToTheLineStart", u"x\n  ab|c", {"Shift+Home"}, u"x\n  [ab]c", u"", 0},
    {"CtrlHomeIsTheEnginesMoveToTheDocumentStart", u"x\n  ab|c", {"Ctrl+Home"}, u"|x\n  abc", u"", 0},
    {"EndGoesToTheLineEnd", u"a|bc\nd", {"End"}, u"abc|\nd", u"", 0},
    {"EscapeCollapsesASelectionToItsStart", u"a[bc]d", {"Escape"}, u"a|bcd", u"", 0},
    {"EscapeWithOneCaretDoesNothing", u"ab|c", {"Escape"}, u"ab|c", u"", 0},
    {"ArrowsMoveEveryCaret", u"a|b|c", {"Right"}, u"ab|c|", u"", 0},
};

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores only, or GoogleTest refuses it.
INSTANTIATE_TEST_SUITE_P(Rows, EditorTextViewTypingTest, ::testing::ValuesIn(kTypingRows),
                         [](const ::testing::TestParamInfo<TypingRow> &info) { return std::string(info.param.name); });

// Return moves the two lines below down by one. The negative offset means that they are first
// drawn above their new place and slide down from there.
TEST(EditorTextViewTyping, ASingleCaretReturnSlidesTheLinesBelowIntoPlace)
{
    EditorTextViewHarness harness(u"a|\nb\nc");
    harness.press("Return");
    const auto &glide = harness.view->layoutManager()->verticalGlide();
    ASSERT_TRUE(glide);
    EXPECT_LT(glide->offsetY, 0);
    // Several carets do not glide.
    EditorTextViewHarness several(u"a|\nb|\nc");
    several.press("Return");
    EXPECT_FALSE(several.view->layoutManager()->verticalGlide());
}

// The same bracket typed as a key after a blank would get its closer, as in
// AnOpenerAtTheEndIsClosed. Coming from an input method it has to stay alone, both while composed
// and once committed.
TEST(EditorTextViewTyping, AnInputMethodCompositionNeverPairs)
{
    EditorTextViewHarness harness(u"a |");
    QInputMethodEvent preedit(QStringLiteral("("), {});
    QCoreApplication::sendEvent(harness.view.get(), &preedit);
    // Makes sure that a composition is really open; otherwise the commit below would only test a
    // plain insertion.
    ASSERT_TRUE(harness.view->hasMarkedText());
    // A default event has no preedit text, so sending it with a commit string both ends the
    // composition and inserts the bracket.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("("));
    QCoreApplication::sendEvent(harness.view.get(), &commit);
    EXPECT_EQ(utf8(harness.marked()), "a (|");
}

TEST(EditorTextViewTyping, ReturnInALongCommentReadsOnlyTheTextNearTheCaret)
{
    // The continuation is the same whether the text around is short or
    // far longer than the distance the comment rules look.
    std::u16string filler(70000, u'x');
    EditorTextViewHarness harness(u"|");
    harness.view->setString(QString::fromStdU16String(filler + u"\n/*\n * a\n" + filler));
    const wordloom::TextOffset caret = wordloom::TextOffset(filler.size() + 8);
    harness.view->selectionManager()->setSelectedRange(wordloom::TextRange(caret, 0));
    harness.press("Return");
    // Thirteen characters are the eight before the caret, the inserted line feed and " * " (four),
    // and the line feed that ends the new line. Cutting them out keeps the long filler out of a
    // failure message.
    EXPECT_EQ(utf8(harness.text().substr(filler.size(), 13)), "\n/*\n * a\n * \n");
}

} // namespace
} // namespace tamb::editor::testing
