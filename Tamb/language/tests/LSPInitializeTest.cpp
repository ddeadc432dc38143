#include "language/LSPState.h"
#include "language/tests/LSPStandIn.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>

#include <unistd.h>

namespace tamb {

namespace {

using namespace lspstandin;

// The reply of "initialize" moves to the main queue; the event loop that
// runs it is turned by the waits.
class StandInHandshake : public StandInServer {
protected:
    // Nothing is launched here, because each test passes its own environment to start.
    void SetUp() override {}

    // Has to come before sendInitialize, and gives nullptr when no connection came up, so callers
    // assert on it. The handle is built directly and not by the manager, which leaves its queue
    // and its connection to the test. A kind's settings go to the connection as its configuration;
    // without settings that step is left out.
    std::shared_ptr<LSPState::Handle> start(const LSPServerKind &kind, const std::map<std::string, std::string> &environment)
    {
        launch(environment);
        if (!connection) return nullptr;
        auto handle = std::make_shared<LSPState::Handle>(kind, folder);
        handle->connection = connection;
        if (kind.settingsJSON) connection->setConfiguration(*JSONValue::parseStrict(*kind.settingsJSON)->asObject());
        return handle;
    }

    // The closure reads connection when it is run, not when it is made, and copies name since it
    // may sit in sendQueue past this call. The parameters hold nothing but a uri, which is enough
    // to tell the order of arrival.
    std::function<void()> didOpen(const std::string &name)
    {
        return [this, name] { connection->notify("textDocument/didOpen", JSONValue::object({{"uri", "file:///" + name}})); };
    }
};

TEST_F(StandInHandshake, QueuedDocumentsFollowTheHandshakeInOrder)
{
    auto handle = start(LSPServerKind::yaml(), {{"STAND_IN_INITIALIZE_RESULT",
                                                 R"({"capabilities":{"completionProvider":{"triggerCharacters":[".","\"","/"],"resolveProvider":true},
                                                     "diagnosticProvider":{"interFileDependencies":true}}})"}});
    ASSERT_TRUE(handle);
    // Both are submitted before the handshake, so they must wait: the protocol lets a client send
    // nothing else until initialize is answered.
    handle->submit(didOpen("a.yml"));
    handle->submit(didOpen("b.yml"));
    LSPState::sendInitialize(handle, connection);
    ASSERT_TRUE(runUntil([&] { return handle->ready; }));
    EXPECT_TRUE(handle->sendQueue.empty());
    handle->submit(didOpen("c.yml")); // ready: sent at once

    ASSERT_TRUE(runUntil([&] { return received().size() == 6; }));
    EXPECT_EQ(receivedMethods(), (std::vector<std::string>{"initialize", "initialized", "workspace/didChangeConfiguration",
                                                           "textDocument/didOpen", "textDocument/didOpen", "textDocument/didOpen"}));
    const auto messages = received();
    EXPECT_EQ(messages[3].find("params")->string("uri"), "file:///a.yml");
    EXPECT_EQ(messages[4].find("params")->string("uri"), "file:///b.yml");
    EXPECT_EQ(*messages[1].find("params"), JSONValue::object());
    EXPECT_EQ(*messages[2].find("params")->find("settings"), *JSONValue::parseStrict(*LSPServerKind::yaml().settingsJSON));
    EXPECT_EQ(handle->completionTriggers, (std::vector<std::string>{".", "\"", "/"}));
    EXPECT_TRUE(handle->completionResolves);
    EXPECT_TRUE(handle->interFileDiagnostics);
    EXPECT_FALSE(handle->unavailable);
}

