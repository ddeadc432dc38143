#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/model/ContentBlock.h"
#include "agents/ProviderKind.h"

namespace tamb {

class ChatMessage;

// Recognising the short reply an agent gives instead of an error when its
// plan's usage limit is reached. Pure functions, no state; main thread like
// their callers (the turn loop and the turn-failure handling).
//
// Trimming removes Unicode white space and line breaks at both ends; lengths
// are counted in user-perceived characters.

// Whether a text reads as a usage limit under the back-end of `kind`:
// Codex says "usage limit", "spend cap" or "rate limit"; Claude says "usage
// limit reached", or "limit" with "hit your" or "reached your".
bool readsAsUsageLimit(std::string_view text, ProviderKind kind);

// The notice a reply ends with: its last block, when that is a text of one
// line and at most 200 characters (trimmed) that reads as a usage limit.
// Earlier blocks are never looked at.
std::optional<std::string> replyLimitNotice(const std::vector<ContentBlock> &blocks, ProviderKind kind);

// The usage-limit text of a message: its failure's text (trimmed, possibly
// empty) when the failure is a usage limit; nothing for any other failure;
// without a failure, the notice its reply ends with.
std::optional<std::string> messageLimitText(const ChatMessage &message, ProviderKind kind);

// Whether the blocks say nothing but `text`: every block is text, and each
// that is not blank equals `text` (canonically equivalent) once trimmed. No
// blocks, or only blank ones, say nothing else either.
bool blocksAreOnlyText(std::string_view text, const std::vector<ContentBlock> &blocks);

} // namespace tamb
