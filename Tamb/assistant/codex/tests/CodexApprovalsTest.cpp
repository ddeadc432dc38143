#include "assistant/codex/CodexApprovals.h"

#include <gtest/gtest.h>

#include <fstream>

#include "assistant/codex/CodexConnection.h"
#include "assistant/codex/CodexMessageStream.h"
#include "CodexTestSupport.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

// Cards and replies of server requests, against a stand-in server that only
// listens: its stdin log holds every reply.
class CodexApprovalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = tamb::testing::makeTemporaryFolder("codex-approvals");
        // The temporary stream closes at the end of this statement, so the scenario is complete on
        // disk before the server is spawned.
        std::ofstream(home + "/scenario.ndjson") << scenario();
        auto spawned = CodexConnection::spawn(home, "local", AssistantCredential::defaultLogin(), AgentRunner{});
        ASSERT_TRUE(spawned) << spawned.error().message;
        connection = *spawned;
        context.connection = connection;
        // The context holds a pointer to the map, so items a test adds later are seen by the
        // handler.
        context.startedItems = &items;
        context.sink = [this](AssistantEvent event) { events.push_back(std::move(event)); };
    }
    // Called from SetUp and not from a constructor, so a derived fixture's override takes effect.
    virtual std::string scenario() const { return "{\"hang\":true}\n"; }
    void TearDown() override
    {
        connection->close();
        tamb::testing::runUntil([&] { return connection->hasExited(); });
    }

    // The id goes in twice, inside the message and as an argument, and both must agree. Tests pass
    // another id to tell replies apart or to check that its JSON type survives.
    void handle(const std::string &method, const std::string &params, JSONValue id = JSONValue(5))
    {
        JSONValue message = JSONValue::object();
        message["id"] = id;
        message["method"] = method;
        message["params"] = JSONValue::parse(params);
        codexHandleServerRequest(message, id, context);
    }
    // Looks at the newest event only, and gives null when that is no permission request. The
    // pointer goes into `events`, so it is good only until that vector changes.
    AssistantPermissionRequest *card()
    {
        if (events.empty())
            return nullptr;
        auto *event = std::get_if<assistant_event::PermissionRequest>(&events.back());
        return event ? &event->request : nullptr;
    }
    // The next reply the server got, as compact JSON.
    std::string nextReply()
    {
        // Stays empty when no new line comes before the wait ends, so a missing reply shows up as
        // a failed comparison with an empty string.
        std::string found;
        tamb::testing::runUntil([&] {
            std::ifstream file(home + "/stdin.log");
            std::size_t index = 0;
            for (std::string line; std::getline(file, line);) {
                if (index++ < seen)
                    continue;
                ++seen;
                // Parsed and written again, so the expected strings do not depend on the spacing
                // used on the wire.
                found = JSONValue::parse(line).serialize();
                return true;
            }
            return false;
        });
        return found;
    }

    std::string home;
    std::shared_ptr<CodexConnection> connection;
    std::map<std::string, JSONValue, std::less<>> items;
    std::vector<AssistantEvent> events;
    CodexServerRequestContext context;
    std::size_t seen = 0;
};

constexpr const char *kFileChange = "item/fileChange/requestApproval";
constexpr const char *kCommand = "item/commandExecution/requestApproval";

TEST_F(CodexApprovalsTest, FileChangesInAcceptEditsModeAreAcceptedAtOnce)
{
    context.permissionMode = AssistantPermissionMode::AcceptEdits;
    // The mode alone settles this: even with empty params the change is accepted, and the reply is
    // its only trace.
    handle(kFileChange, "{}");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(nextReply(), R"({"id":5,"result":{"decision":"accept"}})");
    // A command is never accepted on its own.
    handle(kCommand, R"({"availableDecisions":["accept","decline"],"command":"ls"})");
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->toolName, "Bash");
    EXPECT_EQ(card()->detail, "ls");
}

