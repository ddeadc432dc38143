// A Messages-API chat whose tool rounds are cut short (the round cap, a
// stop) stays usable: the next request answers every tool call, against a
// stand-in server that refuses a call without a result right after it, as
// the real API does.

#include "ChatTestSupport.h"

#include "assistant/chat/AssistantStatePrivate.h"
#include "assistant/claude/ClaudeProvider.h"
#include "foundation/testing/EventLoop.h"

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace tamb::chat_testing {
namespace {

using chat_detail::toolDidNotRunText;
using chat_detail::withEveryToolCallAnswered;

std::string event(const std::string &json) { return "data: " + json + "\n\n"; }

// The Messages API as far as these chats need it. A request whose history
// has a tool call without a result in the next message, or a result that
// answers no call of the message before, is refused with the API's error;
// any other request is answered with one more tool call, or with a short
// text when the last user message says "thanks".
class StandInMessagesAPI {
public:
    StandInMessagesAPI()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<std::string>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll().toStdString();
                    const size_t end = buffer->find("\r\n\r\n");
                    if (end == std::string::npos) return;
                    const size_t at = buffer->find("Content-Length: ");
                    const size_t length = at == std::string::npos ? 0 : std::stoul(buffer->substr(at + 16));
                    if (buffer->size() < end + 4 + length) return;
                    const std::string reply = answer(JSONValue::parse(buffer->substr(end + 4, length)));
                    buffer->clear();
                    socket->write(reply.data(), qint64(reply.size()));
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/v1/messages"; }

    int requests = 0;
    std::vector<std::string> refusals;

private:
    static std::vector<std::string> ids(const JSONValue &message, const char *type, const char *key)
    {
        std::vector<std::string> found;
        if (const JSONValue *content = message.find("content"); content && content->asArray())
            for (const JSONValue &block : *content->asArray())
                if (block.string("type") == type) found.push_back(block.string(key).value_or(""));
        return found;
    }

    static std::optional<std::string> refusal(const JSONValue &body)
    {
        const JSONValue *messages = body.find("messages");
        if (!messages || !messages->asArray()) return "messages: Field required";
        const auto &list = *messages->asArray();
        for (size_t index = 0; index < list.size(); ++index) {
            const std::vector<std::string> calls = ids(list[index], "tool_use", "id");
            const bool nextIsUser = index + 1 < list.size() && list[index + 1].string("role") == "user";
            const std::vector<std::string> answered = nextIsUser ? ids(list[index + 1], "tool_result", "tool_use_id")
                                                                 : std::vector<std::string>();
            for (const std::string &call : calls)
                if (std::find(answered.begin(), answered.end(), call) == answered.end())
                    return "messages." + std::to_string(index) + ": `tool_use` ids were found without `tool_result` blocks immediately after: "
                        + call + ". Each `tool_use` block must have a corresponding `tool_result` block in the next message.";
            const std::vector<std::string> before = index > 0 ? ids(list[index - 1], "tool_use", "id") : std::vector<std::string>();
            for (const std::string &result : ids(list[index], "tool_result", "tool_use_id"))
                if (std::find(before.begin(), before.end(), result) == before.end())
                    return "messages." + std::to_string(index) + ": unexpected `tool_use_id` found in `tool_result` blocks: " + result
                        + ". Each `tool_result` block must have a corresponding `tool_use` block in the previous message.";
        }
        return std::nullopt;
    }

    std::string answer(const JSONValue &body)
    {
        const int number = ++requests;
        if (auto problem = refusal(body)) {
            refusals.push_back(*problem);
            JSONValue error = JSONValue::object();
            error["type"] = "error";
            error["error"] = JSONValue::Object{{"type", "invalid_request_error"}, {"message", *problem}};
            const std::string text = error.serialize();
            return "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size())
                + "\r\nConnection: close\r\n\r\n" + text;
        }
        bool thanked = false;
        const auto &list = *body.find("messages")->asArray();
        if (const JSONValue *content = list.back().find("content"); content && content->asArray())
            for (const JSONValue &block : *content->asArray())
                thanked = thanked || (block.string("type") == "text" && block.string("text") == "thanks");
        std::string stream = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
        stream += event(R"({"type":"message_start","message":{"id":"msg_)" + std::to_string(number) + R"(","role":"assistant","content":[]}})");
        if (thanked) {
            stream += event(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
            stream += event(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Glad to help."}})");
            stream += event(R"({"type":"content_block_stop","index":0})");
            stream += event(R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})");
        } else {
            stream += event(R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_)"
                            + std::to_string(number) + R"(","name":"read_file","input":{}}})");
            stream += event(R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"path\":\"a.txt\"}"}})");
            stream += event(R"({"type":"content_block_stop","index":0})");
            stream += event(R"({"type":"message_delta","delta":{"stop_reason":"tool_use"}})");
        }
        stream += event(R"({"type":"message_stop"})");
        return stream;
    }

    QTcpServer m_server;
};

