/*
 * Asks a language server for completions, hover texts, definitions and code actions, and hands
 * each answer to a callback. Each question is built as a FeatureRequest that carries the LSP
 * parameters and, where possible, the matching tsserver arguments. askServer then picks the
 * connection or the tsserver bridge and falls back to the bridge when the connection has no usable
 * answer. Answers that come from a server arrive on the main queue, while a question that cannot
 * be asked completes at once on the caller's thread. Completion and code action requests send the
 * current text first, so that positions match what the server holds.
 */
#include "language/LSPState.h"

#include <algorithm>
#include <variant>

#include "foundation/Dispatch.h"
#include "language/TSServerConnection.h"

namespace tamb {

namespace {
namespace feature_detail {

// Both numbers count from 0, as LSP wants; callers holding positions that count from 1 subtract
// before the call.
JSONValue position(int64_t line, int64_t character)
{
    return JSONValue::object({{"line", line}, {"character", character}});
}

JSONValue textDocument(const std::string &url)
{
    return JSONValue::object({{"uri", LSPState::documentURI(url)}});
}

// tsserver counts from 1, and names the file by its resolved path.
JSONValue tsserverLocation(const std::string &url, int64_t line, int64_t character)
{
    return JSONValue::object({{"file", LSPState::documentKey(url)}, {"line", line + 1}, {"offset", character + 1}});
}

LSPState::FeatureRequest positionRequest(std::string method, std::string command, const std::string &url, int64_t line,
                                         int64_t character)
{
    return {std::move(method), JSONValue::object({{"textDocument", textDocument(url)}, {"position", position(line, character)}}),
            std::move(command), tsserverLocation(url, line, character)};
}

// Each decoder gives nothing rather than an empty answer, so that an empty
// answer counts as none.
std::optional<LSPState::CompletionList> decodeCompletion(const JSONValue *result)
{
    auto decoded = LSPCompletionResult::fromLSP(result);
    if (!decoded) return std::nullopt;
    return LSPState::CompletionList{std::move(decoded->items), decoded->isIncomplete};
}

// The outer optional says whether there was a usable answer, the inner one is the value the caller
// receives. Returning the text wraps it in an engaged outer optional, while nullopt leaves the
// outer one empty and so allows the fallback to the bridge.
std::optional<std::optional<std::string>> decodeHover(const JSONValue *result)
{
    auto text = LSPState::lspHoverText(result);
    if (!text) return std::nullopt;
    return text;
}

std::optional<std::vector<LSPState::Location>> decodeDefinition(const JSONValue *result)
{
    auto locations = LSPState::lspLocations(result);
    if (locations.empty()) return std::nullopt;
    return locations;
}

// Every command is kept here; the handle's own list decides after.
std::optional<std::vector<LSPCodeAction>> decodeCodeActions(const JSONValue *result)
{
    auto actions = LSPCodeAction::listFromLSP(result, [](std::string_view) { return true; });
    if (actions.empty()) return std::nullopt;
    return actions;
}

// The bridge decoders read the body of a tsserver reply but yield the same types as their LSP
// counterparts, which lets askServer use either for one question.
std::optional<LSPState::CompletionList> decodeTSCompletion(const JSONValue *body)
{
    auto decoded = LSPCompletionResult::fromTSServer(body);
    if (!decoded) return std::nullopt;
    return LSPState::CompletionList{std::move(decoded->items), decoded->isIncomplete};
}

std::optional<std::optional<std::string>> decodeTSHover(const JSONValue *body)
{
    auto text = LSPState::tsQuickInfoText(body);
    if (!text) return std::nullopt;
    return text;
}

std::optional<std::vector<LSPState::Location>> decodeTSDefinition(const JSONValue *body)
{
    auto locations = LSPState::tsLocations(body);
    if (locations.empty()) return std::nullopt;
    return locations;
}

// No command filter is passed here; requestCodeActions filters the final list whichever side it
// came from.
std::optional<std::vector<LSPCodeAction>> decodeTSCodeActions(const JSONValue *body)
{
    auto actions = LSPCodeAction::listFromTSServer(body);
    if (actions.empty()) return std::nullopt;
    return actions;
}

// Asks the bridge; the answer (the empty value when nothing decodes)
// reaches `completion` on the main thread. The reply is decoded on the
// bridge's reader (or the timer queue, or here when the bridge is closed).
template<typename Value>
void askBridge(const std::shared_ptr<TSServerConnection> &bridge, const std::string &command, JSONValue arguments,
               std::optional<Value> (*decode)(const JSONValue *), Value empty, std::function<void(Value)> completion)
{
    // A missing body and a body that does not decode both end in the empty value, so the
    // completion is not told which of them happened.
    bridge->request(command, std::move(arguments), LSPState::featureTimeout,
                    [decode, empty = std::move(empty), completion = std::move(completion)](std::optional<JSONValue> body) {
                        std::optional<Value> value = body ? decode(&*body) : std::nullopt;
                        // The captured empty value is const inside this callback and can only be
                        // copied. The queued job is mutable so that it can move the answer out.
                        Value answer = value ? std::move(*value) : Value(empty);
                        mainQueue().async([answer = std::move(answer), completion]() mutable { completion(std::move(answer)); });
                    });
}

} // namespace feature_detail
} // namespace

using namespace feature_detail;

// Built once and returned by reference. The list serves both as the answer to
// completionTriggerCharacters and as the filter in completionRequest.
const std::vector<std::string> &LSPState::tsserverTriggerCharacters()
{
    static const std::vector<std::string> characters = {".", "\"", "'", "`", "/", "@", "<", "#"};
    return characters;
}

// ---- Requests as sent ----

LSPState::FeatureRequest LSPState::completionRequest(const std::string &url, int64_t line, int64_t character,
                                                     const std::optional<std::string> &triggerCharacter)
{
    FeatureRequest request = positionRequest("textDocument/completion", "completionInfo", url, line, character);
    // In LSP, trigger kind 2 means that a trigger character started the completion, and kind 1
    // that it was invoked in another way, such as by typing or by hand.
    request.params["context"] = triggerCharacter
                                    ? JSONValue::object({{"triggerKind", 2}, {"triggerCharacter", *triggerCharacter}})
                                    : JSONValue::object({{"triggerKind", 1}});
    // The arguments are present because positionRequest sets them for every question it builds.
    JSONValue &arguments = *request.tsserverArguments;
    arguments["includeExternalModuleExports"] = false;
    arguments["includeInsertTextCompletions"] = true;
    const auto &triggers = tsserverTriggerCharacters();
    // The LSP server gets whatever character was typed, but tsserver gets it only if it is in its
    // own list. For ":" the LSP context names the character, while the tsserver arguments leave it
    // out and ask for a plain completion.
    if (triggerCharacter && std::find(triggers.begin(), triggers.end(), *triggerCharacter) != triggers.end())
        arguments["triggerCharacter"] = *triggerCharacter;
    return request;
}

LSPState::FeatureRequest LSPState::hoverRequest(const std::string &url, int64_t line, int64_t character)
{
    return positionRequest("textDocument/hover", "quickinfo", url, line, character);
}

LSPState::FeatureRequest LSPState::definitionRequest(const std::string &url, int64_t line, int64_t character)
{
    return positionRequest("textDocument/definition", "definition", url, line, character);
}

LSPState::FeatureRequest LSPState::codeActionRequest(const std::string &url, const Diagnostic &diagnostic,
                                                     const std::optional<std::string> &numericCodePrefix)
{
    const int64_t endLine = diagnostic.endLine.value_or(diagnostic.line);
    const int64_t endColumn = diagnostic.endColumn.value_or(diagnostic.column);
    const JSONValue range = JSONValue::object(
        {{"start", position(diagnostic.line - 1, diagnostic.column - 1)}, {"end", position(endLine - 1, endColumn - 1)}});
    // The diagnostic is rebuilt in LSP form for the request's context. Error becomes severity 1,
    // and every other severity becomes 2, the LSP warning.
    JSONValue problem = JSONValue::object({{"range", range},
                                           {"message", diagnostic.message},
                                           {"severity", diagnostic.severity == Diagnostic::Severity::Error ? 1 : 2}});
    const auto code = diagnosticCodeValue(diagnostic.ruleId, numericCodePrefix);
    // Visiting the variant keeps the code's own type, so a numeric code is sent as a JSON number
    // and not as a string.
    if (code) std::visit([&](const auto &value) { problem["code"] = value; }, *code);
    FeatureRequest request{"textDocument/codeAction",
                           JSONValue::object({{"textDocument", textDocument(url)},
                                              {"range", range},
                                              {"context", JSONValue::object({{"diagnostics", JSONValue::array({problem})},
                                                                             {"only", JSONValue::array({"quickfix"})}})}}),
                           "getCodeFixes",
                           std::nullopt};
    // tsserver knows its errors by number only; a named code never reaches it.
    if (code && std::holds_alternative<int64_t>(*code))
        request.tsserverArguments = JSONValue::object({{"file", documentKey(url)},
                                                       {"startLine", diagnostic.line},
                                                       {"startOffset", diagnostic.column},
                                                       {"endLine", endLine},
                                                       {"endOffset", endColumn},
                                                       {"errorCodes", JSONValue::array({std::get<int64_t>(*code)})}});
    return request;
}

// ---- Asking ----

bool LSPState::servedThroughBridge(const Handle &handle, const std::string &url) const
{
    // True for a tracked document whose kind differs from the handle's own, which means that only
    // the bridge may be asked about it. An untracked document gives false.
    const auto doc = handle.docs.find(documentKey(url));
    return doc != handle.docs.end() && doc->second.kind.id != handle.kind.id;
}

// Calls the completion once the question is settled, with the empty value if no side has an
// answer. The text the question refers to must have been sent before, as nothing is sent here. The
// two decoders must yield the same type, since either may supply the answer.
template<typename Value>
void LSPState::askServer(const std::shared_ptr<Handle> &handle, FeatureRequest request,
                         std::optional<Value> (*decode)(const JSONValue *), std::optional<Value> (*decodeBridge)(const JSONValue *),
                         Value empty, std::function<void(Value)> completion, const std::string &url)
{
    // A question without tsserver arguments never reaches the bridge.
    const std::shared_ptr<TSServerConnection> bridge = request.tsserverArguments ? handle->tsserver : nullptr;
    // For such a document the main connection is not tried at all, neither first nor as a
    // fallback.
    if (servedThroughBridge(*handle, url)) {
        if (!bridge) return completion(std::move(empty));
        askBridge<Value>(bridge, request.tsserverCommand, std::move(*request.tsserverArguments), decodeBridge, std::move(empty),
                         std::move(completion));
        return;
    }
    // Without a connection the answer is empty even if the handle has a bridge, because the bridge
    // is a fallback here only for a question that was actually sent.
    if (!handle->connection) {
        completion(std::move(empty));
        return;
    }
    // The reply is decoded where it arrives (the reader, the timer queue or
    // this thread when the connection is closed); only the answer moves to
    // the main thread. No usable answer falls back to the bridge the handle
    // had when the question was sent.
    handle->connection->request(
        request.method, std::move(request.params), featureTimeout,
        [decode, decodeBridge, bridge, command = request.tsserverCommand, arguments = std::move(request.tsserverArguments),
         empty = std::move(empty), completion = std::move(completion)](const LSPReply &reply) {
            // Stays empty after an error, a time-out, a result that does not decode or an empty
            // answer, and each of these leads to the bridge if there is one. The bridge request
            // has its own featureTimeout, so a question can take up to about twice that long.
            std::optional<Value> value;
            if (reply.succeeded()) value = decode(reply.result ? &*reply.result : nullptr);
            if (!value && bridge) {
                // The arguments can be dereferenced because a bridge was chosen above only when
                // they were present. They are copied, as the callback's captures are const.
                askBridge<Value>(bridge, command, *arguments, decodeBridge, empty, completion);
                return;
            }
            Value answer = value ? std::move(*value) : Value(empty);
            mainQueue().async([answer = std::move(answer), completion]() mutable { completion(std::move(answer)); });
        });
}

void LSPState::requestCompletion(const std::string &url, const std::string &text, int64_t line, int64_t character,
                                 const std::optional<std::string> &triggerCharacter, std::function<void(CompletionList)> completion)
{
    FeatureRequest request = completionRequest(url, line, character, triggerCharacter);
    const auto handle = trackingHandle(url);
    // The missing item list marks that there was no answer, which differs from a list with no
    // items.
    if (!handle || !handle->ready) return completion({std::nullopt, false});
    // The debounce for this document is cancelled and the text is sent right away. The change has
    // to go out ahead of the question, or the server would work out the position in older text.
    cancelDebounce(documentKey(url));
    sendChange(handle, url, text);
    askServer<CompletionList>(handle, std::move(request), decodeCompletion, decodeTSCompletion, {std::nullopt, false},
                              std::move(completion), url);
}

// Like the overload that takes the text, but the text comes from a reader. The question is
// therefore asked in the callback of sendReadChange instead of directly after the call.
void LSPState::requestCompletion(const std::string &url, TextReader read, int64_t line, int64_t character,
                                 const std::optional<std::string> &triggerCharacter, std::function<void(CompletionList)> completion)
{
    const auto handle = trackingHandle(url);
    if (!handle || !handle->ready) return completion({std::nullopt, false});
    cancelDebounce(documentKey(url));
    // The callback moves the request and the completion out of its captures, so it can serve a
    // single call only. It uses the state and the handle it is given rather than capturing them.
    sendReadChange(handle, url, std::move(read),
                   [request = completionRequest(url, line, character, triggerCharacter), completion = std::move(completion),
                    url](LSPState &self, const std::shared_ptr<Handle> &handle) mutable {
                       self.askServer<CompletionList>(handle, std::move(request), decodeCompletion, decodeTSCompletion,
                                                      {std::nullopt, false}, std::move(completion), url);
                   });
}

// Fetches the details of one completion item from the side that can supply them. The LSP route
// needs the item's raw JSON, a server that resolves items and a connection; otherwise the item's
// tsserver entry name is looked up through the bridge. With neither, empty details are returned at
// once.
void LSPState::resolveCompletion(const LSPCompletionItem &item, const std::string &url, int64_t line, int64_t character,
                                 std::function<void(LSPCompletionItem::Details)> completion)
{
    const auto handle = trackingHandle(url);
    if (!handle || !handle->ready) return completion({});
    std::optional<JSONValue> raw;
    // Raw JSON that does not parse to an object counts as absent, so the item can still be
    // resolved through the bridge.
    if (item.rawLSP && handle->completionResolves && handle->connection)
        if (auto parsed = JSONValue::parseStrict(*item.rawLSP); parsed && parsed->isObject()) raw = std::move(*parsed);
    if (!raw) {
        if (!item.tsEntryName || !handle->tsserver) return completion({});
        // tsserver finds an entry by its name at a position, so the line and character should be
        // those the completion was requested for.
        JSONValue arguments = tsserverLocation(url, line, character);
        arguments["entryNames"] = JSONValue::array({*item.tsEntryName});
        handle->tsserver->request("completionEntryDetails", std::move(arguments), featureTimeout,
                                  [completion = std::move(completion)](std::optional<JSONValue> body) {
                                      LSPCompletionItem::Details details;
                                      if (body) details = LSPCompletionItem::resolvedFromTSServer(&*body);
                                      mainQueue().async([details = std::move(details), completion] { completion(details); });
                                  });
        return;
    }
    // The connection is known to exist, since the raw item is set only when there is one. A failed
    // resolve gives empty details and does not go on to the bridge.
    handle->connection->request("completionItem/resolve", std::move(*raw), featureTimeout,
                                [completion = std::move(completion)](const LSPReply &reply) {
                                    LSPCompletionItem::Details details;
                                    if (reply.succeeded())
                                        details = LSPCompletionItem::resolvedFromLSP(reply.result ? &*reply.result : nullptr);
                                    mainQueue().async([details = std::move(details), completion] { completion(details); });
                                });
}

// Must agree with the side that askServer will ask. A document served through the bridge gets
// tsserver's characters, and so does one whose server announced none while a bridge is present.
// Otherwise the server's own list is returned, which may be empty.
std::vector<std::string> LSPState::completionTriggerCharacters(const std::string &url) const
{
    const auto handle = trackingHandle(url);
    if (!handle || !handle->ready) return {};
    if (servedThroughBridge(*handle, url)) return tsserverTriggerCharacters();
    if (handle->completionTriggers.empty() && handle->tsserver) return tsserverTriggerCharacters();
    return handle->completionTriggers;
}

// Sends no text beforehand, so the position is read against the text the server was last given.
void LSPState::requestHover(const std::string &url, int64_t line, int64_t character,
                            std::function<void(std::optional<std::string>)> completion)
{
    FeatureRequest request = hoverRequest(url, line, character);
    const auto handle = trackingHandle(url);
    if (!handle || !handle->ready) return completion(std::nullopt);
    askServer<std::optional<std::string>>(handle, std::move(request), decodeHover, decodeTSHover, std::nullopt,
                                          std::move(completion), url);
}

void LSPState::requestDefinition(const std::string &url, int64_t line, int64_t character,
                                 std::function<void(std::vector<Location>)> completion)
{
    // As with hover, the question relies on text sent earlier.
    FeatureRequest request = definitionRequest(url, line, character);
    const auto handle = trackingHandle(url);
    if (!handle || !handle->ready) {
        // Nothing to ask: the status says why when the server failed.
        showWhyUnavailable(url);
        return completion({});
    }
    askServer<std::vector<Location>>(handle, std::move(request), decodeDefinition, decodeTSDefinition, {}, std::move(completion), url);
}

void LSPState::requestCodeActions(const std::string &url, const std::string &text, const Diagnostic &diagnostic,
                                  std::function<void(std::vector<LSPCodeAction>)> completion)
{
    // Actions that came with the diagnostic are the answer, and no server is asked and no text is
    // sent.
    if (!diagnostic.codeActions.empty()) return completion(diagnostic.codeActions);
    // The tracked kind supplies the prefix that diagnosticCodeValue uses when it turns the rule
    // into a code. An untracked document has no prefix.
    const auto kind = trackedKind(url);
    FeatureRequest request = codeActionRequest(url, diagnostic, kind ? kind->numericCodePrefix : std::nullopt);
    const auto handle = trackingHandle(url);
    if (!handle || !handle->ready) return completion({});
    // The diagnostic's range goes with this text, so the change is sent before the question.
    sendChange(handle, url, text);
    // The server's commands are offered only when it runs them itself.
    askServer<std::vector<LSPCodeAction>>(
        handle, std::move(request), decodeCodeActions, decodeTSCodeActions, {},
        [handle, completion = std::move(completion)](std::vector<LSPCodeAction> actions) {
            completion(handle->keepingRunnableCommands(std::move(actions)));
        },
        url);
}

} // namespace tamb