TEST_F(CodexApprovalsTest, VerdictsPickTheOfferedDecision)
{
    // `decisions` and `reply` are raw JSON spliced into the request and the expected reply, which
    // is why a plain decision carries its own quotes.
    struct Row {
        const char *decisions;
        bool hasAlways;
        PermissionVerdict verdict;
        const char *reply;
    };
    // With a null list the usual decisions are open, the session-wide one included. A shorter list
    // bends the verdict to what it offers: AllowAlways falls back to "accept", Deny to "cancel",
    // and Allow to "decline" when nothing else is there. An amendment object counts as the always
    // option and is sent back whole. In the last row neither the number nor the two-member object
    // can be read as a decision, and the request is treated as if it had no list.
    const Row rows[] = {
        {"null", true, PermissionVerdict::AllowAlways, R"("acceptForSession")"},
        {"null", true, PermissionVerdict::Deny, R"("decline")"},
        {R"(["accept","decline"])", false, PermissionVerdict::AllowAlways, R"("accept")"},
        {R"(["accept","cancel"])", false, PermissionVerdict::Deny, R"("cancel")"},
        {R"(["decline"])", false, PermissionVerdict::Allow, R"("decline")"},
        {R"([{"acceptWithExecpolicyAmendment":{"execpolicy_amendment":["ls"]}},"decline"])", true, PermissionVerdict::AllowAlways,
         R"({"acceptWithExecpolicyAmendment":{"execpolicy_amendment":["ls"]}})"},
        {R"([3,{"a":1,"b":2}])", true, PermissionVerdict::Allow, R"("accept")"},
    };
    for (const Row &row : rows) {
        // Without this, card() could return the previous row's card if the handler raised none.
        events.clear();
        handle(kFileChange, std::string(R"({"reason":" why \n","availableDecisions":)") + row.decisions + "}");
        ASSERT_TRUE(card()) << row.decisions;
        EXPECT_EQ(card()->toolName, "Edit");
        EXPECT_EQ(card()->id, "5");
        // The reason was sent as " why \n"; the card shows it trimmed.
        EXPECT_EQ(card()->question, "why");
        EXPECT_EQ(card()->hasAlwaysOption, row.hasAlways) << row.decisions;
        ASSERT_TRUE(card()->resumePayload);
        // The payload keeps the request's method, from which a restored card can later work out
        // the form of its reply.
        EXPECT_EQ(JSONValue::parse(*card()->resumePayload).string("method"), kFileChange);
        card()->respond(row.verdict);
        EXPECT_EQ(nextReply(), std::string(R"({"id":5,"result":{"decision":)") + row.reply + "}}") << row.decisions;
    }
}

TEST_F(CodexApprovalsTest, RefusesWhatItCannotAnswer)
{
    codex_testing::AssistantLogLines log(codex_testing::AssistantLogLines::Threads::This);
    // A command without a list of decisions is refused, unlike a file change, which then gets the
    // usual ones.
    handle(kCommand, "{}");
    // This list has ways to accept but none to refuse, and raises no card. The string id has to
    // come back as a string.
    handle(kCommand, R"({"availableDecisions":["accept","acceptForSession"]})", JSONValue("s-9"));
    handle("item/unknown/thing", "{}");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(nextReply(), R"({"error":{"code":-32601,"message":"Tamb cannot answer item/commandExecution/requestApproval"},"id":5})");
    EXPECT_EQ(nextReply(), R"({"error":{"code":-32601,"message":"Tamb cannot answer item/commandExecution/requestApproval"},"id":"s-9"})");
    EXPECT_EQ(nextReply(), R"({"error":{"code":-32601,"message":"Tamb does not handle item/unknown/thing"},"id":5})");
    // Two lines for three refusals: the unknown method is answered with an error but not logged
    // here.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                       "codex: item/commandExecution/requestApproval offers no decision Tamb can send: []",
                       R"(codex: item/commandExecution/requestApproval offers no decision Tamb can send: ["accept", "acceptForSession"])"}));
}

