/*
 * Runs the opening handshake with a language server and leaves its handle either ready or
 * unavailable. The initialize request is built from the handle's kind and project root, and its
 * reply is carried to a dispatch queue before the handle is touched. Until then submitted actions
 * wait in sendQueue. Success sends the initialized notification and the configuration, then runs
 * the waiting actions in order; failure discards them and closes the connection. In both cases the
 * handle's onHandshakeEnded callback comes last.
 */
#include <unistd.h>

#include <cstdio>

#include "foundation/Dispatch.h"
#include "foundation/PathComponents.h"
#include "foundation/PercentEncoding.h"
#include "language/LSPState.h"

namespace tamb {

namespace {

JSONValue tagSupport()
{
    return JSONValue::object({{"valueSet", JSONValue::array({JSONValue(1), JSONValue(2)})}});
}

JSONValue strings(std::initializer_list<const char *> values)
{
    JSONValue::Array array;
    for (const char *value : values) array.emplace_back(value);
    return JSONValue::array(std::move(array));
}

JSONValue clientCapabilities(const LSPServerKind &kind)
{
    JSONValue::Array kinds;
    for (int value = 1; value <= 25; ++value) kinds.emplace_back(value);
    JSONValue::Object textDocument{
        {"publishDiagnostics", JSONValue::object({{"tagSupport", tagSupport()}})},
        {"synchronization", JSONValue::object({{"didSave", true}})},
        {"hover", JSONValue::object({{"contentFormat", strings({"markdown", "plaintext"})}})},
        {"definition", JSONValue::object({{"linkSupport", true}})},
        {"completion",
         JSONValue::object({{"completionItem",
                             JSONValue::object({{"documentationFormat", strings({"markdown", "plaintext"})},
                                                {"resolveSupport", JSONValue::object({{"properties", strings({"documentation", "detail"})}})}})},
                            {"completionItemKind", JSONValue::object({{"valueSet", JSONValue::array(std::move(kinds))}})},
                            {"contextSupport", true}})},
        {"codeAction",
         JSONValue::object({{"codeActionLiteralSupport",
                             JSONValue::object({{"codeActionKind", JSONValue::object({{"valueSet", strings({"quickfix"})}})}})}})},
    };
    // Kinds that pull diagnostics announce this on top of publishDiagnostics, which is announced
    // for both modes.
    if (kind.diagnosticsMode == LSPServerKind::DiagnosticsMode::Pull)
        textDocument["diagnostic"] =
            JSONValue::object({{"dynamicRegistration", true}, {"relatedDocumentSupport", false}, {"tagSupport", tagSupport()}});
    return JSONValue::object({{"textDocument", JSONValue::object(std::move(textDocument))},
                              // Workspace edits the servers send back for the commands they
                              // run are applied (whole documents' edits, never file operations).
                              {"workspace", JSONValue::object({{"configuration", true},
                                                               {"workspaceFolders", true},
                                                               {"applyEdit", true},
                                                               {"workspaceEdit", JSONValue::object({{"documentChanges", true}})}})}});
}

} // namespace

// Before the handshake ends the action waits in sendQueue, and afterwards it runs at once inside
// this call. An unavailable handle drops it without telling the caller, so an action must not be
// the sole place where something is released or answered.
void LSPState::Handle::submit(std::function<void()> action)
{
    if (unavailable) return;
    if (ready) {
        action();
        return;
    }
    sendQueue.push_back(std::move(action));
}

std::string LSPState::folderURI(const std::string &path)
{
    // RFC 3986's path characters stay as they are.
    std::string uri = "file://" + percentEncoded(path, "/!$&'()*+,;=:@");
    if (uri.back() != '/') uri += '/';
    return uri;
}

JSONValue LSPState::initializeParams(int32_t processId, const std::string &projectRoot, const LSPServerKind &kind)
{
    const std::string rootURI = folderURI(projectRoot);
    JSONValue::Object params{
        {"processId", processId},
        {"rootUri", rootURI},
        {"workspaceFolders", JSONValue::array({JSONValue::object({{"uri", rootURI}, {"name", lastPathComponent(projectRoot)}})})},
        {"capabilities", clientCapabilities(kind)},
    };
    // Options that do not parse are left out and the request goes without them.
    if (kind.initializationOptionsJSON)
        if (auto options = JSONValue::parseStrict(*kind.initializationOptionsJSON)) params["initializationOptions"] = *options;
    return JSONValue::object(std::move(params));
}

void LSPState::sendInitialize(const std::shared_ptr<Handle> &handle, const std::shared_ptr<LSPConnection> &connection,
                              DispatchQueue *replyQueue)
{
    DispatchQueue *queue = replyQueue ? replyQueue : &mainQueue();
    // The callback holds the handle weakly, so a request still waiting for its reply does not keep
    // a dropped handle alive. The connection is held strongly, because the reply handler compares
    // it and writes to it.
    std::weak_ptr<Handle> weakHandle = handle;
    connection->request("initialize", initializeParams(int32_t(::getpid()), handle->projectRoot, handle->kind),
                        LSPConnection::initializeTimeout, [queue, weakHandle, connection](const LSPReply &reply) {
                            queue->async([weakHandle, connection, reply] { handleInitializeReply(weakHandle, connection, reply); });
                        });
}

// A response error with code -32603 and message "x" reads: initialize failed: response(code:
// -32603, message: "x").
std::string LSPState::initializeFailureReason(const LSPError &error)
{
    switch (error.kind) {
    case LSPError::Kind::Response:
        return "initialize failed: response(code: " + std::to_string(error.code) + ", message: \"" + error.message + "\")";
    case LSPError::Kind::Closed:
        return "initialize failed: closed";
    case LSPError::Kind::TimedOut:
        return "initialize failed: timedOut";
    }
    return "initialize failed";
}

void LSPState::applyServerCapabilities(Handle &handle, const std::optional<JSONValue> &result)
{
    const JSONValue *capabilities = result && result->isObject() ? result->find("capabilities") : nullptr;
    if (!capabilities || !capabilities->isObject()) {
        handle.interFileDiagnostics = false;
        return;
    }
    if (const JSONValue *completion = capabilities->find("completionProvider"); completion && completion->isObject()) {
        handle.completionTriggers.clear();
        const JSONValue *triggers = completion->find("triggerCharacters");
        // The trigger list is taken whole or not at all: for [".", 5] the number makes allText
        // false, and completionTriggers stays empty instead of holding just the dot. Without a
        // completionProvider object the handle keeps the triggers it had.
        bool allText = triggers && triggers->isArray();
        if (allText)
            for (const JSONValue &trigger : *triggers->asArray()) allText = allText && trigger.isString();
        if (allText)
            for (const JSONValue &trigger : *triggers->asArray()) handle.completionTriggers.push_back(*trigger.asString());
        handle.completionResolves = completion->boolean("resolveProvider").value_or(false);
    }
    handle.executeCommands = executeCommandsOffered(*capabilities);
    const JSONValue *diagnostics = capabilities->find("diagnosticProvider");
    handle.interFileDiagnostics =
        diagnostics && diagnostics->isObject() && diagnostics->boolean("interFileDependencies").value_or(false);
}

void LSPState::handleInitializeReply(const std::weak_ptr<Handle> &weakHandle, const std::shared_ptr<LSPConnection> &connection,
                                     const LSPReply &reply)
{
    const auto handle = weakHandle.lock();
    // A reply may arrive after the handle was dropped or given another connection. Acting on it
    // then would change the state of a server it does not belong to.
    if (!handle || handle->connection != connection) return;
    if (reply.error) {
        const std::string reason = initializeFailureReason(*reply.error);
        lspLog(handle->kind.id + ": " + reason);
        handle->unavailable = true;
        handle->failureReason = reason;
        handle->ready = false;
        handle->sendQueue.clear();
        // The callbacks are removed before close(), so that this deliberate close is not reported
        // as a server that exited by itself.
        connection->setOnNotification(nullptr);
        connection->setOnClosed(nullptr);
        connection->close();
        if (auto ended = std::move(handle->onHandshakeEnded)) ended();
        return;
    }
    // The protocol wants initialized before other traffic from the client, so it goes out ahead of
    // the settings and the queued actions.
    connection->notify("initialized", JSONValue::object());
    if (auto settings = connection->configuration())
        connection->notify("workspace/didChangeConfiguration", JSONValue::object({{"settings", JSONValue::object(*settings)}}));
    applyServerCapabilities(*handle, reply.result);
    // Set before the queue runs, so an action that calls submit() again has its new action run at
    // once. Swapping the queue into a local keeps the loop valid if an action changes sendQueue.
    handle->ready = true;
    std::vector<std::function<void()>> queued;
    queued.swap(handle->sendQueue);
    for (auto &action : queued) action();
    // The callback is moved into a local first, so it can finish even if the handle's member is
    // replaced while it runs.
    if (auto ended = std::move(handle->onHandshakeEnded)) ended();
}

} // namespace tamb
