#pragma once

#include <vector>

#include "assistant/model/TranscriptMode.h"
#include "assistant/ui/DisplayItem.h"

namespace tamb {

class ChatMessage;

// A message's content blocks as display items: every tool use paired with
// its result and phrased, edits, reads, the plan, findings, images,
// sub-agent runs and answered questions; then sentences a tool call cut in
// two joined again. Thinking shows in every mode but normal. A pure
// function of the message's current state; main thread.
std::vector<DisplayItem> displayItems(const ChatMessage &message, TranscriptMode mode);

} // namespace tamb
