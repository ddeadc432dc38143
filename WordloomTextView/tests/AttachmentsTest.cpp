/*
 * Checks an attachment manager first alone, with ranges added by hand, and then inside a
 * LayoutFixture, where its attachments change line heights and layout flags. A small drawable of
 * fixed width serves as the attachment, and lists are mostly compared by range, so that order and
 * position decide. Ranges are a start and a length, and several cases pin down what happens when
 * one range ends exactly where another, an edit or a line begins.
 */
#include "LayoutFixture.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace wordloom {
namespace {

using testing::LayoutFixture;

class Chip final : public TextAttachment {
public:
    explicit Chip(int tag = 0) : tag(tag) {}
    int tag;
    double width() const override { return 20; }
    void draw(QPainter &painter, const QRectF &rect) override { painter.fillRect(rect, Qt::gray); }
};

std::vector<TextRange> rangesOf(const std::vector<AnyTextAttachment> &attachments)
{
    std::vector<TextRange> ranges;
    for (const auto &attachment : attachments)
        ranges.push_back(attachment.range);
    return ranges;
}

// Of two attachments with the same start, the one added later comes first: the adds at 10, 4 and
// 10 give the tags 3, 2, 1, and remove(10) takes tag 2. The start must match exactly, so 11, where
// those ranges end, finds nothing.
TEST(TextAttachmentManagerTest, KeepsOrderAndRemovesByStart)
{
    TextAttachmentManager manager;
    auto first = std::make_shared<Chip>(1);
    auto second = std::make_shared<Chip>(2);
    manager.add(first, {10, 1});
    manager.add(std::make_shared<Chip>(3), {4, 1});
    manager.add(second, {10, 1});
    ASSERT_EQ(manager.orderedAttachments().size(), 3u);
    EXPECT_EQ(manager.orderedAttachments()[1].attachment, second);
    EXPECT_EQ(manager.orderedAttachments()[2].attachment, first);
    EXPECT_FALSE(manager.remove(11));
    EXPECT_EQ(manager.remove(10)->attachment, second);
    EXPECT_EQ(manager.orderedAttachments().size(), 2u);
    EXPECT_EQ(Chip().attachmentAction(), TextAttachmentAction::discard());
}

TEST(TextAttachmentManagerTest, EditsShiftOrDropAttachments)
{
    struct Row {
        TextOffset offset;
        TextOffset delta;
        std::vector<TextRange> expected;
    };
    // The attachments cover 2 to 5 and 8 to 10. An edit at 6 shifts only the second; one at 2, the
    // first's own start, drops the first; one at 5, exactly its end, leaves it whole.
    const Row rows[] = {{6, 4, {{2, 3}, {12, 2}}}, {2, -1, {{7, 2}}}, {5, 1, {{2, 3}, {9, 2}}}};
    for (const Row &row : rows) {
        TextAttachmentManager manager;
        manager.add(std::make_shared<Chip>(), {2, 3});
        manager.add(std::make_shared<Chip>(), {8, 2});
        manager.textUpdated(row.offset, row.delta);
        EXPECT_EQ(rangesOf(manager.orderedAttachments()), row.expected) << "edit at " << row.offset;
    }
}

TEST(TextAttachmentManagerTest, FindsOverlappingAndStartingAttachments)
{
    TextAttachmentManager touching;
    touching.add(std::make_shared<Chip>(), {2, 3});
    // An empty query at 5 finds only the attachment that ends there, not one around it (4 to 7) or
    // one starting at it.
    EXPECT_EQ(rangesOf(touching.getAttachmentsOverlapping({5, 0})), (std::vector<TextRange>{{2, 3}}));
    TextAttachmentManager containing;
    containing.add(std::make_shared<Chip>(), {4, 3});
    EXPECT_TRUE(containing.getAttachmentsOverlapping({5, 0}).empty());
    TextAttachmentManager starting;
    starting.add(std::make_shared<Chip>(), {5, 2});
    EXPECT_TRUE(starting.getAttachmentsOverlapping({5, 0}).empty());

    TextAttachmentManager nested;
    nested.add(std::make_shared<Chip>(), {1, 5});
    nested.add(std::make_shared<Chip>(), {3, 1});
    // The attachment at 3 starts in the range too, but lies inside the one from 1 to 6 and is left
    // out.
    EXPECT_EQ(rangesOf(nested.getAttachmentsStartingIn({0, 10})), (std::vector<TextRange>{{1, 5}}));
}

TEST(TextAttachmentManagerTest, CollapsesTheLinesUnderAnAttachment)
{
    LayoutFixture f(u"line1\nline2\nline3\nline4");
    const double height = f.lineHeight();
    // The range runs from 3 to 18, the start of line4, and that line collapses too. The first line
    // keeps its height, as the attachment is shown there.
    f.manager->attachments().add(std::make_shared<Chip>(), {3, 15});
    std::vector<double> heights;
    for (TextOffset i = 0; i < 4; ++i)
        heights.push_back(f.manager->lineStorage().getLineAtIndex(i)->height);
    EXPECT_EQ(heights, (std::vector<double>{height, 0, 0, 0}));
    EXPECT_TRUE(f.manager->needsLayout());

    LayoutFixture lastLine(u"line1\nline2\nline3");
    lastLine.manager->attachments().add(std::make_shared<Chip>(), {3, 14});
    EXPECT_EQ(lastLine.manager->lineStorage().getLineAtIndex(2)->height, 0);
    EXPECT_EQ(lastLine.manager->lineStorage().height(), height);
}

TEST(TextAttachmentManagerTest, SelectionCoveringTheRangeSelects)
{
    LayoutFixture f(u"abcdefgh");
    auto chip = std::make_shared<Chip>();
    f.manager->attachments().add(chip, {2, 3});
    // Laid out first, so that the flag checked below comes from the selection change and not from
    // the add.
    f.manager->layoutLines();
    f.manager->attachments().selectionDidChange({{2, 3}});
    EXPECT_TRUE(chip->isSelected());
    EXPECT_TRUE(f.manager->lineStorage().first()->data->needsLayoutFlag());
    f.manager->attachments().selectionDidChange({{2, 2}});
    EXPECT_FALSE(chip->isSelected());
    // No single range covers 2 to 5; the three adjoining ones do together.
    f.manager->attachments().selectionDidChange({{0, 3}, {3, 1}, {4, 4}});
    EXPECT_TRUE(chip->isSelected());
}

TEST(TextAttachmentManagerTest, AttachmentsAreIdentifiedByObject)
{
    auto a = std::make_shared<Chip>();
    auto b = std::make_shared<Chip>();
    EXPECT_FALSE((AnyTextAttachment{{1, 2}, a} == AnyTextAttachment{{1, 2}, b}));
    EXPECT_FALSE((AnyTextAttachment{{1, 2}, a} == AnyTextAttachment{{3, 2}, a}));
    EXPECT_TRUE((AnyTextAttachment{{1, 2}, a} == AnyTextAttachment{{1, 2}, a}));
}

} // namespace
} // namespace wordloom
