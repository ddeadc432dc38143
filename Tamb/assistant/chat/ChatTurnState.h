#pragma once

#include <memory>
#include <optional>
#include <string>

#include "assistant/chat/ChatTaskToken.h"
#include "assistant/ui/background/BackgroundWork.h"

namespace tamb {

class AssistantEventStream;
class WorkItem;

// The bookkeeping of a chat's turns beside the running turn's own task:
// whether the chat is responding, the spans of its turns, the stop under
// way (asked, acknowledged, the fallback that ends it when the agent does
// not), the accounts the turn started and runs under, a stream the
// back-end handed over for the next turn, and the two watches armed while
// idle (a turn the agent starts by itself, a reply that was dropped).
struct ChatTurnState {
    bool isResponding = false;
    TurnSpans turns;
    std::shared_ptr<WorkItem> interruptFallback;
    bool interruptAcknowledged = false;
    // The running turn replays output the agent already gave (no next-move
    // suggestion follows it).
    bool turnIsReplay = false;
    std::optional<std::string> inFlightAccountID;
    std::optional<std::string> turnStartAccountID;
    // A turn's event stream handed over by the back-end, taken by the next
    // turn runner.
    std::shared_ptr<AssistantEventStream> deliveredStream;
    std::optional<std::string> deliveredAccountID;
    bool stopping = false;
    // Armed while idle; a turn's start cancels both.
    std::shared_ptr<ChatTaskToken> expectation;
    std::shared_ptr<ChatTaskToken> droppedReplyWatch;
};

} // namespace tamb
