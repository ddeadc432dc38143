// The Messages API provider against a local HTTP server that streams
// server-sent events: deltas in order, tool input in pieces, the request it
// sends, refusals, a broken-off body, an error event and cancellation.

#include "assistant/claude/ClaudeMessagesAPI.h"
#include "foundation/testing/EventLoop.h"
#include "assistant/claude/ClaudeProvider.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace tamb {
namespace {

using namespace messages_api;
namespace ev = assistant_event;

bool spinUntil(const std::function<bool()> &done, std::chrono::seconds limit = std::chrono::seconds(10))
{
    return testing::runUntil(done, limit);
}

// A loopback HTTP server for one request at a time: it records the request
// and leaves the answer to the test, byte by byte.
class LocalServer {
public:
    LocalServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_socket = socket;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { m_request += socket->readAll().toStdString(); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { ++m_disconnects; });
            }
        });
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/v1/messages"; }

    // Waits for the whole request (headers and Content-Length body).
    bool awaitRequest()
    {
        return spinUntil([this] {
            const size_t end = m_request.find("\r\n\r\n");
            if (end == std::string::npos) return false;
            const size_t at = m_request.find("Content-Length: ");
            const size_t length = at == std::string::npos ? 0 : std::stoul(m_request.substr(at + 16));
            return m_request.size() >= end + 4 + length;
        });
    }
    std::string requestHead() const { return m_request.substr(0, m_request.find("\r\n\r\n") + 2); }
    std::string requestBody() const { return m_request.substr(m_request.find("\r\n\r\n") + 4); }

    void send(const std::string &bytes)
    {
        ASSERT_TRUE(m_socket);
        m_socket->write(bytes.data(), qint64(bytes.size()));
        m_socket->flush();
    }
    // An event stream whose end is the connection's end.
    void startEventStream() { send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"); }
    // A chunked event stream: closing before the last chunk breaks the body off.
    void startChunkedStream() { send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"); }
    void sendChunk(const std::string &bytes)
    {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
        send(size + bytes + "\r\n");
    }
    void respond(int status, const std::string &reason, const std::string &body)
    {
        send("HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: application/json\r\nContent-Length: "
             + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        close();
    }
    void close()
    {
        if (m_socket) m_socket->disconnectFromHost();
    }
    int disconnects() const { return m_disconnects; }

private:
    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
    std::string m_request;
    int m_disconnects = 0;
};

std::string data(const std::string &json)
{
    return "data: " + json + "\n\n";
}

AssistantRequest sampleRequest()
{
    AssistantRequest request;
    request.model = "claude-sonnet-4-5";
    request.maxTokens = 4096;
    request.system = "Be brief.";
    request.effort = "low"; // the body asks for high effort whatever the chat names
    request.messages = {
        APIMessage{Role::User, {ContentBlock::text("Read main.cpp"), ContentBlock::image("image/png", "iVBOR"), ContentBlock::image("image/png", "")}},
        APIMessage{Role::Assistant,
                   {ContentBlock::thinking("unsigned thought"), ContentBlock::thinking("signed thought", "sig=="),
                    ContentBlock::toolUse("toolu_1", "read_file", JSONValue::Object{{"path", "main.cpp"}})}},
        APIMessage{Role::User, {ContentBlock::toolResult("toolu_1", "int main() {}", false), ContentBlock::toolResult("toolu_2", "denied", true)}},
    };
    JSONValue schema = JSONValue::parse(R"({"type":"object","properties":{"path":{"type":"string"}}})");
    request.tools = {AssistantTool{"read_file", "Reads a file of the workspace.", schema, false}};
    return request;
}

struct Drained {
    std::vector<AssistantEvent> events;
    std::optional<std::optional<AssistantError>> end;
};

Drained drainUntilEnd(const std::shared_ptr<AssistantEventStream> &stream)
{
    Drained drained;
    spinUntil([&] {
        for (AssistantEvent &event : stream->takeBuffered()) drained.events.push_back(std::move(event));
        return stream->endState().has_value();
    });
    for (AssistantEvent &event : stream->takeBuffered()) drained.events.push_back(std::move(event));
    drained.end = stream->endState();
    return drained;
}

std::string describe(const AssistantEvent &event)
{
    if (auto *text = std::get_if<ev::TextDelta>(&event)) return "text:" + text->text;
    if (auto *thinking = std::get_if<ev::ThinkingDelta>(&event)) return "thinking:" + thinking->text;
    if (auto *tool = std::get_if<ev::ToolUseStarted>(&event)) return "tool:" + tool->name;
    if (std::holds_alternative<ev::Complete>(event)) return "complete";
    return "other";
}

std::vector<std::string> describeAll(const std::vector<AssistantEvent> &events)
{
    std::vector<std::string> names;
    for (const AssistantEvent &event : events) names.push_back(describe(event));
    return names;
}

TEST(ClaudeMessagesAPI, EndpointFromTheSetting)
{
    EXPECT_EQ(endpointFor(""), "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(endpointFor("  "), "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(endpointFor("http://127.0.0.1:8080/"), "http://127.0.0.1:8080/v1/messages");
    EXPECT_EQ(ClaudeProvider::sharedEndpoint(), "https://api.anthropic.com/v1/messages");
    ClaudeProvider provider("key");
    EXPECT_EQ(provider.endpoint(), "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(provider.kind(), ProviderKind::Claude);
    EXPECT_TRUE(provider.usesEditorTools());
}

TEST(ClaudeMessagesAPI, RequestBodyAndHeaders)
{
    const HTTPRequest http = messagesRequest(sampleRequest(), "sk-ant-test", "http://host/v1/messages");
    EXPECT_EQ(http.url, "http://host/v1/messages");
    EXPECT_EQ(http.headers, (std::vector<std::pair<std::string, std::string>>{
                                {"Content-Type", "application/json"}, {"x-api-key", "sk-ant-test"}, {"anthropic-version", "2023-06-01"}}));
    const JSONValue expected = JSONValue::parse(R"({
        "model": "claude-sonnet-4-5", "max_tokens": 4096, "stream": true,
        "thinking": {"type": "adaptive", "display": "summarized"},
        "output_config": {"effort": "high"},
        "system": "Be brief.",
        "messages": [
          {"role": "user", "content": [{"type": "text", "text": "Read main.cpp"},
                                       {"type": "image", "source": {"type": "base64", "media_type": "image/png", "data": "iVBOR"}}]},
          {"role": "assistant", "content": [{"type": "thinking", "thinking": "signed thought", "signature": "sig=="},
                                            {"type": "tool_use", "id": "toolu_1", "name": "read_file", "input": {"path": "main.cpp"}}]},
          {"role": "user", "content": [{"type": "tool_result", "tool_use_id": "toolu_1", "content": "int main() {}"},
                                       {"type": "tool_result", "tool_use_id": "toolu_2", "content": "denied", "is_error": true}]}
        ],
        "tools": [{"name": "read_file", "description": "Reads a file of the workspace.",
                   "input_schema": {"type": "object", "properties": {"path": {"type": "string"}}}}]
    })");
    EXPECT_EQ(JSONValue::parse(http.body), expected) << http.body;

    AssistantRequest bare;
    bare.model = "m";
    bare.maxTokens = 10;
    const JSONValue body = requestBody(bare);
    EXPECT_FALSE(body.find("system"));
    EXPECT_FALSE(body.find("tools"));
    EXPECT_EQ(body.find("messages")->asArray()->size(), 0u);
}

TEST(ClaudeMessagesAPI, ErrorBodies)
{
    EXPECT_EQ(errorBodyMessage({R"({"type":"error",)", R"("error":{"type":"authentication_error","message":"invalid x-api-key"}})"}),
              "invalid x-api-key");
    EXPECT_EQ(errorBodyMessage({"<html>", "Bad Gateway", "</html>"}), "<html>Bad Gateway</html>");
    EXPECT_EQ(errorBodyMessage({R"({"error":"plain"})"}), R"({"error":"plain"})");
    EXPECT_EQ(errorBodyMessage({}), "");
    EXPECT_TRUE(isTruncatedDataLine(R"(data: {"type":"content_block_delta","delta":{"ty)"));
    EXPECT_FALSE(isTruncatedDataLine(R"(data: {"type":"message_stop"})"));
    EXPECT_FALSE(isTruncatedDataLine("event: ping"));
    EXPECT_EQ(AssistantError::http(502, "").errorDescription(), "Request failed (HTTP 502).");
}

TEST(ClaudeMessagesAPI, LineSplitterHandlesEveryLineBreakAndSplitReads)
{
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (const char *piece : {"data: a\r", "\ndata: b\n", "\ndata:", " c\rtail"})
        for (std::string &line : splitter.append(piece)) lines.push_back(std::move(line));
    EXPECT_EQ(lines, (std::vector<std::string>{"data: a", "data: b", "", "data: c"}));
    EXPECT_EQ(splitter.finish(), "tail");
    EXPECT_EQ(splitter.finish(), std::nullopt);
}

TEST(ClaudeMessagesAPI, ReaderRules)
{
    std::vector<AssistantEvent> events;
    EventReader reader([&](AssistantEvent event) { events.push_back(std::move(event)); });
    for (const char *line : {
             "event: content_block_start",
             R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":""}})",
             R"(data:	{"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"hm"}}  )",
             R"(data: {"type":"content_block_stop"})",
             R"(data: {"type":"content_block_start","content_block":{"type":"tool_use"}})",
             R"(data: {"type":"content_block_stop"})",
             R"(data: {"type":"content_block_start","content_block":{"type":"server_tool_use","id":"x"}})",
             R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":42}})",
             R"(data: {"type":"content_block_stop"})",
             R"(data: not json)", R"(data: [1,2])", R"(data: {"no":"type"})", ": comment", "",
             R"(data: {"type":"message_delta","delta":{"stop_reason":"pause_turn"}})",
         })
        EXPECT_TRUE(std::holds_alternative<EventReader::Continue>(reader.line(line))) << line;
    reader.finish();
    ASSERT_EQ(describeAll(events), (std::vector<std::string>{"thinking:hm", "tool:", "complete"}));
    const auto &complete = std::get<ev::Complete>(events.back());
    EXPECT_EQ(complete.message.role, Role::Assistant);
    EXPECT_EQ(complete.message.content,
              (std::vector<ContentBlock>{ContentBlock::thinking("hm", std::nullopt), ContentBlock::toolUse("", "", JSONValue::object())}));
    EXPECT_EQ(complete.stopReason, StopReason::other("pause_turn"));
    EXPECT_FALSE(complete.stats);
    EXPECT_FALSE(contentBlockJSON(complete.message.content[0])) << "an unsigned thinking block is not sent back";

    EventReader failing([](AssistantEvent) {});
    EXPECT_EQ(std::get<AssistantError>(failing.line(R"(data: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})")),
              AssistantError::http(200, "Overloaded"));
    EXPECT_EQ(std::get<AssistantError>(failing.line(R"(data: {"type":"error"})")), AssistantError::http(200, "stream error"));
}

class ClaudeProviderStream : public ::testing::Test {
protected:
    LocalServer server;
    ClaudeProvider provider{"sk-ant-api03-test", server.endpoint()};
};

TEST_F(ClaudeProviderStream, DeltasArriveAsTheyComeAndEndInOneComplete)
{
    auto stream = provider.stream(sampleRequest());
    ASSERT_TRUE(server.awaitRequest());
    const std::string head = server.requestHead();
    EXPECT_TRUE(head.starts_with("POST /v1/messages HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find("\r\nx-api-key: sk-ant-api03-test\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nanthropic-version: 2023-06-01\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    EXPECT_EQ(JSONValue::parse(server.requestBody()), requestBody(sampleRequest()));

    server.startEventStream();
    server.send("event: message_start\n" + data(R"({"type":"message_start","message":{"id":"msg_1"}})") + "event: content_block_start\n"
                + data(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})")
                + data(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hello"}})"));
    // The first delta is there before the rest of the reply is sent.
    std::vector<AssistantEvent> early;
    ASSERT_TRUE(spinUntil([&] {
        for (AssistantEvent &event : stream->takeBuffered()) early.push_back(std::move(event));
        return !early.empty();
    }));
    EXPECT_EQ(describeAll(early), std::vector<std::string>{"text:Hello"});

    server.send(data(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":", world"}})")
                + data(R"({"type":"content_block_stop","index":0})")
                + data(R"({"type":"content_block_start","index":1,"content_block":{"type":"text","text":""}})")
                + data(R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"Second."}})")
                + data(R"({"type":"content_block_stop","index":1})")
                + data(R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"toolu_9","name":"grep","input":{}}})")
                + data(R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"pat"}})")
                + data(R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"tern\": \"TODO\""}})")
                + data(R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":", \"limit\": 5}"}})")
                + data(R"({"type":"content_block_stop","index":2})")
                + data(R"({"type":"message_delta","delta":{"stop_reason":"max_tokens"},"usage":{"output_tokens":12}})")
                + data(R"({"type":"message_stop"})")
                + data(R"({"type":"content_block_start","index":3,"content_block":{"type":"text"}})"));
    const Drained drained = drainUntilEnd(stream);
    ASSERT_TRUE(drained.end);
    EXPECT_FALSE(*drained.end);
    EXPECT_EQ(describeAll(drained.events), (std::vector<std::string>{"text:, world", "text:Second.", "tool:grep", "complete"}));
    const auto &complete = std::get<ev::Complete>(drained.events.back());
    EXPECT_EQ(complete.message.content,
              (std::vector<ContentBlock>{ContentBlock::text("Hello, world"), ContentBlock::text("Second."),
                                         ContentBlock::toolUse("toolu_9", "grep", JSONValue::Object{{"pattern", "TODO"}, {"limit", 5}})}));
    EXPECT_EQ(complete.stopReason.kind, StopReason::Kind::MaxTokens);
    EXPECT_TRUE(spinUntil([&] { return server.disconnects() > 0; })) << "later lines are not read";
}

