// A long block that never settles on a blank line (a numbered list, a
// table, lines one under the other), streamed in deltas of random sizes as
// the transcript takes them: the message's blocks are refreshed after each
// delta, and each block handed over is rendered again only when it is a new
// block (a prose run with other chunks, the streaming tail). After every
// delta the rendered blocks must equal those of a fresh render of the same
// text, made with every memo and kept rendering forgotten.
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/MessageBlockItems.h"
#include "assistant/ui/MessageRow.h"
#include "assistant/ui/ProseBlocks.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/MarkdownTables.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/ProseText.h"
#include "foundation/Digest128.h"
#include "foundation/testing/RandomSeed.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tamb {
namespace {

constexpr double kSize = 15;

std::string renderedBlock(const MessageBlock &block)
{
    if (const auto *run = block.as<MessageBlock::ProseRun>())
        return "run\n" + proseRunAttributedString(*run->chunks, kSize, kSize * 0.32, std::nullopt, false).dump();
    if (const auto *tail = block.as<MessageBlock::StreamingTail>())
        return "tail\n" + proseBlockText(tail->text, {}, std::nullopt, std::nullopt, kSize, kSize * 0.32).dump();
    return block.rowKey();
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
            }
            std::vector<std::string> picture;
            for (std::size_t k = 0; k < items.size(); ++k) picture.push_back(shown(items[k], renderings[k]));
            streamed.emplace_back(at, std::move(picture));
        }
        EXPECT_GT(streamed.size(), 100u);
        EXPECT_GT(items.size(), 1u);

        // Fresh: every prefix built and rendered from nothing.
        for (const auto &[length, picture] : streamed) {
            forgetEverything();
            const std::unique_ptr<ChatMessage> fresh = streamingMessage(shape.text.substr(0, length));
            const std::vector<MessageBlockItem> freshItems = messageBlockItems(*fresh, TranscriptMode::Normal, false);
            std::vector<std::string> expected;
            for (const MessageBlockItem &item : freshItems) expected.push_back(shown(item, renderedBlock(item.block)));
            ASSERT_EQ(picture, expected) << "after " << length << " bytes: " << shape.text.substr(0, length).substr(length > 300 ? length - 300 : 0);
        }
    }
}

} // namespace
} // namespace tamb
