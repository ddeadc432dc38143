#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/codex/CodexTurnState.h"
#include "assistant/config/AssistantPermissionMode.h"
#include "assistant/model/PermissionRequests.h"
#include "foundation/JSONValue.h"

namespace tamb {

class CodexConnection;

// The decisions one approval request offers, in the server's order.
struct CodexApproval {
    struct Decision {
        std::string name;
        JSONValue payload; // exactly what goes back as the reply's "decision"
        friend bool operator==(const Decision &, const Decision &) = default;
    };
    std::vector<Decision> decisions;

    // Strings and single-member objects of "availableDecisions"; the default
    // names when that gives none.
    CodexApproval(const JSONValue *availableDecisions, const std::vector<std::string> &defaults);
    static const std::vector<std::string> &fileChangeDefaults();

    std::optional<Decision> decisionNamed(std::string_view name) const;
    std::optional<Decision> decisionFor(PermissionVerdict verdict) const;
    // "decline", else "cancel": what any other answer falls back to.
    std::optional<Decision> fallback() const;
};

// What an "item/permissions/requestApproval" asks.
struct CodexPermissionsRequest {
    JSONValue permissions = JSONValue::object();
    std::optional<std::string> reason;
    std::string summary;

    explicit CodexPermissionsRequest(const JSONValue &params);
    static std::string summaryText(const JSONValue &permissions);
    static std::optional<std::string> pathText(const JSONValue &value);
    // {"permissions", "scope"} for the verdict.
    JSONValue reply(PermissionVerdict verdict) const;
};

// What a client-side tool run gives: its text, whether it failed, and an
// event for the turn (a task suggestion, say).
struct CodexToolRun {
    std::string text;
    bool isError = false;
    std::optional<AssistantEvent> event;
};
using CodexToolRunner = std::function<CodexToolRun(const std::string &tool, const JSONValue &arguments)>;

// Everything a server request of a running turn is answered with.
struct CodexServerRequestContext {
    std::shared_ptr<CodexConnection> connection;
    AssistantPermissionMode permissionMode = AssistantPermissionMode::Manual;
    const std::map<std::string, JSONValue, std::less<>> *startedItems = nullptr;
    CodexEventSink sink;
    // Runs the in-process agent tools for "item/tool/call".
    CodexToolRunner runTool;
};

// Turns one server request of a turn into a card, an event or a reply.
// Never fails: every outcome is a reply, an error reply, an event or a log
// line. The cards' closures may run on any thread and each sends one reply.
void codexHandleServerRequest(const JSONValue &message, const JSONValue &id, const CodexServerRequestContext &context);

class CodexMessageStream;
// Reads a turn's messages, answering the server's requests on the way (the
// agent tools run in process), until the turn ends: its last event, or
// nothing when the stream closed first.
std::optional<AssistantEvent> codexReadTurn(CodexMessageStream &messages, const std::shared_ptr<CodexConnection> &connection,
                                            AssistantPermissionMode mode, std::string_view turnID, const CodexEventSink &sink);
void codexHandleUserInputRequest(const JSONValue &params, const JSONValue &id, const CodexServerRequestContext &context);

// The card closures' bodies.
void codexAnswerApproval(const CodexApproval &approval, const CodexApproval::Decision &fallback,
                         const std::shared_ptr<CodexConnection> &connection, const JSONValue &id, PermissionVerdict verdict);
void codexAnswerPermissions(const std::shared_ptr<CodexConnection> &connection, const JSONValue &id,
                            const CodexPermissionsRequest &request, PermissionVerdict verdict);
void codexAnswerQuestions(const std::map<std::string, std::string> &questionMap, const std::shared_ptr<CodexConnection> &connection,
                          const JSONValue &id, const std::map<std::string, AssistantAnswer> &answers);
void codexCancelQuestions(const std::shared_ptr<CodexConnection> &connection, const JSONValue &id);

// A parked card of a chat restored after a restart, answered again on the
// connection that now carries the chat's session (nothing when there is
// none): a live card, or nothing when the payload does not read back, the
// id is no integer, the connection is not the process that asked or no
// longer awaits that request, the method is not one of the card's kind, or
// an approval offers neither "decline" nor "cancel". Nothing is logged or
// sent.
std::optional<AssistantPermissionRequest> codexReattachPermission(const AssistantPermissionRequest &parked,
                                                                  const std::shared_ptr<CodexConnection> &liveConnection);
std::optional<AssistantQuestionRequest> codexReattachQuestion(const AssistantQuestionRequest &parked,
                                                              const std::shared_ptr<CodexConnection> &liveConnection);

// {"method", "params", "hold", "pid"} as compact JSON: what a stored card
// re-attaches with. The asking server's hold key and pid make sure that a
// restored card only ever answers the process that asked.
std::optional<std::string> codexResumePayload(const std::string &method, const JSONValue &params, const CodexConnection *asker);

} // namespace tamb
