#pragma once

#include <optional>
#include <string>
#include <vector>

#include "assistant/claude/TambAgentTools.h"
#include "assistant/model/AssistantEvent.h"
#include "foundation/JSONValue.h"

namespace tamb::TambAgentTools {

// The agent task tools suggest_task and dismiss_task: a coding agent puts a
// follow-up task into the chat as a card, or takes it down again. Answered
// in-process (the `claude` control channel, the `codex` dynamic tools).
// Pure functions of their input apart from the random task id; any thread.

struct ToolRun {
    std::string text;
    bool isError = false;
    std::optional<AssistantEvent> event;
};

using Outcome = TambAgentToolsOutcome;

inline constexpr const char *toolPrefix = "mcp__tamb__";
inline constexpr const char *defaultProtocolVersion = "2025-06-18";

Outcome handle(const JSONValue &message);
ToolRun run(const std::string &name, const JSONValue &arguments);
const std::vector<JSONValue> &toolDefinitions();
std::vector<JSONValue> codexDynamicTools();
std::optional<std::string> caption(const std::string &toolName, const JSONValue &input);
JSONValue reply(const JSONValue *id, JSONValue result);
JSONValue toolCallReply(const JSONValue *id, const std::string &text, bool isError);
std::string newTaskID();

// Makes the `claude` chat sessions' "tamb" server answer with these tools,
// and gives them to the threads of `codex` chats as dynamic tools.
void install();

} // namespace tamb::TambAgentTools
