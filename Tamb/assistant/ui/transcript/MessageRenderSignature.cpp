#include "assistant/ui/transcript/MessageRenderSignature.h"

#include "assistant/model/ChatMessage.h"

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
    return signature;
}

} // namespace tamb