TEST_F(CodexApprovalsTest, DetailFallsBackToTheStartedItem)
{
    items["i1"] = JSONValue::parse(R"({"type":"fileChange","changes":[{"path":"a.txt"},{"path":"b.txt"}]})");
    // With no command in the params, the detail comes from the started item "i1": its changed
    // paths, one on each line.
    handle(kCommand, R"({"availableDecisions":["decline"],"itemId":"i1"})");
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->detail, "a.txt\nb.txt");
    events.clear();
    // An empty command is still a command: it stops the fallback to the item, and the card has no
    // detail at all instead of an empty one.
    handle(kCommand, R"({"availableDecisions":["decline"],"itemId":"i1","command":""})");
    ASSERT_TRUE(card());
    EXPECT_FALSE(card()->detail);
}

TEST_F(CodexApprovalsTest, PermissionsRequests)
{
    handle("item/permissions/requestApproval",
           R"({"reason":"needs it","permissions":{"fileSystem":{"write":["a","b","c","d","e"],"entries":[{"access":"read","path":{"pattern":"*.md"}},{"access":"deny","path":"/etc"},{"access":"other","path":"x"}]},"network":{"enabled":true}}})");
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->toolName, "Access");
    EXPECT_TRUE(card()->hasAlwaysOption);
    // Of the five write paths three are named and the other two counted. A path given as an object
    // shows its pattern, and the entry with the access "other" leaves no line.
    EXPECT_EQ(card()->detail, "Write access to a, b, c and 2 more\nRead access to *.md\nDeny access to /etc\nNetwork access");
    card()->respond(PermissionVerdict::AllowAlways);
    const JSONValue always = JSONValue::parse(nextReply());
    // "Always" differs from a single grant in the scope, "session" instead of "turn"; the
    // requested permissions are echoed in both.
    EXPECT_EQ(always.find("result")->string("scope"), "session");
    EXPECT_EQ(always.find("result")->find("permissions")->find("network")->boolean("enabled"), true);

    events.clear();
    handle("item/permissions/requestApproval", R"({"permissions":{"network":{"enabled":true}}})");
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->detail, "Network access");
    EXPECT_FALSE(card()->question);
    card()->respond(PermissionVerdict::Deny);
    // Denying is an ordinary result that grants an empty set, not an error reply.
    EXPECT_EQ(nextReply(), R"({"id":5,"result":{"permissions":{},"scope":"turn"}})");
}

TEST_F(CodexApprovalsTest, QuestionsAreKeyedByTheirIds)
{
    // With nothing to ask, the reply goes out at once and no card is raised; the count of one
    // event further down covers this request too.
    handle("item/tool/requestUserInput", R"({"questions":[]})");
    EXPECT_EQ(nextReply(), R"({"id":5,"result":{"answers":{}}})");
    handle("item/tool/requestUserInput",
           R"({"questions":[{"id":"q1","question":"Color?","header":"Pick","options":[{"label":"Red","description":"warm"},{"label":"Blue"}]},{"question":"Why?"}]})",
           JSONValue(6));
    ASSERT_EQ(events.size(), 1u);
    auto &request = std::get<assistant_event::QuestionRequest>(events.back()).request;
    EXPECT_EQ(request.id, "6");
    ASSERT_EQ(request.questions.size(), 2u);
    EXPECT_EQ(request.questions[0].header, "Pick");
    ASSERT_EQ(request.questions[0].options.size(), 2u);
    EXPECT_EQ(request.questions[0].options[0].detail, "warm");
    EXPECT_FALSE(request.questions[0].options[1].detail);
    // Answers come in by question text and go out by id: "Color?" becomes "q1", while "Why?" has
    // no id and keeps its text as the key. "Other?" matches no question and is dropped. A single
    // string is sent as a list of one.
    request.respond({{"Color?", std::string("Red")}, {"Why?", std::vector<std::string>{"a", "b"}}, {"Other?", std::string("x")}});
    EXPECT_EQ(nextReply(), R"({"id":6,"result":{"answers":{"Why?":{"answers":["a","b"]},"q1":{"answers":["Red"]}}}})");
    // Cancelling sends a reply as well, with an empty set of answers, so the server is not left
    // waiting.
    request.cancel();
    EXPECT_EQ(nextReply(), R"({"id":6,"result":{"answers":{}}})");
}