TEST_F(StandInHandshake, FailuresMakeTheHandleUnavailableAndDropWhatWaits)
{
    struct Row {
        const char *mode;
        bool advanceClock;
        const char *reason;
    };
    const Row rows[] = {
        {"error", false, "initialize failed: response(code: -32603, message: \"no\")"},
        {"silent", true, "initialize failed: timedOut"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mode);
        // GoogleTest calls TearDown once per test, not per row, so the server of the row before is
        // taken down here. In the first pass connection is still null.
        if (connection) TearDown();
        auto handle = start(LSPServerKind::typescript(), {{"STAND_IN_INITIALIZE", row.mode}});
        ASSERT_TRUE(handle);
        handle->submit(didOpen("a.ts"));
        LSPState::sendInitialize(handle, connection);
        // The stand-in has the request; an error reply may already have
        // closed the connection, and the stand-in noted that too.
        ASSERT_TRUE(runUntil([&] {
            const std::vector<std::string> methods = receivedMethods();
            return std::find(methods.begin(), methods.end(), "initialize") != methods.end();
        }));
        if (row.advanceClock) {
            // One millisecond short of the limit the handle must still be waiting; the next one
            // tips it over. The 50ms is real time for the event loop to turn, apart from the
            // hand-driven clock.
            clock.advance(LSPConnection::initializeTimeout - 1ms);
            EXPECT_FALSE(runUntil([&] { return handle->unavailable; }, 50ms));
            clock.advance(1ms);
        }
        ASSERT_TRUE(runUntil([&] { return handle->unavailable; }));
        EXPECT_EQ(handle->failureReason, row.reason);
        EXPECT_FALSE(handle->ready);
        EXPECT_TRUE(handle->sendQueue.empty());
        EXPECT_TRUE(connection->isClosed());
        handle->submit(didOpen("b.ts"));
        EXPECT_TRUE(handle->sendQueue.empty()); // nothing waits on a handle that will never be ready
        // The stand-in notes the end of its input whenever the close reaches
        // it; only what the client sent counts here.
        auto sent = receivedMethods();
        std::erase(sent, "stdinClosed");
        EXPECT_EQ(sent, std::vector<std::string>{"initialize"});
    }
}

TEST_F(StandInHandshake, ReplyForAReplacedConnectionIsIgnored)
{
    auto handle = start(LSPServerKind::css(), {});
    ASSERT_TRUE(handle);
    handle->submit(didOpen("a.css"));
    LSPState::sendInitialize(handle, connection);
    // The fixture still holds the connection, so the server goes on and answers. Only the handle
    // has let go of it, and the reply must then change neither flag; the queued document stays in
    // the queue.
    handle->connection = nullptr; // restarted meanwhile
    ASSERT_TRUE(runUntil([&] { return received().size() == 1; }));
    EXPECT_FALSE(runUntil([&] { return handle->ready || handle->unavailable; }, 200ms));
    EXPECT_EQ(handle->sendQueue.size(), 1u);
}

