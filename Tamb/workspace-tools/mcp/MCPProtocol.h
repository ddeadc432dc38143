#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JSONValue.h"
#include "workspace-tools/mcp/EditorMCPHTTP.h"

namespace tamb {

// The least of the Model Context Protocol a tools-only server needs: the
// handshake, ping, tools/list and tools/call, as stateless JSON-RPC 2.0
// over HTTP POST (each request stands alone; no sessions, no streams).

struct MCPToolDefinition {
    std::string name;
    std::string description;
    JSONValue inputSchema;
};

struct MCPToolResult {
    std::string text;
    bool isError = false;
};

class StatelessMCPServer {
public:
    using CallTool = std::function<MCPToolResult(const std::string &name, const JSONValue &arguments)>;

    StatelessMCPServer(std::string name, std::string version, std::vector<MCPToolDefinition> tools, CallTool callTool);

    // One HTTP request to the endpoint: POST carries one message or a
    // batch; every other method is refused with 405. The client must say
    // it accepts both application/json and text/event-stream (406 else).
    // `callTool`, when given, answers this request's tool calls instead of
    // the server's own.
    HTTPAnswer handle(const std::string &method, const HTTPHeaders &headers, const std::string &body,
                      const CallTool &callTool = {}) const;
    // One JSON-RPC message; nothing for a notification or a response.
    std::optional<JSONValue> handleMessage(const JSONValue &message, const CallTool &callTool = {}) const;

    // Whether an Accept header value admits `mediaType` ("type/subtype"):
    // listed as it is, as "type/*" or as "*/*"; parameters and case ignored.
    static bool accepts(const std::string &acceptHeader, std::string_view mediaType);

    static const std::vector<std::string> &supportedProtocolVersions();
    static JSONValue errorReply(const JSONValue &id, int code, const std::string &message);

private:
    JSONValue initializeResult(const JSONValue &params) const;
    JSONValue listToolsResult() const;

    std::string m_name;
    std::string m_version;
    std::vector<MCPToolDefinition> m_tools;
    CallTool m_callTool;
};

} // namespace tamb
