// A reply grows to 1 MB in 10,000 deltas; after each delta the transcript
// asks for the message's blocks, as the chat view does on every render.
// The cost of a delta must not grow with the reply: the settled head comes
// from its memos and only the live tail is parsed again.
//
//   build/bench/tamb_transcript_bench
//
// BM_GrowReplyTo1MB: the whole growth; counters give the slowest delta and
//   the mean of the first and of the last 1,000 deltas (milliseconds), and
//   their ratio.
// BM_GrowReplyTo1MBAsTheViewHoldsIt: the same, the items refreshed as the
//   transcript view holds them (only those past the ones that stayed).
// BM_ToolCallsJoinAReply: 10,000 tool calls joining a streaming reply, 50
//   blocks a refresh as the view holds the items; the slowest refresh and
//   the mean of the first and of the last 20 (milliseconds).
// BM_ToolCallsTurnEnds: the same turn's end: its closing text, then the
//   reply no longer streaming, each refreshed as the view holds the items
//   and the group's title asked for as the view asks; the milliseconds of
//   each step, and of handing the reply the content it already holds.
// BM_ItemsOfA7MBReply: the display items of a finished reply of one 7 MB
//   text, as every build of its blocks makes them.
// BM_OneShotParseOf1MB: the anchor, one parse of the final text into blocks.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <chrono>
#include <random>

#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/DisplayItems.h"
#include "assistant/ui/transcript/GroupSummary.h"
#include "assistant/ui/transcript/MessageBlockItems.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/ProseBlocks.h"

#include "../support/BenchTiming.h"

namespace tamb {
namespace {

constexpr size_t replySize = 1 << 20;
constexpr size_t deltaCount = 10000;

// An agent's reply: paragraphs, headings, lists, code blocks, quotes and
// tables, as agents write them.
const std::string &reply()
{
    static const std::string text = [] {
        std::mt19937_64 random(49);
        const auto pick = [&](size_t n) { return size_t(random() % n); };
        static const char *const words[] = {"the", "parser", "splits", "growing", "text", "into", "`blocks`", "and", "**keeps**", "a", "tail"};
        const auto sentence = [&] {
            std::string line;
            for (size_t i = 0, count = 6 + pick(12); i < count; ++i) line += std::string(i ? " " : "") + words[pick(std::size(words))];
            return line + ".";
        };
        std::string out;
        while (out.size() < replySize) {
            switch (pick(10)) {
            case 0: out += "## " + sentence() + "\n\n"; break;
            case 1:
                for (size_t i = 0, count = 2 + pick(5); i < count; ++i) out += "- " + sentence() + "\n";
                out += "\n";
                break;
            case 2: out += "```cpp\nint value = " + std::to_string(pick(1000)) + ";\nreturn value * 2;\n```\n\n"; break;
            case 3: out += "> " + sentence() + "\n\n"; break;
            case 4: out += "| name | value |\n|---|---|\n| " + sentence() + " | 1 |\n\n"; break;
            default: out += sentence() + " " + sentence() + " " + sentence() + "\n\n"; break;
            }
        }
        out.resize(replySize);
        return out;
    }();
    return text;
}

// A reply streaming, holding `content` so far; the memos of earlier rounds
// forgotten.
ChatMessage streamingReply(std::vector<ContentBlock> content = {})
{
    MessageRow::resetMemos();
    ChatMessage::Init init;
    init.isStreaming = true;
    init.content = std::move(content);
    return ChatMessage(std::move(init));
}

// `message` grown to `text` in deltaCount deltas (each ending on a
// character's end), `refresh` timed after each: the times.
template <class Refresh> std::vector<double> grownTo(ChatMessage &message, const std::string &text, Refresh &&refresh)
{
    const size_t step = text.size() / deltaCount;
    std::vector<double> milliseconds;
    milliseconds.reserve(deltaCount);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = std::min(text.size(), at + step);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) >> 6) == 2) ++end;
        message.appendText(text.substr(at, end - at));
        at = end;
        milliseconds.push_back(benchsupport::timedMs(refresh));
    }
    return milliseconds;
}

double mean(std::vector<double>::const_iterator first, std::vector<double>::const_iterator last)
{
    return std::accumulate(first, last, 0.0) / double(std::distance(first, last));
}

// The slowest of a growth's times, the means of its first and last
// 1,000, and their ratio.
void countGrowth(benchmark::State &state, const std::vector<double> &milliseconds)
{
    const double head = mean(milliseconds.begin(), milliseconds.begin() + 1000);
    const double tail = mean(milliseconds.end() - 1000, milliseconds.end());
    state.counters["slowest_ms"] = *std::max_element(milliseconds.begin(), milliseconds.end());
    state.counters["first1000_ms"] = head;
    state.counters["last1000_ms"] = tail;
    state.counters["last_over_first"] = tail / head;
}

// One tool call and its result, as the agent reports the `call`th.
void appendToolCall(ChatMessage &message, int call)
{
    const std::string id = "toolu_" + std::to_string(call);
    message.appendBlock(ContentBlock::toolUse(id, "Bash", JSONValue::parse("{\"command\":\"grep -n 'offset' src/module_" + std::to_string(call)
                                                                           + ".ts\",\"description\":\"Search module " + std::to_string(call) + "\"}")));
    message.appendBlock(ContentBlock::toolResult(id, std::to_string(call + 1) + ":  const offset = " + std::to_string(call) + ";", false));
}

