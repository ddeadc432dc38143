// A whole markdown text drawn as transcript prose: its groups, their find
// segments, folded soft breaks and where the groups are told to lie.

#include "assistant/ui/view/MarkdownProse.h"

#include "assistant/ui/view/BlockViews.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tamb {
namespace {

const std::string kThreeGroups = "First words of the reply.\n\n```cpp\nint x = 1;\n```\n\nLast words.";

MarkdownProse::Fields fields(std::string text, std::shared_ptr<ProseGroupFrames> sink = nullptr, bool fold = false, std::string prefix = {})
{
    return {std::move(text), 14, 14 * 0.32, fold, std::move(prefix), std::move(sink)};
}

void paintAt(MarkdownProse &prose, QPointF origin, double width)
{
    QImage image(900, 900, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Only part of the text is exposed: a group scrolled out of sight
    // still has its place.
    prose.paint(painter, origin, width, QRectF(origin, QSizeF(width, 10)), false);
}

std::vector<std::string> segmentIDs(const MarkdownProse &prose)
{
    std::vector<std::string> ids;
    for (const ProseSegment &segment : prose.findSegments()) ids.push_back(segment.id);
    return ids;
}

TEST(MarkdownProse, GroupFramesAreWhereTheGroupsAreDrawn)
{
    BlockViewContext context;
    auto sink = std::make_shared<ProseGroupFrames>();
    MarkdownProse prose(fields(kThreeGroups, sink), context);
    EXPECT_EQ(prose.groupFrames(), sink);
    EXPECT_STREQ(ProseGroupFrames::space, "proseGroups");
    ASSERT_EQ(segmentIDs(prose), (std::vector<std::string>{"prose0", "code1", "prose2"}));
    EXPECT_TRUE(sink->frames.empty()) << "nothing is told before the text is placed";

    for (const auto &[origin, width] : std::vector<std::pair<QPointF, double>>{{{30, 50}, 400}, {{12, 300}, 160}}) {
        paintAt(prose, origin, width);
        ASSERT_EQ(sink->frames.size(), 3u);
        int index = 0;
        for (const std::string &id : segmentIDs(prose)) {
            const auto place = prose.segmentRect(id);
            ASSERT_TRUE(place);
            ASSERT_TRUE(sink->frame(index)) << id;
            EXPECT_EQ(*sink->frame(index), place->translated(origin)) << id << " at width " << width;
            ++index;
        }
        // Stacked in reading order, a prose size apart.
        EXPECT_NEAR(sink->frame(1)->top() - sink->frame(0)->bottom(), 14, 0.001);
        EXPECT_NEAR(sink->frame(2)->top() - sink->frame(1)->bottom(), 14, 0.001);
    }
    EXPECT_FALSE(sink->frame(3));
}

TEST(MarkdownProse, WithoutASinkNothingIsTold)
{
    BlockViewContext context;
    auto watched = std::make_shared<ProseGroupFrames>();
    MarkdownProse told(fields(kThreeGroups, watched), context);
    MarkdownProse silent(fields(kThreeGroups), context);
    EXPECT_FALSE(silent.groupFrames());
    paintAt(silent, {0, 0}, 400);
    EXPECT_TRUE(watched->frames.empty());

    // A reporter without a sink leaves a sink of another group alone; one
    // with a sink stores its frame and keeps it until the frame changes.
    ProseGroupFrameReporter{0, nullptr}.report(QRectF(1, 2, 3, 4));
    EXPECT_TRUE(watched->frames.empty());
    ProseGroupFrameReporter{4, watched}.report(QRectF(1, 2, 3, 4));
    ProseGroupFrameReporter{4, watched}.report(QRectF(1, 9, 3, 4));
    ASSERT_TRUE(watched->frame(4));
    EXPECT_EQ(*watched->frame(4), QRectF(1, 9, 3, 4));
    EXPECT_EQ(watched->frames.size(), 1u);
}

TEST(MarkdownProse, FindSegmentsCarryThePrefixAndAFenceAloneIsCodeZero)
{
    BlockViewContext context;
    MarkdownProse prefixed(fields(kThreeGroups, nullptr, false, "note."), context);
    EXPECT_EQ(segmentIDs(prefixed), (std::vector<std::string>{"note.prose0", "note.code1", "note.prose2"}));
    EXPECT_TRUE(prefixed.segmentRect("note.code1"));
    EXPECT_FALSE(prefixed.segmentRect("code1"));
    MarkdownProse fence(fields("```\nonly code\n```"), context);
    EXPECT_EQ(segmentIDs(fence), std::vector<std::string>{"code0"});
    EXPECT_EQ(fence.shownText(), QStringLiteral("only code"));
}

TEST(MarkdownProse, FoldedAndUnfoldedViewsOfOneTextKeepTheirOwnTexts)
{
    BlockViewContext context;
    // Unfolded first: a folded view reading the unfolded one's render would
    // keep the newline.
    const std::string text = "one line\nnext line\nhard break  \nlast";
    MarkdownProse kept(fields(text), context);
    MarkdownProse folded(fields(text, nullptr, true), context);
    EXPECT_TRUE(kept.shownText().contains(QStringLiteral("one line\nnext line")));
    EXPECT_TRUE(folded.shownText().startsWith(QStringLiteral("one line next line hard break"))) << folded.shownText().toStdString();
    EXPECT_TRUE(folded.shownText().contains(QStringLiteral("\nlast")));
    EXPECT_TRUE(folded.foldSoftBreaks());
    EXPECT_FALSE(kept.foldSoftBreaks());
}

} // namespace
} // namespace tamb