TEST_F(ClaudeProviderStream, ABodyWithoutMessageStopStillCompletes)
{
    auto stream = provider.stream(sampleRequest());
    ASSERT_TRUE(server.awaitRequest());
    server.startEventStream();
    server.send(data(R"({"type":"content_block_start","content_block":{"type":"thinking"}})")
                + data(R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"Let me see"}})")
                + data(R"({"type":"content_block_delta","delta":{"type":"signature_delta","signature":"abc"}})")
                + data(R"({"type":"content_block_delta","delta":{"type":"signature_delta","signature":"def"}})")
                + data(R"({"type":"content_block_stop"})") + "data: {\"type\":\"content_block_start\",\"content_block\":{\"type\":\"text\"}}");
    server.close();
    const Drained drained = drainUntilEnd(stream);
    ASSERT_TRUE(drained.end);
    EXPECT_FALSE(*drained.end);
    EXPECT_EQ(describeAll(drained.events), (std::vector<std::string>{"thinking:Let me see", "complete"}));
    EXPECT_EQ(std::get<ev::Complete>(drained.events.back()).message.content,
              std::vector<ContentBlock>{ContentBlock::thinking("Let me see", "abcdef")});
    EXPECT_EQ(std::get<ev::Complete>(drained.events.back()).stopReason, StopReason::endTurn());
}

