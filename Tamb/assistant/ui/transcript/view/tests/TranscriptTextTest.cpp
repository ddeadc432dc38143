// What assistant text marks for its drawer — code plates, quote bars, list
// bullets and line numbers — found from the laid-out text and drawn in the
// transcript, light and dark; the width a user's bubble wraps in; the
// note under a long diff; links in replies and bubbles; and where find's
// plates lie among a row's wash, plates and text.

#include "assistant/chat/ChatRecords.h"
#include "assistant/chat/tests/ChatTestSupport.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/BubbleFold.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/FindChips.h"
#include "assistant/ui/markdown/CanvasText.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "assistant/ui/transcript/view/tests/LinkTextRig.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "look/palette/EditorPalette.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/PixelsNear.h"
#include "git/diff/EditDiff.h"
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <algorithm>

#include <memory>

#include <gtest/gtest.h>

namespace tamb {
namespace {

AttrString prose(const std::string &markdown, bool dark = false)
{
    const auto lines = AssistantMarkdown::lines(markdown);
    return proseRunAttributedString(AssistantMarkdown::chunks(lines), 14, 14 * 0.32, std::nullopt, dark);
}

qsizetype indexOf(const AttrString &text, const char *needle) { return text.text().indexOf(QString::fromUtf8(needle)); }

TEST(TextDecorations, PlainTextMarksNothing)
{
    const RichTextLayout layout(prose("Just a sentence with **bold** and a [link](https://example.org)."), 400);
    EXPECT_TRUE(findTextDecorations(layout).empty());
}

TEST(TextDecorations, BulletsEndWhereTheirMarkerEndsCentredOnTheCapHeight)
{
    const AttrString text = prose("- one\n- two");
    const RichTextLayout layout(text, 400);
    const TextDecorations found = findTextDecorations(layout);
    ASSERT_EQ(found.markers.size(), 2u);
    EXPECT_TRUE(found.pills.empty());
    EXPECT_TRUE(found.bars.empty());
    const std::vector<RichTextLayout::LineFragment> &lines = layout.lineFragments();
    ASSERT_EQ(lines.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const TextDecorations::Marker &marker = found.markers[k];
        EXPECT_EQ(marker.text, QStringLiteral("\u2022"));
        const double size = *text.attributesAt(lines[k].range.location).listMarker;
        EXPECT_EQ(textSize(marker.font), size);
        // The bullet's ink ends where the laid-out (clear) marker ends.
        const double markerEnd = layout.rangeRects({lines[k].range.location, 1}).front().right();
        const QRectF ink = glyphInkBounds(marker.text, marker.font);
        ASSERT_GT(ink.height(), 0);
        EXPECT_NEAR(marker.at.x() + ink.right(), markerEnd, 1e-6);
        // Its ink's middle sits half the item font's cap height above the baseline.
        const QFont itemFont = *text.attributesAt(indexOf(text, k == 0 ? "one" : "two")).font;
        const double markerBaseline = marker.at.y() + QFontMetricsF(marker.font).ascent();
        const double inkMiddle = markerBaseline - ink.center().y();
        EXPECT_NEAR(lines[k].baseline - inkMiddle, QFontMetricsF(itemFont).capHeight() / 2, 1e-6);
        // Drawn in the list markers' colour.
        EXPECT_EQ(marker.color.resolve(false), secondaryAttributedText(marker.text, size).attributesAt(0).foreground.resolve(false));
    }
    // A numbered list's numbers are text of their own: nothing to draw for them.
    EXPECT_TRUE(findTextDecorations(RichTextLayout(prose("1. one\n2. two"), 400)).markers.empty());
}

// A paint with a clip draws the bullets it shows and skips the others.
TEST(TextDecorations, APaintDrawsOnlyTheBulletsItsClipShows)
{
    const RichTextLayout layout(prose("- one\n- two"), 300);
    const TextDecorations found = findTextDecorations(layout);
    ASSERT_EQ(found.markers.size(), 2u);
    const RichTextLayout::LineFragment first = layout.lineFragments()[0], second = layout.lineFragments()[1];
    QImage image(300, int(std::ceil(layout.height())) + 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        paintTextDecorations(painter, found, QPointF(0, 0), false, QRectF(0, second.rect.top(), 300, second.rect.height()));
    }
    const auto inkIn = [&](const RichTextLayout::LineFragment &line) {
        int count = 0;
        for (int y = int(line.usedRect.top()); y < int(line.usedRect.bottom()); ++y)
            for (int x = 0; x < 40; ++x) count += image.pixel(x, y) != qRgb(255, 255, 255);
        return count;
    };
    EXPECT_EQ(inkIn(first), 0);
    EXPECT_GT(inkIn(second), 2);
}

TEST(TextDecorations, AQuoteHasOneBarFromItsFirstLineToItsLast)
{
    const AttrString text = prose("Before.\n\n> first quoted line\n> and its second\n\nAfter.");
    const RichTextLayout layout(text, 90);
    const TextDecorations found = findTextDecorations(layout);
    ASSERT_EQ(found.bars.size(), 1u);
    const QRectF bar = found.bars.front();
    EXPECT_EQ(bar.left(), 0);
    EXPECT_EQ(bar.width(), 3);
    const auto lineOf = [&](const char *needle) { return layout.lineFragments()[*layout.lineForCharacter(indexOf(text, needle))]; };
    const RichTextLayout::LineFragment first = lineOf("first"), last = lineOf("second"), after = lineOf("After");
    ASSERT_GT(last.baseline, first.baseline) << "the quote wraps to several lines at 90 points";
    EXPECT_LT(bar.top(), first.baseline);
    EXPECT_GT(bar.bottom(), last.baseline);
    EXPECT_LT(bar.bottom(), after.usedRect.top()) << "the bar ends with the quote";
    EXPECT_GT(bar.top(), lineOf("Before").usedRect.bottom()) << "the bar starts with the quote";
}

TEST(TextDecorations, InlineCodeSitsOnAPlateSplitSquareWhereItWraps)
{
    // Alone on one line: rounded at both ends, a little wider than its ink.
    {
        const AttrString text = prose("call `run()` now");
        const RichTextLayout layout(text, 400);
        const TextDecorations found = findTextDecorations(layout);
        ASSERT_EQ(found.pills.size(), 1u);
        const TextDecorations::Pill &pill = found.pills.front();
        EXPECT_EQ(pill.leading, 3);
        EXPECT_EQ(pill.trailing, 3);
        const QRectF code = layout.rangeRects({indexOf(text, "run()"), 5}).front();
        const double trail = *text.attributesAt(indexOf(text, "run()") + 4).kern;
        EXPECT_NEAR(pill.rect.left(), code.left() - 2.5, 1e-6);
        EXPECT_NEAR(pill.rect.right(), code.right() - trail + 2.5, 1e-6);
        // A lone line has room for the full padding of 4 round the cap height.
        const double cap = QFontMetricsF(*text.attributesAt(indexOf(text, "run()")).inlineCode).capHeight();
        EXPECT_NEAR(pill.rect.height(), cap + 8, 1e-6);
        EXPECT_NEAR(pill.rect.bottom(), layout.lineFragments().front().baseline + 4, 1e-6);
    }
    // A span that wraps: two plates, square where the span goes on.
    {
        const AttrString text = prose("Then `alpha beta gamma delta epsilon zeta eta theta` ends.");
        const RichTextLayout layout(text, 160);
        const TextDecorations found = findTextDecorations(layout);
        ASSERT_GE(found.pills.size(), 2u);
        EXPECT_EQ(found.pills.front().leading, 3);
        EXPECT_EQ(found.pills.front().trailing, 0);
        EXPECT_EQ(found.pills.back().leading, 0);
        EXPECT_EQ(found.pills.back().trailing, 3);
        EXPECT_LT(found.pills.front().rect.bottom(), found.pills.back().rect.top() + 1);
    }
}

// A table streams in row by row, its decorations found each time from
// those before, as the transcript finds them; a row with a longer name
// moves every column. The plates after each row are exactly those found
// afresh on a fresh layout of the same text: on left-aligned cells that
// only moved, right-aligned ones set again in their new width, and cells
// of right-to-left text.
TEST(TextDecorations, APlateOnATableCellThatMovedWithItsColumnIsWhereAFreshFindPutsIt)
{
    std::string markdown = "| name | count | note |\n|---|--:|---|\n";
    RichTextLayout shown(AttrString(), 640);
    TextDecorations decorations;
    for (int k = 1; k <= 14; ++k) {
        SCOPED_TRACE("row " + std::to_string(k));
        const std::string name = k == 9 ? "`a_much_longer_module_name`" : "`m" + std::to_string(k) + "`";
        const std::string note = k % 4 == 0 ? "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d `x" + std::to_string(k) + "`" : "kept `x" + std::to_string(k) + "` as is";
        markdown += "| " + name + " | `" + std::to_string(k * 7) + "` | " + note + " |\n";
        // Rendered as the transcript renders a streaming block: its table's
        // rows kept from the rendering before (their paths resolve alike).
        const auto chunks = AssistantMarkdown::chunks(AssistantMarkdown::lines(markdown));
        const AttrString text = proseRunAttributedString(chunks, 14, 14 * 0.32, std::nullopt, false, [](const std::string &) { return false; });
        shown.setText(text);
        decorations = findTextDecorations(shown, k == 1 ? nullptr : &decorations);
        const RichTextLayout freshLayout(text, 640);
        const TextDecorations found = findTextDecorations(freshLayout);
        ASSERT_EQ(decorations.pills.size(), found.pills.size());
        ASSERT_GE(found.pills.size(), std::size_t(3 * k));
        for (std::size_t n = 0; n < found.pills.size(); ++n) {
            // Exactly: not a 1/64 point off where Qt rounds a line's place.
            const QRectF &kept = decorations.pills[n].rect, &fresh = found.pills[n].rect;
            EXPECT_EQ(kept.x(), fresh.x()) << n;
            EXPECT_EQ(kept.y(), fresh.y()) << n;
            EXPECT_EQ(kept.width(), fresh.width()) << n;
            EXPECT_EQ(kept.height(), fresh.height()) << n;
            EXPECT_EQ(decorations.pills[n].leading, found.pills[n].leading) << n;
            EXPECT_EQ(decorations.pills[n].trailing, found.pills[n].trailing) << n;
        }
        EXPECT_EQ(decorations.pillSpans, found.pillSpans);
    }
}

TEST(TextDecorations, PillCornersRoundOnlyWhereAsked)
{
    const QRectF rect(0, 0, 40, 16);
    const QPainterPath both = pillPath(rect, 3, 3), left = pillPath(rect, 3, 0);
    // Inside a corner's square but outside its arc.
    EXPECT_FALSE(both.contains(QPointF(0.3, 0.3)));
    EXPECT_FALSE(both.contains(QPointF(39.7, 15.7)));
    EXPECT_FALSE(left.contains(QPointF(0.3, 15.7)));
    EXPECT_TRUE(left.contains(QPointF(39.7, 0.3)));
    EXPECT_TRUE(left.contains(QPointF(39.7, 15.7)));
    // A narrow plate at least as high as wide rounds by half its width.
    const QPainterPath narrow = pillPath(QRectF(0, 0, 4, 16), 3, 3);
    EXPECT_TRUE(narrow.contains(QPointF(2, 8)));
    EXPECT_FALSE(narrow.contains(QPointF(0.2, 0.6)));
    EXPECT_EQ(narrow.boundingRect(), QRectF(0, 0, 4, 16));
}

TEST(TextDecorations, LineNumbersHangEightPointsBeforeTheirLine)
{
    AttrString code;
    TextAttributes attributes;
    attributes.font = monospacedSystemFont(12);
    code.append(QStringLiteral("int a;\nint b;\nint c;"), attributes);
    std::vector<std::string> labels;
    for (int i = 118; i <= 120; ++i) labels.push_back(std::to_string(i));
    const AttrString numbered = numberedCodeText(code, labels, 12);
    const RichTextLayout layout(numbered, 400);
    const TextDecorations found = findTextDecorations(layout);
    ASSERT_EQ(found.markers.size(), 3u);
    const QFontMetricsF metrics(monospacedSystemFont(12));
    for (std::size_t k = 0; k < 3; ++k) {
        const RichTextLayout::LineFragment &line = layout.lineFragments()[k];
        EXPECT_EQ(found.markers[k].text, QString::fromStdString(labels[k]));
        EXPECT_NEAR(found.markers[k].at.x(), line.usedRect.left() - 8 - std::ceil(metrics.horizontalAdvance(found.markers[k].text)), 1e-6);
        EXPECT_NEAR(found.markers[k].at.y() + metrics.ascent(), line.baseline, 1e-6);
        EXPECT_EQ(found.markers[k].color.resolve(true), tertiaryAttributedText(found.markers[k].text, monospacedSystemFont(12)).attributesAt(0).foreground.resolve(true));
    }
}

// A reply with a list, a quote and inline code, in a chat on screen: the
// bullets, the bar and the plate are inked where the text leaves them room.
class ProseOnScreen : public chat_testing::ChatFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        MessageRow::resetMemos();
        DisclosureState::reset();
        CodeWrapState::resetMemory();
    }

