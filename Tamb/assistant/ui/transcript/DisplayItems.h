#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "assistant/model/TranscriptMode.h"
#include "assistant/ui/transcript/DisplayItem.h"

namespace tamb {

class ChatMessage;

// A message's content blocks as display items: every tool use paired with
// its result and phrased, edits, reads, the plan, findings, images,
// sub-agent runs and answered questions; then sentences a tool call cut in
// two joined again. Thinking shows in every mode but normal. A pure
// function of the message's current state; main thread.
// Tool items kept from one summary of a message to the next: a plain call
// answered by the same result block as before shows the same item, so the
// settled calls of a reply are not phrased again each time its blocks are
// built afresh. Holds while the content is not replaced.
struct ToolItemMemo {
    struct Kept {
        size_t resultIndex = 0;
        DisplayItem item;
    };
    long long contentReplacements = -1;
    bool cutOff = false;
    std::unordered_map<size_t, Kept> items; // by the call's block index
};

std::vector<DisplayItem> displayItems(const ChatMessage &message, TranscriptMode mode, ToolItemMemo *memo = nullptr);
// The items of the message's content from block `from` on, as
// displayItems makes them in normal mode, for a reply's end that holds
// only plain tool calls and their results (one item a call): the items
// before it stay as they were when they are not made again.
std::vector<DisplayItem> toolRunItems(const ChatMessage &message, size_t from, ToolItemMemo *memo = nullptr);
// A call shown as one tool, edit or read item whatever comes after it:
// not a plan, findings, sub-agent or question tool.
bool isPlainToolCall(std::string_view name);
// Whether the turn was cut short, which a declined call's item shows.
bool cutOff(const ChatMessage &message);
// How many tool items the summaries made since start-up: what the tests
// count a refresh's work by.
size_t &madeToolItems();

} // namespace tamb