struct RefusalRow {
    int status;
    std::string reason;
    std::string body;
    AssistantError expected;
};

TEST_F(ClaudeProviderStream, RefusalsCarryStatusAndMessage)
{
    const std::vector<RefusalRow> rows{
        {401, "Unauthorized", R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
         AssistantError::http(401, "invalid x-api-key")},
        {529, "Overloaded", "{\"type\":\"error\",\n\"error\":{\"message\":\"Overloaded\"}}\n", AssistantError::http(529, "Overloaded")},
        {502, "Bad Gateway", "<html>\nbad gateway\n</html>", AssistantError::http(502, "<html>bad gateway</html>")},
        {500, "Internal Server Error", "", AssistantError::http(500, "")},
    };
    for (const RefusalRow &row : rows) {
        LocalServer local;
        ClaudeProvider keyed("sk-ant-api03-test", local.endpoint());
        auto stream = keyed.stream(sampleRequest());
        ASSERT_TRUE(local.awaitRequest());
        local.respond(row.status, row.reason, row.body);
        const Drained drained = drainUntilEnd(stream);
        ASSERT_TRUE(drained.end && *drained.end) << row.status;
        EXPECT_EQ(**drained.end, row.expected) << row.status;
        EXPECT_TRUE(drained.events.empty());
    }
}

