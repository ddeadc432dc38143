/*
 * Keeps one process-wide handler for the agent's JSON-RPC messages and passes each message to it,
 * or answers by itself while none is installed.
 */
#include "assistant/claude/TambAgentTools.h"

#include "foundation/LockedValue.h"

namespace tamb {

namespace {

LockedValue<TambAgentToolsHandler> &installedHandler()
{
    static LockedValue<TambAgentToolsHandler> handler;
    return handler;
}

} // namespace

void installTambAgentToolsHandler(TambAgentToolsHandler handler) { installedHandler().set(std::move(handler)); }

TambAgentToolsOutcome handleTambAgentToolsMessage(const JSONValue &message)
{
    // This local copy stays callable even if another handler is installed during the call.
    const TambAgentToolsHandler handler = installedHandler().get();
    if (handler) return handler(message);
    const JSONValue *id = message.find("id");
    // A null id is treated like a missing one: no reply.
    if (!id || id->isNull()) return {};
    JSONValue reply = JSONValue::object();
    reply["jsonrpc"] = "2.0";
    reply["id"] = *id;
    reply["error"]["code"] = -32601;
    reply["error"]["message"] = "Method not found";
    return {std::move(reply), std::nullopt};
}

} // namespace tamb
