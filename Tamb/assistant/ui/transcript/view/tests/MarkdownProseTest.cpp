// A whole markdown text drawn as transcript prose: its groups, their find
// segments, folded soft breaks and where the groups are told to lie; a run
// of prose as one text under its run key; a sub-agent's report and reply
// text handed over whole drawn through it.

#include "assistant/ui/transcript/view/MarkdownProse.h"

#include "assistant/model/ChatMessage.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseMeasurements.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "richtext/RichTextLayout.h"

#include <cmath>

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

// A selectable text lays out in its room, no wider than `hugWidth`; shows
// at most `maxLines` lines; is as wide as its room only when it fills it.
TEST(SelectableText, HugsClampsAndFillsAsAsked)
{
    const auto text = std::make_shared<const AttrString>(
        QStringLiteral("A text long enough to wrap over several lines in a narrow room, and then some more words."), TextAttributes{});
    struct Row {
        std::optional<double> hug;
        std::optional<int> lines;
        bool fills;
        double laid;  // the width it is laid out at, in a room of 300
        int shown;    // lines shown
        bool asWide;  // as wide as the laid width
    };
    const RichTextLayout at300(*text, 300, false), at120(*text, 120, false);
    const int all300 = int(at300.lineFragments().size()), all120 = int(at120.lineFragments().size());
    ASSERT_GT(all300, 1);
    ASSERT_GT(all120, 2);
    for (const Row &row : {Row{std::nullopt, std::nullopt, false, 300, all300, false}, Row{120, std::nullopt, false, 120, all120, false},
                           Row{120, 2, false, 120, 2, false}, Row{1000, std::nullopt, true, 300, all300, true}, Row{std::nullopt, 1, true, 300, 1, true}}) {
        SelectableText shown;
        shown.hugWidth = row.hug;
        shown.maxLines = row.lines;
        shown.fillsWidth = row.fills;
        const RichTextLayout &laid = shown.at(text, 300, false);
        EXPECT_EQ(laid.width(), row.laid);
        const RichTextLayout &reference = row.laid == 300 ? at300 : at120;
        EXPECT_DOUBLE_EQ(shown.shownSize().height(), reference.lineFragments()[size_t(row.shown) - 1].rect.bottom());
        if (row.asWide) EXPECT_EQ(shown.shownSize().width(), row.laid);
        else EXPECT_LT(shown.shownSize().width(), row.laid);
    }
}

// A run's text is built once per key: a second run under the same key is
// a lookup (no miss, the same text); a run without a key is built each time
// and counts nothing. Each miss adds its build time.
TEST(ProseRun, ItsTextIsBuiltOncePerKeyAndEachMissIsCounted)
{
    MarkdownRenderCache &cache = MarkdownRenderCache::shared();
    const auto chunks = cache.chunks("A run of **prose** built once per key.");
    const AssistantOpenActions &open = *AssistantOpenActions::defaults();
    const std::string key = ProseRun::runKey("test|once-per-key", 14, 14 * 0.32, open, false);
    const size_t misses = cache.missCount();
    const double seconds = cache.buildSeconds();
    const ProseRun first({chunks, 14, 14 * 0.32, std::nullopt, key}, open, false);
    EXPECT_EQ(cache.missCount(), misses + 1);
    EXPECT_GT(cache.buildSeconds(), seconds);
    const ProseRun again({chunks, 14, 14 * 0.32, std::nullopt, key}, open, false);
    EXPECT_EQ(cache.missCount(), misses + 1) << "the second view of the same run is a lookup";
    EXPECT_EQ(again.attributed().get(), first.attributed().get());
    EXPECT_EQ(cache.rendered(key).get(), first.attributed().get());
    const ProseRun unkeyed({chunks, 14, 14 * 0.32, std::nullopt, std::nullopt}, open, false);
    EXPECT_NE(unkeyed.attributed().get(), first.attributed().get()) << "without a key it is built anew";
    EXPECT_EQ(unkeyed.attributed()->text(), first.attributed()->text());
    EXPECT_EQ(cache.missCount(), misses + 1);
}

// Its first line sits flush with its top: the top padding is minus the
// extra leading the line height adds above the first line.
TEST(ProseRun, ItsTopPaddingCancelsTheFirstLinesExtraLeading)
{
    const auto chunks = MarkdownRenderCache::shared().chunks("Flush at the top of its row, over two lines when narrow enough to wrap.");
    ProseRun run({chunks, 14, 14 * 0.32, std::nullopt, std::nullopt}, *AssistantOpenActions::defaults(), false);
    const double extra = firstLineExtraLeading(*run.attributed());
    ASSERT_GT(extra, 0.5);
    EXPECT_DOUBLE_EQ(run.topPadding(), -extra);
    EXPECT_DOUBLE_EQ(run.height(200), std::ceil(RichTextLayout(*run.attributed(), 200, false).height() - extra));
    EXPECT_EQ(run.textOrigin(), QPointF(0, -extra));
    // It selects as it draws: the first character's rectangle starts at the run's top, less the leading.
    const auto rects = run.rects(0, 1);
    ASSERT_FALSE(rects.empty());
    EXPECT_NEAR(rects.front().top(), 0, extra + 0.5);
}

