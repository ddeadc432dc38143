#pragma once

// The stand-in agent behind a window test's chat: what it was answered, and
// its session ended at the test's end.

#include "assistant/chat/AssistantState.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "foundation/JSONValue.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace tamb::shell {

// What the chat's agent got in answer to its control request `id`, once it
// has; none when it never does or the chat has no session.
inline std::optional<JSONValue> answerTo(const AssistantState &chat, const std::string &id)
{
    auto session = ClaudeCodeSessionPool::shared().sessionBlocking(chat.conversationID);
    if (!session) return std::nullopt;
    std::optional<JSONValue> found;
    claude_testing::waitForStdin(session->pid(), [&](const std::vector<JSONValue> &lines) {
        for (const JSONValue &line : lines)
            if (line.string("type") == "control_response" && line.find("response") && line.find("response")->string("request_id") == id)
                found = *line.find("response")->find("response");
        return found.has_value();
    });
    return found;
}

// Ends the chat's agent session and waits for its process to close.
inline void endChatSession(AssistantState &chat)
{
    auto session = ClaudeCodeSessionPool::shared().sessionBlocking(chat.conversationID);
    if (auto provider = chat.provider()) provider->endSession(chat.conversationID);
    if (session) {
        EXPECT_TRUE(claude_testing::waitUntil([&] { return session->isClosed(); }));
    }
}

} // namespace tamb::shell
