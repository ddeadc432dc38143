/*
 * Answers JSON-RPC 2.0 messages that arrive as HTTP POST bodies and turns each request into one
 * HTTP answer. handle() first checks the HTTP side, from cheap header tests to parsing, then
 * passes the messages one by one to handleMessage() and gathers the replies. Failures of the HTTP
 * exchange become 4xx answers with a null id, while failures of a single message become error
 * replies inside a 200. The methods are const and change no member, so no request leaves anything
 * behind for the next.
 */
#include "workspace-tools/mcp/MCPProtocol.h"

#include <algorithm>

namespace tamb {
namespace {

// The first four codes are fixed by JSON-RPC 2.0, so clients may rely on their values.
constexpr int parseError = -32700;
constexpr int invalidRequest = -32600;
constexpr int methodNotFound = -32601;
constexpr int invalidParams = -32602;
// This one lies in the range JSON-RPC leaves to servers; here it marks requests refused for their
// HTTP method or headers, before the body is looked at.
constexpr int transportError = -32000;

HTTPAnswer jsonAnswer(int status, const JSONValue &body, HTTPHeaders extra = {})
{
    // Set last, so it wins over a Content-Type passed in `extra`.
    extra["Content-Type"] = "application/json";
    return HTTPAnswer{status, std::move(extra), body.serialize()};
}

bool isValidMessage(const JSONValue &message)
{
    // A missing or non-string "jsonrpc" fails here too, since an empty optional does not equal the
    // string.
    return message.isObject() && message.string("jsonrpc") == std::string("2.0");
}

} // namespace

StatelessMCPServer::StatelessMCPServer(std::string name, std::string version, std::vector<MCPToolDefinition> tools,
                                       CallTool callTool)
    : m_name(std::move(name)), m_version(std::move(version)), m_tools(std::move(tools)), m_callTool(std::move(callTool))
{
}

const std::vector<std::string> &StatelessMCPServer::supportedProtocolVersions()
{
    // Newest first: an unknown version asked for is answered with the first.
    static const std::vector<std::string> versions{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05", "2024-10-07"};
    return versions;
}

JSONValue StatelessMCPServer::errorReply(const JSONValue &id, int code, const std::string &message)
{
    JSONValue reply = JSONValue::object();
    reply["jsonrpc"] = "2.0";
    reply["id"] = id;
    reply["error"]["code"] = JSONValue(code);
    reply["error"]["message"] = message;
    return reply;
}

bool StatelessMCPServer::accepts(const std::string &acceptHeader, std::string_view mediaType)
{
    const auto lower = [](std::string_view text) {
        std::string result(text);
        for (char &c : result)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return result;
    };
    const auto trim = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        return text;
    };
    const std::string wanted = lower(mediaType);
    const std::string wantedType = wanted.substr(0, wanted.find('/'));
    std::string_view rest = acceptHeader;
    while (true) {
        const size_t comma = rest.find(',');
        std::string_view range = rest.substr(0, comma);
        // The parameters go before the trim, so that the blank in "text/html ;q=1" is removed as
        // well.
        range = trim(range.substr(0, range.find(';')));
        const std::string item = lower(range);
        if (item == wanted || item == "*/*" || item == wantedType + "/*") return true;
        // Tested after the comparison, so that the last item, which has no comma behind it, is
        // still looked at.
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

HTTPAnswer StatelessMCPServer::handle(const std::string &method, const HTTPHeaders &headers, const std::string &body,
                                      const CallTool &callTool) const
{
    if (method != "POST")
        return jsonAnswer(405, errorReply(nullptr, transportError, "Method not allowed."), {{"Allow", "POST"}});

    const std::string accept = EditorMCPHTTP::header(headers, "Accept").value_or("");
    if (!accepts(accept, "application/json") || !accepts(accept, "text/event-stream"))
        return jsonAnswer(406, errorReply(nullptr, transportError,
                                          "Not Acceptable: Client must accept both application/json and text/event-stream"));

    const auto contentType = EditorMCPHTTP::header(headers, "Content-Type");
    // A search within the value rather than an equality test, so "application/json; charset=utf-8"
    // passes.
    if (!contentType || contentType->find("application/json") == std::string::npos)
        return jsonAnswer(415, errorReply(nullptr, transportError, "Unsupported Media Type: Content-Type must be application/json"));

    // Only a header that is present is checked; a client that has not yet agreed on a version, as
    // at initialize, can leave it out.
    if (const auto version = EditorMCPHTTP::header(headers, "MCP-Protocol-Version")) {
        const auto &known = supportedProtocolVersions();
        if (std::find(known.begin(), known.end(), *version) == known.end())
            return jsonAnswer(400, errorReply(nullptr, transportError, "Bad Request: Unsupported protocol version: " + *version));
    }

    auto parsed = JSONValue::parseStrict(body);
    if (!parsed) return jsonAnswer(400, errorReply(nullptr, parseError, "Parse error"));
    const JSONValue &document = *parsed;

    std::vector<JSONValue> messages;
    const bool batch = document.isArray();
    if (batch) messages = *document.asArray();
    else messages.push_back(document);
    // The whole batch is checked before any message is handled, so one bad entry refuses it
    // without a tool having run for its neighbours. An empty array is refused here as well.
    if (messages.empty() || !std::all_of(messages.begin(), messages.end(), isValidMessage))
        return jsonAnswer(400, errorReply(nullptr, invalidRequest, "Invalid Request"));

    JSONValue replies = JSONValue::array();
    for (const auto &message : messages)
        if (auto reply = handleMessage(message, callTool)) replies.push(std::move(*reply));
    // `replies` was made as an array, so the pointer is not null.
    const auto *list = replies.asArray();
    // Only notifications or responses came in: JSON-RPC sends nothing back for them, so the answer
    // is 202 without a body.
    if (list->empty()) return HTTPAnswer{202, {}, {}};
    // The answer takes the shape of the request: a batch holding a single ping gets an array of
    // one reply, a bare ping gets the bare object.
    return jsonAnswer(200, batch ? replies : list->front());
}

std::optional<JSONValue> StatelessMCPServer::handleMessage(const JSONValue &message, const CallTool &callTool) const
{
    const JSONValue *id = message.find("id");
    const auto method = message.string("method");
    if (!method) {
        // A response from the client, or no message at all: nothing to say
        // unless it claims to be a request.
        if (id && !message.find("result") && !message.find("error"))
            return errorReply(*id, invalidRequest, "Invalid Request");
        return std::nullopt;
    }
    // Returning before the dispatch means that a tools/call without a string or number id runs no
    // tool. A null id counts as no id.
    if (!id || !(id->isString() || id->isNumber())) return std::nullopt; // a notification

    JSONValue params = JSONValue::object();
    if (const JSONValue *given = message.find("params")) params = *given;

    JSONValue result;
    if (*method == "initialize") {
        result = initializeResult(params);
    } else if (*method == "ping") {
        result = JSONValue::object();
    } else if (*method == "tools/list") {
        result = listToolsResult();
    } else if (*method == "tools/call") {
        const auto name = params.string("name");
        if (!name) return errorReply(*id, invalidParams, "Invalid params: tools/call needs a tool name");
        JSONValue arguments = JSONValue::object();
        if (const JSONValue *given = params.find("arguments")) arguments = *given;
        // The request's own handler comes first, which lets a caller bind the tools to data
        // fetched for this one request.
        const CallTool &call = callTool ? callTool : m_callTool;
        // Calling an empty std::function would throw, so with neither handler set the call ends as
        // a tool error. Tool errors travel in a normal result with isError set, where the model
        // can read them; JSON-RPC errors are kept for malformed calls and unknown methods.
        const MCPToolResult outcome = call ? call(*name, arguments) : MCPToolResult{"Unknown tool " + *name, true};
        JSONValue item = JSONValue::object();
        item["type"] = "text";
        item["text"] = outcome.text;
        result = JSONValue::object();
        result["content"] = JSONValue::array({item});
        result["isError"] = outcome.isError;
    } else {
        return errorReply(*id, methodNotFound, "Method not found");
    }
    JSONValue reply = JSONValue::object();
    reply["jsonrpc"] = "2.0";
    reply["id"] = *id;
    reply["result"] = std::move(result);
    return reply;
}

// Settles the protocol version: a known one is echoed, so "2025-03-26" gets "2025-03-26", while
// "2099-01-01" or none gets the front of the list, "2025-11-25".
JSONValue StatelessMCPServer::initializeResult(const JSONValue &params) const
{
    const auto &known = supportedProtocolVersions();
    std::string version = known.front();
    if (const auto asked = params.string("protocolVersion"); asked && std::find(known.begin(), known.end(), *asked) != known.end())
        version = *asked;
    JSONValue result = JSONValue::object();
    result["protocolVersion"] = version;
    // The tool list is set by the constructor and not changed afterwards, so there are no change
    // notices to promise.
    result["capabilities"]["tools"]["listChanged"] = false;
    result["serverInfo"]["name"] = m_name;
    result["serverInfo"]["version"] = m_version;
    return result;
}

JSONValue StatelessMCPServer::listToolsResult() const
{
    JSONValue tools = JSONValue::array();
    for (const auto &tool : m_tools) {
        JSONValue entry = JSONValue::object();
        entry["name"] = tool.name;
        entry["description"] = tool.description;
        entry["inputSchema"] = tool.inputSchema;
        tools.push(std::move(entry));
    }
    JSONValue result = JSONValue::object();
    result["tools"] = std::move(tools);
    return result;
}

} // namespace tamb