TEST(LSPInitializeParams, DeclaresWhatTheClientSupports)
{
    const std::string root = "/home/u/My Project";
    const JSONValue params = LSPState::initializeParams(4242, root, LSPServerKind::typescript());
    EXPECT_EQ(params.integer("processId"), 4242);
    // The path is percent-encoded and given a closing slash, while the folder's name stays the
    // plain last component.
    EXPECT_EQ(params.string("rootUri"), "file:///home/u/My%20Project/");
    EXPECT_EQ(*params.find("workspaceFolders"),
              JSONValue::array({JSONValue::object({{"uri", "file:///home/u/My%20Project/"}, {"name", "My Project"}})}));
    const JSONValue *textDocument = params.find("capabilities")->find("textDocument");
    EXPECT_EQ(textDocument->find("diagnostic"), nullptr); // push server
    // LSP numbers the completion item kinds from 1 to 25, and the client declares the full range.
    EXPECT_EQ(*textDocument->find("completion")->find("completionItemKind")->find("valueSet"), [] {
        JSONValue::Array kinds;
        for (int k = 1; k <= 25; ++k) kinds.emplace_back(k);
        return JSONValue::array(kinds);
    }());
    EXPECT_EQ(*textDocument->find("definition"), JSONValue::parse(R"({"linkSupport":true})"));
    EXPECT_EQ(*textDocument->find("codeAction"),
              JSONValue::parse(R"({"codeActionLiteralSupport":{"codeActionKind":{"valueSet":["quickfix"]}}})"));
    EXPECT_EQ(*params.find("capabilities")->find("workspace"), JSONValue::parse(R"({"configuration":true,"workspaceFolders":true,"applyEdit":true,"workspaceEdit":{"documentChanges":true}})"));
    EXPECT_EQ(*params.find("initializationOptions"), *JSONValue::parseStrict(*LSPServerKind::typescript().initializationOptionsJSON));

    struct Row {
        const LSPServerKind *kind;
        bool declaresPull;
        // nullopt means the key must be absent from the parameters, not present as null.
        std::optional<JSONValue> options;
    };
    const Row rows[] = {
        {&LSPServerKind::typescriptNative(), true, std::nullopt},
        {&LSPServerKind::ruby(), true, JSONValue::parse(R"({"linters":[]})")},
        {&LSPServerKind::yaml(), false, std::nullopt},
        {&LSPServerKind::css(), false, std::nullopt},
        {&LSPServerKind::glint(), true, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.kind->executableName);
        const JSONValue kindParams = LSPState::initializeParams(1, "/p", *row.kind);
        const JSONValue *pull = kindParams.find("capabilities")->find("textDocument")->find("diagnostic");
        EXPECT_EQ(pull != nullptr, row.declaresPull);
        if (pull) {
            EXPECT_EQ(*pull, JSONValue::parse(R"({"dynamicRegistration":true,"relatedDocumentSupport":false,"tagSupport":{"valueSet":[1,2]}})"));
        }
        EXPECT_EQ(kindParams.find("initializationOptions") ? std::optional(*kindParams.find("initializationOptions")) : std::nullopt,
                  row.options);
    }
    LSPServerKind broken = LSPServerKind::ruby();
    // Options that do not parse are left out, and the parameters are still built.
    broken.initializationOptionsJSON = "{not json";
    EXPECT_EQ(LSPState::initializeParams(1, "/p", broken).find("initializationOptions"), nullptr);
}

TEST(LSPServerCapabilities, ReadFromTheInitializeResult)
{
    struct Row {
        const char *name;
        std::optional<std::string> result;
        std::vector<std::string> triggers;
        bool resolves;
        bool interFile;
    };
    // A missing completionProvider keeps what the handle had, while one that is present overwrites
    // it: a list with a single non-string gives no triggers at all, and a non-boolean gives false.
    // interFile has no such memory and falls to false unless the reply says true.
    const Row rows[] = {
        {"Full", R"({"capabilities":{"completionProvider":{"triggerCharacters":["."],"resolveProvider":true},"diagnosticProvider":{"interFileDependencies":true}}})",
         {"."}, true, true},
        {"NoCompletionKeepsPrevious", R"({"capabilities":{}})", {"old"}, true, false},
        {"TriggersNotAllText", R"({"capabilities":{"completionProvider":{"triggerCharacters":[".",1]}}})", {}, false, false},
        {"ResolveNotBoolean", R"({"capabilities":{"completionProvider":{"resolveProvider":"yes"}}})", {}, false, false},
        {"InterFileNotBoolean", R"({"capabilities":{"diagnosticProvider":{"interFileDependencies":1}}})", {"old"}, true, false},
        {"NoCapabilities", R"({"serverInfo":{}})", {"old"}, true, false},
        {"NoResult", std::nullopt, {"old"}, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LSPState::Handle handle(LSPServerKind::yaml(), "/p");
        // These start values differ from what a reset gives, so that keeping and resetting can be
        // told apart.
        handle.completionTriggers = {"old"};
        handle.completionResolves = true;
        handle.interFileDiagnostics = true;
        LSPState::applyServerCapabilities(handle, row.result ? std::optional(JSONValue::parse(*row.result)) : std::nullopt);
        EXPECT_EQ(handle.completionTriggers, row.triggers);
        EXPECT_EQ(handle.completionResolves, row.resolves);
        EXPECT_EQ(handle.interFileDiagnostics, row.interFile);
    }
}

} // namespace

} // namespace tamb

// The reply is handled on the main queue, so an application object is needed for the waits to have
// an event loop to turn.
TAMB_TEST_APPLICATION(QCoreApplication)
