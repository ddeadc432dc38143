// Cut, copy and paste through the real clipboard, rich copies read back by
// an RTF reader, case-preserving edits and the Undo and Redo titles.

#include "EditorTextViewHarness.h"

#include "editor/view/RichTextCopy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace tamb::editor::testing {
namespace {

std::u16string clipboardText()
{
    return QGuiApplication::clipboard()->text().toStdU16String();
}

void setClipboardText(const std::u16string &text)
{
    QGuiApplication::clipboard()->setText(QString::fromStdU16String(text));
}

// One action with the state before and after it. In before and after, "|" marks a caret and square
// brackets a selection; the clipboard fields are plain text. The number of undos is how many steps
// lead back to the original text, and 0 leaves out the undo checks, as the copy rows do.
struct ClipboardRow {
    const char *name;
    std::u16string before;
    std::string action; // "copy", "cut" or "paste"
    std::u16string clipboardBefore;
    std::u16string after;
    std::u16string clipboardAfter;
    bool preserveCase = false;
    std::u16string undoName = u"";
    int undos = 0;
};

// GoogleTest finds this overload by the type of its argument and prints the row's name in a
// failure instead of its raw bytes.
void PrintTo(const ClipboardRow &row, std::ostream *out)
{
    *out << row.name;
}

class EditorTextViewClipboardTest : public ::testing::TestWithParam<ClipboardRow> {};

TEST_P(EditorTextViewClipboardTest, ActionsGiveTheTextAndTheClipboard)
{
    const ClipboardRow &row = GetParam();
    EditorTextViewHarness harness(row.before);
    harness.defaults.setBool("preserveCaseEnabled", row.preserveCase);
    // The clipboard is shared by the whole process, so each row sets its own start. Copy and cut
    // begin with "x" there, which shows that they really replaced it.
    setClipboardText(row.clipboardBefore);
    // Taken without the caret and selection marks, because the check after the undos is about the
    // text alone.
    const std::u16string original = harness.text();
    if (row.action == "copy")
        harness.press("Ctrl+C");
    else if (row.action == "cut")
        harness.press("Ctrl+X");
    else
        harness.press("Ctrl+V");
    EXPECT_EQ(utf8(harness.marked()), utf8(row.after));
    EXPECT_EQ(utf8(clipboardText()), utf8(row.clipboardAfter));
    if (row.undos == 0)
        return;
    EXPECT_EQ(utf8(harness.undoName()), utf8(row.undoName));
    // The menu builds its title from the same action name, so "Cut" must read "Undo Cut".
    EXPECT_EQ(harness.view->validateMenuItem("undo:").title.toStdString(), "Undo " + utf8(row.undoName));
    for (int i = 0; i < row.undos; ++i)
        harness.view->undo();
    EXPECT_EQ(utf8(harness.text()), utf8(original));
}

// Without a selection, copy and cut take whole lines, each line once however many carets it holds.
// The last line has no break of its own: the clipboard still gets one added, and cut removes the
// break before the line, both units of it for CR LF. Pasting several lines needs two undos, since
// the reindent is a step of its own. With the case setting on, a capitalized or upper-case
// selection shapes the pasted word, while a mixed one such as "wOrD" does not.
const ClipboardRow kClipboardRows[] = {
    {"CopyWithoutSelectionCopiesTheLine", u"a\nb|c\nd", "copy", u"x", u"a\nb|c\nd", u"bc\n"},
    {"CopyOnTheLastLineAddsABreak", u"a\nb|c", "copy", u"x", u"a\nb|c", u"bc\n"},
    {"CopyWithTwoCaretsOnOneLineCopiesItOnce", u"a|b|c\nd", "copy", u"x", u"a|b|c\nd", u"abc\n"},
    {"CopyWithCaretsOnTwoLinesCopiesBothInOrder", u"a\nb|\nc|", "copy", u"x", u"a\nb|\nc|", u"b\nc\n"},
    {"CopyOfTwoSelectionsJoinsThem", u"[ab] c [de]", "copy", u"x", u"[ab] c [de]", u"abde"},
    {"CopyKeepsCrLfLines", u"a|b\r\nc", "copy", u"x", u"a|b\r\nc", u"ab\r\n"},
    {"CutOfASelection", u"a[bc]d", "cut", u"x", u"a|d", u"bc", false, u"Cut", 1},
    {"CutWithoutSelectionOnAMiddleLine", u"a\nb|c\nd", "cut", u"x", u"a\n|d", u"bc\n", false, u"Cut", 1},
    {"CutOnTheLastLineTakesTheBreakBefore", u"a\nb|c", "cut", u"x", u"a|", u"bc\n", false, u"Cut", 1},
    {"CutOnTheLastCrLfLineTakesBothBreakUnits", u"a\r\nb|c", "cut", u"x", u"a|", u"bc\n", false, u"Cut", 1},
    {"CutWithCaretsOnAdjacentLinesIsOneStep", u"a|\nb|\nc", "cut", u"x", u"|c", u"a\nb\n", false, u"Cut", 1},
    {"PasteInsertsTheClipboard", u"a|b", "paste", u"xy", u"axy|b", u"xy", false, u"Paste", 1},
    {"PasteReplacesEverySelection", u"[a] [b]", "paste", u"z", u"z| z|", u"z", false, u"Paste", 1},
    {"PasteOfLinesIsReindentedToTheLine", u"    |", "paste", u"a\n  b\nc", u"    a\n      b\n    c|", u"a\n  b\nc", false, u"Paste", 2},
    {"CasePasteOverACapitalizedWord", u"[Word] x", "paste", u"thing", u"Thing| x", u"thing", true, u"Paste", 1},
    {"CasePasteOverAnUpperCaseWord", u"[WORD] x", "paste", u"thing", u"THING| x", u"thing", true, u"Paste", 1},
    {"CasePasteOverAMixedWordIsUnchanged", u"[wOrD] x", "paste", u"thing", u"thing| x", u"thing", true, u"Paste", 1},
    {"CasePasteWithTheSettingOffIsUnchanged", u"[WORD] x", "paste", u"thing", u"thing| x", u"thing", false, u"Paste", 1},
};

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique,
// so a row's name has to keep to that.
INSTANTIATE_TEST_SUITE_P(Rows, EditorTextViewClipboardTest, ::testing::ValuesIn(kClipboardRows),
                         [](const ::testing::TestParamInfo<ClipboardRow> &info) { return std::string(info.param.name); });

TEST(EditorTextViewClipboard, PastedLinesUndoTheReindentFirstThenThePaste)
{
    EditorTextViewHarness harness(u"  |");
    setClipboardText(u"a\nb");
    harness.press("Ctrl+V");
    EXPECT_EQ(utf8(harness.text()), "  a\n  b");
    // The first undo takes back just the two spaces added before "b"; the pasted text itself stays
    // until the second.
    harness.view->undo();
    EXPECT_EQ(utf8(harness.text()), "  a\nb");
    harness.view->undo();
    EXPECT_EQ(utf8(harness.text()), "  ");
}

TEST(EditorTextViewClipboard, PasteCallsItsFollowUpEvenWithoutText)
{
    EditorTextViewHarness harness(u"a|");
    int follows = 0;
    bool pastingDuringEdit = false;
    harness.view->onPasteFollow = [&] { ++follows; };
    // This handler runs in the middle of the edit, the one moment at which the flag can be seen
    // set. After the key press it must be cleared again.
    auto connection = harness.view->textDidChange.connect([&](wordloom::TextView &) { pastingDuringEdit = harness.view->isPasting; });
    setClipboardText(u"b");
    harness.press("Ctrl+V");
    EXPECT_TRUE(pastingDuringEdit);
    EXPECT_FALSE(harness.view->isPasting);
    QGuiApplication::clipboard()->clear();
    // With an empty clipboard nothing is inserted, so the text stays "ab", but the follow-up still
    // runs and brings the count to 2.
    harness.view->paste();
    EXPECT_EQ(follows, 2);
    EXPECT_EQ(utf8(harness.text()), "ab");
}

// Backspace at two carets keeps the case of each letter it took for the
// next letter typed there; at one caret it keeps none.
TEST(EditorTextViewClipboard, CaseHintsOfSeveralCaretsShapeTheNextTypedLetter)
{
    struct Row {
        const char16_t *before;
        bool hints;
        std::string typed;
    };
    // At two carets, Backspace takes "U" and "l", and the typed x becomes "X" at the first and "x"
    // at the second. With a single caret the "U" is forgotten and a plain "x" appears.
    for (const Row &row : {Row{u"aU| bl|", true, "aX| bx|"}, Row{u"aU|", false, "ax|"}}) {
        SCOPED_TRACE(utf8(row.before));
        EditorTextViewHarness harness(row.before);
        harness.defaults.setBool("preserveCaseEnabled", true);
        harness.press("Backspace");
        EXPECT_EQ(bool(harness.view->pendingCaseHints), row.hints);
        harness.press("text:x");
        EXPECT_EQ(utf8(harness.marked()), row.typed);
        // The hints serve one typed letter and must not shape the one after it.
        EXPECT_FALSE(harness.view->pendingCaseHints);
    }
}

TEST(EditorTextViewClipboard, TypingOverTwoSelectionsTakesTheirCase)
{
    EditorTextViewHarness harness(u"[FOO] [bar]");
    harness.defaults.setBool("preserveCaseEnabled", true);
    // One typed letter takes a different case at each place: "FOO" makes it "Q" and "bar" leaves
    // it "q".
    harness.press("text:q");
    EXPECT_EQ(utf8(harness.marked()), "Q| q|");
}

TEST(EditorTextViewClipboard, UndoAndRedoTitlesFollowTheHistory)
{
    EditorTextViewHarness harness(u"a[b]c");
    EXPECT_EQ(harness.view->validateMenuItem("undo:"), (EditorTextView::MenuItemState{QStringLiteral("Undo"), false}));
    EXPECT_EQ(harness.view->validateMenuItem("redo:"), (EditorTextView::MenuItemState{QStringLiteral("Redo"), false}));
    harness.press("Ctrl+X");
    EXPECT_EQ(harness.view->validateMenuItem("undo:"), (EditorTextView::MenuItemState{QStringLiteral("Undo Cut"), true}));
    harness.view->undo();
    EXPECT_EQ(harness.view->validateMenuItem("redo:"), (EditorTextView::MenuItemState{QStringLiteral("Redo Cut"), true}));
    // There is a cut to redo at this point, so the item is disabled by the switch alone. Copy does
    // not depend on it.
    harness.view->allowsUndo = false;
    EXPECT_FALSE(harness.view->validateMenuItem("redo:").enabled);
    EXPECT_TRUE(harness.view->validateMenuItem("copy:").enabled);
}

TEST(EditorTextViewClipboard, CtrlZWithNothingToUndoIsConsumed)
{
    EditorTextViewHarness harness(u"ab|");
    QKeyEvent undoKey(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
    QKeyEvent redoKey(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("Z"));
    // True means that the key was dealt with here. With an empty history nothing changes, but the
    // key does not travel on to another handler.
    EXPECT_TRUE(harness.view->performKeyEquivalent(undoKey));
    EXPECT_TRUE(harness.view->performKeyEquivalent(redoKey));
    harness.press("text:c");
    // Something to undo: the engine's undo runs.
    EXPECT_FALSE(harness.view->performKeyEquivalent(undoKey));
    harness.press("Ctrl+Z");
    EXPECT_EQ(utf8(harness.text()), "ab");
    // Other modifiers step aside.
    QKeyEvent altKey(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("z"));
    // The undo has just emptied the undo history again, so plain Ctrl+Z would be consumed here.
    // The added Alt is what makes the answer false.
    EXPECT_FALSE(harness.view->performKeyEquivalent(altKey));
}

// --- Rich copies ---

std::string readWithUnrtf(const QByteArray &rtf, QTemporaryDir &directory)
{
    const QString path = directory.filePath(QStringLiteral("copy.rtf"));
    QFile file(path);
    // A failure is returned as text in brackets. The caller looks for the copied text, does not
    // find it, and prints this message instead.
    if (!file.open(QIODevice::WriteOnly))
        return "(cannot write)";
    file.write(rtf);
    file.close();
    QProcess process;
    // The HTML output keeps characters beyond ASCII (as entities); the
    // text output maps them to "?".
    process.start(QStringLiteral("unrtf"), {QStringLiteral("--html"), QStringLiteral("--nopict"), path});
    if (!process.waitForFinished(20000))
        return "(unrtf did not finish)";
    // QTextDocument turns the entities back into characters and drops the tags, which leaves text
    // that can be compared with the source.
    QTextDocument document;
    document.setHtml(QString::fromUtf8(process.readAllStandardOutput()));
    return document.toPlainText().toStdString();
}

TEST(EditorTextViewClipboard, RichCopyIsReadBackByAnRtfReader)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("unrtf")).isEmpty())
        << "unrtf is not installed (scripts/setup.sh installs it)";
    // Text that would break an RTF document if written raw: its control
    // characters, a group, a line break, and characters beyond ASCII.
    const std::u16string text = u"if (a) {\\par} caf\u00e9 \u00fc\u4e2d";
    EditorTextViewHarness harness(u"[" + text + u"]");
    // Stands in for the highlighter and splits the selection into two runs with different colours
    // and flags, so the copy has to write more than one format and join the runs without losing
    // text.
    harness.view->highlightedAttributedString = [&](wordloom::TextRange range) -> std::optional<RichText> {
        const std::u16string piece = harness.view->textStorage()->substring(range);
        return RichText{{piece.substr(0, 2), QColor(200, 10, 20), true, false}, {piece.substr(2), QColor(), false, true}};
    };
    harness.press("Ctrl+C");
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    const QByteArray rtf = data->data(QStringLiteral("text/rtf"));
    ASSERT_FALSE(rtf.isEmpty());
    EXPECT_EQ(data->text().toStdU16String(), text);
    for (const char byte : rtf)
        EXPECT_LT(static_cast<unsigned char>(byte), 0x80) << "RTF holds only ASCII";
    // The colour of the first run has to appear as an entry in the colour table.
    EXPECT_TRUE(rtf.contains("\\red200\\green10\\blue20"));
    // The source text itself holds a backslash, "par" and a closing brace. Both special characters
    // must be escaped, or a reader would take them for a paragraph command and the end of a group.
    EXPECT_TRUE(rtf.contains("\\\\par\\}"));

    const std::string read = readWithUnrtf(rtf, harness.directory);
    // The reader may put text of its own around the content, so the copy is searched for and not
    // compared as a whole.
    EXPECT_NE(read.find(utf8(text)), std::string::npos) << read;
}

