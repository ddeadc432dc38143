#pragma once

#include <vector>

#include "assistant/model/TranscriptMode.h"
#include "assistant/ui/transcript/DisplayItem.h"
#include "assistant/ui/transcript/MessageBlock.h"

namespace tamb {

class ChatMessage;

// What the transcript lays out for one message: its blocks with the gap
// above each, the cards they carry and whether they continue the prose run
// above. A notice, a user message or a finished message in summary mode is
// one block; an assistant reply is its display items grouped into entries,
// each entry's blocks, and a failure block. While `paused`, no text counts
// as growing. Main thread.
std::vector<MessageBlockItem> messageBlockItems(const ChatMessage &message, TranscriptMode mode, bool paused);
// The same, memoised per message while its render signature holds (at most
// 4000 messages); a fresh build carries open cards into their new groups.
std::vector<MessageBlockItem> cachedMessageBlockItems(const ChatMessage &message, TranscriptMode mode, bool paused);
// The message's items kept up to date in `items`, which held them as of
// `revision` (0: none; it becomes theirs): after a delta only the items
// past those that stayed are copied. Answers how many leading items of
// `items` stayed as they were.
size_t refreshMessageBlockItems(const ChatMessage &message, TranscriptMode mode, bool paused, std::vector<MessageBlockItem> &items, uint64_t &revision);

// In normal mode, runs of two or more tool, edit or read items (with the
// images among them) become groups; in the other modes every item stands alone.
// Takes the items: a turn's thousands of tool items move into their group.
std::vector<TranscriptEntry> transcriptEntries(std::vector<DisplayItem> items, TranscriptMode mode);

// The foldable places of a message's blocks, in block order.
// From item `from` on.
std::vector<GroupSlot> transcriptRows(const std::vector<MessageBlockItem> &items, const ChatMessage &message, TranscriptMode mode, size_t from = 0);
// Whether the block is the streaming message's still-growing thinking item.
bool isStreamingTailBlock(const MessageBlock &block, const ChatMessage *message);

} // namespace tamb
