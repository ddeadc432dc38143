/*
 * Short builders that transcript tests use to assemble content blocks and whole messages.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "assistant/model/ChatMessage.h"
#include "foundation/JSONValue.h"

namespace tamb::transcript_testing {

inline ContentBlock text(const std::string &value) { return ContentBlock::text(value); }
// The input is JSON text, parsed here into the block's value.
inline ContentBlock use(const std::string &id, const std::string &name, const std::string &input)
{
    return ContentBlock::toolUse(id, name, JSONValue::parse(input));
}
inline ContentBlock result(const std::string &id, const std::string &content, bool isError = false)
{
    return ContentBlock::toolResult(id, content, isError);
}

// Without further arguments this is a finished assistant message; the caller owns it and can
// change it through its setters.
inline std::unique_ptr<ChatMessage> message(std::vector<ContentBlock> content, bool streaming = false, Role role = Role::Assistant)
{
    ChatMessage::Init init;
    init.role = role;
    init.content = std::move(content);
    init.isStreaming = streaming;
    return std::make_unique<ChatMessage>(std::move(init));
}

} // namespace tamb::transcript_testing
