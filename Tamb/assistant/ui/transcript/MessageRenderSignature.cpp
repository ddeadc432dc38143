#include "assistant/ui/transcript/MessageRenderSignature.h"

#include "assistant/model/ChatMessage.h"
#include "foundation/Fnv1a.h"

namespace tamb {

std::string messageRenderSignature(const ChatMessage &message, TranscriptMode mode, bool paused, bool omitTailLength)
{
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    size_t tail = 0;
    if (!omitTailLength && !message.content().empty()) {
        const ContentBlock &last = message.content().back();
        if (const auto *text = last.as<ContentBlock::Text>()) tail = text->text.size();
        else if (const auto *thinking = last.as<ContentBlock::Thinking>(); thinking && mode != TranscriptMode::Normal)
            tail = thinking->text.size();
    }
    std::string signature = std::to_string(message.content().size()) + "|" + std::to_string(tail) + "|" +
                            flag(message.isStreaming()) + "|" + std::string(rawValue(mode)) + "|" + flag(paused) + "|" +
                            flag(message.compact().has_value()) + "|" + flag(message.modelChange().has_value()) + "|" +
                            flag(message.sessionReset().has_value()) + "|" + flag(message.truncatedReply().has_value());
    if (message.failure()) signature += "|f";
    // A plan and a manual stop change what the reply shows without touching its
    // content. Named only when present, so a stored signature of a reply that has
    // neither still matches.
    if (message.stoppedManually()) signature += "|s";
    if (const auto &plan = message.plan()) {
        std::string items;
        for (const TodoItem &item : *plan) items += std::to_string(int(item.status)) + item.text.str() + '\0';
        signature += "|p" + std::to_string(plan->size()) + ":" + std::to_string(fnv1a64(items));
    }
    return signature;
}

} // namespace tamb
