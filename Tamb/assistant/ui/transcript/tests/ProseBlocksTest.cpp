#include "assistant/ui/transcript/BubbleFold.h"
#include "assistant/ui/transcript/MessageBlockItems.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/ProseBlocks.h"
#include "assistant/ui/markdown/InlineParser.h"
#include "assistant/ui/markdown/InlinePreparation.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/StreamSegments.h"
#include "foundation/testing/RandomSeed.h"
#include "assistant/ui/transcript/tests/TranscriptTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace tamb {
namespace {

using namespace transcript_testing;

// Each block as its kind and what tells it apart: a prose run's seed (its
// chunks' digest) or the text of the other kinds.
std::vector<std::string> picture(const std::vector<MessageBlock> &blocks)
{
    std::vector<std::string> out;
    for (const MessageBlock &block : blocks) {
        std::string line = block.rowKey();
        if (const auto *run = block.as<MessageBlock::ProseRun>()) line += " " + run->cacheKeySeed;
        if (const auto *code = block.as<MessageBlock::Code>()) line += " " + code->language.value_or("-") + " " + code->text;
        if (const auto *code = block.as<MessageBlock::StreamingCode>()) line += " " + code->text;
        if (const auto *tail = block.as<MessageBlock::StreamingTail>()) line += " " + tail->text;
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> kinds(const std::vector<MessageBlock> &blocks)
{
    std::vector<std::string> out;
    for (const MessageBlock &block : blocks) out.push_back(block.rowKey());
    return out;
}

using Kinds = std::vector<std::string>;

class ProseBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { MessageRow::resetMemos(); }
};

TEST_F(ProseBlocksTest, FinishedText)
{
    const auto blocks = proseBlocks("Intro\n\n```swift\nlet x = 1\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nEnd");
    EXPECT_EQ(kinds(blocks), (Kinds{"proseRun", "code", "proseRun", "proseRun"}));
    EXPECT_EQ(blocks[1].as<MessageBlock::Code>()->language, "swift");
    EXPECT_TRUE(chunkRunSeed({}).starts_with("c0:0:"));
    EXPECT_EQ(proseBlocks("Same text")[0].as<MessageBlock::ProseRun>()->cacheKeySeed,
              proseBlocks("Same text")[0].as<MessageBlock::ProseRun>()->cacheKeySeed);
    EXPECT_TRUE(blocks[0].as<MessageBlock::ProseRun>()->cacheKeySeed.starts_with("c1:5:"));
}

TEST_F(ProseBlocksTest, TheStreamingSplit)
{
    struct Row {
        const char *name;
        const char *text;
        TextSplit split;
    };
    const Row rows[] = {
        {"a blank last line settles everything", "One.\n\nTwo.\n", {"One.\n\nTwo.", ""}},
        {"a finished list item stays in the tail with its line feed", "Para.\n\n- item\n", {"Para.", "- item\n"}},
        {"a plain last paragraph's last line is the tail", "One.\n\nTwo\nthree", {"One.\n\nTwo", "three"}},
        {"lines right after a list stay together", "- a\nb\nc", {"- a", "b\nc"}},
        {"a paragraph under a heading stays whole", "# H\nb\nc", {"# H", "b\nc"}},
        {"a header and rule waiting for a row stay whole", "Notes\n| a |\n|---|", {"", "Notes\n| a |\n|---|"}},
        {"a list's last line is the tail", "- a\n- b\n- c", {"- a\n- b", "- c"}},
        {"one paragraph is all tail", "Just text", {"", "Just text"}},
        {"a table keeps its header and rule until a row comes", "| a |\n|---|", {"", "| a |\n|---|"}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(streamingTailSplit(row.text), row.split) << row.name << ": " << streamingTailSplit(row.text).head << " / " << streamingTailSplit(row.text).tail;
}

TEST_F(ProseBlocksTest, GrowingTexts)
{
    EXPECT_EQ(kinds(textRunBlocks("One.\n\nTwo.\n", true)), (Kinds{"proseRun"}));
    EXPECT_EQ(kinds(textRunBlocks("Para.\n\n- item\n", true)), (Kinds{"proseRun", "streamingTail"}));
    EXPECT_EQ(kinds(textRunBlocks("Look:\n\n```py\nprint(1)\n", true)), (Kinds{"proseRun", "streamingCode"}));
    EXPECT_EQ(kinds(textRunBlocks("Rows:\n\n| a | b", true)), (Kinds{"proseRun"}));
    EXPECT_EQ(kinds(textRunBlocks("Items:\n\n-", true)), (Kinds{"proseRun"}));
    EXPECT_EQ(kinds(textRunBlocks("Refs:\n\n[1]: http", true)), (Kinds{"proseRun"}));
    EXPECT_EQ(kinds(textRunBlocks("Done.\n\n```\nx\n```\nafter", true)), (Kinds{"proseRun", "code", "streamingTail"}));
    EXPECT_EQ(kinds(textItemBlocks("Done.\n\nafter", false, false)), (Kinds{"proseRun"}));
}

TEST_F(ProseBlocksTest, LongHeadsMoveTheirSettledPartIn2000ByteSteps)
{
    std::string text;
    while (text.size() < 1990) text += "A sentence of a paragraph.\n\n";
    text.resize(2000 - 5);
    text += "tail.";
    ASSERT_EQ(text.size(), 2000u);
    EXPECT_TRUE(frozenRunSplit(text).first.empty());
    text += "!";
    const auto [pieces, recent] = frozenRunSplit(text);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_LE(pieces[0].size() + 1, 2000u);
    EXPECT_EQ(pieces[0] + "\n\n" + recent, text);
    // Each further 2000 bytes cut one more piece after the last; the pieces
    // cut before never move, whether the cuts were carried on as the text
    // grew or made from nothing.
    std::string longer;
    while (longer.size() < 9000) longer += "A sentence of a paragraph, " + std::to_string(longer.size()) + ".\n\n";
    longer += "tail";
    const auto [longPieces, longRecent] = frozenRunSplit(longer);
    ASSERT_EQ(longPieces.size(), 4u);
    std::string joined;
    for (size_t index = 0; index < longPieces.size(); ++index) {
        joined += longPieces[index] + "\n\n";
        EXPECT_LE(joined.size() - 2, (index + 1) * 2000) << "piece " << index << " ends within its step";
        EXPECT_GT(joined.size(), index * 2000 + 1000) << "piece " << index << " ends late in its step";
    }
    EXPECT_EQ(joined + longRecent, longer);
    FrozenRuns carried;
    for (size_t size = 1; size <= longer.size(); size += 37) {
        extendFrozenRuns(std::string_view(longer).substr(0, size), carried);
        const auto [now, nowRecent] = frozenRunSplit(std::string_view(longer).substr(0, size));
        ASSERT_EQ(carried.cuts.size(), now.size()) << "at " << size;
        ASSERT_LE(now.size(), longPieces.size());
        for (size_t index = 0; index < now.size(); ++index) EXPECT_EQ(now[index], longPieces[index]) << "at " << size;
    }
    // Text that may not be cut (one long quote) stays one piece until a
    // paragraph comes, which is cut before within the next step.
    std::string quote;
    while (quote.size() < 4500) quote += "> quoted line of text\n";
    EXPECT_TRUE(frozenRunSplit(quote).first.empty());
    const std::string after = quote + "\nA paragraph.\n\nAnother paragraph that follows it. " + std::string(1800, 'x');
    const auto [afterPieces, afterRecent] = frozenRunSplit(after);
    ASSERT_EQ(afterPieces.size(), 1u);
    EXPECT_EQ(afterRecent.substr(0, 7), "Another");
    // Top-level bullets may be cut between; other paragraphs only before a
    // plain paragraph after a plain one.
    EXPECT_TRUE(canSplitBefore({"- a", "- b"}, 1));
    EXPECT_FALSE(canSplitBefore({"  - a", "- b"}, 1));
    EXPECT_TRUE(canSplitBefore({"One", "", "Two"}, 2));
    EXPECT_FALSE(canSplitBefore({"# Head", "", "Two"}, 2));
    EXPECT_FALSE(canSplitBefore({"One", "", "- Two"}, 2));
    EXPECT_FALSE(canSplitBefore({"One", "", " Two"}, 2));
    // The recent part's first run is marked, so it never shares a key with
    // a settled run of the same chunks.
    std::string list;
    while (list.size() < 2100) list += "- bullet item\n";
    list += "- last";
    const auto blocks = liveSettledBlocks(list);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_TRUE(blocks[1].as<MessageBlock::ProseRun>()->cacheKeySeed.starts_with("recent|c"));
}

// The top-level list markers of blocks, in order, as a list reads them.
std::vector<std::string> topLevelMarkers(const std::vector<MarkdownChunk> &chunks)
{
    std::vector<std::string> markers;
    for (const MarkdownChunk &chunk : chunks) {
        if (const auto *list = chunk.as<MarkdownChunk::List>())
            for (const MarkdownListItem &item : list->items)
                if (item.level == 0) markers.push_back(item.marker);
        if (const auto *item = chunk.as<MarkdownChunk::ListItemBlock>()) markers.push_back("(" + item->column.marker + ")");
    }
    return markers;
}

// A long numbered list is cut between its top-level items as it streams,
// and the pieces count on as the whole list does, however its numbers are
// written; the run after a cut stays tight under the one above.
TEST_F(ProseBlocksTest, LongNumberedListsAreCutAndCountOn)
{
    EXPECT_TRUE(canSplitBefore({"1. a", "2. b"}, 1));
    EXPECT_TRUE(canSplitBefore({"1. a", "1. b"}, 1));
    EXPECT_FALSE(canSplitBefore({"   1. a", "2. b"}, 1));
    EXPECT_FALSE(canSplitBefore({"1. a", "- b"}, 1));
    EXPECT_FALSE(canSplitBefore({"- a", "2. b"}, 1));
    struct Case {
        const char *name;
        std::function<std::string(int)> item;
    };
    const std::vector<Case> cases = {
        {"inOrder", [](int k) { return std::to_string(k) + ". step number " + std::to_string(k) + " of the plan\n"; }},
        {"allOnes", [](int k) { return "1. step number " + std::to_string(k) + " of the plan\n"; }},
        {"fromSeven", [](int k) { return std::to_string(k + 6) + ". step " + std::to_string(k) + " of the plan\n"; }},
        {"nestedUnder", [](int k) { return "1. step " + std::to_string(k) + "\n" + (k % 5 ? "" : "   1. inner\n   2. inner\n"); }},
        {"codeUnder", [](int k) { return "1. step " + std::to_string(k) + "\n" + (k % 7 ? "" : "   ```\n   code\n   ```\n"); }},
        {"bulletsAfter", [](int k) { return k < 300 ? "1. step " + std::to_string(k) + "\n" : "- bullet " + std::to_string(k) + "\n"; }},
    };
    for (const Case &row : cases) {
        std::string list = "The plan:\n\n";
        for (int k = 1; list.size() < 9000; ++k) list += row.item(k);
        list += "1. last";
        const std::vector<MessageBlock> blocks = liveSettledBlocks(list);
        ASSERT_GE(blocks.size(), 4u) << row.name;
        // The pieces' markers, with those of code in an item, against the
        // whole list's, read the same way.
        std::vector<std::string> pieces;
        for (const MessageBlock &block : blocks) {
            if (const auto *run = block.as<MessageBlock::ProseRun>()) {
                for (std::string &marker : topLevelMarkers(*run->chunks)) pieces.push_back(std::move(marker));
            } else if (const auto *code = block.as<MessageBlock::Code>()) {
                ASSERT_FALSE(code->columns.empty()) << row.name;
                pieces.push_back("(" + code->columns.front().marker + ")");
            }
        }
        std::vector<std::string> whole;
        for (const MessageBlock &block : proseBlocks(list)) {
            if (const auto *run = block.as<MessageBlock::ProseRun>()) {
                for (std::string &marker : topLevelMarkers(*run->chunks)) whole.push_back(std::move(marker));
            } else if (const auto *code = block.as<MessageBlock::Code>()) {
                whole.push_back("(" + code->columns.front().marker + ")");
            }
        }
        EXPECT_EQ(pieces, whole) << row.name;
        EXPECT_GT(whole.size(), 200u) << row.name;
        // Streamed in deltas, the blocks read from the last cut on equal
        // those read from the whole text.
        auto reply = message({}, true);
        size_t sampled = 0;
        for (size_t at = 0, step = 0; at < list.size(); at += 37, ++step) {
            reply->appendText(list.substr(at, 37));
            const auto items = cachedMessageBlockItems(*reply, TranscriptMode::Normal, false);
            if (step % 11 != 0 && at + 37 < list.size()) continue;
            ++sampled;
            std::vector<MessageBlock> grown, fresh;
            for (const MessageBlockItem &item : items) grown.push_back(item.block);
            for (const MessageBlockItem &item : messageBlockItems(*reply, TranscriptMode::Normal, false)) fresh.push_back(item.block);
            ASSERT_EQ(picture(grown), picture(fresh)) << row.name << " at " << at;
        }
        EXPECT_GT(sampled, 20u) << row.name;
    }
    // Streamed, the cut list's runs follow each other at an item's gap.
    std::string list = "The plan:\n\n";
    for (int k = 1; list.size() < 5000; ++k) list += "1. step number " + std::to_string(k) + " of the plan\n";
    auto reply = message({}, true);
    reply->appendText(list + "1. la");
    const auto items = cachedMessageBlockItems(*reply, TranscriptMode::Normal, false);
    ASSERT_GE(items.size(), 3u);
    const double r = MessageRow::rhythmSize();
    for (size_t k = 2; k < items.size(); ++k) {
        EXPECT_TRUE(items[k].continuesRunAbove) << k;
        EXPECT_DOUBLE_EQ(items[k].gapBefore, 4 * r / 7) << k;
    }
}

// Lines of a plain paragraph with no blank line between are each a
// paragraph on screen: a long run of them is cut between lines as it
// streams, and nothing that a line would join (a list item's lazy lines, a
// quote's, a table's header) is cut.
TEST_F(ProseBlocksTest, LongParagraphsWithoutBlankLinesAreCutBetweenLines)
{
    EXPECT_TRUE(canSplitBefore({"One", "Two"}, 1));
    EXPECT_TRUE(canSplitBefore({"One", "Two", "Three"}, 2));
    EXPECT_FALSE(canSplitBefore({"- a", "b"}, 1));
    EXPECT_FALSE(canSplitBefore({"- a", "b", "c"}, 2));
    EXPECT_FALSE(canSplitBefore({"> q", "b"}, 1));
    EXPECT_FALSE(canSplitBefore({"# H", "b", "c"}, 2));
    EXPECT_FALSE(canSplitBefore({"a | b", "|---|---|"}, 1));
    EXPECT_FALSE(canSplitBefore({"a", " b"}, 1));
    EXPECT_FALSE(canSplitBefore({"a", "1. b"}, 1));
    EXPECT_FALSE(canSplitBefore({"a", "---"}, 1));
    struct Case {
        const char *name;
        std::string start;
        std::function<std::string(int)> line;
        bool cuts;
    };
    const std::vector<Case> cases = {
        {"plain", "Notes:\n\n", [](int k) { return "Step " + std::to_string(k) + " moved `m" + std::to_string(k) + "` and kept it\n"; }, true},
        {"underAHeading", "# Notes\n", [](int k) { return "Step " + std::to_string(k) + " kept the offsets\n"; }, false},
        {"lazyLinesOfAnItem", "- item\n", [](int k) { return "and step " + std::to_string(k) + " kept the offsets\n"; }, false},
        {"tableLate", "Notes:\n\n", [](int k) { return k == 150 ? "a | b\n|---|---|\n| 1 | 2 |\n" : "Step " + std::to_string(k) + " kept it\n"; }, true},
    };
    for (const Case &row : cases) {
        std::string text = row.start;
        for (int k = 1; text.size() < 9000; ++k) text += row.line(k);
        text += "last";
        const std::vector<MessageBlock> blocks = liveSettledBlocks(text);
        if (row.cuts) EXPECT_GE(blocks.size(), 4u) << row.name;
        else EXPECT_LE(blocks.size(), 2u) << row.name;
        // The pieces hold the lines the whole text's blocks hold, each kind in its place.
        const auto lines = [](const std::vector<MessageBlock> &from) {
            std::string out;
            for (const MessageBlock &block : from)
                if (const auto *run = block.as<MessageBlock::ProseRun>())
                    for (const MarkdownChunk &chunk : *run->chunks) {
                        if (const auto *paragraph = chunk.as<MarkdownChunk::Paragraph>()) out += paragraph->text + "\n";
                        else if (const auto *table = chunk.as<MarkdownChunk::Table>()) out += "table of " + std::to_string(table->rows.size()) + "\n";
                        else out += "other\n";
                    }
            return out;
        };
        EXPECT_EQ(lines(blocks), lines(proseBlocks(text))) << row.name;
        // Streamed in deltas, the growing blocks equal those read from the
        // whole text.
        auto reply = message({}, true);
        for (size_t at = 0, step = 0; at < text.size(); at += 41, ++step) {
            reply->appendText(text.substr(at, 41));
            const auto items = cachedMessageBlockItems(*reply, TranscriptMode::Normal, false);
            if (step % 13 != 0 && at + 41 < text.size()) continue;
            std::vector<MessageBlock> grown, fresh;
            for (const MessageBlockItem &item : items) grown.push_back(item.block);
            for (const MessageBlockItem &item : messageBlockItems(*reply, TranscriptMode::Normal, false)) fresh.push_back(item.block);
            ASSERT_EQ(picture(grown), picture(fresh)) << row.name << " at " << at;
        }
    }
}

std::string repeated(const std::function<std::string(int)> &piece, size_t bytes)
{
    std::string out;
    for (int k = 0; out.size() < bytes; ++k) out += piece(k);
    return out;
}

// What the runs hold as text: the paragraphs, a run that goes on with the
// line above joined to it, every other one on a line of its own.
std::string heldText(const std::vector<MessageBlock> &blocks)
{
    std::string out;
    for (const MessageBlock &block : blocks) {
        const auto *run = block.as<MessageBlock::ProseRun>();
        if (!run) continue;
        for (size_t k = 0; k < run->chunks->size(); ++k) {
            const MarkdownChunk &chunk = (*run->chunks)[k];
            if (!out.empty() && !(k == 0 && run->continuesLine)) out += "\n";
            if (const auto *paragraph = chunk.as<MarkdownChunk::Paragraph>()) out += paragraph->text;
            else out += "other";
        }
    }
    return out;
}

// A long finished reply is set as several runs that hold its text: cut
// between its paragraphs and between the lines of a paragraph (the run
// after going on with that paragraph), and a paragraph's very long line cut
// in its words (or, with no word's end, between two ASCII characters), the
// run after such a cut going on with the line. A short reply stays one
// run, and so does one with reference links, or one whose cuts would break
// a code span, emphasis or an entity.
TEST_F(ProseBlocksTest, LongFinishedRepliesAreSetAsSeveralRuns)
{
    const auto n = [](int k) { return std::to_string(k); };
    struct Case {
        const char *name;
        std::string text;
        size_t fewest, most; // runs
        bool cutsLines;      // some run goes on with the line above
        bool cutsBetweenLines = false; // some run goes on with the paragraph above
        bool cutsBetweenParagraphs = false; // some run starts with a paragraph after the one above
    };
    const std::vector<Case> cases = {
        {"short", repeated([&](int k) { return "word" + n(k) + " "; }, 20000), 1, 1, false},
        {"lines", repeated([&](int k) { return "Step " + n(k) + " moved `m" + n(k) + "` and kept it\n"; }, 100000), 10, 20, false, true},
        {"paragraphs", repeated([&](int k) { return "Step " + n(k) + " moved `m" + n(k) + "` and kept it.\n\n"; }, 100000), 10, 20, false, false, true},
        {"one long line", repeated([&](int k) { return "call `f" + n(k) + "()` then `g" + n(k) + "` and "; }, 100000), 10, 14, true},
        {"spaces in its code spans", repeated([&](int k) { return "see `a " + n(k) + " b " + n(k) + " c` "; }, 100000), 10, 14, true},
        {"short emphasis", repeated([&](int k) { return "a *b" + n(k) + "* c "; }, 100000), 10, 14, true},
        {"no word ends", std::string(100000, ']'), 10, 14, true},
        {"emphasis across the line", "*" + repeated([&](int k) { return "w" + n(k) + " "; }, 100000) + "end*", 1, 1, false},
        {"a code span across the line", "`" + repeated([&](int k) { return "w" + n(k) + " "; }, 100000) + "end`", 1, 1, false},
        {"entities without word ends", repeated([](int) { return "&amp;"; }, 100000), 1, 1, false},
        {"letters without ASCII", repeated([](int) { return "\xC3\xA9"; }, 100000), 1, 1, false},
        {"reference links", "[a][r] and more\n\n" + repeated([&](int k) { return "Step " + n(k) + "\n"; }, 100000) + "\n[r]: https://e.io\n", 1,
         1, false},
    };
    for (const Case &row : cases) {
        const std::vector<MessageBlock> blocks = proseBlocks(row.text);
        EXPECT_GE(blocks.size(), row.fewest) << row.name;
        EXPECT_LE(blocks.size(), row.most) << row.name;
        bool cutLine = false, cutBetweenLines = false, cutBetweenParagraphs = false;
        for (size_t k = 0; k < blocks.size(); ++k) {
            const auto *run = blocks[k].as<MessageBlock::ProseRun>();
            ASSERT_TRUE(run) << row.name;
            // The first run stands on its own; each later one continues the one above.
            EXPECT_EQ(run->cacheKeySeed.starts_with(MessageRow::recentRunMark), k > 0) << row.name << " " << k;
            if (k == 0) {
                EXPECT_FALSE(run->continuesLine) << row.name;
            }
            cutLine = cutLine || run->continuesLine;
            cutBetweenLines = cutBetweenLines || run->continuesParagraph;
            cutBetweenParagraphs = cutBetweenParagraphs || run->followsParagraph;
            for (const MarkdownChunk &chunk : *run->chunks) {
                const auto *paragraph = chunk.as<MarkdownChunk::Paragraph>();
                if (paragraph && blocks.size() > 1) {
                    EXPECT_LE(paragraph->text.size(), 2 * MessageRow::longProseStep) << row.name;
                }
            }
        }
        EXPECT_EQ(cutLine, row.cutsLines) << row.name;
        EXPECT_EQ(cutBetweenLines, row.cutsBetweenLines) << row.name;
        EXPECT_EQ(cutBetweenParagraphs, row.cutsBetweenParagraphs) << row.name;
        // The runs hold the text the whole text's one run holds.
        const std::string inlined = AssistantMarkdown::inlineReferenceLinks(row.text);
        std::vector<MessageBlock> whole;
        whole.push_back(
            {MessageBlock::ProseRun{std::make_shared<const std::vector<MarkdownChunk>>(AssistantMarkdown::chunks(AssistantMarkdown::lines(inlined))), ""}});
        EXPECT_EQ(heldText(blocks), heldText(whole)) << row.name;
        // A line's pieces show what the whole line shows.
        if (row.cutsLines) {
            const auto shown = [](std::string_view text) {
                std::vector<AssistantMarkdown::InlineRun> out;
                auto parsed = AssistantMarkdown::parseInlineMarkdown(AssistantMarkdown::escapingUnpairedBackticks(text));
                EXPECT_TRUE(parsed);
                if (!parsed) return out;
                for (AssistantMarkdown::InlineRun &run : *parsed) {
                    if (!out.empty() && out.back().intent == run.intent && out.back().link == run.link && !run.imageURL && !out.back().imageURL)
                        out.back().text += run.text;
                    else out.push_back(std::move(run));
                }
                return out;
            };
            std::vector<AssistantMarkdown::InlineRun> pieces;
            for (const MessageBlock &block : blocks)
                for (AssistantMarkdown::InlineRun &run : shown(block.as<MessageBlock::ProseRun>()->chunks->front().as<MarkdownChunk::Paragraph>()->text)) {
                    if (!pieces.empty() && pieces.back().intent == run.intent && pieces.back().link == run.link) pieces.back().text += run.text;
                    else pieces.push_back(std::move(run));
                }
            EXPECT_EQ(pieces, shown(whole.front().as<MessageBlock::ProseRun>()->chunks->front().as<MarkdownChunk::Paragraph>()->text)) << row.name;
        }
        // In a finished reply, a run that goes on with a line stands right under it.
        const auto reply = message({text(row.text)});
        const auto items = messageBlockItems(*reply, TranscriptMode::Normal, false);
        ASSERT_EQ(items.size(), blocks.size()) << row.name;
        for (size_t k = 1; k < items.size(); ++k) {
            EXPECT_TRUE(items[k].continuesRunAbove) << row.name << " " << k;
            if (blocks[k].as<MessageBlock::ProseRun>()->setsItsOwnGap()) {
                EXPECT_EQ(items[k].gapBefore, 0) << row.name << " " << k;
            } else {
                EXPECT_GT(items[k].gapBefore, 0) << row.name << " " << k;
            }
        }
    }
}

// A random reply in the grammar agents write: paragraphs, headings, lists,
// quotes, tables, code fences and rules, with blank lines between.
std::string randomMarkdown(std::mt19937_64 &random, size_t size, bool fences)
{
    static const char *const words[] = {"the", "parser", "splits", "text", "into", "`code`", "**bold**", "blocks", "a", "é", "😀"};
    const auto pick = [&](size_t n) { return size_t(random() % n); };
    const auto sentence = [&] {
        std::string line;
        for (size_t i = 0, count = 3 + pick(10); i < count; ++i) line += std::string(i ? " " : "") + words[pick(std::size(words))];
        return line + ".";
    };
    std::string text;
    while (text.size() < size) {
        size_t kind = pick(9);
        if (!fences && kind == 3) kind = 8;
        switch (kind) {
        case 0: text += "## " + sentence() + "\n\n"; break;
        case 1:
            for (size_t i = 0, count = 1 + pick(5); i < count; ++i) text += (pick(3) == 0 ? "  - " : "- ") + sentence() + "\n";
            text += "\n";
            break;
        case 2:
            for (size_t i = 0, count = 1 + pick(4); i < count; ++i) text += std::to_string(i + 1) + ". " + sentence() + "\n";
            text += "\n";
            break;
        case 3: text += "```" + std::string(pick(2) ? "cpp" : "") + "\nint x = " + std::to_string(pick(100)) + ";\n\nreturn x;\n```\n\n"; break;
        case 4: text += "> " + sentence() + "\n> " + sentence() + "\n\n"; break;
        case 5: text += "| a | b |\n|---|:-:|\n| " + sentence() + " | 2 |\n\n"; break;
        case 6: text += "---\n\n"; break;
        default: text += sentence() + " " + sentence() + "\n" + sentence() + "\n\n"; break;
        }
    }
    return text;
}

TEST_F(ProseBlocksTest, RandomRepliesGrownACharacterAtATimeEndAsAOneShotBuild)
{
    std::mt19937_64 random(testing::randomSeed("ProseBlocksTest.RandomReplies", 49));
    for (int round = 0; round < 3; ++round) {
        // The last round has no fences, so its prose grows long heads.
        const std::string full = randomMarkdown(random, round < 2 ? 5000 : 9000, round < 2);
        auto reply = message({}, true);
        std::string grown;
        size_t sampled = 0;
        std::string lastHead;
        std::vector<std::string> lastPieces;
        bool justReset = false;
        size_t settledHits = 0;
        for (size_t index = 0; index < full.size();) {
            size_t length = 1;
            while (index + length < full.size() && (static_cast<unsigned char>(full[index + length]) >> 6) == 2) ++length;
            reply->appendText(full.substr(index, length));
            grown += full.substr(index, length);
            index += length;
            const auto items = cachedMessageBlockItems(*reply, TranscriptMode::Normal, false);
            // The settled pieces of the growing prose's head never move once
            // cut, and they are served from the memo.
            const auto segments = AssistantMarkdown::streamSegments(grown);
            if (!segments.empty() && segments.back().prose()) {
                const TextSplit split = streamingTailSplit(segments.back().prose()->text);
                const std::vector<std::string> pieces = frozenRunSplit(split.head).first;
                if (!lastHead.empty() && split.head.starts_with(lastHead)) {
                    ASSERT_GE(pieces.size(), lastPieces.size()) << "at " << grown.size();
                    for (size_t piece = 0; piece < lastPieces.size(); ++piece) EXPECT_EQ(pieces[piece], lastPieces[piece]) << "at " << grown.size();
                    if (!justReset)
                        for (const std::string &piece : pieces) {
                            EXPECT_TRUE(MessageRow::settledProse().contains(piece)) << "at " << grown.size();
                            ++settledHits;
                        }
                }
                lastHead = split.head;
                lastPieces = pieces;
            }
            justReset = false;
            // Now and then, the memoised result equals a build from nothing.
            if (index % 97 == 0 || index == full.size()) {
                ++sampled;
                std::vector<MessageBlock> memoised;
                for (const MessageBlockItem &item : items) memoised.push_back(item.block);
                MessageRow::resetMemos();
                justReset = true;
                std::vector<MessageBlock> fresh;
                for (const MessageBlockItem &item : messageBlockItems(*reply, TranscriptMode::Normal, false)) fresh.push_back(item.block);
                ASSERT_EQ(picture(memoised), picture(fresh)) << "at " << grown.size() << " of round " << round;
            }
        }
        EXPECT_GT(sampled, 10u);
        if (round == 2) {
            EXPECT_GT(settledHits, 100u);
        }
        reply->setIsStreaming(false);
        const auto finished = cachedMessageBlockItems(*reply, TranscriptMode::Normal, false);
        std::vector<MessageBlock> ended;
        for (const MessageBlockItem &item : finished) ended.push_back(item.block);
        EXPECT_EQ(picture(ended), picture(proseBlocks(full)));
    }
}

TEST(BubbleFoldTest, Measures)
{
    EXPECT_EQ(bubbleWrapWidths(std::nullopt, 13), (BubbleWrapWidths{72, 56}));
    EXPECT_EQ(bubbleWrapWidths(0, 30), (BubbleWrapWidths{72, 56}));
    EXPECT_EQ(bubbleWrapWidths(600, 13), (BubbleWrapWidths{72, 56}));
    EXPECT_EQ(bubbleWrapWidths(100, 13), (BubbleWrapWidths{8, 6}));
    EXPECT_EQ(bubbleWrapWidths(2000, 12), (BubbleWrapWidths{120, 94}));
    const BubbleWrapWidths widths;
    std::string lines;
    for (int i = 0; i < 21; ++i) lines += (i ? "\n" : "") + std::string("word");
    EXPECT_EQ(bubbleVisualLineCount(lines, widths), 21);
    EXPECT_EQ(bubbleVisualLineCount("short", widths), 1);
    EXPECT_EQ(bubbleVisualLineCount(std::string(145, 'x'), widths), 3);
    const CollapsedBubble folded = collapsedBubbleText(lines, widths);
    EXPECT_EQ(folded.hiddenLines, 1);
    EXPECT_EQ(std::count(folded.head.begin(), folded.head.end(), '\n'), 19);
    // A fence cut by the fold is closed with as many backticks.
    std::string code = "Look:\n````py\n";
    for (int i = 0; i < 30; ++i) code += "line\n";
    code += "````";
    const CollapsedBubble fenced = collapsedBubbleText(code, widths);
    EXPECT_TRUE(fenced.head.ends_with("line\n````"));
    EXPECT_EQ(fenced.hiddenLines, 32 - 20 + 1);
    // One long line keeps at most 20 lines of 72, cut back to a space.
    std::string longLine;
    while (longLine.size() < 3000) longLine += "abcdefghi ";
    longLine.resize(3000);
    const CollapsedBubble cut = collapsedBubbleText(longLine, widths);
    EXPECT_LE(cut.head.size(), 1440u);
    EXPECT_TRUE(cut.head.ends_with(" "));
    EXPECT_EQ(cut.hiddenLines, 1);
    // Past 2000 characters the rest of the text folds away.
    std::string many;
    for (int i = 0; i < 10; ++i) many.append(300, 'a').push_back('\n');
    const CollapsedBubble charCut = collapsedBubbleText(many, BubbleWrapWidths{400, 300});
    EXPECT_EQ(charCut.hiddenLines, 5);
}

} // namespace
} // namespace tamb
