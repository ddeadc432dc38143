// The one replacement path: approval, clamping, notifications, batches as
// one transaction and one undo group; and bringing ranges into view.

#include "WordloomTextView/caret/CursorTimer.h"
#include "WordloomTextView/storage/MultiStorageDelegate.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/testsupport/LineStorageInvariants.h"
#include "WordloomTextView/tests/TextViewFixture.h"

#include <QClipboard>

#include <gtest/gtest.h>

namespace wordloom::testing {
namespace {

// Records the order of the view's two change signals. The callbacks capture `this`, so an object
// has to stay where it was built for as long as the connections live.
struct Notifications {
    explicit Notifications(TextView &view)
        : will(view.textWillChange.connect([this](TextView &) { log.push_back("will"); })),
          did(view.textDidChange.connect([this](TextView &) { log.push_back("did"); }))
    {
    }
    // Declared before the connections, and so built before them and destroyed after them: a
    // callback can't reach a log that is not there.
    std::vector<std::string> log;
    EngineConnection will;
    EngineConnection did;
};

// Can refuse one edit, picked by where its range starts, and logs the calls before and after each
// replacement with the range they were given.
class RecordingDelegate final : public TextViewDelegate {
public:
    bool textViewShouldReplaceContents(TextView &, TextRange range, const std::u16string &) override
    {
        // Returning false refuses the edit. The default of -1 matches no position in a text, so
        // everything is allowed until a test sets refuseAt.
        return range.location != refuseAt;
    }
    void textViewWillReplaceContents(TextView &, TextRange range, const std::u16string &) override { log.push_back({"will", range}); }
    void textViewDidReplaceContents(TextView &, TextRange range, const std::u16string &) override { log.push_back({"did", range}); }