    // The chat's transcript in a shown view of that size, in the
    // parameter's appearance, its rows loaded.
    std::unique_ptr<TranscriptView> showChat(int width = 800, int height = 600)
    {
        auto view = std::make_unique<TranscriptView>(chat, GetParam());
        view->resize(width, height);
        view->show();
        view->reloadNow();
        return view;
    }
};

// A reply that wrote a file with the Write tool's `input`.
std::shared_ptr<ChatMessage> writtenFile(const JSONValue &input)
{
    return chatMessage(Role::Assistant, {ContentBlock::toolUse("w", "Write", input), ContentBlock::toolResult("w", "File created", false)});
}

std::shared_ptr<ChatMessage> reply(const std::string &text, bool streaming = false)
{
    return chatMessage(Role::Assistant, {ContentBlock::text(text)}, streaming);
}

TEST_P(ProseOnScreen, BulletsQuoteBarsAndCodePlatesAreInked)
{
    const bool dark = GetParam();
    chat->setMessages({reply("Steps:\n\n- first item\n- second item\n\n> a quoted remark\n\nRun `make` then.")});
    const std::unique_ptr<TranscriptView> shown = showChat();
    TranscriptView &view = *shown;
    TranscriptCanvasView &canvas = *view.canvas();
    const CanvasRow *row = nullptr;
    for (const CanvasRow &candidate : canvas.feed())
        if (const auto *prose = std::get_if<CanvasRow::Prose>(&candidate.kind); prose && prose->text.contains(QStringLiteral("first item")))
            row = &candidate;
    ASSERT_TRUE(row);
    const auto &prose = std::get<CanvasRow::Prose>(row->kind);
    ASSERT_TRUE(prose.rich);

    const QImage image = view.viewport()->grab().toImage();
    const QPoint offset = canvas.mapTo(view.viewport(), QPoint(0, 0));
    const double left = canvas.textLeft() + prose.indent;
    const QPointF origin(left + offset.x(), canvas.rowPosition(row->key)->first + prose.gap + offset.y());
    // The same layout the canvas set, to know where each piece of text sits.
    const RichTextLayout layout(*prose.rich, canvas.measure() - prose.indent, dark);
    const AttrString &text = layout.text();
    const QRgb background = image.pixel(1, 1);
    const auto inkIn = [&](const QRectF &box) {
        const QRect area = box.translated(origin).toAlignedRect().intersected(image.rect());
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) count += image.pixel(x, y) != background;
        return count;
    };
    const auto lineOf = [&](qsizetype index) { return layout.lineFragments()[*layout.lineForCharacter(index)]; };

    // Each bullet: ink in front of its item's text, on its line.
    for (const char *item : {"first item", "second item"}) {
        const qsizetype at = text.text().indexOf(QString::fromUtf8(item));
        const RichTextLayout::LineFragment line = lineOf(at);
        const double textStart = layout.rangeRects({at, 1}).front().left();
        EXPECT_GT(inkIn(QRectF(0, line.usedRect.top(), textStart - 1, line.usedRect.height())), 4) << item;
    }
    // The quote's bar at the text's left edge.
    {
        const RichTextLayout::LineFragment line = lineOf(text.text().indexOf(QStringLiteral("quoted")));
        EXPECT_GT(inkIn(QRectF(0.5, line.usedRect.top() + 4, 2, line.usedRect.height() - 8)), 4);
    }
    // The plate: ink in the room kept before the code's first letter.
    {
        const qsizetype at = text.text().indexOf(QStringLiteral("make"));
        const RichTextLayout::LineFragment line = lineOf(at);
        const double start = layout.rangeRects({at, 1}).front().left();
        EXPECT_GT(inkIn(QRectF(start - 2, line.baseline - 6, 1.5, 4)), 0);
    }
}

