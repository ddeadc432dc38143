/*
 * Connects a language server with the tsserver bridge beside it. Requests the language server
 * cannot answer itself are forwarded to the bridge and the reply is sent back under the same id.
 * Document opens, edits and closes are mirrored to the bridge, and opens and edits also ask for
 * new diagnostics. Those come back as events, are kept per file and channel, and are merged before
 * delivery. When the bridge ends, the language server is stopped as well.
 */
#include "language/LSPState.h"
#include "language/TSServerConnection.h"

namespace tamb {

namespace {

// The triple of a "tsserver/request": the params array, or the array it
// wraps alone.
const JSONValue::Array *tsserverRequestTriple(const std::optional<JSONValue> &params)
{
    // The returned pointer leads into `params`, so it is valid only as long as `params` is.
    if (!params || !params->isArray()) return nullptr;
    const JSONValue::Array *items = params->asArray();
    // Both [[7, "cmd", {}]] and [7, "cmd", {}] yield the items 7, "cmd" and {}.
    if (items->size() == 1 && (*items)[0].isArray()) return (*items)[0].asArray();
    return items;
}

} // namespace

// ---- Answering the language server ----

void LSPState::forwardTSServerRequest(const std::optional<JSONValue> &params, const std::shared_ptr<Handle> &handle)
{
    const JSONValue::Array *items = tsserverRequestTriple(params);
    // Two items are enough; the arguments in third place are optional.
    if (!items || items->size() < 2 || !(*items)[0].isInteger() || !(*items)[1].isString()) return;
    const auto id = (*items)[0].asInteger();
    const auto command = (*items)[1].asString();
    if (!id || !command) return;
    // The answer goes where the request came from, even when the handle
    // runs another server by then.
    const std::shared_ptr<LSPConnection> connection = handle->connection;
    if (!connection) return;
    if (!handle->tsserver) {
        // Answered at once without a body, so the language server is not left waiting for a bridge
        // that is not there.
        sendTSServerResponse(std::nullopt, connection, *id);
        return;
    }
    JSONValue arguments = items->size() > 2 ? (*items)[2] : JSONValue();
    // The callback holds the connection strongly until it is called with a reply, or with nothing
    // on failure, timeout or close. Each of these sends a response for `id`.
    handle->tsserver->request(*command, std::move(arguments), tsserverRequestTimeout,
                              [connection, id = *id](std::optional<JSONValue> body) { sendTSServerResponse(body, connection, id); });
}

void LSPState::sendTSServerResponse(const std::optional<JSONValue> &body, const std::shared_ptr<LSPConnection> &connection,
                                    int64_t id)
{
    // The pair is wrapped in an outer array, the same nesting tsserverRequestTriple accepts: id 7
    // with body B is sent as [[7, B]].
    connection->notify("tsserver/response", JSONValue::array({JSONValue::array({id, body.value_or(JSONValue())})}));
}

// ---- Mirroring documents ----

void LSPState::primeBridge(const std::shared_ptr<Handle> &handle)
{
    const std::shared_ptr<TSServerConnection> bridge = handle->tsserver;
    // With no documents there is nothing to open, and a request for diagnostics would name no
    // files.
    if (!bridge || handle->docs.empty()) return;
    JSONValue::Array files;
    for (const auto &[key, doc] : handle->docs) {
        // Every document must have its last sent text set by now, as it is dereferenced here.
        bridge->post("open", JSONValue::object({{"file", key}, {"fileContent", *doc.lastSentText}, {"projectRootPath", handle->projectRoot}}));
        files.emplace_back(key);
    }
    // Sent after all the opens, so the files are checked with every open document's text already
    // in place.
    bridge->post("geterr", JSONValue::object({{"files", JSONValue::array(std::move(files))}, {"delay", 0}}));
}

void LSPState::bridgeOpen(const std::shared_ptr<Handle> &handle, const std::string &documentKey, const std::string &text)
{
    if (!handle->tsserver) return;
    JSONValue arguments = JSONValue::object({{"file", documentKey}, {"projectRootPath", handle->projectRoot}});
    arguments["fileContent"] = JSONValue(text);
    handle->tsserver->post("open", std::move(arguments));
    requestTSServerDiagnostics(handle, documentKey);
}

void LSPState::bridgeChange(const std::shared_ptr<Handle> &handle, const std::string &documentKey, const std::string &oldText,
                            const std::string &text)
{
    if (!handle->tsserver) return;
    const auto [endLine, endOffset] = tsEndPosition(oldText);
    JSONValue arguments = JSONValue::object({{"file", documentKey}, {"line", 1}, {"offset", 1}, {"endLine", endLine}, {"endOffset", endOffset}});
    // Set alone, the whole text is copied once, not again out of a list.
    arguments["insertString"] = JSONValue(text);
    handle->tsserver->post("change", std::move(arguments));
    requestTSServerDiagnostics(handle, documentKey);
}

void LSPState::bridgeClose(const std::shared_ptr<Handle> &handle, const std::string &documentKey)
{
    if (!handle->tsserver) return;
    handle->tsserver->post("close", JSONValue::object({{"file", documentKey}}));
}

// ---- Diagnostics from the bridge ----

void LSPState::requestTSServerDiagnostics(const std::shared_ptr<Handle> &handle, const std::string &key)
{
    if (!handle->tsserver) return;
    // The changed file goes first so that its results come first; the other open files follow
    // because an edit can change their errors too. With a and b open and b edited, the list is b,
    // a.
    JSONValue::Array files{JSONValue(key)};
    for (const auto &[other, doc] : handle->docs)
        if (other != key) files.emplace_back(other);
    handle->tsserver->post("geterr", JSONValue::object({{"files", JSONValue::array(std::move(files))}, {"delay", 0}}));
}

void LSPState::handleTSServerEvent(const std::string &event, const JSONValue &body, const std::shared_ptr<Handle> &handle)
{
    // TSServerConnection passes an empty object for an event without a body; such an event is
    // dropped here, as is one that names no file.
    if (!body.isObject() || body.asObject()->empty()) return;
    const auto file = body.string("file");
    if (!file) return;
    const std::string key = documentKey(*file);
    const auto doc = handle->docs.find(key);
    // A file that is not open here has no kind of its own, so the handle's is used.
    const LSPServerKind &kind = doc != handle->docs.end() ? doc->second.kind : handle->kind;
    std::vector<Diagnostic> list;
    if (const JSONValue *items = body.find("diagnostics"); items && items->isArray())
        for (const JSONValue &item : *items->asArray())
            if (item.isObject())
                if (auto diagnostic = tsDiagnostic(item, kind)) list.push_back(std::move(*diagnostic));
    // Each event replaces its whole channel, so an empty or absent list clears the old entries
    // there and leaves the other channels alone. An event other than "syntaxDiag" lands in the
    // semantic channel.
    ChannelDiagnostics &channels = handle->channelDiags[key];
    (event == "syntaxDiag" ? channels.syntax : channels.semantic) = std::move(list);
    // The merge covers all three channels, so new syntax results do not hide semantic or pulled
    // ones.
    deliverDiagnostics(mergedChannels(channels.syntax, channels.semantic, channels.pull), key, handle, event);
}

// ---- The end of a bridge ----

void LSPState::bridgeClosed(const std::shared_ptr<Handle> &handle, const std::shared_ptr<TSServerConnection> &bridge)
{
    const auto found = m_handles.find(handleKey(handle->kind.id, handle->projectRoot));
    // The close may arrive late, after the handle was replaced or given another bridge; then it
    // must not take down the successor.
    if (found == m_handles.end() || found->second != handle || handle->tsserver != bridge) return;
    // From here on the mirroring methods return early and forwarded requests get the answer
    // without a body.
    handle->tsserver = nullptr;
    markUnavailable(*handle, LSPLaunchFailure{"bridge `tsserver` exited", false, false, false});
    // The language server goes too: without its bridge it cannot type-check.
    stopServer(*handle);
}

} // namespace tamb