    TextOffset refuseAt = -1;
    std::vector<std::pair<std::string, TextRange>> log;
};

// Counts processed storage edits. A batch of replacements made as one transaction adds 1, however
// many ranges it touches.
class TransactionCounter final : public TextStorageDelegate {
public:
    void textStorageDidProcessEditing(TextStorage &, const TextStorageEditing &editing) override
    {
        // Passes that change only attributes are left out, so that styling can't raise the count.
        if (editing.hasCharacterEdits())
            ++count;
    }
    int count = 0;
};

TEST(TextViewReplacement, ANonEditableViewChangesNothingAndPostsNothing)
{
    TextViewHarness harness(u"abc|");
    Notifications notifications(*harness.view);
    harness.view->setEditable(false);
    harness.view->replaceCharacters(TextRange(0, 1), u"x");
    EXPECT_EQ(harness.text(), u"abc");
    // Neither signal may fire: an edit turned away has to stop before "will" is posted, since a
    // "will" without its "did" would leave observers waiting.
    EXPECT_TRUE(notifications.log.empty());
}

TEST(TextViewReplacement, AnInvalidLocationAloneIsSkippedQuietly)
{
    TextViewHarness harness(u"abc|");
    Notifications notifications(*harness.view);
    // A batch with no usable range counts as no edit at all, so not even the signals are sent.
    harness.view->replaceCharacters(TextRange::none(), u"x");
    EXPECT_TRUE(notifications.log.empty());
    // Here one edit of the two is usable. It inserts y at offset 1, and the batch posts a single
    // will and did pair.
    harness.view->replaceCharacters(std::vector<TextView::Edit>{{TextRange(1, 0), u"y"}, {TextRange::none(), u"x"}});
    EXPECT_EQ(harness.text(), u"aybc");
    EXPECT_EQ(notifications.log, (std::vector<std::string>{"will", "did"}));
}

TEST(TextViewReplacement, RangesPastTheEndAreClamped)
{
    TextViewHarness harness(u"01234567890123456789|");
    RecordingDelegate delegate;
    harness.view->setDelegate(&delegate);
    // The text has 20 units, so a range of 100 from offset 5 is cut to the 15 that exist.
    harness.view->replaceCharacters(TextRange(5, 100), u"!");
    EXPECT_EQ(harness.text(), u"01234!");
    ASSERT_EQ(delegate.log.size(), 2u);
    // The delegate is given the clamped range, so it can use it on the text without checking the
    // end itself.
    EXPECT_EQ(delegate.log[0].second, TextRange(5, 15));
}

TEST(TextViewReplacement, TheDelegateSkipsOnlyTheEditItRefuses)
{
    TextViewHarness harness(u"|abc|def|");
    RecordingDelegate delegate;
    // The carets are at 0, 3 and 6. Refusing the edit at 3 must leave the other two in place,
    // hence an x at each end and none in the middle.
    delegate.refuseAt = 3;
    harness.view->setDelegate(&delegate);
    harness.press("text:x");
    EXPECT_EQ(harness.text(), u"xabcdefx");
}

// The carets are at 2, 6 and 12. Storage counts one pass and the undo manager one group, so a
// single undo takes back all three insertions.
TEST(TextViewReplacement, TypingAtThreeCaretsIsOneTransactionAndOneUndoGroup)
{
    TextViewHarness harness(u"ab|cdef|ghijkl|m");
    TransactionCounter transactions;
    harness.view->addStorageDelegate(&transactions);
    harness.press("text:Z");
    EXPECT_EQ(toUtf8(harness.marked()), "abZ|cdefZ|ghijklZ|m");
    EXPECT_EQ(transactions.count, 1);
    EXPECT_EQ(harness.view->undoManager()->undoCount(), 1u);
    const auto &mutations = harness.view->undoManager()->undoStack().back().mutations;
    // Asserted, not just expected, because the lines below index into the vector.
    ASSERT_EQ(mutations.size(), 3u);
    // The mutations are recorded from the end of the text to its start. An insertion at 12 does
    // not shift the offsets 6 and 2, so each edit can use positions from before the batch.
    EXPECT_EQ(mutations[0].mutation.range.location, 12);
    EXPECT_EQ(mutations[2].mutation.range.location, 2);
    // The counter is destroyed before the harness, since it was declared later, so it is taken off
    // the storage first.
    harness.view->removeStorageDelegate(&transactions);
}

TEST(TextViewReplacement, ObserversSeeTheFinalTextAndSelections)
{
    TextViewHarness harness(u"a|b");
    std::u16string seen;
    std::vector<TextRange> selections;
    // The callback reads the view while the signal is being sent, which shows that text and
    // selections are both final by then: the caret is already at 2, after the x. The connection is
    // kept in a variable for the length of the test.
    EngineConnection connection = harness.view->textDidChange.connect([&](TextView &view) {
        seen = view.textStorage()->string();
        selections = view.selectionManager()->selectedRanges();
    });
    harness.press("text:x");
    EXPECT_EQ(seen, u"axb");
    EXPECT_EQ(selections, (std::vector<TextRange>{{2, 0}}));
}

TEST(TextViewReplacement, SettingTheStringIsNoEdit)
{
    TextViewHarness harness(u"a|b");
    Notifications notifications(*harness.view);
    RecordingDelegate delegate;
    harness.view->setDelegate(&delegate);
    // Replacing the whole string bypasses the editing path: no signals and no delegate calls, so a
    // host loading a text is not told that the user changed something.
    harness.view->setString(QStringLiteral("other"));
    EXPECT_EQ(harness.text(), u"other");
    EXPECT_TRUE(notifications.log.empty());
    EXPECT_TRUE(delegate.log.empty());
}

TEST(TextViewReplacement, InstallingAStorageKeepsTheRangesAndClearsTheHistory)
{
    TextViewHarness harness(u"|");
    // The two characters build an undo history and bring the caret to 2, so the checks below have
    // something to clear and something to keep.
    harness.press("text:a");
    harness.press("text:b");
    harness.view->setText(QStringLiteral("a new document"));
    EXPECT_FALSE(harness.view->undoManager()->canUndo());
    // The caret keeps its offset, not its place in the wording: 2 now lies after "a " in the new
    // text, where the X then goes.
    EXPECT_EQ(harness.view->selectedRange(), TextRange(2, 0));
    EXPECT_EQ(harness.text(), u"a new document");
    harness.press("text:X");
    EXPECT_EQ(toUtf8(harness.marked()), "a X|new document");
}

// A storage filled with a text's units and a UTF-16 text open the document
// setText would open: the same units, the same lines, the view's base
// attributes kept. A U+FEFF that starts a line or the text is a character
// like any other: the line lays out and the view's string keeps it.
TEST(TextViewReplacement, UtfFormsOpenTheDocumentSetTextOpens)
{
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // without the split, the b of "bom" would become part of the escape before it.
    const std::string rows[] = {"", "plain\n", "caf\xC3\xA9\r\nna\xEF\xBF\xBDve\r", "\xEF\xBB\xBF" "bom first\n\xEF\xBB\xBFthen",
                                "bad \xFF\xC0\xAF bytes\n\n", "\xF0\x9F\x98\x80 four\xE2\x82",
                                "\xEF\xBF\xBE" "x\n\xEF\xBB\xBF"};
    for (const std::string &bytes : rows) {
        // All three views get their text from this one QString. Malformed bytes are therefore
        // replaced once, before the paths part, and a difference can come only from the way the
        // document is opened.
        const QString qt = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        TextViewHarness reference(u"|");
        reference.view->setText(qt);
        TextViewHarness fromBytes(u"|");
        // The first argument is room for the units and the function returns how many it wrote. The
        // byte count is enough room, since UTF-8 decoding never yields more UTF-16 units than
        // there are bytes.
        const auto filled = TextStorage::filled(bytes.size(), [&](char16_t *out) {
            std::copy(qt.utf16(), qt.utf16() + qt.size(), out);
            return std::size_t(qt.size());
        });
        // The storage is made outside the view, so it is given the view's base attributes before
        // it is installed; the comparison with the reference below depends on this.
        filled->setBaseAttributes(fromBytes.view->textStorage()->baseAttributes());
        // Installing comes last, once the storage holds its text and attributes, so the view never
        // lays out a half-prepared document.
        fromBytes.view->setTextStorage(filled);
        TextViewHarness fromUnits(u"|");
        // QString hands out its units as unsigned 16-bit integers; the cast views the same units
        // as char16_t without copying them first.
        fromUnits.view->setUtf16Text(std::u16string_view(reinterpret_cast<const char16_t *>(qt.utf16()), std::size_t(qt.size())));
        for (TextViewHarness *harness : {&fromBytes, &fromUnits}) {
            harness->view->layoutIfNeeded();
            reference.view->layoutIfNeeded();
            EXPECT_EQ(harness->text(), reference.text()) << bytes;
            EXPECT_EQ(harness->view->textStorage()->baseAttributes(), reference.view->textStorage()->baseAttributes()) << bytes;
            const LineStorage &lines = harness->view->layoutManager()->lineStorage();
            const LineStorage &expected = reference.view->layoutManager()->lineStorage();
            // Asserted because the loop below dereferences the line found at each index in both
            // storages.
            ASSERT_EQ(lines.count(), expected.count()) << bytes;
            for (TextOffset index = 0; index < lines.count(); ++index)
                EXPECT_EQ(lines.getLineAtIndex(index)->range, expected.getLineAtIndex(index)->range) << bytes;
            // Opening a document is not an edit, so there must be nothing to undo back to the
            // empty text.
            EXPECT_FALSE(harness->view->undoManager()->canUndo());
            EXPECT_EQ(harness->view->string().size(), qsizetype(harness->text().size())) << bytes;
        }
    }
    TextViewHarness leading(u"|");
    // The units are handed over directly here, with no UTF-8 decoding that might treat a leading
    // U+FEFF in its own way. One mark starts the text and another is the whole last line.
    leading.view->setUtf16Text(u"\uFEFFabc\n\uFEFF");
    leading.view->layoutIfNeeded();
    EXPECT_EQ(leading.view->string(), QChar(0xFEFF) + QStringLiteral("abc\n") + QChar(0xFEFF));
}

// A large file's lines are all counted and placed at once, but only the
// lines the view has looked at get nodes of their own; an edit far down
// then lands on the right line.
TEST(TextViewReplacement, ALargeFileGetsNodesOnlyForTheLinesLookedAt)
{
    std::string bytes;
    constexpr int lineCount = 200000;
    // Each line takes 5 units with its break, so line n starts at offset 5n. The checks below
    // build on this.
    for (int i = 0; i < lineCount; ++i)
        bytes += "line\n";
    TextViewHarness harness(u"|");
    // The bytes are plain ASCII, so copying each one into a char16_t gives the right unit and the
    // number of units equals the number of bytes.
    harness.view->setTextStorage(TextStorage::filled(bytes.size(), [&](char16_t *out) {
        std::copy(bytes.begin(), bytes.end(), out);
        return bytes.size();
    }));
    harness.view->layoutIfNeeded();
    const LineStorage &lines = harness.view->layoutManager()->lineStorage();
    // One more than the breaks, because the empty line after the last break counts too.
    ASSERT_EQ(lines.count(), lineCount + 1);
    EXPECT_EQ(lines.length(), TextOffset(bytes.size()));
    // Walks the tree with its own stack instead of recursion. Null children are pushed along with
    // the others and skipped when they are taken off.
    std::size_t nodes = 0;
    std::vector<const LineStorage::Node *> pending{lines.root()};
    while (!pending.empty()) {
        const LineStorage::Node *node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        ++nodes;
        pending.push_back(node->left);
        pending.push_back(node->right);
    }
    // The limit is 12500 nodes for 200000 lines: loose enough not to depend on exactly how many
    // lines were laid out, and far below one node per line.
    EXPECT_LT(nodes, std::size_t(lineCount) / 16) << "a node per line was made";
    EXPECT_TRUE(lineStorageInvariantsHold(lines));
    const TextOffset far = 5 * 150000 + 2;
    harness.view->replaceCharacters({TextRange(far, 0)}, u"\n");
    EXPECT_EQ(lines.count(), lineCount + 2);
    // The break splits "line\n" into "li\n" at 750000 and "ne\n" at 750003, 3 units each. The next
    // line moves from 750005 to 750006 and keeps its length of 5, which shows that the lines after
    // the edit shifted by one.
    EXPECT_EQ(lines.getLineAtIndex(150000)->range, TextRange(5 * 150000, 3));
    EXPECT_EQ(lines.getLineAtIndex(150001)->range, TextRange(5 * 150000 + 3, 3));
    EXPECT_EQ(lines.getLineAtIndex(150002)->range, TextRange(5 * 150001 + 1, 5));
    // Checked a second time because the edit has to give lines of their own to a stretch that was
    // held together until now.
    EXPECT_TRUE(lineStorageInvariantsHold(lines));
}

// --- Scrolling into view ---

TEST(TextViewScrolling, NearestShiftShrinksMarginsThatDoNotFit)
{
    const RevealMargin margin{0, 20, 0, 20};
    // The rectangle spans 40 to 50 across a view of 0 to 100. With 20 kept free at both sides,
    // anything from 20 to 80 needs no shift.
    const auto inside = TextView::nearestShift(QRectF(40, 10, 10, 10), QRectF(0, 0, 100, 100), margin);
    EXPECT_EQ(inside.dx, 0);
    EXPECT_EQ(inside.dy, 0);
    // Slack 30 over a margin total of 40: margins of 15.
    const auto shrunk = TextView::nearestShift(QRectF(0, 10, 70, 10), QRectF(0, 0, 100, 100), margin);
    // The left edge at 0 has to stand 15 inside the view, so the view moves to -15. The rectangle
    // then ends at 70, which is 15 short of the view's right edge at 85.
    EXPECT_DOUBLE_EQ(shrunk.dx, -15);
    const auto tooWide = TextView::nearestShift(QRectF(-10, 10, 120, 10), QRectF(0, 0, 100, 100), margin);
    // At 120 wide the rectangle can't fit in 100 even without margins. The left edges are lined
    // up, from 0 to -10, so the beginning is what shows.
    EXPECT_DOUBLE_EQ(tooWide.dx, -10);
}

TEST(TextViewScrolling, ARevealBeforeTheViewportHasASizeWaitsForLayout)
{
    TextViewHarness harness(u"|" + repeatedLines(u"line\n", 200), QSize(400, 200));
    // With a height of 0 there is no viewport to place the range in, so the request can't be
    // carried out yet.
    harness.view->resize(400, 0);
    QApplication::processEvents();
    harness.view->scrollToRange(TextRange(150 * 5, 0));
    // Asserted first, since without a remembered request the later checks would not be testing the
    // delayed placement.
    ASSERT_TRUE(harness.view->placementAwaitingViewport.has_value());
    harness.view->resize(400, 200);
    QApplication::processEvents();
    harness.view->layoutIfNeeded();
    // The layout that follows the resize uses the request up, so it can't scroll the view again at
    // some later layout.
    EXPECT_FALSE(harness.view->placementAwaitingViewport.has_value());
    const QRectF visible = harness.view->visibleRect();
    const QRectF caret = *harness.view->layoutManager()->rectForOffset(150 * 5);
    // Both edges are compared, so a caret cut off at the top or bottom fails too.
    EXPECT_GE(caret.top(), visible.top());
    EXPECT_LE(caret.bottom(), visible.bottom());
}

TEST(TextViewScrolling, TypingRevealsTheCaret)
{
    std::u16string text = repeatedLines(u"line\n", 200) + u"|";
    TextViewHarness harness(text, QSize(400, 200));
    // The caret stands at the end of 200 lines; going back to the top takes it out of view before
    // the key is pressed.
    harness.view->scrollToPoint(QPointF(0, 0));
    harness.press("text:x");
    // The location is read after typing, so it is the caret's new place, behind the x.
    const QRectF caret = *harness.view->layoutManager()->rectForOffset(harness.view->selectedRange().location);
    EXPECT_TRUE(harness.view->visibleRect().contains(caret.center()));
}

// Typing at the end of a line that runs past the right edge scrolls the text
// sideways on every key, by the caret's fractional advance: after each key
// the whole caret stands inside the view, and its caret view is shown there.
TEST(TextViewScrolling, TypingPastTheRightEdgeKeepsTheCaretShown)
{
    TextViewHarness harness(u"first line\nvalue = 1|\nlast line\n", QSize(300, 200));
    TextView &view = *harness.view;
    // The starting position, kept for the check after the loop that the text moved at all.
    const double left = view.scrollOrigin().x();
    int scrolled = 0;
    for (int key = 0; key < 60; ++key) {
        const double before = view.scrollOrigin().x();
        harness.press("text:x");
        // Lets events left over from the scrolling run, so that the caret widget's visibility is
        // tested in its settled state.
        QApplication::processEvents();
        // Keys pressed while the line still fits scroll nothing, and the checks are about the keys
        // that do.
        if (view.scrollOrigin().x() == before)
            continue;
        ++scrolled;
        const QRectF caret = *view.layoutManager()->rectForOffset(view.selectedRange().location);
        const QRectF visible = view.visibleRect();
        EXPECT_LE(caret.right(), visible.right()) << "key " << key;
        // The pointer can be null when the selection has no caret view, so it is tested before
        // isVisible is asked.
        const QWidget *shown = view.selectionManager()->textSelections().front()->view.data();
        EXPECT_TRUE(shown && shown->isVisible()) << "key " << key << " left no caret";
    }
    // Without this the test would pass even if no key scrolled, because the loop would have
    // skipped every check.
    ASSERT_NE(view.scrollOrigin().x(), left) << "no key scrolled the text sideways";
    EXPECT_GT(scrolled, 10);
}

TEST(TextViewScrolling, AnAnchorRestoresTheScrollPosition)
{
    TextViewHarness harness(u"|" + repeatedLines(u"line\n", 200), QSize(400, 200));
    // The 3 extra units put the top edge inside a line. An anchor that stored just the line would
    // come back 3 units off, which is what its `delta` makes up for.
    harness.view->scrollToPoint(QPointF(0, harness.lineHeight() * 40 + 3));
    const auto anchor = harness.view->viewportAnchor();
    ASSERT_TRUE(anchor);
    harness.view->scrollToPoint(QPointF(0, 0));
    harness.view->scrollToAnchor(anchor->offset, anchor->delta);
    // The expected value is rounded because scroll positions are whole units here, while the line
    // height may be fractional.
    EXPECT_EQ(harness.view->scrollOrigin().y(), std::round(harness.lineHeight() * 40 + 3));
}

TEST(TextViewScrolling, TheHandlerReplacesTheBuiltInReveal)
{
    TextViewHarness harness(u"a|b");
    int calls = 0;
    // While a handler is set, the view calls it instead of scrolling by itself; one request must
    // give one call.
    harness.view->automaticScrollToVisibleHandler = [&]() { ++calls; };
    harness.view->scrollSelectionToVisible();
    EXPECT_EQ(calls, 1);
}

// --- The frame ---

TEST(TextViewFrame, OverscrollAddsHalfAViewportBelowTheText)
{
    std::u16string text = u"|";
    TextViewHarness harness(text, QSize(400, 600));
    // An empty text fills the viewport exactly: overscroll is not added to a document that is
    // shorter than the view.
    EXPECT_EQ(harness.view->documentSize().height(), 600);
    std::u16string longText;
    // Enough lines to make at least 1000 units, so the content is taller than the viewport of 600.
    // One break fewer than lines is added, since the last line has none.
    const int lines = int(std::ceil(1000 / harness.lineHeight()));
    for (int i = 0; i < lines - 1; ++i)
        longText += u"x\n";
    harness.view->setText(QString::fromStdU16String(longText));
    harness.view->layoutIfNeeded();
    const double content = harness.view->layoutManager()->lineStorage().height();
    // The 300 is half of the viewport's 600, the overscroll in force before the test sets one.
    EXPECT_EQ(harness.view->documentSize().height(), std::ceil(content + 300));
    // A negative amount becomes 0, so the document can never be made shorter than its text or the
    // viewport.
    harness.view->setOverscrollAmount(-0.3);
    EXPECT_EQ(harness.view->overscrollAmount(), 0);
    EXPECT_EQ(harness.view->documentSize().height(), std::ceil(std::max(content, 600.0)));
}

} // namespace
} // namespace wordloom::testing

