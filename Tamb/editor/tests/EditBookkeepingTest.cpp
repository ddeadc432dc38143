/*
 * Checks the small functions that do the accounting around an edit and the geometry that keeps the
 * caret in view. An edit is first reduced to a GitShift, which shiftedHunks then applies to the
 * existing marks, while EditBatch and typedCharacter decide what else the edit sets off. The caret
 * part computes a scroll delta and sorts key events. Most tests are tables with one named case in
 * each row.
 */
#include "editor/coordinator/CaretFollow.h"
#include "editor/coordinator/EditBookkeeping.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace tamb::editor {
namespace {

using Kind = GitHunk::Kind;
using Hunks = std::vector<GitHunk>;

// Zero-based line of an offset, found by counting the breaks before it. The offset must lie
// between 0 and the text's size.
int lineByCounting(std::u16string_view text, int64_t offset)
{
    return int(std::count(text.begin(), text.begin() + offset, u'\n'));
}

TEST(EditBookkeeping, GitShiftCountsLineBreaksRemovedAndAdded)
{
    // Breaks sit at 4, 8, 12 and 18, and the size is 19. A shift holds the line of the edit, the
    // breaks removed, and breaks added minus breaks removed. Deleting "two\n" at 9 gives {2, 1,
    // -1}.
    const std::u16string text = u"zero\none\ntwo\nthree\n";
    struct Row {
        const char *name;
        int64_t location, length;
        std::u16string replacement;
        std::optional<GitShift> expected;
    } rows[] = {
        {"Return in line 1", 7, 0, u"\n", GitShift{1, 0, 1}},
        {"pasting three lines", 0, 0, u"a\nb\nc\n", GitShift{0, 0, 3}},
        {"deleting line 2 with its break", 9, 4, u"", GitShift{2, 1, -1}},
        {"typing keeps the lines", 5, 0, u"x", std::nullopt},
        {"replacing a break with a break", 4, 1, u"\n", std::nullopt},
        {"range past the end", 18, 5, u"", std::nullopt},
    };
    for (const Row &row : rows) {
        // This matters only for the row past the end: one unit is left at 18, so the length passed
        // is 19 - (5 - 1) = 15. The location then lies beyond the text and no shift comes back. In
        // the other rows the full 19 is passed.
        const int64_t length = std::min<int64_t>(row.length, int64_t(text.size()) - row.location);
        const std::u16string_view replaced = std::u16string_view(text).substr(size_t(row.location), size_t(row.length));
        auto shift = gitShiftFor(int64_t(text.size()) - (row.length - length), row.location, replaced, row.replacement,
                                 [&](int64_t offset) { return lineByCounting(text, offset); });
        EXPECT_EQ(shift, row.expected) << row.name;
    }
    // A Return would normally give a shift, so only the length, one above the limit, can cause the
    // nullopt.
    const std::u16string huge(size_t(kGitShiftMaxLength + 1), u'a');
    EXPECT_EQ(gitShiftFor(int64_t(huge.size()), 0, u"", u"\n", [](int64_t) { return 0; }), std::nullopt) << "too long to shift";
}

TEST(EditBookkeeping, ShiftedHunksFollowTheLinesTheyMark)
{
    const Hunks hunks = {{Kind::Added, 5, 7}, {Kind::Deleted, 10, 10}, {Kind::Modified, 1, 1}};
    struct Row {
        const char *name;
        GitShift shift;
        Hunks expected;
    } rows[] = {
        {"Return above a hunk moves it down", {3, 0, 1}, {{Kind::Added, 6, 8}, {Kind::Deleted, 11, 11}, {Kind::Modified, 1, 1}}},
        {"deleting a line above moves it up", {2, 1, -1}, {{Kind::Added, 4, 6}, {Kind::Deleted, 9, 9}, {Kind::Modified, 1, 1}}},
        {"Return inside a hunk grows it", {6, 0, 2}, {{Kind::Added, 5, 9}, {Kind::Deleted, 12, 12}, {Kind::Modified, 1, 1}}},
        {"deleting the lines a hunk ends on never shrinks it past its start",
         {5, 6, -6},
         {{Kind::Added, 5, 5}, {Kind::Deleted, 10, 10}, {Kind::Modified, 1, 1}}},
        {"a deletion from the top clamps marks at line 0",
         {0, 30, -30},
         {{Kind::Added, 0, 0}, {Kind::Deleted, 10, 10}, {Kind::Modified, 0, 0}}},
        {"an edit below every hunk moves none", {20, 0, 3}, hunks},
    };
    for (const Row &row : rows)
        EXPECT_EQ(shiftedHunks(hunks, row.shift), row.expected) << row.name;
    EXPECT_EQ(shiftedHunks({{Kind::Deleted, 3, 3}}, {0, 1, -5}), (Hunks{{Kind::Deleted, 0, 0}})) << "clamped at line 0";
    EXPECT_EQ(shiftedHunks({{Kind::Modified, 4, 6}}, {1, 1, -9}), (Hunks{{Kind::Modified, 0, 0}})) << "clamped at line 0";
}

TEST(EditBookkeeping, CaretLineMarkIsAddedOnlyOutsideChangedHunks)
{
    const Hunks hunks = {{Kind::Modified, 8, 9}, {Kind::Deleted, 3, 3}, {Kind::Added, 1, 1}};
    EXPECT_EQ(withCaretLineModified(hunks, 9), std::nullopt) << "inside a changed hunk";
    EXPECT_EQ(withCaretLineModified(hunks, 1), std::nullopt);
    EXPECT_EQ(withCaretLineModified(hunks, 3),
              (Hunks{{Kind::Added, 1, 1}, {Kind::Deleted, 3, 3}, {Kind::Modified, 3, 3}, {Kind::Modified, 8, 9}}))
        << "a deletion marker does not cover its line";
    EXPECT_EQ(withCaretLineModified({}, 0), (Hunks{{Kind::Modified, 0, 0}}));
}

TEST(EditBookkeeping, LineBreaksOfEveryKindAreSeen)
{
    struct Row {
        std::u16string text;
        bool expected;
    } rows[] = {{u"abc", false}, {u"a\nb", true},  {u"\r\n", true},     {u"x\u000B", true}, {u"x\u000C", true},
                {u"x\u0085", true}, {u"x\u2028", true}, {u"x\u2029", true}, {u"", false},      {u"\t e\u0301", false}};
    for (const Row &row : rows)
        EXPECT_EQ(insertsLineBreak(row.text), row.expected) << QString::fromStdU16String(row.text).toStdString();
}

TEST(EditBookkeeping, CompletionHearsOnlyAFirstSingleCharacterInsertion)
{
    // The emoji is two UTF-16 units and the accented letter two scalars, yet each counts as one
    // character, so the length of the replacement cannot decide this.
    struct Row {
        const char *name;
        int64_t replaced;
        int pending;
        std::u16string replacement;
        bool typed;
    } rows[] = {
        {"first single character", 0, 0, u"a", true},
        {"an accent made of two scalars is one character", 0, 0, u"e\u0301", true},
        {"an emoji beyond the basic plane", 0, 0, u"\U0001F600", true},
        {"a second edit of the batch", 0, 1, u"a", false},
        {"a replacement", 1, 0, u"a", false},
        {"two characters", 0, 0, u"ab", false},
        {"a deletion", 0, 0, u"", false},
    };
    for (const Row &row : rows) {
        const auto typed = typedCharacter(row.replaced, row.pending, row.replacement);
        EXPECT_EQ(typed.has_value(), row.typed) << row.name;
        if (typed) {
            EXPECT_EQ(*typed, row.replacement) << row.name;
        }
    }
}

TEST(EditBookkeeping, BatchesAskForSyncReparseAndLayoutOnlyWhenNeeded)
{
    EditBatch fifteen;
    // Sixteen units is where a reparse becomes synchronous. A line break has the same effect at
    // any length, as the two-unit batch below shows, and it also forces layout when the two
    // numbers are equal.
    fifteen.note(std::u16string(15, u'x'));
    EXPECT_FALSE(fifteen.wantsSyncReparse(false)) << "a paste of 15 units stays incremental";
    EXPECT_TRUE(fifteen.wantsSyncReparse(true)) << "unless a recolour is pending";
    EXPECT_FALSE(fifteen.forcesLayout(10, 10));
    EXPECT_TRUE(fifteen.forcesLayout(11, 10));
    EditBatch sixteen;
    sixteen.note(std::u16string(16, u'x'));
    EXPECT_TRUE(sixteen.wantsSyncReparse(false));
    EditBatch two;
    two.note(u"a");
    two.note(u"\n");
    EXPECT_EQ(two.ranges, 2);
    EXPECT_TRUE(two.hadNewline);
    EXPECT_TRUE(two.wantsSyncReparse(false));
    EXPECT_TRUE(two.forcesLayout(10, 10));
}

// --- Caret follow geometry ---

TEST(CaretFollowGeometry, MarginsShrinkToTheRoomThereIs)
{
    EXPECT_DOUBLE_EQ(marginScale(100, 40), 1);
    EXPECT_DOUBLE_EQ(marginScale(20, 40), 0.5);
    EXPECT_DOUBLE_EQ(marginScale(-1, 40), 0);
    // With no margins wanted the scale is 1 even without room, so there is no division by zero.
    EXPECT_DOUBLE_EQ(marginScale(-1, 0), 1);
}

TEST(CaretFollowGeometry, DeltaBringsTheCaretInsideTheMargins)
{
    // The visible area ends at 400 both ways. For the caret below, the bottom is 420 + 16 = 436
    // and the limit 400 - 32 = 368, so the delta is 68. The 500-wide caret leaves less than no
    // room, so the margins scale to 0 and its left edge wins: -50.
    const QRectF visible(0, 100, 400, 300);
    const FollowMargins margins{16, 32, 32, 32};
    struct Row {
        const char *name;
        QRectF caret;
        FollowMargins margins;
        QPointF expected;
    } rows[] = {
        {"inside", QRectF(100, 200, 2, 16), margins, QPointF(0, 0)},
        {"below keeps two lines", QRectF(100, 420, 2, 16), margins, QPointF(0, 436 - (400 - 32))},
        {"below, edge only", QRectF(100, 420, 2, 16), FollowMargins{}, QPointF(0, 36)},
        {"above keeps one line", QRectF(100, 90, 2, 16), margins, QPointF(0, 90 - 116)},
        {"left", QRectF(10, 200, 2, 16), margins, QPointF(10 - 32, 0)},
        {"right", QRectF(390, 200, 2, 16), margins, QPointF(392 - 368, 0)},
        {"a caret wider than the room uses no margins", QRectF(-50, 200, 500, 16), margins, QPointF(-50, 0)},
    };
    for (const Row &row : rows)
        EXPECT_EQ(followDelta(row.caret, visible, row.margins), row.expected) << row.name;
}

TEST(CaretFollowGeometry, KeysAreClassifiedWithThePlatformModifiers)
{
    struct Row {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        // The groups overlap: Return is in all three, while Backspace carries text but does not
        // count as typing. Qt's ControlModifier is the Command key on macOS, and it takes a key
        // out of every group; Alt does not.
        bool forwardLine, typing, returnOrDelete;
    } rows[] = {
        {"Right", Qt::Key_Right, Qt::NoModifier, {}, true, true, false},
        {"Left", Qt::Key_Left, Qt::NoModifier, {}, false, true, false},
        {"Return", Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true, true, true},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"), false, false, true},
        {"a letter", Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), false, true, false},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), false, true, false},
        {"a function key", Qt::Key_F5, Qt::NoModifier, {}, false, false, false},
        {"command-Right", Qt::Key_Right, Qt::ControlModifier, {}, false, false, false},
        {"command-Return", Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"), false, false, false},
        {"option-Right is still a move", Qt::Key_Right, Qt::AltModifier, {}, true, true, false},
    };
    for (const Row &row : rows) {
        const QKeyEvent event(QEvent::KeyPress, row.key, row.modifiers, row.text);
        EXPECT_EQ(isForwardLineKey(&event), row.forwardLine) << row.name;
        EXPECT_EQ(isTypingKey(&event), row.typing) << row.name;
        EXPECT_EQ(isReturnOrDeleteKey(&event), row.returnOrDelete) << row.name;
    }
    // Only key presses count, and a null event is accepted and gives false.
    const QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    EXPECT_FALSE(isForwardLineKey(&release));
    EXPECT_FALSE(isTypingKey(nullptr));
}

} // namespace
} // namespace tamb::editor