TEST_F(CodexApprovalsTest, ToolCallsRunTheAgentTools)
{
    // Echoes its input, so the reply shows exactly which tool name and arguments the handler
    // passed on.
    context.runTool = [](const std::string &tool, const JSONValue &arguments) {
        CodexToolRun run;
        run.text = tool + " " + arguments.serialize();
        run.isError = tool != "suggest_task";
        // The event accompanies a successful run only; the handler passes it to the sink, where it
        // is counted below.
        if (!run.isError)
            run.event = assistant_event::Notice{"suggested"};
        return run;
    };
    handle("item/tool/call", R"({"tool":"suggest_task","arguments":{"title":"t"}})");
    EXPECT_EQ(nextReply(), R"({"id":5,"result":{"contentItems":[{"text":"suggest_task {\"title\":\"t\"}","type":"inputText"}],"success":true}})");
    ASSERT_EQ(events.size(), 1u);
    // A missing tool name arrives as an empty string and the arguments 7 as an empty object, hence
    // the text " {}". The fake tool reports an error for that name, which turns into
    // "success":false.
    handle("item/tool/call", R"({"arguments":7})");
    EXPECT_EQ(nextReply(), R"({"id":5,"result":{"contentItems":[{"text":" {}","type":"inputText"}],"success":false}})");
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

// The server asks on thread T; the chat then restarts and re-attaches.
class CodexReattachTest : public CodexApprovalsTest {
protected:
    std::string scenario() const override
    {
        // The three requests are sent before the answer to "ready", so once that request succeeds
        // the server has already asked them all.
        return R"({"expect":{"method":"ready"}})" "\n"
               R"({"send":{"id":12,"method":"item/fileChange/requestApproval","params":{"threadId":"T","availableDecisions":["accept","decline"]}}})" "\n"
               R"({"send":{"id":13,"method":"item/permissions/requestApproval","params":{"threadId":"T","permissions":{"x":1}}}})" "\n"
               R"({"send":{"id":14,"method":"item/tool/requestUserInput","params":{"threadId":"T","questions":[{"id":"q","question":"Q?"}]}}})" "\n"
               R"({"send":{"id":"$id","result":{}}})" "\n"
               R"({"hang":true})" "\n";
    }
    void SetUp() override
    {
        CodexApprovalsTest::SetUp();
        // Opened before "ready" is sent, because the server's requests for thread T follow at once
        // and need a stream to land in.
        stream = connection->openThreadStream("T");
        ASSERT_TRUE(connection->request("ready", JSONValue::object(), 30).get().succeeded());
        for (int i = 0; i < 3; ++i) {
            auto message = stream->next(std::chrono::seconds(15));
            ASSERT_TRUE(message);
            parked[*message->integer("id")] = *message;
        }
        ++seen; // the "ready" request
    }
    // The card as a restored chat keeps it.
    AssistantPermissionRequest parkedCard(int64_t id)
    {
        // Throws for an id other than the three parked ones. Tool name and detail are the same for
        // each card; only the id and the payload tell them apart.
        const JSONValue &message = parked.at(id);
        AssistantPermissionRequest card;
        card.id = std::to_string(id);
        card.toolName = "Edit";
        card.detail = "a.txt";
        card.isRestored = true;
        // Built with the live connection, which ties the payload to the server process that asked.
        card.resumePayload = codexResumePayload(*message.string("method"), *message.find("params"), connection.get());
        return card;
    }
    std::shared_ptr<CodexMessageStream> stream;
    std::map<int64_t, JSONValue> parked;
};