void BM_GrowReplyTo1MB(benchmark::State &state)
{
    const std::string &text = reply();
    for (auto _ : state) {
        ChatMessage message = streamingReply();
        const std::vector<double> milliseconds =
            grownTo(message, text, [&] { benchmark::DoNotOptimize(cachedMessageBlockItems(message, TranscriptMode::Normal, false)); });
        countGrowth(state, milliseconds);
        state.counters["deltas"] = double(milliseconds.size());
    }
}
BENCHMARK(BM_GrowReplyTo1MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same growth as the transcript view takes it: it holds the items it
// was given and is handed only those past the ones that stayed, so a
// delta does not copy the settled ones.
void BM_GrowReplyTo1MBAsTheViewHoldsIt(benchmark::State &state)
{
    const std::string &text = reply();
    for (auto _ : state) {
        ChatMessage message = streamingReply();
        std::vector<MessageBlockItem> items;
        uint64_t revision = 0;
        countGrowth(state, grownTo(message, text, [&] {
                        benchmark::DoNotOptimize(refreshMessageBlockItems(message, TranscriptMode::Normal, false, items, revision));
                    }));
        state.counters["items"] = double(items.size());
    }
}
BENCHMARK(BM_GrowReplyTo1MBAsTheViewHoldsIt)->Unit(benchmark::kMillisecond)->Iterations(1);

// A turn of 10,000 tool calls, each a call and then its result, joining a
// streaming reply 50 blocks at a time (about what one slice of the agent's
// events brings) and taken as the view holds the items: the cost of a
// refresh must not grow with the calls before it.
void BM_ToolCallsJoinAReply(benchmark::State &state)
{
    constexpr int calls = 10000;
    constexpr int slice = 50;
    for (auto _ : state) {
        ChatMessage message = streamingReply({ContentBlock::text("Checking every module.")});
        std::vector<MessageBlockItem> items;
        uint64_t revision = 0;
        std::vector<double> milliseconds;
        for (int call = 0; call < calls; ++call) {
            appendToolCall(message, call);
            if ((2 * call + 2) % slice != 0) continue;
            milliseconds.push_back(benchsupport::timedMs(
                [&] { benchmark::DoNotOptimize(refreshMessageBlockItems(message, TranscriptMode::Normal, false, items, revision)); }));
        }
        state.counters["slowest_ms"] = *std::max_element(milliseconds.begin(), milliseconds.end());
        state.counters["first20_ms"] = mean(milliseconds.begin(), milliseconds.begin() + 20);
        state.counters["last20_ms"] = mean(milliseconds.end() - 20, milliseconds.end());
        state.counters["refreshes"] = double(milliseconds.size());
    }
}
BENCHMARK(BM_ToolCallsJoinAReply)->Unit(benchmark::kMillisecond)->Iterations(1);

// The turn of BM_ToolCallsJoinAReply to its end: the closing text joins
// the reply, then the reply stops streaming. Each step refreshes the items
// as the view holds them and asks for the last group's title.
void BM_ToolCallsTurnEnds(benchmark::State &state)
{
    constexpr int calls = 10000;
    constexpr int slice = 50;
    for (auto _ : state) {
        MessageRow::groupTitleMemo().clear();
        ChatMessage message = streamingReply({ContentBlock::text("Checking every module.")});
        std::vector<MessageBlockItem> items;
        uint64_t revision = 0;
        const auto refresh = [&] {
            return benchsupport::timedMs([&] {
                refreshMessageBlockItems(message, TranscriptMode::Normal, false, items, revision);
                for (auto it = items.rbegin(); it != items.rend(); ++it)
                    if (const auto *group = it->block.as<MessageBlock::Group>()) {
                        benchmark::DoNotOptimize(groupSummaryPhrase(group->members));
                        break;
                    }
            });
        };
        for (int call = 0; call < calls; ++call) {
            appendToolCall(message, call);
            if ((2 * call + 2) % slice == 0) refresh();
        }
        state.counters["last_call_ms"] = refresh();
        message.appendBlock(ContentBlock::text("Checked 10000 modules."));
        state.counters["closing_text_ms"] = refresh();
        std::vector<ContentBlock> content = message.content();
        state.counters["hand_over_ms"] = benchsupport::timedMs([&] { message.setContent(std::move(content)); });
        message.setIsStreaming(false);
        state.counters["finished_ms"] = refresh();
    }
}
BENCHMARK(BM_ToolCallsTurnEnds)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ItemsOfA7MBReply(benchmark::State &state)
{
    std::string text;
    while (text.size() < 7 * replySize) text += reply();
    ChatMessage::Init init;
    init.content.push_back(ContentBlock::text(text));
    const ChatMessage message(std::move(init));
    for (auto _ : state) benchmark::DoNotOptimize(displayItems(message, TranscriptMode::Normal));
}
BENCHMARK(BM_ItemsOfA7MBReply)->Unit(benchmark::kMillisecond);

void BM_OneShotParseOf1MB(benchmark::State &state)
{
    const std::string &text = reply();
    for (auto _ : state) {
        MessageRow::resetMemos();
        benchmark::DoNotOptimize(proseBlocks(text));
    }
}
BENCHMARK(BM_OneShotParseOf1MB)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tamb

BENCHMARK_MAIN();
