#pragma once

#include <string>

#include "assistant/model/TranscriptMode.h"

namespace tamb {

class ChatMessage;

// The text that identifies everything a message's transcript blocks are
// built from in a mode: equal signatures mean an equal block structure.
// With `omitTailLength` the growing text of a streaming tail does not count.
// A chat keeps it beside its per-message block counts, and a restored count
// is trusted only while the signature still matches.
std::string messageRenderSignature(const ChatMessage &message, TranscriptMode mode, bool paused, bool omitTailLength);

} // namespace tamb
