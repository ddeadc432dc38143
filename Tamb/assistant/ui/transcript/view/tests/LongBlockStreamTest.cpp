// A long block that never settles on a blank line (a numbered list, a
// table, lines one under the other), streamed in deltas of random sizes as
// the transcript takes them: the message's blocks are refreshed after each
// delta, and each block handed over is rendered again only when it is a new
// block (a prose run with other chunks, the streaming tail). After every
// delta the rendered blocks must equal those of a fresh render of the same
// text, made with every memo and kept rendering forgotten: their text as
// the transcript takes it (a run's under its key in the render cache, its
// links inked), and the decorations found on each row's kept layout as
// those found on a fresh layout of the same text.
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/MessageBlockItems.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/ProseBlocks.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/MarkdownTables.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/ui/transcript/view/ProseLinkStyle.h"
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"
#include "foundation/Digest128.h"
#include "foundation/testing/RandomSeed.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tamb {
namespace {

constexpr double kSize = 15;

constexpr double kWidth = 420;

// A block's text as the transcript takes it: a run's under its key in the
// shared render cache (its links inked), the tail's with its links inked.
std::shared_ptr<const AttrString> blockText(const MessageBlock &block)
{
    const AssistantOpenActions &open = *AssistantOpenActions::defaults();
    if (const auto *run = block.as<MessageBlock::ProseRun>())
        return ProseRun::text({run->chunks, kSize, kSize * 0.32, std::nullopt, ProseRun::runKey(run->cacheKeySeed, kSize, kSize * 0.32, open, false)},
                              open, false);
    if (const auto *tail = block.as<MessageBlock::StreamingTail>())
        return std::make_shared<const AttrString>(withLinksInked(proseBlockText(tail->text, {}, std::nullopt, std::nullopt, kSize, kSize * 0.32)));
    return nullptr;
}

std::string renderedBlock(const MessageBlock &block)
{
    if (const auto *run = block.as<MessageBlock::ProseRun>())
        return "run\n" + proseRunAttributedString(*run->chunks, kSize, kSize * 0.32, std::nullopt, false).dump() + "\nshown\n" + blockText(block)->dump();
    if (const auto *tail = block.as<MessageBlock::StreamingTail>())
        return "tail\n" + proseBlockText(tail->text, {}, std::nullopt, std::nullopt, kSize, kSize * 0.32).dump() + "\nshown\n" + blockText(block)->dump();
    return block.rowKey();
}

std::string described(const QRectF &rect)
{
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" + std::to_string(rect.height());
}

std::string described(const TextDecorations &found)
{
    std::string out;
    for (const TextDecorations::Pill &pill : found.pills)
        out += "pill " + described(pill.rect) + " " + std::to_string(pill.leading) + " " + std::to_string(pill.trailing) + "\n";
    for (const QRectF &bar : found.bars) out += "bar " + described(bar) + "\n";
    for (const TextDecorations::Marker &marker : found.markers)
        out += "marker " + std::to_string(marker.at.x()) + "," + std::to_string(marker.at.y()) + " " + marker.text.toStdString() + " "
               + marker.font.toString().toStdString() + " " + marker.color.description() + "\n";
    return out;
}

// The rows' layouts, kept by row as the canvas keeps them, each given its
// row's new text, and the decorations found on each after its last layout.
struct Rows {
    struct Row {
        RichTextLayout layout;
        TextDecorations decorations;
        bool widened = false;
    };
    std::map<std::size_t, Row> rows;
    std::size_t standingLayouts = 0;
    // The delta whose row first holds the cell that widens a column: how
    // many paragraphs its layout set anew, and how many cells it holds.
    std::size_t widenedSetAnew = 0;
    std::size_t widenedCells = 0;