// A folder whose tools answer at once; calls can be held to stop a chat
// in the middle of a tool round.
struct InstantWorkspace final : WorkspaceContext {
    int calls = 0;
    bool hold = false;
    std::vector<std::function<void(ToolOutcome)>> held;
    std::optional<std::string> rootFolder() const override { return std::string("/work"); }
    void editorContextBlock(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
    void runWorkspaceTool(const std::string &, const JSONValue &, const std::string &, std::function<void(ToolOutcome)> done) override
    {
        ++calls;
        if (hold) return held.push_back(std::move(done));
        done({"a.txt holds one line", false});
    }
};

class MessagesAPIToolRoundsTest : public ChatFixture {
protected:
    void SetUp() override
    {
        accounts.setAccounts({AssistantAccount{"api", {}, "API", {}, "", {}, std::string("claude")}});
        ASSERT_TRUE(settings.setAPIKey("sk-ant-api03-standin"));
        AssistantHub::Environment environment = hub->environment();
        environment.makeProvider = [this](ProviderKind kind, const std::optional<std::string> &, AssistantPermissionMode,
                                          const AssistantCredential &, const AgentRunner &) -> std::shared_ptr<AssistantProvider> {
            EXPECT_EQ(kind, ProviderKind::Claude);
            return std::make_shared<ClaudeProvider>("sk-ant-api03-standin", server.endpoint());
        };
        apiHub = std::make_shared<AssistantHub>(std::move(environment));
        apiChat = AssistantState::make(apiHub);
        apiChat->links().workspace = workspace;
    }
    void TearDown() override
    {
        apiChat.reset();
        drain();
    }

    bool settle(const std::function<bool()> &done)
    {
        return testing::runUntil([&] {
            drain();
            return done();
        });
    }
    bool idle()
    {
        return settle([&] { return !apiChat->isResponding(); });
    }