// Where a row's ink starts on screen, and the right edge of the column's
// measure, 20 points inside the column (both in the viewport's pixels).
std::pair<int, int> rowInkSpan(TranscriptView &view, const CanvasRow &row)
{
    const TranscriptCanvasView &canvas = *view.canvas();
    const QImage image = view.viewport()->grab().toImage();
    const QPoint offset = canvas.mapTo(view.viewport(), QPoint(0, 0));
    const int right = offset.x() + int(canvas.textLeft() + canvas.measure());
    const int top = offset.y() + int(canvas.rowPosition(row.key)->first);
    const QRgb background = image.pixel(1, 1);
    int leftmost = image.width();
    for (int y = top; y < top + int(row.height); ++y)
        for (int x = 0; x < right; ++x)
            if (image.pixel(x, y) != background) {
                leftmost = std::min(leftmost, x);
                break;
            }
    return {leftmost, right};
}

// A long message wraps in four fifths of the column less its margins (at
// most the reading measure), less the bubble's padding: its bubble reaches
// no further left than that from the column's right edge.
TEST_P(ProseOnScreen, ABubbleWrapsInFourFifthsOfTheColumnLessItsMargins)
{
    std::string words;
    for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text(words)})});
    for (const int viewWidth : {800, 420, 1400}) {
        const std::unique_ptr<TranscriptView> shown = showChat(viewWidth, 600);
        TranscriptView &view = *shown;
        TranscriptCanvasView &canvas = *view.canvas();
        const CanvasRow &row = canvas.feed().front();
        const auto &bubble = std::get<CanvasRow::Bubble>(row.kind);
        const double column = canvas.columnWidth();
        const double measure = std::round(canvas.bodySize() * 0.47 * 120);
        // A wide window caps the column at the reading measure and its
        // margins, a narrow one gives it its width; the bubble takes four
        // fifths of that column less 40.
        EXPECT_DOUBLE_EQ(column, std::min(double(view.viewport()->width()), measure + 40)) << viewWidth;
        const double limit = std::min((column - 40) * 0.8, measure + 22) - 22;
        EXPECT_DOUBLE_EQ(bubble.textWidth, limit) << viewWidth;

        const auto [leftmost, right] = rowInkSpan(view, row);
        ASSERT_LT(leftmost, right) << viewWidth;
        // The text and the bubble's padding (11 a side) fit the limit.
        EXPECT_GE(leftmost, right - int(std::ceil(limit)) - 2 * 11 - 1) << viewWidth;
        EXPECT_LE(leftmost, right - int(limit * 0.75)) << "a long message fills most of its width at " << viewWidth;
    }
}

// In the summary, where the user's bubble is a view of its own, the fold
// counts wrapped lines in the column less its margins too.
TEST_P(ProseOnScreen, ASummaryBubbleFoldsAndSpansByTheColumnLessItsMargins)
{
    chat->hub().settings().transcriptMode = TranscriptMode::Summary;
    chat->backendSession().sessionProviderKind = ProviderKind::ClaudeCodeStreaming;
    TranscriptView view(chat, GetParam());
    view.setMode(TranscriptMode::Summary);
    view.resize(800, 600);
    view.show();
    const auto bubbleText = [&](const std::string &text) -> std::string {
        chat->setMessages({chatMessage(Role::User, {ContentBlock::text(text)})});
        view.reloadNow();
        for (const CanvasRow &row : view.canvas()->feed())
            if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind); block && block->view->describe().rfind("bubble ", 0) == 0)
                return block->view->plainText().toStdString();
        ADD_FAILURE() << "no bubble view";
        return {};
    };
    bubbleText("probe");
    ASSERT_EQ(view.mode(), TranscriptMode::Summary);
    const int columns = bubbleWrapWidths(std::max(view.canvas()->columnWidth() - 40, 0.0), view.canvas()->bodySize()).prose;
    ASSERT_GT(columns, bubbleWrapWidths(std::nullopt, view.canvas()->bodySize()).prose) << "the check needs a column wider than the default count";
    const auto lines = [](int count, int length) {
        std::string text;
        for (int i = 0; i < count; ++i) text += std::string(size_t(length), 'x') + (i + 1 < count ? "\n" : "");
        return text;
    };
    EXPECT_EQ(bubbleText(lines(20, columns)).find("more line"), std::string::npos) << "twenty lines that fit the column do not fold";
    EXPECT_NE(bubbleText(lines(20, columns + 1)).find("more line"), std::string::npos) << "twenty lines that each wrap fold";

    // A long paragraph's bubble spans four fifths of the column less its
    // margins, from the column's right edge.
    std::string words;
    for (int i = 0; i < 80; ++i) words += "word" + std::to_string(i) + " ";
    bubbleText(words);
    const TranscriptCanvasView &canvas = *view.canvas();
    const CanvasRow &row = canvas.feed().front();
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Block>(row.kind));
    const double column = canvas.columnWidth();
    const double bubble = std::min((column - 40) * 0.8, std::round(canvas.bodySize() * 0.47 * 120) + 22);
    const auto [leftmost, right] = rowInkSpan(view, row);
    EXPECT_GE(leftmost, right - int(std::ceil(bubble)) - 1);
    EXPECT_LE(leftmost, right - int(bubble * 0.75));
}

