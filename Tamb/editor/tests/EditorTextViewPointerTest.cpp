// The pointer over the editor view: cursors, link underlines, Alt-click on
// links, Ctrl-click to definitions, hover reports, and the view's state and
// switches.

#include "EditorTextViewHarness.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace tamb::editor::testing {
namespace {

// A document point inside the character at `offset`.
QPointF pointAt(EditorTextView &view, wordloom::TextOffset offset)
{
    // Lays out first, because callers may have just replaced the text and the rectangle has to
    // match it.
    view.layoutIfNeeded();
    const auto rect = view.layoutManager()->rectForOffset(offset);
    EXPECT_TRUE(rect) << "no rect for " << offset;
    // EXPECT does not leave the function, so a missing rectangle falls back to the origin instead
    // of being dereferenced. The 2 points put the result inside the character and off its left
    // edge, where it could count as the previous one.
    return rect ? QPointF(rect->left() + 2, rect->center().y()) : QPointF();
}

// Finds the first occurrence only. When a word appears twice, the needle must be made longer to
// reach the later one, and it must be present in the text.
wordloom::TextOffset offsetOf(const EditorTextViewHarness &harness, std::u16string_view needle)
{
    return wordloom::TextOffset(harness.text().find(needle));
}

std::vector<wordloom::Emphasis> linkUnderline(EditorTextView &view)
{
    return view.emphasisManager()->getEmphases("link");
}

// Sends a real press and release (in viewport coordinates).
void click(EditorTextView &view, QPointF documentDown, QPointF documentUp, Qt::KeyboardModifiers modifiers)
{
    // Mouse events need viewport coordinates while the tests think in document ones; converting
    // here keeps a click right when the view is scrolled.
    const QPointF down = view.viewportPoint(documentDown);
    const QPointF up = view.viewportPoint(documentUp);
    QMouseEvent press(QEvent::MouseButtonPress, down, view.viewport()->mapToGlobal(down), Qt::LeftButton, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(view.viewport(), &press);
    // A move is sent only when the two points differ, so a plain click is just press and release.
    // As Qt expects, the move names no changed button but lists the left one as held.
    if (up != down) {
        QMouseEvent move(QEvent::MouseMove, up, view.viewport()->mapToGlobal(up), Qt::NoButton, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(view.viewport(), &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, up, view.viewport()->mapToGlobal(up), Qt::LeftButton, Qt::NoButton, modifiers);
    QCoreApplication::sendEvent(view.viewport(), &release);
}

TEST(EditorTextViewState, ANewViewStartsWithTheDocumentedValues)
{
    EditorTextViewHarness harness(u"x|");
    EditorTextView &view = *harness.view;
    EXPECT_EQ(view.indentUnit, (IndentUnit{false, 2}));
    EXPECT_FALSE(view.configuredLineEnding);
    EXPECT_EQ(view.caretSpeed(), CaretSpeed::normal);
    EXPECT_FALSE(view.markdownLinksEnabled());
    EXPECT_FALSE(view.diffLinksEnabled());
    EXPECT_FALSE(view.definitionJumpEnabled);
    EXPECT_FALSE(view.identifierIncludesHyphen);
    EXPECT_EQ(view.jumpableCaptureRoots, EditorTextView::defaultJumpableCaptureRoots());
    EXPECT_EQ(view.jumpableCaptureRoots.size(), 11u);
    // The owner's hook can be called before anyone sets it and answers with an empty list.
    EXPECT_TRUE(view.selectionAskItems().isEmpty());
    EXPECT_FALSE(view.resolvePath("README.md"));
    EXPECT_FALSE(view.splitDrop);
    EXPECT_TRUE(view.pendingAutoIndent.empty());
    EXPECT_EQ(EditorTextView::wrapPairs().size(), 6u);
    EXPECT_EQ(caretSpeedFromRawValue(1), CaretSpeed::fast);
    // A raw value with no matching speed gives an empty optional, so a caller has to choose its
    // own fallback.
    EXPECT_FALSE(caretSpeedFromRawValue(2));
    // With tabs the unit is one tab character whatever the width, here 8; with spaces it is as
    // many spaces as the width.
    EXPECT_EQ((IndentUnit{true, 8}).unit(), u"\t");
    EXPECT_EQ((IndentUnit{false, 3}).unit(), u"   ");
}

// --- Links ---

TEST(EditorTextViewPointer, AltOverPlainTextShowsACrosshairAndOverAMarkdownLinkAHand)
{
    EditorTextViewHarness harness(u"|");
    EditorTextView &view = *harness.view;
    // Square brackets stand for a selection in marked text, so a text with a Markdown link is set
    // separately and not passed to the harness.
    view.setString(QStringLiteral("plain [docs](https://example.com/a) end"));
    view.setMarkdownLinksEnabled(true);
    EXPECT_EQ(view.cursorAt(pointAt(view, 1), Qt::AltModifier, true).cursor, Qt::CrossCursor);
    EXPECT_EQ(view.cursorAt(pointAt(view, 1), Qt::NoModifier, true).cursor, Qt::IBeamCursor);
    const wordloom::TextOffset destination = offsetOf(harness, u"https");
    const auto answer = view.cursorAt(pointAt(view, destination + 3), Qt::AltModifier, true);
    // The whole link starts after "plain " at 6 and has 29 characters: 6 for [docs], 21 for the
    // address and 2 for the parentheses. Pointing at the label finds it too.
    EXPECT_EQ(view.linkAt(pointAt(view, offsetOf(harness, u"docs")))->range, wordloom::TextRange(6, 29));
    EXPECT_EQ(answer.cursor, Qt::PointingHandCursor);
    // The range to underline is narrower than the link: only the address, 21 characters from
    // offset 13.
    EXPECT_EQ(answer.range, wordloom::TextRange(destination, 21));
    view.updateHover(pointAt(view, destination + 3), Qt::AltModifier);
    ASSERT_EQ(linkUnderline(view).size(), 1u);
    EXPECT_EQ(linkUnderline(view).front().range, wordloom::TextRange(destination, 21));
    EXPECT_EQ(linkUnderline(view).front().style.kind, wordloom::EmphasisStyle::Kind::underline);
    // Turning markdown links off removes the underline at once.
    view.setMarkdownLinksEnabled(false);
    EXPECT_TRUE(linkUnderline(view).empty());
    // The remembered range must go together with the underline, or the view would still believe
    // that a link is hovered.
    EXPECT_FALSE(view.hoveredLinkRange);
}

TEST(EditorTextViewPointer, BareUrlsAreLinksOnlyInComments)
{
    EditorTextViewHarness harness(u"// see https://example.com/x here|");
    EditorTextView &view = *harness.view;
    const QPointF onUrl = pointAt(view, offsetOf(harness, u"example"));
    // The probe has three states: unset and false both mean no link, and only true lets the bare
    // URL count.
    EXPECT_FALSE(view.linkAt(onUrl)) << "no comment probe: no link";
    view.isCommentAt = [](wordloom::TextOffset) { return false; };
    EXPECT_FALSE(view.linkAt(onUrl));
    view.isCommentAt = [](wordloom::TextOffset) { return true; };
    const auto link = view.linkAt(onUrl);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, "https://example.com/x");
}

TEST(EditorTextViewPointer, AltClickOnADiffLineOpensItsFileAtItsLine)
{
    // The hunk's new side starts at 20. The context line is 20, the removed line has no new
    // number, "+new" is 21 and the last added line is 22.
    const std::u16string diff = u"diff --git a/src/m.c b/src/m.c\n--- a/src/m.c\n+++ b/src/m.c\n@@ -10,3 +20,4 @@\n ctx\n-old\n+new\n+<https://a.example/b>|";
    EditorTextViewHarness harness(diff);
    EditorTextView &view = *harness.view;
    view.setDiffLinksEnabled(true);
    view.setMarkdownLinksEnabled(true);
    std::vector<std::string> opened;
    view.onOpenLink = [&](const std::string &target, OpenLanding) { opened.push_back(target); };
    const wordloom::TextOffset added = offsetOf(harness, u"+new");
    click(view, pointAt(view, added + 1), pointAt(view, added + 1), Qt::AltModifier);
    // The target is the new file's path without its "b/" prefix, followed by the line number in
    // the new file.
    EXPECT_EQ(opened, (std::vector<std::string>{"src/m.c#L21"}));
    // Markdown links in a diff are not links: the line is.
    const auto link = view.linkAt(pointAt(view, offsetOf(harness, u"example") + 1));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, "src/m.c#L22");
}

TEST(EditorTextViewPointer, ALinkClickDraggedFurtherThanFourPointsOpensNothing)
{
    EditorTextViewHarness harness(u"|");
    EditorTextView &view = *harness.view;
    // The address is long enough for the release to stay over the link after 5 points, so distance
    // alone decides whether it opens.
    view.setString(QStringLiteral("[a link](https://example.com/abcdefghijklmnop)"));
    view.setMarkdownLinksEnabled(true);
    int opened = 0;
    int settled = 0;
    view.onOpenLink = [&](const std::string &, OpenLanding) { ++opened; };
    view.onSelectionSettled = [&] { ++settled; };
    const QPointF down = pointAt(view, offsetOf(harness, u"example"));
    // The limit is inclusive: a drag of exactly 4 points still opens the link, and one of 5 does
    // not.
    click(view, down, down + QPointF(4, 0), Qt::AltModifier);
    EXPECT_EQ(opened, 1);
    click(view, down, down + QPointF(5, 0), Qt::AltModifier);
    EXPECT_EQ(opened, 1);
    // Both clicks report a settled selection, including the one that opened the link.
    EXPECT_EQ(settled, 2);
}

// --- Definitions ---

struct DefinitionFixture {
    explicit DefinitionFixture(const std::u16string &text) : harness(text)
    {
        harness.view->definitionJumpEnabled = true;
        // The maps are read at call time through `this`, so a test may fill them after
        // construction, but the fixture must stay where it was built.
        harness.view->captureNameAt = [this](wordloom::TextOffset offset) -> std::optional<std::string> {
            const auto found = captures.find(offset);
            return found == captures.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        harness.view->isDefinitionSiteAt = [this](wordloom::TextOffset offset) { return definitions.count(offset) > 0; };
    }
    EditorTextViewHarness harness;
    std::map<wordloom::TextOffset, std::string> captures;
    std::set<wordloom::TextOffset> definitions;
};

TEST(EditorTextViewPointer, CtrlShowsAHandOverAJumpableNameOnly)
{
    DefinitionFixture fixture(u"let total = len(total)|");
    EditorTextView &view = *fixture.harness.view;
    const wordloom::TextOffset declared = 4;
    // The closing parenthesis is part of the needle so that it matches the use at 16 and not the
    // declaration at 4.
    const wordloom::TextOffset used = offsetOf(fixture.harness, u"total)");
    const wordloom::TextOffset builtin = offsetOf(fixture.harness, u"len");
    // Captures are stored only under the first character of each name. The checks below point 1 or
    // 2 characters further in, so the view has to find the start of the identifier before it asks.
    fixture.captures = {{declared, "variable"}, {used, "variable"}, {builtin, "function.builtin"}};
    fixture.definitions = {declared};
    EXPECT_EQ(view.cursorAt(pointAt(view, used + 2), Qt::ControlModifier, true).cursor, Qt::PointingHandCursor);
    EXPECT_EQ(view.cursorAt(pointAt(view, used + 2), Qt::ControlModifier, true).range, wordloom::TextRange(used, 5));
    // A declared name is already its own definition, so there is nowhere to jump and the text
    // cursor stays.
    EXPECT_EQ(view.cursorAt(pointAt(view, declared + 2), Qt::ControlModifier, true).cursor, Qt::IBeamCursor);
    EXPECT_EQ(view.cursorAt(pointAt(view, builtin + 1), Qt::ControlModifier, true).cursor, Qt::IBeamCursor);
    // Ctrl with Shift never jumps.
    EXPECT_EQ(view.cursorAt(pointAt(view, used + 2), Qt::ControlModifier | Qt::ShiftModifier, true).cursor, Qt::IBeamCursor);

    std::vector<wordloom::TextOffset> jumps;
    view.onGoToDefinition = [&](wordloom::TextOffset offset) { jumps.push_back(offset); };
    click(view, pointAt(view, used + 2), pointAt(view, used + 2), Qt::ControlModifier);
    click(view, pointAt(view, used + 2), pointAt(view, used + 2), Qt::ControlModifier | Qt::ShiftModifier);
    // Only the plain Ctrl-click jumps, and it reports the start of the name, 16, and not the
    // clicked offset 18.
    EXPECT_EQ(jumps, (std::vector<wordloom::TextOffset>{used}));
}

TEST(EditorTextViewPointer, ALocalDefinitionAnswersEvenWithJumpsOff)
{
    DefinitionFixture fixture(u"abc def|");
    EditorTextView &view = *fixture.harness.view;
    view.definitionJumpEnabled = false;
    EXPECT_FALSE(view.definitionRangeAt(pointAt(view, 1)));
    // The local hook covers offsets 0 to 2. It answers although jumps are off; at offset 5 it
    // declines, and nothing else steps in.
    view.localDefinitionRangeAt = [](wordloom::TextOffset offset) -> std::optional<wordloom::TextRange> {
        return offset < 3 ? std::optional<wordloom::TextRange>(wordloom::TextRange(0, 3)) : std::nullopt;
    };
    EXPECT_EQ(view.definitionRangeAt(pointAt(view, 1)), wordloom::TextRange(0, 3));
    EXPECT_FALSE(view.definitionRangeAt(pointAt(view, 5)));
}

struct IdentifierRow {
    // Becomes part of the generated test's name, so it must be unique in the table and limited to
    // letters, digits and underscores.
    const char *name;
    std::u16string text;
    wordloom::TextOffset offset;
    // When true, hyphens and a leading dollar belong to the name: "$my-var" is one range of 7.
    // When false, pointing at its "v" gives only "var".
    bool hyphen;
    std::optional<wordloom::TextRange> expected;
};

class EditorTextViewIdentifierTest : public ::testing::TestWithParam<IdentifierRow> {};

TEST_P(EditorTextViewIdentifierTest, FindsTheIdentifierAtAnOffset)
{
    const IdentifierRow &row = GetParam();
    EXPECT_EQ(EditorTextView::identifierRangeAt(row.text, row.offset, row.hyphen), row.expected);
}

// An offset just behind a word still finds it: 3 in "foo bar" gives (0, 3). With a space on both
// sides there is nothing to find, and a word that starts with a digit is refused as a whole.
const IdentifierRow kIdentifierRows[] = {
    {"Middle", u"a foo_bar b", 4, false, wordloom::TextRange(2, 7)},
    {"RightAfterTheWord", u"foo bar", 3, false, wordloom::TextRange(0, 3)},
    {"OnASpaceBetweenSpaces", u"a  b", 2, false, std::nullopt},
    {"StartingWithADigit", u"9abc", 2, false, std::nullopt},
    {"HyphenatedWithDollar", u"x $my-var y", 5, true, wordloom::TextRange(2, 7)},
    {"OnTheDollar", u"$my-var", 0, true, wordloom::TextRange(0, 7)},
    {"HyphenatedWithoutHyphenMode", u"x $my-var y", 6, false, wordloom::TextRange(6, 3)},
    {"AtTheStartOfText", u"", 0, false, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Rows, EditorTextViewIdentifierTest, ::testing::ValuesIn(kIdentifierRows),
                         [](const ::testing::TestParamInfo<IdentifierRow> &info) { return std::string(info.param.name); });

TEST(EditorTextViewPointer, JumpableCapturesByRoot)
{
    const auto &roots = EditorTextView::defaultJumpableCaptureRoots();
    EXPECT_TRUE(EditorTextView::isJumpableCapture("variable", roots));
    EXPECT_TRUE(EditorTextView::isJumpableCapture("function.method", roots));
    // The part before the first dot decides, so "function.method" passes through its root
    // "function", but a builtin is refused even when its root is listed.
    EXPECT_FALSE(EditorTextView::isJumpableCapture("variable.builtin", roots));
    EXPECT_FALSE(EditorTextView::isJumpableCapture("keyword", roots));
    EXPECT_FALSE(EditorTextView::isJumpableCapture("type", EditorTextView::cssJumpableCaptureRoots()));
}

// --- Hover reports ---

TEST(EditorTextViewPointer, RepeatedMovesReachTheOwnerOnceAndLeavingReportsNothing)
{
    EditorTextViewHarness harness(u"abc|");
    EditorTextView &view = *harness.view;
    std::vector<std::optional<QPointF>> reports;
    view.onHoverMove = [&](std::optional<QPointF> point) { reports.push_back(point); };
    const QPointF inside(10, 10);
    QMouseEvent move(QEvent::MouseMove, inside, view.viewport()->mapToGlobal(inside), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    move.setTimestamp(100);
    QCoreApplication::sendEvent(view.viewport(), &move);
    QMouseEvent same(QEvent::MouseMove, inside, view.viewport()->mapToGlobal(inside), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Same position and same timestamp as the move before, so it counts as one event delivered
    // twice and is reported once.
    same.setTimestamp(100);
    QCoreApplication::sendEvent(view.viewport(), &same);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front(), view.documentPoint(inside));
    const QPointF outside(-5, 10);
    QMouseEvent away(QEvent::MouseMove, outside, view.viewport()->mapToGlobal(outside), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The new timestamp keeps this move from being taken for a repeat. Being outside the viewport,
    // it is reported as an empty point.
    away.setTimestamp(101);
    QCoreApplication::sendEvent(view.viewport(), &away);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports.back());
    // A new timestamp again, so the silence that follows comes from the pointer being outside
    // already and not from the duplicate check.
    away.setTimestamp(102);
    QCoreApplication::sendEvent(view.viewport(), &away);
    EXPECT_EQ(reports.size(), 2u) << "nothing more until the pointer comes back";
}

TEST(EditorTextViewPointer, TheWindowLosingActivationRemovesTheUnderline)
{
    EditorTextViewHarness harness(u"<https://example.com/a>|");
    EditorTextView &view = *harness.view;
    view.setMarkdownLinksEnabled(true);
    view.updateHover(pointAt(view, 4), Qt::AltModifier);
    ASSERT_TRUE(view.hoveredLinkRange);
    // The view's window has to be active first, or there would be no activation to lose when the
    // other window takes over.
    view.activateWindow();
    QApplication::processEvents();
    QWidget other;
    other.show();
    other.activateWindow();
    // Window activation arrives asynchronously from the window system, so the test waits for it
    // before looking at the underline.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(view.hoveredLinkRange);
    EXPECT_TRUE(linkUnderline(view).empty());
}

TEST(EditorTextViewPointer, AnOverlayOverTheEditorHidesItsCursor)
{
    EditorTextViewHarness harness(u"abc|");
    EditorTextView &view = *harness.view;
    QWidget window;
    window.resize(view.size());
    view.setParent(&window);
    view.move(0, 0);
    window.show();
    const QPointF point = pointAt(view, 1);
    EXPECT_EQ(view.cursorAt(point, Qt::NoModifier, false).cursor, Qt::IBeamCursor);
    // A sibling laid over the editor (a popover, an overlay).
    QWidget overlay(&window);
    // Places a 10 by 10 square centred on the tested point, which is converted from document to
    // viewport to window coordinates.
    overlay.setGeometry(QRect(view.viewport()->mapTo(&window, view.viewportPoint(point).toPoint()) - QPoint(5, 5), QSize(10, 10)));
    overlay.show();
    // The answer holds no cursor at all, not even an arrow, so the view makes no claim where
    // something covers it.
    EXPECT_FALSE(view.cursorAt(point, Qt::NoModifier, false).cursor);
    // The cursor arbiter has done the hit test already.
    EXPECT_EQ(view.cursorAt(point, Qt::NoModifier, true).cursor, Qt::IBeamCursor);
    // Detaches the view before `window` is destroyed. Qt parents delete their children, so the
    // view would otherwise be deleted there and once more by the harness.
    view.setParent(nullptr);
}

TEST(EditorTextViewPointer, ContextMenuPutsTheOwnersItemsFirst)
{
    EditorTextViewHarness harness(u"abc|");
    EditorTextView &view = *harness.view;
    // Made afresh for each menu; the menu takes them over.
    QPointer<QAction> ask;
    view.selectionAskItems = [&] {
        ask = new QAction(QStringLiteral("Ask"));
        return QList<QAction *>{ask, new QAction(QStringLiteral("Copy"))};
    };
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view.viewport()->mapToGlobal(QPoint(5, 5)));
    // The caller owns the returned menu, which is why it goes straight into a unique_ptr.
    std::unique_ptr<QMenu> menu(view.menuForEvent(&event));
    ASSERT_TRUE(menu);
    const QList<QAction *> actions = menu->actions();
    ASSERT_GE(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Ask");
    // The owner's second item was made as "Copy" and appears in the menu as "Copy Block". The
    // separator then sets the owner's two items apart from the editing commands that begin with
    // Cut.
    EXPECT_EQ(actions[1]->text(), "Copy Block");
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "Cut");
    EXPECT_EQ(ask->parent(), menu.get());
    menu.reset();
    // QPointer turns null when its object is deleted, so this proves that the action was destroyed
    // along with the menu that became its parent.
    EXPECT_TRUE(ask.isNull()) << "gone with its menu";
}

} // namespace
} // namespace tamb::editor::testing
