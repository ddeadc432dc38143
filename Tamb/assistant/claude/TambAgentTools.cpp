#include "assistant/claude/TambAgentTools.h"

#include <mutex>

namespace tamb {

namespace {

std::mutex &handlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

TambAgentToolsHandler &installedHandler()
{
    static TambAgentToolsHandler handler;
    return handler;
}

} // namespace

void installTambAgentToolsHandler(TambAgentToolsHandler handler)
{
    std::lock_guard lock(handlerMutex());
    installedHandler() = std::move(handler);
}

TambAgentToolsOutcome handleTambAgentToolsMessage(const JSONValue &message)
{
    TambAgentToolsHandler handler;
    {
        std::lock_guard lock(handlerMutex());
        handler = installedHandler();
    }
    if (handler) return handler(message);
    const JSONValue *id = message.find("id");
    if (!id || id->isNull()) return {};
    JSONValue reply = JSONValue::object();
    reply["jsonrpc"] = "2.0";
    reply["id"] = *id;
    reply["error"]["code"] = -32601;
    reply["error"]["message"] = "Method not found";
    return {std::move(reply), std::nullopt};
}

} // namespace tamb