// A written file's diff shows its first 400 lines; past them a last line
// says how many more there are.
TEST_P(ProseOnScreen, ALongDiffShowsItsFirstLinesAndHowManyMore)
{
    for (const int count : {400, 401, 1000}) {
        std::string content;
        for (int i = 0; i < count; ++i) content += "line " + std::to_string(i) + "\n";
        const JSONValue input = JSONValue::parse(R"({"file_path":"/w/notes.txt","content":)" + JSONValue(content).serialize() + "}");
        const std::optional<EditDiff> diff = EditDiff::fromToolInput("Write", input);
        ASSERT_TRUE(diff);
        chat->setMessages({writtenFile(input)});
        const std::unique_ptr<TranscriptView> shown = showChat();
        TranscriptView &view = *shown;
        const auto codeRow = [&]() -> const CanvasRow::Code * {
            for (const CanvasRow &row : view.canvas()->feed())
                if (const auto *code = std::get_if<CanvasRow::Code>(&row.kind)) return code;
            return nullptr;
        };
        if (!codeRow()) {
            // Keys first: a click rebuilds the feed.
            std::vector<std::string> headers;
            for (const CanvasRow &row : view.canvas()->feed())
                if (const auto *header = std::get_if<CanvasRow::Header>(&row.kind); header && header->text.contains(QStringLiteral("notes.txt")))
                    headers.push_back(row.key);
            for (const std::string &key : headers) view.canvas()->onHeaderClick(key);
            view.reloadNow();
        }
        const CanvasRow::Code *code = codeRow();
        ASSERT_TRUE(code) << count;
        const QStringList lines = code->text.split(QLatin1Char('\n'));
        if (diff->lines.size() <= 400) {
            EXPECT_EQ(lines.size(), qsizetype(diff->lines.size())) << count;
            EXPECT_FALSE(code->text.contains(QStringLiteral(" more lines"))) << count;
        } else {
            ASSERT_EQ(lines.size(), 401) << count;
            EXPECT_EQ(lines.last(), QStringLiteral("\u2026 %1 more lines").arg(diff->lines.size() - 400)) << count;
            EXPECT_EQ(lines[399], QStringLiteral("+ line 399")) << count;
        }
    }
}

// A read of a Python file of 120 lines: the row's text is the lines alone;
// their numbers hang in a gutter as wide as the widest label (at least 22
// points) and 8 more, each ending 8 points before its line, in the faint
// ink, from the first paint on; once the colours land the code keeps them.
TEST_P(ProseOnScreen, AReadNumbersItsLinesAtTheWidestLabelsIndentAndKeepsItsColours)
{
    std::string content;
    std::vector<std::string> labels;
    for (int i = 1; i <= 120; ++i) {
        labels.push_back(std::to_string(i));
        content += std::string(6 - std::to_string(i).size(), ' ') + std::to_string(i) + "\tdef f" + std::to_string(i) + "(): return " + std::to_string(i) + "\n";
    }
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::toolUse("r", "Read", JSONValue::parse(R"({"file_path":"/w/greet.py"})")), ContentBlock::toolResult("r", content, false)})});
    const std::unique_ptr<TranscriptView> shown = showChat(800, 700);
    TranscriptView &view = *shown;
    for (const CanvasRow &row : view.canvas()->feed())
        if (const auto *header = std::get_if<CanvasRow::Header>(&row.kind); header && header->text.contains(QStringLiteral("greet.py")))
            view.canvas()->onHeaderClick(row.key);
    view.reloadNow();
    TranscriptCanvasView &canvas = *view.canvas();
    const CanvasRow *row = nullptr;
    for (const CanvasRow &candidate : canvas.feed())
        if (std::holds_alternative<CanvasRow::Code>(candidate.kind)) row = &candidate;
    ASSERT_TRUE(row);
    const auto &code = std::get<CanvasRow::Code>(row->kind);
    EXPECT_TRUE(code.text.startsWith(QStringLiteral("def f1(): return 1\ndef f2()"))) << code.text.left(40).toStdString();
    EXPECT_FALSE(code.text.contains(QLatin1Char('\t')));
    EXPECT_DOUBLE_EQ(code.gutter, numberedCodeIndent(labels, canvas.bodySize() - 2));
    const QFontMetricsF metrics(monospacedSystemFont(canvas.bodySize() - 2));
    EXPECT_DOUBLE_EQ(code.gutter, std::max(std::ceil(metrics.horizontalAdvance(QStringLiteral("120"))), 22.0) + 8);

    const QPoint offset = canvas.mapTo(view.viewport(), QPoint(0, 0));
    const auto frame = canvas.rangeRect(row->key, 0, 1);
    ASSERT_TRUE(frame);
    const int codeLeft = offset.x() + int(std::floor(frame->left()));
    const int top = offset.y() + int(frame->top());
    const int lineHeight = int(frame->height());
    // The feed is made again once the colours land, so the row is read no further.
    const int gutter = int(code.gutter);
    const auto gutterInk = [&](const QImage &image, int line, int &rightmost) {
        // The plate, in its padding before the gutter.
        const QRgb background = image.pixel(codeLeft - gutter - 4, top + 1);
        int count = 0;
        rightmost = -1;
        for (int y = top + line * lineHeight; y < top + (line + 1) * lineHeight; ++y)
            // Up to 3 pixels short of the code, whose first letter's edge may bleed.
            for (int x = codeLeft - gutter; x < codeLeft - 3; ++x)
                if (image.pixel(x, y) != background && QColor(image.pixel(x, y)).hsvSaturation() < 40) {
                    ++count;
                    rightmost = std::max(rightmost, x);
                }
        return count;
    };
    // Before the colours land the numbers already show.
    const QImage first = view.viewport()->grab().toImage();
    int rightmost = -1;
    EXPECT_GT(gutterInk(first, 0, rightmost), 4) << "line 1's number";
    EXPECT_LE(rightmost, codeLeft - 7) << "8 points before its line";
    CodeColouring::shared().waitForIdle();
    QCoreApplication::processEvents();
    const QImage coloured = view.viewport()->grab().toImage();
    EXPECT_GT(gutterInk(coloured, 0, rightmost), 4);
    EXPECT_LE(rightmost, codeLeft - 7);
    EXPECT_GE(rightmost, codeLeft - 9 - int(metrics.horizontalAdvance(QStringLiteral("1")))) << "right-aligned to its gap";
    // The code's keywords take their colours: saturated ink on line 1.
    int saturated = 0;
    for (int y = top; y < top + lineHeight; ++y)
        for (int x = codeLeft; x < codeLeft + 60; ++x) saturated += QColor(coloured.pixel(x, y)).hsvSaturation() > 80;
    EXPECT_GT(saturated, 5) << "def in its colour";
}