    std::string set(std::size_t k, const AttrString &text)
    {
        auto [slot, added] = rows.try_emplace(k);
        Row &row = slot->second;
        if (added) {
            row.layout.setWidth(kWidth);
            row.layout.setDefaultFont(systemFont(kSize));
            row.layout.setColoursInkedOver(true);
        }
        row.layout.setText(text);
        standingLayouts += row.layout.standingLineFragments() > 1;
        const bool widened = text.text().contains(QStringLiteral("much/longer/path"));
        if (!added && widened && !row.widened && !row.layout.cells().empty()) {
            widenedSetAnew = std::max(widenedSetAnew, row.layout.paragraphsSetAnew());
            widenedCells = std::max(widenedCells, row.layout.cells().size());
        }
        row.widened = widened;
        row.decorations = findTextDecorations(row.layout, added ? nullptr : &row.decorations);
        return described(row.decorations);
    }
};

std::string freshDecorations(const AttrString &text)
{
    RichTextLayout layout(text, kWidth);
    layout.setDefaultFont(systemFont(kSize));
    layout.setColoursInkedOver(true);
    return described(findTextDecorations(layout));
}

// One shown block: where it stands and what it draws, the drawing as a digest.
std::string shown(const MessageBlockItem &item, const std::string &rendering)
{
    return "gap " + std::to_string(item.gapBefore) + (item.continuesRunAbove ? " continues " : " ") + digest128(rendering).hex();
}

std::unique_ptr<ChatMessage> streamingMessage(const std::string &text)
{
    ChatMessage::Init init;
    init.isStreaming = true;
    auto message = std::make_unique<ChatMessage>(std::move(init));
    message->appendText(text);
    return message;
}

void forgetEverything()
{
    MessageRow::resetMemos();
    forgetGrowingTexts();
    forgetRenderedTables();
    MarkdownRenderCache::shared().clear();
}

struct Shape {
    const char *name;
    std::string text;
};

// Each about 6 KB, so that the prose crosses the 2000-byte steps where
// settled pieces are cut.
std::vector<Shape> shapes()
{
    constexpr std::size_t size = 6000;
    const auto grown = [&](std::string text, const std::function<std::string(int)> &line) {
        for (int k = 1; text.size() < size; ++k) text += line(k);
        return text;
    };
    const auto n = [](int k) { return std::to_string(k); };
    return {
        {"numbered list", grown("Here is what changed:\n\n", [&](int k) { return n(k) + ". update `module_" + n(k) + "` so the **parser** keeps its offsets\n"; })},
        {"table", grown("Here is what changed:\n\n| file | before | after | note |\n|---|--:|:-:|---|\n",
                        [&](int k) {
                            return "| src/m" + n(k) + ".ts | " + n(k) + " ms | " + n(k / 2) + " ms | *kept* `x" + n(k) + "` \\| [link](https://example.com/" + n(k) + ") |\n";
                        })},
        // A row deep in the table widens its first column, which moves every
        // column: in a table whose cells fit on one line, and in one whose
        // notes wrap.
        {"table whose column widens", grown("Here is what changed:\n\n| file | before | note |\n|---|--:|---|\n",
                                            [&](int k) {
                                                const std::string file = k == 40 ? "src/much/longer/path/m" + n(k) + ".ts" : "src/m" + n(k) + ".ts";
                                                return "| " + file + " | " + n(k) + " ms | *kept* `x" + n(k) + "` |\n";
                                            })},
        {"wrapping table whose column widens",
         grown("Here is what changed:\n\n| file | note |\n|---|---|\n",
               [&](int k) {
                   // The second row's name leaves its column room for the short ones.
                   const std::string file = k == 25 ? "src/a/much/longer/path/to/m" + n(k) + ".ts" : k == 2 ? "src/lib/m" + n(k) + ".ts" : "m" + n(k);
                   const std::string note = k % 2 ? "kept `x" + n(k) + "`"
                                                  : "a note long enough to wrap in its column, with `code " + n(k)
                                                        + "` in it and more words after the code so that it takes a few lines";
                   return "| " + file + " | " + note + " |\n";
               })},
        {"lines", grown("Here is what changed:\n\n", [&](int k) { return "Step " + n(k) + " moved `module_" + n(k) + "` and kept the **offsets** as written\n"; })},
        // A table that ends, prose, another table; rows short of cells and with too many.
        {"tables with prose between", grown("Two tables:\n\n| a | b |\n|---|---|\n", [&](int k) {
             std::string line = k % 7 == 0 ? "| only " + n(k) + " |\n" : k % 11 == 0 ? "| " + n(k) + " | two | three | four |\n" : "| " + n(k) + " | **" + n(k) + "** |\n";
             if (k % 40 == 0) line += "\nBetween the tables.\n\n| c | d | e |\n|:--|--:|---|\n";
             return line;
         })},
    };
}

TEST(LongBlockStreamTest, EveryDeltaRendersAsAFreshRenderOfTheSameText)
{
    std::mt19937_64 random(testing::randomSeed("LongBlockStreamTest.EveryDelta", 99));
    for (const Shape &shape : shapes()) {
        SCOPED_TRACE(shape.name);
        forgetEverything();
        // Streamed: each item's rendering is kept while its block stays, as
        // the transcript keeps a row's.
        const std::unique_ptr<ChatMessage> message = streamingMessage({});
        std::vector<MessageBlockItem> items;
        uint64_t revision = 0;
        std::vector<std::string> renderings;
        std::vector<const void *> renderedChunks;
        std::vector<std::pair<std::size_t, std::vector<std::string>>> streamed;
        Rows rows;
        std::vector<std::string> decorations;
        for (std::size_t at = 0; at < shape.text.size();) {
            const std::size_t length = std::min<std::size_t>(shape.text.size() - at, 1 + random() % 80);
            message->appendText(shape.text.substr(at, length));
            at += length;
            const std::size_t unchanged = refreshMessageBlockItems(*message, TranscriptMode::Normal, false, items, revision);
            renderings.resize(items.size());
            renderedChunks.resize(items.size(), nullptr);
            for (std::size_t k = unchanged; k < items.size(); ++k) {
                const auto *run = items[k].block.as<MessageBlock::ProseRun>();
                if (run && renderedChunks[k] == run->chunks.get()) continue;
                renderings[k] = renderedBlock(items[k].block);
                renderedChunks[k] = run ? run->chunks.get() : nullptr;
                if (const auto text = blockText(items[k].block)) {
                    decorations.resize(items.size());
                    decorations[k] = rows.set(k, *text);
                }
            }
            std::vector<std::string> picture;
            for (std::size_t k = 0; k < items.size(); ++k) picture.push_back(shown(items[k], renderings[k]));
            decorations.resize(items.size());
            for (std::size_t k = 0; k < items.size(); ++k) picture.push_back("decorations " + digest128(decorations[k]).hex());
            streamed.emplace_back(at, std::move(picture));
        }
        EXPECT_GT(streamed.size(), 100u);
        EXPECT_GT(items.size(), 1u);
        // A growing table's rows above those that changed stand in its layout.
        if (std::string(shape.name) == "table") {
            EXPECT_GT(rows.standingLayouts, streamed.size() / 4);
        }
        // When a column widens, the cells whose lines keep their characters
        // in their new room are moved, not set anew: a delta sets anew its
        // own rows (and, where notes wrap, the notes that break elsewhere).
        if (std::string(shape.name) == "table whose column widens") {
            EXPECT_GT(rows.widenedCells, 60u);
            EXPECT_LE(rows.widenedSetAnew, 12u);
        }
        if (std::string(shape.name) == "wrapping table whose column widens") {
            EXPECT_GT(rows.widenedCells, 30u);
            EXPECT_LT(rows.widenedSetAnew, rows.widenedCells / 2);
        }

        // Fresh: every prefix built and rendered from nothing.
        for (const auto &[length, picture] : streamed) {
            forgetEverything();
            const std::unique_ptr<ChatMessage> fresh = streamingMessage(shape.text.substr(0, length));
            const std::vector<MessageBlockItem> freshItems = messageBlockItems(*fresh, TranscriptMode::Normal, false);
            std::vector<std::string> expected;
            for (const MessageBlockItem &item : freshItems) expected.push_back(shown(item, renderedBlock(item.block)));
            for (const MessageBlockItem &item : freshItems) {
                const auto text = blockText(item.block);
                expected.push_back("decorations " + digest128(text ? freshDecorations(*text) : std::string()).hex());
            }
            ASSERT_EQ(picture, expected) << "after " << length << " bytes: " << shape.text.substr(0, length).substr(length > 300 ? length - 300 : 0);
        }
    }
}


// A reply of megabytes that came in one piece: its finished blocks are
// made off the main thread while it still streams, and its end takes them
// without parsing the text again; they are the blocks a finished reply of
// that text has. A text that went on after, or a reply that was already
// over when its blocks were first asked for, has its finished blocks made
// off the main thread from its end: until then it shows what streamed in
// (or, for a reply never shown, nothing), then the finished blocks.
TEST(HugeReplyEnd, AHugeTextThatCameWholeIsSetFinishedAhead)
{
    MessageRow::resetMemos();
    const auto reply = [](bool streaming) {
        ChatMessage::Init init;
        init.isStreaming = streaming;
        return std::make_unique<ChatMessage>(std::move(init));
    };
    const auto contents = [](const std::vector<MessageBlockItem> &items) {
        std::vector<std::string> out;
        for (const MessageBlockItem &item : items) {
            const auto *run = item.block.as<MessageBlock::ProseRun>();
            out.push_back(run ? "run " + run->cacheKeySeed : item.block.rowKey());
        }
        return out;
    };
    const auto finished = [&](const std::string &text) {
        auto twin = reply(false);
        twin->setContent({ContentBlock::text(text)});
        return contents(messageBlockItems(*twin, TranscriptMode::Normal, false));
    };
    std::string huge;
    for (int k = 0; huge.size() < MessageRow::finishedAheadBytes + 200000; ++k)
        huge += (k % 7 == 0 ? "## Part " : "The parser keeps its offsets while module ") + std::to_string(k) + (k % 5 ? " changes.\n" : ".\n\n");
    auto whole = reply(true);
    whole->appendText(huge);
    cachedMessageBlockItems(*whole, TranscriptMode::Normal, false);
    waitForFinishedProse(huge);
    const size_t parses = MarkdownRenderCache::shared().parses();
    whole->setIsStreaming(false);
    const auto ended = cachedMessageBlockItems(*whole, TranscriptMode::Normal, false);
    EXPECT_EQ(MarkdownRenderCache::shared().parses() - parses, 0u) << "the end parses nothing";
    EXPECT_GT(ended.size(), 50u);
    EXPECT_EQ(contents(ended), finished(huge));

    // Once the blocks made for `text` off the main thread are in, the
    // reply's blocks are built again from them: its blocks then.
    const auto onceMade = [&](const ChatMessage &message, const std::string &text) {
        waitForFinishedProse(text);
        const auto shown = [&] { return contents(cachedMessageBlockItems(message, TranscriptMode::Normal, false)); };
        const std::vector<std::string> before = shown();
        // The rebuild is posted once the worker's blocks are in, which may
        // be a while after the wait on a loaded machine: wait by the clock.
        QElapsedTimer waited;
        waited.start();
        while (shown() == before && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return shown();
    };

    // The same text with more after it ends as its own finished text.
    auto longer = reply(true);
    longer->appendText(huge);
    const auto streamedLonger = contents(cachedMessageBlockItems(*longer, TranscriptMode::Normal, false));
    longer->appendText("\n\nAnd one more paragraph.");
    longer->setIsStreaming(false);
    const size_t longerParses = MarkdownRenderCache::shared().parses();
    EXPECT_EQ(contents(cachedMessageBlockItems(*longer, TranscriptMode::Normal, false)), streamedLonger) << "what streamed in stays";
    EXPECT_EQ(MarkdownRenderCache::shared().parses() - longerParses, 0u) << "the end parses nothing";
    const auto longerEnd = onceMade(*longer, huge + "\n\nAnd one more paragraph.");
    EXPECT_EQ(longerEnd, finished(huge + "\n\nAnd one more paragraph."));

    // A reply that came whole and ended before its blocks were asked for
    // (the agent's last lines read in one go) shows nothing of its text
    // until they are made, and parses nothing on the main thread.
    auto atOnce = reply(true);
    atOnce->appendText(huge + "\n\nEnded at once.");
    atOnce->setIsStreaming(false);
    const size_t endedParses = MarkdownRenderCache::shared().parses();
    EXPECT_TRUE(cachedMessageBlockItems(*atOnce, TranscriptMode::Normal, false).empty());
    EXPECT_EQ(MarkdownRenderCache::shared().parses() - endedParses, 0u) << "the end parses nothing";
    const auto endedEnd = onceMade(*atOnce, huge + "\n\nEnded at once.");
    EXPECT_EQ(endedEnd, finished(huge + "\n\nEnded at once."));

    // A reply still streaming whose text came whole (a 7 MB line) has it
    // parsed on the main thread neither as it streams nor at its end: it
    // shows once its finished blocks are made, and its end takes them.
    auto live = reply(true);
    const std::string liveText = huge + "\n\nStill streaming.";
    live->appendText(liveText);
    const size_t liveParses = MarkdownRenderCache::shared().parses();
    EXPECT_TRUE(cachedMessageBlockItems(*live, TranscriptMode::Normal, false).empty());
    EXPECT_EQ(MarkdownRenderCache::shared().parses() - liveParses, 0u) << "the streaming build parses nothing";
    const auto liveShown = onceMade(*live, liveText);
    live->setIsStreaming(false);
    EXPECT_EQ(contents(cachedMessageBlockItems(*live, TranscriptMode::Normal, false)), liveShown);
    EXPECT_EQ(MarkdownRenderCache::shared().parses() - liveParses, 0u) << "the end parses nothing";
    EXPECT_EQ(liveShown, finished(liveText));

    // A reply that grows delta by delta has nothing made ahead, even one
    // whose blocks are built afresh at every delta (it may open with
    // findings): its end makes them, off the main thread, and shows what
    // streamed in until then.
    auto streamed = reply(true);
    std::vector<std::string> streamedIn;
    for (size_t at = 0; at < huge.size(); at += 8192) {
        streamed->appendText((at ? "" : "\xE2\x9C\x93 Streamed. ") + huge.substr(at, 8192));
        streamedIn = contents(cachedMessageBlockItems(*streamed, TranscriptMode::Normal, false));
    }
    const std::string text = streamed->content().back().as<ContentBlock::Text>()->text;
    const size_t before = MarkdownRenderCache::shared().parses();
    streamed->setIsStreaming(false);
    EXPECT_EQ(contents(cachedMessageBlockItems(*streamed, TranscriptMode::Normal, false)), streamedIn);
    EXPECT_EQ(MarkdownRenderCache::shared().parses() - before, 0u) << "the end parses nothing";
    const auto streamedEnd = onceMade(*streamed, text);
    EXPECT_EQ(streamedEnd, finished(text));
}

} // namespace
} // namespace tamb