TEST_F(CodexReattachTest, ParkedCardsAnswerTheServerThatAsked)
{
    AssistantPermissionRequest edit = parkedCard(12);
    // The id is read as a number to find request 12, yet the live card must keep the text it came
    // with.
    edit.id = "+12";
    auto live = codexReattachPermission(edit, connection);
    ASSERT_TRUE(live);
    EXPECT_FALSE(live->isRestored);
    EXPECT_EQ(live->id, "+12");
    EXPECT_EQ(live->detail, "a.txt");
    live->respond(PermissionVerdict::Allow);
    EXPECT_EQ(nextReply(), R"({"id":12,"result":{"decision":"accept"}})");
    // Answered: the server no longer waits for it.
    EXPECT_FALSE(codexReattachPermission(edit, connection));

    auto access = codexReattachPermission(parkedCard(13), connection);
    ASSERT_TRUE(access);
    // The parked card says "Edit", but the payload's method decides the reply: the permissions
    // from its params, granted for the turn.
    access->respond(PermissionVerdict::Allow);
    EXPECT_EQ(nextReply(), R"({"id":13,"result":{"permissions":{"x":1},"scope":"turn"}})");

    AssistantQuestionRequest question;
    question.id = "14";
    question.isRestored = true;
    question.resumePayload = parkedCard(14).resumePayload;
    auto reattached = codexReattachQuestion(question, connection);
    ASSERT_TRUE(reattached);
    EXPECT_FALSE(reattached->isRestored);
    reattached->respond({{"Q?", std::string("yes")}});
    EXPECT_EQ(nextReply(), R"({"id":14,"result":{"answers":{"q":{"answers":["yes"]}}}})");
}

TEST_F(CodexReattachTest, RefusesCardsItCannotAnswer)
{
    // The valid base for the rows below. Request 12 stays unanswered throughout, so each refusal
    // comes from what the row changed and not from a request already settled.
    const AssistantPermissionRequest edit = parkedCard(12);
    JSONValue otherProcess = JSONValue::parse(*edit.resumePayload);
    // The ids of requests mean something only to the process that issued them, so a payload naming
    // another pid, or another hold as below, must not match.
    otherProcess["pid"] = 1;
    JSONValue otherHold = JSONValue::parse(*edit.resumePayload);
    otherHold["hold"] = "codex:-|local#OTHER";
    // The first three ids fail as numbers: a prefix, twenty digits that overflow 64 bits, and a
    // trailing letter. Next come payloads that are not JSON, lack the method, or belong to another
    // server or to none. Request 14 is waiting but is a question, and 99 has a sound payload but
    // was never asked.
    const std::pair<std::string, std::optional<std::string>> refused[] = {
        {"s-1", edit.resumePayload},
        {"99999999999999999999", edit.resumePayload},
        {"12x", edit.resumePayload},
        {"12", std::string("not json")},
        {"12", std::string(R"({"params":{}})")},
        {"12", otherProcess.serialize()},
        {"12", otherHold.serialize()},
        {"12", codexResumePayload("item/fileChange/requestApproval", JSONValue::object(), nullptr)},
        {"14", parkedCard(14).resumePayload},
        {"99", codexResumePayload("item/fileChange/requestApproval", JSONValue::object(), connection.get())},
    };
    for (const auto &[id, payload] : refused) {
        AssistantPermissionRequest card = edit;
        card.id = id;
        card.resumePayload = payload;
        EXPECT_FALSE(codexReattachPermission(card, connection)) << id << " " << payload.value_or("-");
    }
    EXPECT_FALSE(codexReattachPermission(edit, nullptr));
    // The reverse of the row for 14: a permission request cannot be taken up again as a question,
    // even though its id and payload are valid.
    AssistantQuestionRequest question;
    question.id = "12";
    question.resumePayload = edit.resumePayload;
    EXPECT_FALSE(codexReattachQuestion(question, connection));
}

} // namespace
} // namespace tamb