// A user's bubble with a link to "the notes", then a reply with a link to "the guide".
void setBubbleAndReplyWithLinks(AssistantState &chat)
{
    chat.setMessages({chatMessage(Role::User, {ContentBlock::text("See [the notes](https://example.com/notes) please")}), reply("Read [the guide](https://example.com/guide) first.")});
}

// A link in a reply and in the user's bubble is inked in the accent
// colour; the words around it keep the text's own.
TEST_P(ProseOnScreen, LinksAreInkedInTheAccentColour)
{
    const bool dark = GetParam();
    setBubbleAndReplyWithLinks(*chat);
    const std::unique_ptr<TranscriptView> shown = showChat();
    TranscriptView &view = *shown;
    TranscriptCanvasView &canvas = *view.canvas();
    const QImage image = view.viewport()->grab().toImage();
    const QPoint offset = canvas.mapTo(view.viewport(), QPoint(0, 0));
    const QColor accent = EditorPalette::resolvedAccentColor(dark);
    const auto accentInk = [&](const std::string &key, const QString &text, const QString &word) {
        const auto rect = canvas.rangeRect(key, int(text.indexOf(word)), int(word.size()));
        if (!rect) return -1;
        return tamb::testing::pixelsNear(image, rect->translated(offset).toAlignedRect(), accent, 50);
    };
    int rows = 0;
    for (const CanvasRow &row : canvas.feed()) {
        const auto text = canvas.rowText(size_t(&row - canvas.feed().data()));
        if (!text) continue;
        for (const auto &[link, plain] : {std::pair{QStringLiteral("the notes"), QStringLiteral("please")},
                                          std::pair{QStringLiteral("the guide"), QStringLiteral("first")}}) {
            if (!text->contains(link)) continue;
            ++rows;
            EXPECT_GT(accentInk(row.key, *text, link), 5) << text->toStdString();
            EXPECT_EQ(accentInk(row.key, *text, plain), 0) << text->toStdString();
        }
    }
    EXPECT_EQ(rows, 2) << "the bubble and the reply";
}

// A link in the user's bubble, as one in a reply, shows the hand and opens
// at the click's release; the bubble's fold link folds it and opens nothing.
TEST_P(ProseOnScreen, ALinkInABubbleOrAReplyShowsTheHandAndOpensOnAClick)
{
    setBubbleAndReplyWithLinks(*chat);
    const std::unique_ptr<TranscriptView> shown = showChat();
    TranscriptView &view = *shown;
    TranscriptCanvasView &canvas = *view.canvas();
    std::vector<std::string> opened;
    canvas.onLink = [&](const QString &target, bool) { opened.push_back(target.toStdString()); };
    struct Case {
        QString link;
        std::string target;
    };
    const Case cases[] = {{QStringLiteral("the notes"), "https://example.com/notes"}, {QStringLiteral("the guide"), "https://example.com/guide"}};
    for (const Case &c : cases) {
        std::optional<QPointF> centre;
        for (size_t index = 0; index < canvas.feed().size(); ++index)
            if (const auto text = canvas.rowText(index); text && text->contains(c.link))
                if (const auto rect = canvas.rangeRect(canvas.feed()[index].key, int(text->indexOf(c.link)), int(c.link.size()))) centre = rect->center();
        ASSERT_TRUE(centre) << c.link.toStdString();
        EXPECT_EQ(canvas.cursorAt(*centre), Qt::PointingHandCursor) << c.link.toStdString();
        opened.clear();
        QTest::mouseClick(&canvas, Qt::LeftButton, {}, centre->toPoint());
        EXPECT_EQ(opened, std::vector<std::string>{c.target}) << c.link.toStdString();
    }
}

