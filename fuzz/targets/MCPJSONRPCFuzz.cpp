// The MCP endpoint's JSON-RPC: one message or a batch in a POST body,
// dispatched to the handshake, ping, the tool list and the editor's own
// tools. Every JSON answer parses, holds no more replies than requests, and
// each reply answers the id of a request it was sent.

#include "FuzzSupport.h"

#include <set>

#include "workspace-tools/mcp/EditorMCPServer.h"
#include "workspace-tools/mcp/MCPProtocol.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const StatelessMCPServer endpoint("tamb", "1.0", EditorMCPServer::tools(),
                                             [](const std::string &name, const JSONValue &) {
                                                 EditorContext context;
                                                 context.activeFile = "/work/a.txt";
                                                 context.hasSelection = true;
                                                 context.selectedText = "sel";
                                                 return EditorMCPServer::callTool(name, context);
                                             });
    const std::string body(fuzzing::text(data, size));
    const HTTPHeaders headers{{"Accept", "application/json, text/event-stream"}, {"Content-Type", "application/json"}};
    const HTTPAnswer answer = endpoint.handle("POST", headers, body);
    if (answer.status == 202) {
        TAMB_FUZZ_CHECK(answer.body.empty());
        return 0;
    }
    auto reply = JSONValue::parseStrict(answer.body);
    TAMB_FUZZ_CHECK(reply);
    if (answer.status != 200) return 0;

    auto request = JSONValue::parseStrict(body);
    TAMB_FUZZ_CHECK(request);
    std::vector<JSONValue> sent = request->isArray() ? *request->asArray() : std::vector<JSONValue>{*request};
    std::vector<JSONValue> answered = reply->isArray() ? *reply->asArray() : std::vector<JSONValue>{*reply};
    TAMB_FUZZ_CHECK(request->isArray() == reply->isArray());
    TAMB_FUZZ_CHECK(!answered.empty() && answered.size() <= sent.size());
    std::set<std::string> ids;
    for (const JSONValue &message : sent)
        if (const JSONValue *id = message.find("id")) ids.insert(id->serialize());
    for (const JSONValue &one : answered) {
        const JSONValue *id = one.find("id");
        TAMB_FUZZ_CHECK(id && ids.count(id->serialize()));
        TAMB_FUZZ_CHECK(one.find("result") || one.find("error"));
    }
    return 0;
}