namespace wordloom::testing {
namespace {

TEST(TextViewClipboard, CopyCutAndPasteThroughTheKeys)
{
    TextViewHarness harness(u"[ab] [cd] ef|");
    harness.press("Ctrl+C");
    // The three ranges are joined by line feeds. The third is a caret with no text, which is why
    // the result ends in a break.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ab\ncd\n"));
    harness.view->selectionManager()->setSelectedRanges({{6, 0}, {8, 0}});
    QApplication::clipboard()->setText(QStringLiteral("!"));
    harness.press("Ctrl+V");
    // The clipboard's text goes in at each of the two carets, 6 and 8, and each caret ends up
    // after its own copy.
    EXPECT_EQ(toUtf8(harness.marked()), "ab cd !|ef!|");
    // Cut with a caret takes the character before it.
    harness.view->selectionManager()->setSelectedRange({2, 0});
    harness.press("Ctrl+X");
    EXPECT_EQ(toUtf8(harness.marked()), "a| cd !ef!");
    // The b is deleted but not put on the clipboard: what was copied is the caret's empty range,
    // and it took the place of the earlier text.
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
}

TEST(TextViewClipboard, SelectAllThenTypeReplacesEverything)
{
    TextViewHarness harness(u"one\ntwo|");
    harness.press("Ctrl+A");
    harness.press("text:x");
    EXPECT_EQ(toUtf8(harness.marked()), "x|");
}

TEST(TextViewSettings, TurningSelectabilityOffRemovesTheCarets)
{
    TextViewHarness harness(u"ab|c");
    // The selection itself stays in the manager, as the access to front() below relies on. What
    // goes is the caret's view, the blinking and the focus.
    harness.view->setSelectable(false);
    EXPECT_FALSE(harness.view->isFirstResponder());
    EXPECT_FALSE(harness.view->selectionManager()->textSelections().front()->view);
    EXPECT_FALSE(harness.view->selectionManager()->cursorTimer().isBlinking());
    EXPECT_EQ(harness.view->focusPolicy(), Qt::NoFocus);
}

// Letter spacing sets the kern typing attribute: the text typed after it,
// and a whole text set after it, advance by the kern after every character
// in every position the layout gives (the drawing test sees the same on
// screen). The text already there keeps its spacing.
TEST(TextViewSettings, LetterSpacingSetsTheKernOfTheTextTypedAfterIt)
{
    // A twin without letter spacing. Widths are compared with this view and not with fixed
    // numbers, so the test does not depend on the font's measures.
    TextViewHarness plain(u"ab|c");
    TextViewHarness harness(u"ab|c");
    // The value is a factor with 1.0 as natural spacing: the kern is the part above 1 times the
    // width of a space, so 1.5 gives half a space.
    harness.view->setLetterSpacing(1.0);
    EXPECT_EQ(harness.view->kern(), 0);
    EXPECT_TRUE(harness.view->typingAttributes().isPlain()) << "no kern is stored for a kern of 0";
    harness.view->setLetterSpacing(1.5);
    const double kern = harness.view->spaceWidth() * 0.5;
    EXPECT_DOUBLE_EQ(harness.view->kern(), kern);
    // The tolerance for spaced text below is 0.5, so a kern of more than 1 is needed for a lost
    // kern to show up.
    ASSERT_GT(kern, 1);

    const auto x = [](TextViewHarness &view, TextOffset offset) { return view.view->layoutManager()->rectForOffset(offset)->x(); };
    EXPECT_NEAR(x(harness, 3) - x(harness, 0), x(plain, 3) - x(plain, 0), 0.01) << "the text already there";
    plain.press("text:wxyz");
    harness.press("text:wxyz");
    ASSERT_EQ(toUtf8(harness.marked()), "abwxyz|c");
    // The typed characters lie between offsets 2 and 6, and each of the four adds one kern.
    EXPECT_NEAR(x(harness, 6) - x(harness, 2), x(plain, 6) - x(plain, 2) + 4 * kern, 0.5) << "the typed text";
    EXPECT_NEAR(x(harness, 2) - x(harness, 0), x(plain, 2) - x(plain, 0), 0.01);
    // A point just right of the start of character 5 has to map back to 5, so finding an offset
    // from a point must count the same kerns as finding a position from an offset.
    EXPECT_EQ(harness.view->layoutManager()->textOffsetAtPoint(QPointF(x(harness, 5) + 1, 2)), 5) << "hit testing agrees";

    harness.view->setString(QStringLiteral("0123456789"));
    plain.view->setString(QStringLiteral("0123456789"));
    harness.view->layoutIfNeeded();
    plain.view->layoutIfNeeded();
    // Ten characters add ten kerns, which shows that setString uses the typing attributes for the
    // whole new text.
    EXPECT_NEAR(x(harness, 10) - x(harness, 0), x(plain, 10) - x(plain, 0) + 10 * kern, 0.5) << "a text set afterwards";

    harness.view->setLetterSpacing(1.0);
    EXPECT_EQ(harness.view->kern(), 0);
    // The string is set again because a changed spacing leaves existing text alone; only new text
    // shows the return to natural spacing.
    harness.view->setString(QStringLiteral("0123456789"));
    harness.view->layoutIfNeeded();
    EXPECT_NEAR(x(harness, 10) - x(harness, 0), x(plain, 10) - x(plain, 0), 0.01) << "back to the natural spacing";
}

// A document installed through a host's listener set: when the view swaps
// it for another, its layout manager leaves that set, so edits of the old
// document no longer reach the new document's lines.
TEST(TextViewDocument, SwappingTheStorageLeavesTheOldOnesListeners)
{
    TextViewHarness harness(u"one\ntwo|");
    // The test keeps its own reference, so that the old document lives on and can be edited after
    // the view has moved to another.
    auto first = std::make_shared<TextStorage>(u"alpha\nbeta\n");
    MultiStorageDelegate hostListeners;
    first->setDelegate(&hostListeners);
    harness.view->setTextStorage(first);
    // The view joins the host's listener set instead of replacing it as the storage's delegate, so
    // the host's other listeners would keep working.
    EXPECT_EQ(harness.view->storageDelegate(), &hostListeners);
    EXPECT_EQ(hostListeners.delegateCount(), 1u) << "the layout manager";

    harness.view->setTextStorage(std::make_shared<TextStorage>(u"x\ny\nz"));
    EXPECT_NE(harness.view->storageDelegate(), &hostListeners);
    EXPECT_EQ(hostListeners.delegateCount(), 0u);

    // Adds two lines to the old document. If the layout manager still listened, its length and
    // line count would no longer be those of "x\ny\nz", 5 units in 3 lines.
    first->replaceCharacters({0, 0}, u"more\nlines\n");
    TextLayoutManager &manager = *harness.view->layoutManager();
    EXPECT_EQ(manager.lineStorage().length(), 5);
    EXPECT_EQ(manager.lineCount(), 3);
    harness.press("text:!");
    // An edit of the new document still has to reach the layout, so the line lengths add up to the
    // storage's length after typing.
    EXPECT_EQ(manager.lineStorage().length(), harness.view->textStorage()->length());
}

TEST(TextViewScrolling, CenteringPutsTheSelectionInTheMiddle)
{
    TextViewHarness harness(u"|" + repeatedLines(u"line\n", 200), QSize(400, 200));
    harness.view->selectionManager()->setSelectedRange(TextRange(100 * 5, 0));
    harness.view->centerSelectionInVisibleArea();
    const QRectF visible = harness.view->visibleRect();
    const QRectF caret = *harness.view->layoutManager()->rectForOffset(500);
    // One unit of tolerance leaves room for rounding the scroll position.
    EXPECT_NEAR(caret.center().y(), visible.center().y(), 1.0);
}

} // namespace
} // namespace wordloom::testing