// The transcript's selection is the application's one selection: a drag
// across a reply's rows announces its press and its tracking, claims the
// selection from the rendered prose that held it, and marks the press the
// content's own; selecting in the prose again empties the transcript's, and
// a plain click in the transcript lets the prose's go.
TEST_P(ProseOnScreen, TheTranscriptsSelectionIsTheOneSelectionAndItsGesturesAreAnnounced)
{
    chat->setMessages({reply("The parser reads every token of the first line.\n\nThe printer writes every token of the second line.")});
    const std::unique_ptr<TranscriptView> shown = showChat();
    TranscriptCanvasView &canvas = *shown->canvas();
    // Rendered prose elsewhere (a markdown preview's) holding the selection.
    LinkRig rig("Alpha beta gamma delta.");
    LinkTextView &prose = *rig.view;
    QTest::keyClick(&prose, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(LinkTextView::selecting(), &prose);

    using Kind = TranscriptTextGesture::Kind;
    std::vector<std::pair<Kind, const QObject *>> gestures;
    Connection watch = TranscriptTextGesture::posted().connect([&](Kind kind, const QObject *sender) { gestures.emplace_back(kind, sender); });
    const auto pointIn = [&](const QString &word) {
        for (size_t index = 0; index < canvas.feed().size(); ++index)
            if (const auto text = canvas.rowText(index); text && text->contains(word))
                if (const auto rect = canvas.rangeRect(canvas.feed()[index].key, int(text->indexOf(word)), int(word.size())))
                    return std::optional<QPoint>(rect->center().toPoint());
        return std::optional<QPoint>();
    };
    const std::optional<QPoint> from = pointIn(QStringLiteral("parser")), to = pointIn(QStringLiteral("printer"));
    ASSERT_TRUE(from && to);
    QTest::mousePress(&canvas, Qt::LeftButton, {}, *from);
    EXPECT_FALSE(LinkTextView::consumedPressTime()) << "a press forgets the press the content last took";
    QMouseEvent move(QEvent::MouseMove, QPointF(*to), canvas.mapToGlobal(QPointF(*to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &move);
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, *to);

    const std::optional<QString> selected = canvas.selectedText();
    ASSERT_TRUE(selected);
    EXPECT_TRUE(selected->startsWith(QStringLiteral("ser reads")) && selected->endsWith(QStringLiteral("The prin"))) << selected->toStdString();
    EXPECT_EQ(LinkTextView::selecting(), canvas.textView());
    EXPECT_FALSE(prose.selectedText()) << "one selection in the application";
    const std::vector<std::pair<Kind, const QObject *>> expected{
        {Kind::pressed, &canvas}, {Kind::began, &canvas}, {Kind::selected, canvas.textView()}, {Kind::ended, &canvas}};
    EXPECT_EQ(gestures, expected);
    ASSERT_TRUE(LinkTextView::consumedPressTime()) << "the drag took its press for the content";
    EXPECT_LT(LinkTextView::uptime() - *LinkTextView::consumedPressTime(), 5.0);
    ASSERT_TRUE(LinkTextView::selectionClaimedAt()) << "the gesture left a selection behind";

    // The prose claims the selection back: the transcript's goes.
    QTest::keyClick(&prose, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(canvas.hasSelectedRange());
    EXPECT_FALSE(canvas.selectedText());

    // A plain click in the transcript's text (away from the last press, so
    // not a double click) lets the prose's selection go.
    gestures.clear();
    const std::optional<QPoint> elsewhere = pointIn(QStringLiteral("writes"));
    ASSERT_TRUE(elsewhere);
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, *elsewhere);
    EXPECT_FALSE(prose.selectedText());
    EXPECT_EQ(LinkTextView::selecting(), nullptr);
    EXPECT_FALSE(LinkTextView::selectionClaimedAt()) << "a plain click leaves no selection behind";
    EXPECT_FALSE(LinkTextView::consumedPressTime()) << "a plain click is not the content's";
    ASSERT_FALSE(gestures.empty());
    EXPECT_EQ(gestures.front(), std::make_pair(Kind::pressed, static_cast<const QObject *>(&canvas)));
}

// A reply of one very long line is set in several rows, and reads as one
// text across each cut: the line after a cut stands a line's pitch under
// the one before it, a drag across the cut selects and copies the text as
// it is, find finds words across it, and a link after it opens on a click.
TEST_P(ProseOnScreen, AVeryLongLineReadsAsOneTextAcrossTheRowsItIsSetIn)
{
    std::string line;
    for (int k = 0; line.size() < 100000; ++k) line += "call `f" + std::to_string(k) + "()` then see w" + std::to_string(k) + ".io and ";
    chat->setMessages({reply(line)});
    const std::unique_ptr<TranscriptView> shown = showChat();
    TranscriptView &view = *shown;
    TranscriptCanvasView &canvas = *view.canvas();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return !view.backfillPending(); }, std::chrono::seconds(60)));
    const auto &feed = canvas.feed();
    // The reply's rows, their texts joined, and where each starts in that.
    QString joined;
    std::vector<size_t> rows;
    std::vector<int> starts;
    for (size_t index = 0; index < feed.size(); ++index)
        if (std::holds_alternative<CanvasRow::Prose>(feed[index].kind)) {
            const auto text = canvas.rowText(index);
            ASSERT_TRUE(text);
            rows.push_back(index);
            starts.push_back(int(joined.size()));
            joined += *text;
        }
    ASSERT_GE(rows.size(), 10u) << "a 100 KB line is set in rows of about 8 KB";
    {
        const QString expected = QString::fromStdString(line).remove(QLatin1Char('`'));
        qsizetype at = 0;
        while (at < joined.size() && at < expected.size() && joined[at] == expected[at]) ++at;
        EXPECT_EQ(joined.size(), expected.size()) << "the rows hold the line; first difference at " << at << ": "
                                                   << joined.mid(std::max<qsizetype>(0, at - 20), 40).toStdString() << " | "
                                                   << expected.mid(std::max<qsizetype>(0, at - 20), 40).toStdString();
    }
    for (size_t k = 1; k < rows.size(); ++k) EXPECT_TRUE(std::get<CanvasRow::Prose>(feed[rows[k]].kind).continuesLine) << k;

    // A cut in the middle, brought on screen.
    const size_t below = rows[rows.size() / 2], above = below - 1;
    ASSERT_EQ(rows[rows.size() / 2 - 1], above);
    view.scrollToY(feed[below].y - 200);
    QCoreApplication::processEvents();
    canvas.repaint();
    const std::string &upperKey = feed[above].key, &lowerKey = feed[below].key;
    const int upperLength = int(canvas.rowText(above)->size()), lowerLength = int(canvas.rowText(below)->size());
    const auto charRect = [&](const std::string &key, int at) {
        const auto rect = canvas.rangeRect(key, at, 1);
        EXPECT_TRUE(rect) << key << " " << at;
        return rect.value_or(QRectF());
    };
    // The pitch of the lower row's own lines: its first line's top to the
    // top of the first character set lower.
    const QRectF first = charRect(lowerKey, 0);
    double pitch = 0;
    for (int at = 1; at < lowerLength && pitch == 0; ++at)
        if (const QRectF next = charRect(lowerKey, at); next.top() > first.top() + 1) pitch = next.top() - first.top();
    ASSERT_GT(pitch, 0);
    EXPECT_NEAR(first.top() - charRect(upperKey, upperLength - 1).top(), pitch, 1.5) << "no paragraph's room at the cut";

    // A drag from the end of the upper row into the lower one, then the copy key.
    const auto caretBefore = [&](const std::string &key, int at) {
        const QRectF rect = charRect(key, at);
        return QPoint(int(std::ceil(rect.left() + 0.5)), int(rect.center().y()));
    };
    const QPoint from = caretBefore(upperKey, upperLength - 12), to = caretBefore(lowerKey, 9);
    QTest::mousePress(&canvas, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), canvas.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &move);
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, to);
    const QString across = joined.mid(starts[rows.size() / 2] - 12, 21);
    ASSERT_EQ(canvas.selectedText().value_or(QString()), across);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&canvas, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), across);

    // Find: the words across the cut are one match, in the row they start in.
    const auto target = chat->proseFindEngine->target();
    ASSERT_TRUE(target);
    std::optional<std::vector<ProseMatch>> found;
    target->matches({across.toStdString(), true, false}, [&](ProseFindAnswer answer) { found = answer.matches; });
    ASSERT_TRUE(tamb::testing::runUntil([&] { return found.has_value(); }, std::chrono::seconds(30)));
    ASSERT_EQ(found->size(), 1u) << across.toStdString();
    EXPECT_EQ(found->front().rowKey, upperKey);
    EXPECT_EQ(found->front().range.location, size_t(upperLength - 12));
    EXPECT_EQ(found->front().range.length, 12u) << "its part in the row it starts in";

    // A link in the lower row opens on a click.
    const QString lower = *canvas.rowText(below);
    const qsizetype see = lower.indexOf(QStringLiteral("see w"));
    ASSERT_GE(see, 0);
    const qsizetype hostEnd = lower.indexOf(QStringLiteral(".io"), see) + 3;
    const QString host = lower.mid(see + 4, hostEnd - see - 4);
    std::vector<std::string> opened;
    canvas.onLink = [&](const QString &link, bool) { opened.push_back(link.toStdString()); };
    const QPointF centre = charRect(lowerKey, int(see + 5)).center();
    EXPECT_EQ(canvas.cursorAt(centre), Qt::PointingHandCursor);
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, centre.toPoint(), 600);
    ASSERT_EQ(opened.size(), 1u) << host.toStdString();
    EXPECT_NE(opened.front().find(host.toStdString()), std::string::npos) << opened.front();
}