    StandInMessagesAPI server;
    std::shared_ptr<InstantWorkspace> workspace = std::make_shared<InstantWorkspace>();
    std::shared_ptr<AssistantHub> apiHub;
    std::shared_ptr<AssistantState> apiChat;
};

TEST_F(MessagesAPIToolRoundsTest, AChatCappedInItsToolRoundsTakesTheNextMessage)
{
    apiChat->send("look", std::nullopt, std::vector<AssistantAttachment>());
    ASSERT_TRUE(idle());
    EXPECT_EQ(server.requests, AssistantState::maxToolContinuations + 1);
    EXPECT_EQ(workspace->calls, AssistantState::maxToolContinuations);
    ASSERT_TRUE(apiChat->noticeText());
    EXPECT_NE(apiChat->noticeText()->find("rounds of tool use"), std::string::npos);

    apiChat->send("thanks", std::nullopt, std::vector<AssistantAttachment>());
    ASSERT_TRUE(idle());
    EXPECT_EQ(server.refusals, std::vector<std::string>());
    EXPECT_FALSE(apiChat->errorText()) << *apiChat->errorText();
    EXPECT_EQ(apiChat->messages().back()->text(), "Glad to help.");
    EXPECT_FALSE(apiChat->messages().back()->failed());
}

TEST_F(MessagesAPIToolRoundsTest, AChatStoppedWhileItsToolsRunTakesTheNextMessage)
{
    workspace->hold = true;
    apiChat->send("look", std::nullopt, std::vector<AssistantAttachment>());
    ASSERT_TRUE(settle([&] { return !workspace->held.empty(); }));
    apiChat->stopHoldingQueue(true);
    ASSERT_TRUE(idle());

    // The next message goes out while the stopped call still runs.
    workspace->hold = false;
    apiChat->send("thanks", std::nullopt, std::vector<AssistantAttachment>());
    ASSERT_TRUE(idle());
    EXPECT_EQ(server.refusals, std::vector<std::string>());
    EXPECT_FALSE(apiChat->errorText()) << *apiChat->errorText();
    EXPECT_EQ(apiChat->messages().back()->text(), "Glad to help.");

    // Its late result answers nothing the API still expects.
    for (auto &done : workspace->held) done({"late", false});
    drain();
    apiChat->send("thanks", std::nullopt, std::vector<AssistantAttachment>());
    ASSERT_TRUE(idle());
    EXPECT_EQ(server.refusals, std::vector<std::string>());
    EXPECT_FALSE(apiChat->errorText()) << *apiChat->errorText();
}

TEST(ToolCallHistory, EveryCallIsAnsweredRightAfterIt)
{
    const auto use = [](const char *id) { return ContentBlock::toolUse(id, "read_file", JSONValue::object()); };
    const auto result = [](const char *id, const char *text) { return ContentBlock::toolResult(id, text, false); };
    const auto missing = [](const char *id) { return ContentBlock::toolResult(id, toolDidNotRunText, true); };
    const auto text = [](const char *words) { return ContentBlock::text(words); };
    struct Row {
        const char *name;
        std::vector<APIMessage> history;
        std::vector<APIMessage> sent;
    };
    const Row rows[] = {
        {"answered calls stay as they are",
         {{Role::User, {text("look")}}, {Role::Assistant, {use("a")}}, {Role::User, {result("a", "1")}}},
         {{Role::User, {text("look")}}, {Role::Assistant, {use("a")}}, {Role::User, {result("a", "1")}}}},
        {"a capped call is answered before the next message's text",
         {{Role::User, {text("look")}}, {Role::Assistant, {text("x"), use("a")}}, {Role::User, {text("thanks")}}},
         {{Role::User, {text("look")}}, {Role::Assistant, {text("x"), use("a")}}, {Role::User, {missing("a"), text("thanks")}}}},
        {"results come first, in the order of the calls",
         {{Role::Assistant, {use("a"), use("b")}}, {Role::User, {text("t"), result("b", "2")}}},
         {{Role::Assistant, {use("a"), use("b")}}, {Role::User, {missing("a"), result("b", "2"), text("t")}}}},
        {"calls followed by another reply get an answer in between",
         {{Role::Assistant, {use("a")}}, {Role::Assistant, {text("more")}}},
         {{Role::Assistant, {use("a")}}, {Role::User, {missing("a")}}, {Role::Assistant, {text("more")}}}},
        {"calls at the end are answered",
         {{Role::User, {text("look")}}, {Role::Assistant, {use("a")}}},
         {{Role::User, {text("look")}}, {Role::Assistant, {use("a")}}, {Role::User, {missing("a")}}}},
        {"a result for no call before it is left out, and an emptied message with it",
         {{Role::User, {result("z", "stray")}}, {Role::Assistant, {text("hi")}}, {Role::User, {result("a", "1"), text("ok")}}},
         {{Role::Assistant, {text("hi")}}, {Role::User, {text("ok")}}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<APIMessage> sent = withEveryToolCallAnswered(row.history);
        ASSERT_EQ(sent.size(), row.sent.size());
        for (size_t index = 0; index < sent.size(); ++index) {
            EXPECT_EQ(sent[index].role, row.sent[index].role) << index;
            EXPECT_EQ(sent[index].content, row.sent[index].content) << index;
        }
    }
}

} // namespace
} // namespace tamb::chat_testing