// Each run of a markdown text is a prose run under its run key: the seed
// is its place and the whole text ("f" before the count when folding),
// then the size, spacing, render token, appearance and theme. A second
// view of the same text parses and builds nothing.
TEST(MarkdownProse, ItsRunsAreProseRunsUnderTheirRunKeys)
{
    for (const bool fold : {false, true}) {
        for (const bool dark : {false, true}) {
            BlockViewContext context;
            context.dark = dark;
            auto open = std::make_shared<AssistantOpenActions>();
            open->resolveToken = "/work/run-keys";
            open->resolveGeneration = 2;
            context.open = open;
            const std::string text = kThreeGroups + (fold ? " folded" : "") + (dark ? " dark" : "");
            MarkdownProse first(fields(text, nullptr, fold), context);
            MarkdownRenderCache &cache = MarkdownRenderCache::shared();
            for (const int group : {0, 2}) {
                const std::string key = markdownRenderKey(markdownCacheKey(group, text, fold ? "f" : ""), 14, 14 * 0.32, "/work/run-keys#2", dark);
                EXPECT_TRUE(cache.rendered(key)) << key;
                const std::string seed = "run|" + std::to_string(group) + "|" + (fold ? "f" : "") + std::to_string(text.size()) + ":";
                EXPECT_EQ(key.substr(0, seed.size()), seed);
            }
            const size_t misses = cache.missCount();
            MarkdownProse second(fields(text, nullptr, fold), context);
            EXPECT_EQ(cache.missCount(), misses) << "scrolled back into view: lookups only";
            EXPECT_EQ(second.shownText(), first.shownText());
        }
    }
}

// A sub-agent's report is markdown prose: its fence is a code block of its
// own, found under "code" and its place; without a report the card says
// "Running…" while the agent runs, else "(no output)", under "body".
TEST(AgentContent, AReportsFenceIsACodeBlockAndAMissingReportIsAPlaceholder)
{
    BlockViewContext context;
    context.bodySize = 12;
    context.rowIdentity = "agent-row";
    context.open = AssistantOpenActions::defaults();
    BlockMotionStore motion;
    const auto report = agentContentView(std::string(kThreeGroups), false, std::string(), context, motion);
    std::vector<std::string> ids;
    for (const ProseSegment &segment : report->findSegments()) ids.push_back(segment.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"prose0", "code1", "prose2"}));
    EXPECT_EQ(report->describe(), "report First words of the reply.");
    EXPECT_TRUE(report->selectableText().contains(QStringLiteral("int x = 1;")));
    ASSERT_TRUE(report->segmentRect("code1", 400));
    EXPECT_GT(report->segmentRect("code1", 400)->top(), report->segmentRect("prose0", 400)->bottom());
    struct Row {
        std::optional<std::string> result;
        bool running;
        QString shown;
    };
    for (const Row &row : {Row{std::nullopt, true, QStringLiteral("Running\u2026")}, Row{std::string(), false, QStringLiteral("(no output)")},
                           Row{std::nullopt, false, QStringLiteral("(no output)")}}) {
        const auto placeholder = agentContentView(row.result, row.running, "p.", context, motion);
        EXPECT_EQ(placeholder->plainText(), row.shown);
        const auto segments = placeholder->findSegments();
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments.front().id, "p.body");
    }
}

// Reply text handed to the dispatch whole (a text item) draws through the
// same markdown prose: runs as prose, a fence as code.
TEST(AgentContent, ATextItemIsMarkdownProse)
{
    BlockViewContext context;
    context.open = AssistantOpenActions::defaults();
    BlockMotionStore motion;
    ChatMessage::Init init;
    init.role = Role::Assistant;
    const ChatMessage message(std::move(init));
    const auto view = makeAssistantBlockView(MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Text{kThreeGroups}}}}, message, context, motion);
    ASSERT_TRUE(view);
    std::vector<std::string> ids;
    for (const ProseSegment &segment : view->findSegments()) ids.push_back(segment.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"prose0", "code1", "prose2"}));
    EXPECT_GT(view->height(400), 0);
}

} // namespace
} // namespace tamb