// A long reply of many lines or paragraphs is set in several rows, cut
// between its lines or its paragraphs, and so is a streaming reply's
// settled head: each line after a cut stands about as far under the one
// before as the lines inside a row stand apart.
TEST_P(ProseOnScreen, ALongReplysLinesStandAsTheyDoInARowAcrossTheCutsBetweenThem)
{
    struct Case {
        const char *name;
        std::string (*line)(int);
        bool betweenLines;
        bool streaming;
    };
    const auto lines = [](int k) { return "Step " + std::to_string(k) + " moved `m" + std::to_string(k) + "` and kept it\n"; };
    const auto paragraphs = [](int k) { return "Step " + std::to_string(k) + " moved https://e.io/" + std::to_string(k) + " and kept it.\n\n"; };
    const Case cases[] = {
        {"lines", lines, true, false},
        {"paragraphs", paragraphs, false, false},
        {"streaming lines", lines, true, true},
        {"streaming paragraphs", paragraphs, false, true},
    };
    for (const Case &row : cases) {
        std::string text;
        for (int k = 0; text.size() < 60000; ++k) text += row.line(k);
        chat->setMessages({reply(text, row.streaming)});
        const std::unique_ptr<TranscriptView> shown = showChat();
        TranscriptView &view = *shown;
        TranscriptCanvasView &canvas = *view.canvas();
        ASSERT_TRUE(tamb::testing::runUntil([&] { return !view.backfillPending(); }, std::chrono::seconds(60))) << row.name;
        const auto &feed = canvas.feed();
        std::vector<size_t> rows;
        for (size_t index = 0; index < feed.size(); ++index)
            if (std::holds_alternative<CanvasRow::Prose>(feed[index].kind)) rows.push_back(index);
        ASSERT_GE(rows.size(), 5u) << row.name << ": 60 KB is set in rows of about 8 KB";
        for (size_t k = 1; k < rows.size(); ++k) {
            const auto &prose = std::get<CanvasRow::Prose>(feed[rows[k]].kind);
            EXPECT_FALSE(prose.continuesLine) << row.name << " " << k;
            EXPECT_EQ(prose.continuesParagraph, row.betweenLines) << row.name << " " << k;
        }
        for (const size_t below : {rows[1], rows[rows.size() / 2], rows.back()}) {
            const size_t above = below - 1;
            ASSERT_TRUE(std::holds_alternative<CanvasRow::Prose>(feed[above].kind)) << row.name;
            view.scrollToY(feed[below].y - 200);
            QCoreApplication::processEvents();
            canvas.repaint();
            const QString upper = *canvas.rowText(above);
            const auto top = [&](size_t index, int at) {
                const auto rect = canvas.rangeRect(feed[index].key, at, 1);
                EXPECT_TRUE(rect) << row.name << " " << index << " " << at;
                return rect ? rect->top() : 0.0;
            };
            // The upper row's last two lines, and the lower row's first.
            qsizetype end = upper.size();
            while (end > 0 && upper[end - 1].isSpace()) --end;
            const qsizetype lastLine = upper.lastIndexOf(QStringLiteral("Step "), end - 1);
            const qsizetype lineBefore = upper.lastIndexOf(QStringLiteral("Step "), lastLine - 1);
            ASSERT_GT(lastLine, 0) << row.name;
            ASSERT_GE(lineBefore, 0) << row.name;
            const double inside = top(above, int(lastLine)) - top(above, int(lineBefore));
            ASSERT_GT(inside, 0) << row.name;
            // Within what rounding the rows to whole points adds: under a
            // point for lines, a point and a half for paragraphs (whose room
            // above is not a whole number of points).
            EXPECT_NEAR(top(below, 0) - top(above, int(lastLine)), inside, row.betweenLines ? 1.0 : 1.5) << row.name << " at row " << below;
        }
    }
}

// Find's plates lie over the selection's wash: a match in selected text
// shows in the find colours, the current one bright, the others faint.
TEST_P(ProseOnScreen, FindPlatesLieOverTheSelectionWash)
{
    chat->setMessages({reply("alpha beta gamma delta")});
    const std::unique_ptr<TranscriptView> shown = showChat();
    TranscriptView &view = *shown;
    TranscriptCanvasView &canvas = *view.canvas();
    std::optional<size_t> index;
    for (size_t i = 0; i < canvas.feed().size(); ++i)
        if (const auto text = canvas.rowText(i); text && text->contains(QStringLiteral("gamma"))) index = i;
    ASSERT_TRUE(index);
    const QString text = *canvas.rowText(*index);
    const std::string key = canvas.feed()[*index].key;
    canvas.setSelection(TranscriptCanvasView::TextPosition{*index, 0}, TranscriptCanvasView::TextPosition{*index, int(text.size())});
    // Matches on the blanks between the words, so no letter lies in the plates' middle.
    const int current = int(text.indexOf(QStringLiteral(" beta"))), other = int(text.indexOf(QStringLiteral(" delta")));
    canvas.setFindHighlights({{key, {{current, 1, true}, {other, 1, false}}}});
    const QImage image = view.viewport()->grab().toImage();
    const QPoint offset = canvas.mapTo(view.viewport(), QPoint(0, 0));
    const QRgb background = image.pixel(1, 1);
    const std::vector<FindChip> plates = canvas.findPlates(*index);
    ASSERT_EQ(plates.size(), 2u);
    for (const FindChip &plate : plates) {
        // The page, the selection's wash over it, and the plate over both.
        QImage expected(1, 1, QImage::Format_ARGB32_Premultiplied);
        expected.fill(background);
        {
            QPainter painter(&expected);
            painter.fillRect(QRectF(0, 0, 1, 1), canvas.selectionWash());
            painter.fillRect(QRectF(0, 0, 1, 1), plate.isCurrent ? EditorPalette::findChipColor() : EditorPalette::findChipInactiveColor());
        }
        const QColor want(expected.pixel(0, 0));
        const QColor got(image.pixel((plate.box.center() + offset).toPoint()));
        EXPECT_NEAR(got.red(), want.red(), 3) << plate.isCurrent;
        EXPECT_NEAR(got.green(), want.green(), 3) << plate.isCurrent;
        EXPECT_NEAR(got.blue(), want.blue(), 3) << plate.isCurrent;
    }
}

// Find's plates lie over a code block's and a bubble's plate, under their
// text: the current match shows in its own colour there too.
TEST_P(ProseOnScreen, FindPlatesLieOverCodeAndBubblePlates)
{
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("north south")}), reply("Here:\n\n```\nalpha beta\n```\n")});
    const std::unique_ptr<TranscriptView> shown = showChat();
    TranscriptView &view = *shown;
    TranscriptCanvasView &canvas = *view.canvas();
    struct Case {
        const char *name;
        QString text;
        QString blank; // the match: the blank before this word
    };
    const Case cases[] = {{"code", QStringLiteral("alpha beta"), QStringLiteral(" beta")}, {"bubble", QStringLiteral("north south"), QStringLiteral(" south")}};
    std::unordered_map<std::string, std::vector<TranscriptCanvasView::Highlight>> highlights;
    std::vector<std::pair<const char *, size_t>> rows;
    for (const Case &c : cases)
        for (size_t index = 0; index < canvas.feed().size(); ++index)
            if (const auto text = canvas.rowText(index); text && *text == c.text) {
                highlights[canvas.feed()[index].key] = {{int(text->indexOf(c.blank)), 1, true}};
                rows.emplace_back(c.name, index);
            }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<CanvasRow::Code>(canvas.feed()[rows[0].second].kind));
    EXPECT_TRUE(std::holds_alternative<CanvasRow::Bubble>(canvas.feed()[rows[1].second].kind));
    canvas.setFindHighlights(highlights);
    const QImage image = view.viewport()->grab().toImage();
    const QPoint offset = canvas.mapTo(view.viewport(), QPoint(0, 0));
    for (const auto &[name, index] : rows) {
        const std::vector<FindChip> plates = canvas.findPlates(index);
        ASSERT_EQ(plates.size(), 1u) << name;
        EXPECT_EQ(QColor(image.pixel((plates.front().box.center() + offset).toPoint())).name().toStdString(), EditorPalette::findChipColor().name().toStdString())
            << name;
    }
}