TEST(EditorTextViewClipboard, RichTextEscapesEveryUnitOutsideAscii)
{
    const RichText text{{u"a\u00e9\U0001F600{}\\\r\nb\t", QColor(), false, false}};
    const std::string rtf = richTextFormat(text, QFont(QStringLiteral("DejaVu Sans Mono")));
    // RTF writes a unit outside ASCII as a signed 16-bit number with "?" as the fallback. The
    // emoji is two units, 0xD83D and 0xDE00: 55357 and 56832 less 65536 give -10179 and -8704. CR
    // LF makes one paragraph break, not two.
    EXPECT_NE(rtf.find("a\\u233?\\u-10179?\\u-8704?\\{\\}\\\\\\par\nb\\tab }"), std::string::npos) << rtf;
    // Without any runs the result is an empty string, not an RTF document with no content.
    EXPECT_EQ(richTextFormat({}, QFont()), "");
}

TEST(EditorTextViewClipboard, CopyInAnEmptyDocumentCopiesALineBreak)
{
    EditorTextViewHarness harness(u"|");
    setClipboardText(u"kept");
    harness.press("Ctrl+C");
    // The one empty line is copied like any other line without a selection: no characters and a
    // break, which replaces what the clipboard held.
    EXPECT_EQ(utf8(clipboardText()), "\n");
}

} // namespace
} // namespace tamb::editor::testing
