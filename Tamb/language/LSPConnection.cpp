/*
 * Speaks JSON-RPC with a language server running as a child process. A request files its
 * completion in m_pending under a new id and queues the message for the writer thread; incoming
 * chunks are cut into messages, and handleMessage sorts them into server requests, notifications
 * and replies. A reply, timeout, cancel, close or exit must take a completion out of m_pending
 * before running it, so whichever comes first settles the request and the others find nothing.
 * m_lock guards the shared state and is released before handlers and completions run, so these may
 * call back into the connection.
 */
#include "language/LSPConnection.h"
#include "language/StdinWriter.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "agents/AgentCLI.h"
#include "agents/ChildHandle.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/LineUtilities.h"

namespace tamb {

namespace {

// A static inside a function is built on first use, so logging works even while other static
// objects are still being set up.
std::mutex &lspLogObserverLock()
{
    static std::mutex lock;
    return lock;
}

std::function<void(const std::string &)> &lspLogObserver()
{
    static std::function<void(const std::string &)> observer;
    return observer;
}

} // namespace

void setLSPLogObserver(std::function<void(const std::string &)> observer)
{
    std::lock_guard guard(lspLogObserverLock());
    lspLogObserver() = std::move(observer);
}

void lspLog(const std::string &text)
{
    Log::lsp().log(LogLevel::Default, text);
    std::function<void(const std::string &)> observer;
    {
        std::lock_guard guard(lspLogObserverLock());
        // Copied under the lock and called outside it, so that an observer may log or replace
        // itself without a deadlock. An observer just replaced can therefore still receive a line
        // already on its way.
        observer = lspLogObserver();
    }
    if (observer) observer(text);
}

void lspDebugLog(const std::string &text)
{
    Log::lsp().log(LogLevel::Debug, text);
}

namespace {

// Variables that lead to the MCP token: the token file, and the MCP
// configuration, which carries the token in its request headers.
constexpr const char *kMCPTokenVariables[] = {"TAMB_MCP_TOKEN_FILE", "TAMB_MCP_CONFIG"};

} // namespace

// Works on its own copy of the base environment. The variables that lead to a token are taken out,
// so the server and whatever it starts do not inherit them, and PATH is set to the given path
// whatever the base held.
std::map<std::string, std::string> LSPConnection::serverEnvironment(std::map<std::string, std::string> base,
                                                                    const std::string &path)
{
    for (const AgentCLI &cli : AgentCLI::all())
        if (!cli.tokenVariable.empty()) base.erase(cli.tokenVariable);
    for (const char *name : kMCPTokenVariables) base.erase(name);
    base["PATH"] = path;
    return base;
}

Result<std::shared_ptr<LSPConnection>> LSPConnection::launch(const std::string &executable,
                                                             const std::vector<std::string> &arguments,
                                                             const std::string &workingDirectory, Options options)
{
    return connect<LSPConnection>(spawn(executable, arguments, workingDirectory, options.environment), options, "org.tamb.lsp");
}

LSPConnection::LSPConnection(std::shared_ptr<ChildTask> task, int stdinDescriptor, Options options)
    : ServerProcess(std::move(task), stdinDescriptor, "org.tamb.lsp.stdin", "stdin write failed (server likely died): ",
                    options.clock, options.timerQueue)
{
}

LSPConnection::~LSPConnection() = default;

void LSPConnection::send(JSONValue message)
{
    // Accepted under the lock, so that nothing slips in behind close();
    // encoded on the writer thread, in the order accepted, so that a whole
    // document's text (a change, an open) costs the caller, the main thread
    // as the user types, only a move. Everything accepted is written, even
    // after close(): "exit" follows "shutdown" that way.
    std::lock_guard guard(m_lock);
    // A message sent after closing is dropped without a word; a caller that must learn of it uses
    // request(), which reports the closed connection to its completion.
    if (m_closed) return;
    m_writer->enqueue([message = std::move(message)] { return LSPFraming::frame(message.serialize()); });
}

void LSPConnection::notify(const std::string &method, JSONValue params)
{
    send(JSONValue::object({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}));
}

int64_t LSPConnection::request(const std::string &method, JSONValue params, std::optional<std::chrono::milliseconds> timeout,
                               Completion completion)
{
    int64_t id = 0;
    {
        std::unique_lock guard(m_lock);
        if (m_closed) {
            // The completion runs before request() returns, on the caller's thread, and may use
            // the connection again, so the lock must go first. The returned id of 0 then stands
            // for a request that was never sent.
            guard.unlock();
            completion(LSPReply{std::nullopt, LSPError::closed()});
            return 0;
        }
        id = m_nextID++;
        // Filed before the message is sent, or a quick reply could arrive and find nobody waiting.
        m_pending.emplace(id, std::move(completion));
    }
    // The lock is free again here because send() takes it itself. If close() slips in between, the
    // message is dropped, but close() has then already answered the filed completion.
    send(JSONValue::object({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}));
    if (timeout) {
        std::weak_ptr<LSPConnection> weak = weak_from_this();
        // The timer is not called off when a reply arrives; it fires later, finds no completion
        // and does nothing. Its weak pointer lets the connection go in the meantime.
        m_clock->schedule(*timeout, *m_timerQueue, [weak, id, method, timeout = *timeout] {
            if (auto connection = weak.lock()) connection->requestTimedOut(id, method, timeout);
        });
    }
    return id;
}

void LSPConnection::cancel(int64_t id)
{
    // An id already answered or unknown ends here, so no cancellation is sent for it. Taking the
    // completion out also means that a late reply from the server is ignored.
    Completion completion = takeWaiting(m_pending, id);
    if (!completion) return;
    notify("$/cancelRequest", JSONValue::object({{"id", id}}));
    // The caller hears of the cancellation at once, without waiting for the server to confirm it.
    completion(LSPReply{std::nullopt, LSPError::response(requestCancelledCode, "cancelled")});
}

void LSPConnection::requestTimedOut(int64_t id, const std::string &method, std::chrono::milliseconds timeout)
{
    Completion completion = takeWaiting(m_pending, id);
    if (!completion) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.0f", double(timeout.count()) / 1000.0);
    lspLog(method + " timed out after " + seconds + "s");
    completion(LSPReply{std::nullopt, LSPError::timedOut()});
}

void LSPConnection::shutdown(std::chrono::milliseconds timeout)
{
    std::weak_ptr<LSPConnection> weak = weak_from_this();
    // The reply is not looked at: after an error or a timeout the server is told to exit just the
    // same.
    request("shutdown", JSONValue::object(), timeout, [weak](const LSPReply &) {
        if (auto connection = weak.lock()) {
            // "exit" carries no params: a server that checks its params
            // strictly refuses an empty object and would not exit.
            connection->send(JSONValue::object({{"jsonrpc", "2.0"}, {"method", "exit"}}));
            // Must follow the send, since a closed connection accepts no more messages.
            connection->close();
        }
    });
}

void LSPConnection::close()
{
    std::map<int64_t, Completion> pending;
    std::function<void()> onClosed;
    // Only the first call gets past this line, so completions and onClosed are not run a second
    // time by a repeated close().
    if (!markClosed(m_pending, pending, onClosed)) return;
    for (auto &[id, completion] : pending) completion(LSPReply{std::nullopt, LSPError::closed()});
    endInputAndStopLater();
    if (onClosed) onClosed();
}

void LSPConnection::readAvailable(const std::string &chunk, LSPFraming::Reader &reader)
{
    if (reader.failure) return; // the connection is already failed; drain to the end
    // A chunk may end in the middle of a message, so bytes are gathered in the reader, which
    // outlives this call.
    reader.buffer += chunk;
    handleMessages(reader, [this](const std::string &body) { handleMessage(body); });
    if (reader.failure) failStream(*reader.failure);
}

void LSPConnection::failStream(const std::string &reason)
{
    {
        std::lock_guard guard(m_lock);
        if (m_closed) return;
        // Stored before close(), so that completions and onClosed can already read the reason
        // through streamFailure().
        m_streamFailure = reason;
    }
    lspLog("closing server: " + reason);
    close();
}

// A method with an id is a request from the server, a method alone a notification, and an id alone
// a reply to one of our requests. A body that is not a JSON object is skipped and the connection
// stays open.
void LSPConnection::handleMessage(const std::string &body)
{
    auto parsed = JSONValue::parseStrict(body);
    if (!parsed || !parsed->isObject()) return;
    const JSONValue &message = *parsed;
    JSONValue::Object::iterator params = parsed->asObject()->find("params");
    const JSONValue *paramsValue = params != parsed->asObject()->end() ? &params->second : nullptr;
    if (const auto method = message.string("method")) {
        if (const JSONValue *id = message.find("id")) {
            answerServerRequest(*id, *method, paramsValue);
            return;
        }
        NotificationHandler handler;
        {
            std::lock_guard guard(m_lock);
            handler = m_onNotification;
        }
        // The params are moved out of the parsed message, not copied, as nothing reads them
        // afterwards; they can be large.
        if (handler) handler(*method, paramsValue ? std::optional<JSONValue>(std::move(params->second)) : std::nullopt);
        return;
    }
    const JSONValue *idValue = message.find("id");
    // Our requests carry integer ids, so a reply with any other id cannot belong to one.
    if (!idValue || !idValue->isInteger()) return;
    const auto id = idValue->asInteger();
    if (!id) return;
    Completion completion = takeWaiting(m_pending, *id);
    if (!completion) return;
    const JSONValue *error = message.find("error");
    // Only an object counts as an error, so a reply with "error": null beside its result is still
    // a success.
    if (error && error->isObject()) {
        completion(LSPReply{std::nullopt, LSPError::response(error->integer("code").value_or(0),
                                                             error->string("message").value_or("unknown error"))});
        return;
    }
    const JSONValue *result = message.find("result");
    // A result of null is passed on as a JSON null, while an absent one becomes an empty optional.
    completion(LSPReply{result ? std::optional<JSONValue>(*result) : std::nullopt, std::nullopt});
}

// Follows the dotted section through nested objects: "a.b" in {"a": {"b": 1}} gives 1. A missing
// step, or no settings at all, gives null; an item without a section gets the whole settings.
JSONValue LSPConnection::configurationValue(const JSONValue &item, const std::optional<JSONValue::Object> &settings)
{
    if (!settings) return JSONValue();
    const auto section = item.string("section");
    if (!section || section->empty()) return JSONValue(*settings);
    JSONValue current(*settings);
    for (const std::string_view piece : nonEmptyParts(*section, '.')) {
        const JSONValue *next = current.isObject() ? current.find(piece) : nullptr;
        if (!next) return JSONValue();
        // The copy comes first because next points into current, and assigning to current would
        // destroy the value being read.
        JSONValue copy = *next;
        current = std::move(copy);
    }
    return current;
}

void LSPConnection::setOnServerRequest(ServerRequestHandler handler)
{
    std::lock_guard guard(m_lock);
    m_onServerRequest = std::move(handler);
}

void LSPConnection::respond(const JSONValue &id, JSONValue result)
{
    if (isClosed()) return;
    send(JSONValue::object({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}));
}

void LSPConnection::answerServerRequest(const JSONValue &id, const std::string &method, const JSONValue *params)
{
    ServerRequestHandler handler;
    {
        std::lock_guard guard(m_lock);
        handler = m_onServerRequest;
    }
    // A handler that returns true has taken over the answer and may give it later through
    // respond(). Otherwise the defaults below reply, with null for a method not named there, so
    // the server is not left waiting.
    if (handler && handler(id, method, params ? std::optional<JSONValue>(*params) : std::nullopt)) return;
    JSONValue result;
    if (method == "workspace/applyEdit") {
        // Nobody here to apply it: say so rather than leave the server
        // believing an empty answer.
        result = JSONValue::object({{"applied", false}});
    } else if (method == "workspace/configuration") {
        // Fetched once, so that all items of one request are answered from the same settings even
        // if they are replaced meanwhile.
        const std::optional<JSONValue::Object> settings = configuration();
        JSONValue::Array answers;
        const JSONValue *items = params && params->isObject() ? params->find("items") : nullptr;
        if (items && items->isArray())
            for (const JSONValue &item : *items->asArray())
                if (item.isObject()) answers.push_back(configurationValue(item, settings));
        result = JSONValue::array(std::move(answers));
    }
    send(JSONValue::object({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}));
}

void LSPConnection::readStderr(const std::string &chunk)
{
    passStderr(chunk, lspDebugLog, "server stderr: ");
}

void LSPConnection::processExited()
{
    std::map<int64_t, Completion> pending;
    const bool wasClosed = markEnded(m_pending, pending);
    for (auto &[id, completion] : pending) completion(LSPReply{std::nullopt, LSPError::closed()});
    // After a close() the exit is expected, so only an exit that came unasked is settled here.
    if (!wasClosed) settleExit("server");
}

void LSPConnection::setOnNotification(NotificationHandler handler)
{
    std::lock_guard guard(m_lock);
    // Takes effect with the next message; one being handled keeps the handler it has already
    // copied.
    m_onNotification = std::move(handler);
}

void LSPConnection::setConfiguration(std::optional<JSONValue::Object> configuration)
{
    std::lock_guard guard(m_lock);
    m_configuration = std::move(configuration);
}

std::optional<JSONValue::Object> LSPConnection::configuration() const
{
    std::lock_guard guard(m_lock);
    // Returned as a copy, since the lock ends with this call and another thread may then replace
    // the settings.
    return m_configuration;
}

std::optional<std::string> LSPConnection::streamFailure() const
{
    std::lock_guard guard(m_lock);
    return m_streamFailure;
}

} // namespace tamb