// A match on an edit's line lies over that line's wash and leaves every
// other pixel of the edit as it was.
TEST_P(ProseOnScreen, FindPlatesOnAnEditLeaveItsLineWashesAsTheyWere)
{
    const JSONValue input = JSONValue::parse(R"({"file_path":"/w/notes.txt","content":"one\ntwo\nthree\n"})");
    chat->setMessages({writtenFile(input)});
    const std::unique_ptr<TranscriptView> shown = showChat();
    TranscriptView &view = *shown;
    TranscriptCanvasView &canvas = *view.canvas();
    const auto codeIndex = [&]() -> std::optional<size_t> {
        for (size_t index = 0; index < canvas.feed().size(); ++index)
            if (std::holds_alternative<CanvasRow::Code>(canvas.feed()[index].kind)) return index;
        return std::nullopt;
    };
    if (!codeIndex()) {
        std::vector<std::string> headers;
        for (const CanvasRow &row : canvas.feed())
            if (const auto *header = std::get_if<CanvasRow::Header>(&row.kind); header && header->text.contains(QStringLiteral("notes.txt")))
                headers.push_back(row.key);
        for (const std::string &key : headers) canvas.onHeaderClick(key);
        view.reloadNow();
    }
    // The first paint asks for the colours; they land from a worker.
    view.viewport()->grab();
    CodeColouring::shared().waitForIdle();
    QCoreApplication::processEvents();
    const auto index = codeIndex();
    ASSERT_TRUE(index);
    const CanvasRow &row = canvas.feed()[*index];
    const auto &code = std::get<CanvasRow::Code>(row.kind);
    ASSERT_FALSE(canvas.codeLineWashes(row.key, code).empty()) << "the added lines are washed";
    const QImage before = view.viewport()->grab().toImage();
    // The blank after the second line's sign.
    const int blank = int(code.text.indexOf(QStringLiteral(" two")));
    ASSERT_GE(blank, 0) << code.text.toStdString();
    canvas.setFindHighlights({{row.key, {{blank, 1, true}}}});
    const QImage after = view.viewport()->grab().toImage();
    const QPoint offset = canvas.mapTo(view.viewport(), QPoint(0, 0));
    const std::vector<FindChip> plates = canvas.findPlates(*index);
    ASSERT_EQ(plates.size(), 1u);
    const QRect plate = plates.front().box.translated(offset).toAlignedRect().adjusted(-1, -1, 1, 1);
    EXPECT_EQ(QColor(after.pixel((plates.front().box.center() + offset).toPoint())).name().toStdString(),
              EditorPalette::findChipColor().name().toStdString());
    const int top = offset.y() + int(canvas.rowPosition(row.key)->first);
    int changed = 0;
    for (int y = std::max(0, top); y < std::min(after.height(), top + int(row.height)); ++y)
        for (int x = 0; x < after.width(); ++x) changed += !plate.contains(x, y) && before.pixel(x, y) != after.pixel(x, y);
    EXPECT_EQ(changed, 0) << "outside the match's plate";
}

// A long bubble's fold link shows the hand as other links do; its click
// folds the bubble and opens nothing.
TEST_P(ProseOnScreen, ABubblesFoldLinkShowsTheHandAndOpensNothing)
{
    std::string request;
    for (int i = 0; i < 30; ++i) request += "Line " + std::to_string(i) + "\n";
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text(request)})});
    const std::unique_ptr<TranscriptView> shown = showChat();
    TranscriptView &view = *shown;
    TranscriptCanvasView &canvas = *view.canvas();
    const CanvasRow &row = canvas.feed().front();
    const QString text = std::get<CanvasRow::Bubble>(row.kind).text;
    ASSERT_TRUE(text.endsWith(QStringLiteral("more lines"))) << text.toStdString();
    const auto fold = canvas.rangeRect(row.key, int(text.lastIndexOf(QStringLiteral("Show"))), 4);
    ASSERT_TRUE(fold);
    EXPECT_EQ(canvas.cursorAt(fold->center()), Qt::PointingHandCursor);
    const auto line = canvas.rangeRect(row.key, int(text.indexOf(QStringLiteral("Line 3"))), 4);
    ASSERT_TRUE(line);
    EXPECT_EQ(canvas.cursorAt(line->center()), Qt::IBeamCursor);
    EXPECT_TRUE(canvas.linkRects(0).empty()) << "it is the bubble's click, not a link that opens";
}

// An agent's reply and the user's bubble holding bidirectional controls
// (an override that would make "rlo\u202Etxt.exe" read "rloexe.txt", an
// isolate, an embedding in inline code): each is drawn as a dotted square
// and the rest as it stands, exactly as the same texts with the squares
// typed in; the texts themselves keep the controls.
TEST_P(ProseOnScreen, BidirectionalControlsShowAsPicturesAndReorderNothing)
{
    const auto chatWith = [](const std::string &bubbleText, const std::string &replyText) {
        return std::vector<std::shared_ptr<ChatMessage>>{chatMessage(Role::User, {ContentBlock::text(bubbleText)}), reply(replyText)};
    };
    const auto drawn = [&](const std::string &bubbleText, const std::string &replyText, std::vector<QString> *texts) {
        chat->setMessages(chatWith(bubbleText, replyText));
        const std::unique_ptr<TranscriptView> shown = showChat();
        for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
        TranscriptCanvasView &canvas = *shown->canvas();
        for (size_t index = 0; index < canvas.feed().size(); ++index)
            if (const auto text = canvas.rowText(index)) texts->push_back(*text);
        return shown->viewport()->grab().toImage();
    };
    std::vector<QString> withControls, withPictures;
    const QImage shown = drawn("Rename rlo\u202Etxt.exe?", "Saved as rlo\u202Etxt.exe and \u2067isolated \u05D0\u2069; see `a\u202Bb\u202Cc`.",
                               &withControls);
    const QImage expected = drawn("Rename rlo\u2B1Atxt.exe?", "Saved as rlo\u2B1Atxt.exe and \u2B1Aisolated \u05D0\u2B1A; see `a\u2B1Ab\u2B1Ac`.",
                                  &withPictures);
    EXPECT_TRUE(shown == expected) << "the rows with controls draw as the rows with their pictures";
    const auto holds = [&](char16_t unit) {
        return std::any_of(withControls.begin(), withControls.end(), [&](const QString &text) { return text.contains(QChar(unit)); });
    };
    EXPECT_TRUE(holds(0x202E) && holds(0x2067) && holds(0x202B)) << "the rows' texts keep their controls";
}

INSTANTIATE_TEST_SUITE_P(Appearances, ProseOnScreen, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace tamb
