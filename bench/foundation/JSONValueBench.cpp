// Parsing and printing an agent transcript: about 10 MB of stream-json
// events (one JSON object per line), the shape the assistant reads from its
// agents and stores as transcripts.
#include "foundation/JSONValue.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Joins count draws from the list with single spaces; a count of 0 gives an empty string. Each
// draw moves the generator on, so the text depends on every earlier use of the same generator.
std::string randomWords(std::mt19937 &random, size_t count)
{
    // The second row holds multi-byte UTF-8, then quotes, backslashes, a newline and a tab, which
    // a JSON string must hold as escapes. Without it the events would be plain ASCII with nothing
    // to escape.
    static const char *words[] = {"the", "file", "function", "returns", "value", "and", "test", "error", "build",
                                  "löst", "naïve", "→", "😀", "\"quoted\"", "path\\to\\x", "line\nbreak", "tab\tstop"};
    // Both bounds are included, hence the - 1: the 17 entries are picked by 0 to 16.
    std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1);
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += words[pick(random)];
    }
    return text;
}

// The remainder of index by 4 picks the shape, so events 4 to 7 are a text message, a tool call,
// that call's result and a closing result.
tamb::JSONValue makeEvent(std::mt19937 &random, int index)
{
    using tamb::JSONValue;
    JSONValue event;
    const int kind = index % 4;
    event["session_id"] = "5b0c1d7e-9a51-4f7c-9e43-2f8a7c31d0b2";
    event["uuid"] = "e-" + std::to_string(index);
    if (kind == 0) {
        event["type"] = "assistant";
        // A reference into event, so the writes below fill it in place; nothing is added to event
        // itself while the reference is in use.
        JSONValue &message = event["message"];
        message["id"] = "msg_" + std::to_string(index * 7919);
        message["role"] = "assistant";
        message["model"] = "agent-model";
        JSONValue text;
        text["type"] = "text";
        text["text"] = randomWords(random, 60);
        message["content"].push(text);
        JSONValue &usage = message["usage"];
        usage["input_tokens"] = int64_t(index * 13);
        usage["output_tokens"] = int64_t(index * 3 + 1);
        // 2^53 + 1, the smallest positive integer a double cannot hold: passed through one it
        // would become 9007199254740992.
        usage["cache_read_input_tokens"] = int64_t(9007199254740993LL);
    } else if (kind == 1) {
        event["type"] = "assistant";
        JSONValue &message = event["message"];
        message["id"] = "msg_" + std::to_string(index * 7919);
        JSONValue tool;
        tool["type"] = "tool_use";
        tool["id"] = "toolu_" + std::to_string(index);
        tool["name"] = "Edit";
        tool["input"]["file_path"] = "/home/user/project/src/module" + std::to_string(index % 50) + ".cpp";
        tool["input"]["old_string"] = randomWords(random, 25);
        tool["input"]["new_string"] = randomWords(random, 30);
        tool["input"]["replace_all"] = false;
        message["content"].push(tool);
    } else if (kind == 2) {
        event["type"] = "user";
        JSONValue result;
        result["type"] = "tool_result";
        // The event before this one is of kind 1 and made its id from its own index, so the two
        // match: event 6 answers toolu_5.
        result["tool_use_id"] = "toolu_" + std::to_string(index - 1);
        result["content"] = randomWords(random, 120);
        // In this branch index is 2 more than a multiple of 4, so this is true for 2, 22, 42 and
        // so on, one tool result in five.
        result["is_error"] = index % 10 == 2;
        event["message"]["content"].push(result);
    } else {
        event["type"] = "result";
        event["subtype"] = "success";
        event["duration_ms"] = int64_t(1200 + index);
        event["total_cost_usd"] = 0.0125 * index;
        event["num_turns"] = index / 4;
    }
    return event;
}

// Built on the first call and then shared by the benchmarks below, so they all work on the same
// lines. The fixed seed gives the same text on each run with the same standard library.
const std::vector<std::string> &transcriptLines()
{
    static const std::vector<std::string> lines = [] {
        std::mt19937 random(42);
        std::vector<std::string> out;
        size_t bytes = 0;
        // The size ends the loop, not the number of events: the line that reaches 10 MiB is kept
        // whole, so the total can run over by part of a line.
        for (int i = 0; bytes < 10u * 1024 * 1024; ++i) {
            out.push_back(makeEvent(random, i).serialize());
            // The 1 stands for the newline that would end the line in a file; the stored string
            // has none.
            bytes += out.back().size() + 1;
        }
        return out;
    }();
    return lines;
}

size_t transcriptBytes()
{
    size_t bytes = 0;
    for (const auto &line : transcriptLines()) bytes += line.size() + 1;
    return bytes;
}

void BM_ParseTranscriptLines(benchmark::State &state)
{
    // Fetched ahead of the timed loop, as the first call generates the whole transcript.
    const auto &lines = transcriptLines();
    for (auto _ : state) {
        for (const auto &line : lines) {
            auto value = tamb::JSONValue::parse(line);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(transcriptBytes()));
    state.counters["events"] = double(lines.size());
}
BENCHMARK(BM_ParseTranscriptLines)->Unit(benchmark::kMillisecond);

void BM_ParseTranscriptAsOneDocument(benchmark::State &state)
{
    std::string document = "[";
    for (const auto &line : transcriptLines()) {
        // A size above 1 means an event already follows the bracket, so the first one gets no
        // comma before it.
        if (document.size() > 1) document += ",\n";
        document += line;
    }
    document += "]";
    for (auto _ : state) {
        auto value = tamb::JSONValue::parseStrict(document);
        if (!value) state.SkipWithError(value.error().message.c_str());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
}
BENCHMARK(BM_ParseTranscriptAsOneDocument)->Unit(benchmark::kMillisecond);

void BM_SerializeTranscript(benchmark::State &state)
{
    std::vector<tamb::JSONValue> events;
    // Parsed before the timing starts, so that the loop measures printing alone.
    for (const auto &line : transcriptLines()) events.push_back(tamb::JSONValue::parse(line));
    for (auto _ : state) {
        size_t total = 0;
        for (const auto &event : events) total += event.serialize().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(transcriptBytes()));
}
BENCHMARK(BM_SerializeTranscript)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