TEST_F(ClaudeProviderStream, AnErrorEventEndsTheTurn)
{
    auto stream = provider.stream(sampleRequest());
    ASSERT_TRUE(server.awaitRequest());
    server.startEventStream();
    server.send(data(R"({"type":"content_block_start","content_block":{"type":"text"}})")
                + data(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"Par"}})")
                + data(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})")
                + data(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"never"}})"));
    const Drained drained = drainUntilEnd(stream);
    ASSERT_TRUE(drained.end && *drained.end);
    EXPECT_EQ(**drained.end, AssistantError::http(200, "Overloaded"));
    EXPECT_EQ(describeAll(drained.events), std::vector<std::string>{"text:Par"});
}

TEST_F(ClaudeProviderStream, ADroppedConnectionFailsTheTurnAfterWhatArrived)
{
    auto stream = provider.stream(sampleRequest());
    ASSERT_TRUE(server.awaitRequest());
    server.startChunkedStream();
    server.sendChunk(data(R"({"type":"content_block_start","content_block":{"type":"text"}})")
                     + data(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"Half a"}})"));
    // A chunk that announces more than ever arrives.
    server.send("100\r\ndata: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_");
    server.close();
    const Drained drained = drainUntilEnd(stream);
    ASSERT_TRUE(drained.end && *drained.end);
    EXPECT_EQ((*drained.end)->kind, AssistantError::Kind::Http);
    EXPECT_EQ((*drained.end)->status, 0);
    EXPECT_FALSE((*drained.end)->message.empty());
    EXPECT_EQ(describeAll(drained.events), std::vector<std::string>{"text:Half a"}) << "no complete for a broken reply";
}

TEST_F(ClaudeProviderStream, NoServerIsATransportFailure)
{
    std::string endpoint;
    {
        LocalServer gone;
        endpoint = gone.endpoint();
    }
    ClaudeProvider unreachable("key", endpoint);
    const Drained drained = drainUntilEnd(unreachable.stream(sampleRequest()));
    ASSERT_TRUE(drained.end && *drained.end);
    EXPECT_EQ((*drained.end)->status, 0);
    EXPECT_FALSE((*drained.end)->message.empty());
}

TEST_F(ClaudeProviderStream, CancellingAbortsTheRequest)
{
    auto stream = provider.stream(sampleRequest());
    ASSERT_TRUE(server.awaitRequest());
    server.startEventStream();
    server.send(data(R"({"type":"content_block_start","content_block":{"type":"text"}})"));
    stream->cancel();
    EXPECT_TRUE(spinUntil([&] { return server.disconnects() > 0; }));
    EXPECT_TRUE(stream->isTerminated());
}

} // namespace
} // namespace tamb
