#pragma once

#include <functional>
#include <optional>

#include "assistant/model/AssistantEvent.h"
#include "foundation/JSONValue.h"

namespace tamb {

// The door between a `claude` chat process and the application's in-process
// agent tools (the MCP server "tamb": suggest_task, dismiss_task). The
// agent's JSON-RPC messages for that server arrive as `mcp_message` control
// requests; the session hands each to the installed handler and writes its
// reply back. The tools themselves live with the MCP server subsystem,
// which installs the handler at start-up.
struct TambAgentToolsOutcome {
    std::optional<JSONValue> reply;      // absent for a notification
    std::optional<AssistantEvent> event; // e.g. a task suggestion for the open turn
};

using TambAgentToolsHandler = std::function<TambAgentToolsOutcome(const JSONValue &message)>;

// Any thread; the handler is called on the session's reader thread with the
// session's lock held, so it must answer without waiting on the session.
void installTambAgentToolsHandler(TambAgentToolsHandler handler);

// Answers one JSON-RPC message. Without a handler, a request gets the
// JSON-RPC "method not found" error (the tools are not available in this
// process) and a notification gets no reply.
TambAgentToolsOutcome handleTambAgentToolsMessage(const JSONValue &message);

} // namespace tamb
