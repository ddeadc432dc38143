#include "language/LSPConnection.h"
#include "language/ServerExit.h"
#include "language/ServerOutput.h"
#include "language/StdinWriter.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "agents/AgentCLI.h"
#include "agents/ChildHandle.h"
#include "agents/ChildProcesses.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/Spawn.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "terminal/ToolPath.h"

namespace tamb {

namespace {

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
    SpawnRequest request;
    request.executable = executable;
    request.arguments = arguments;
    request.workingDirectory = workingDirectory;
    request.environment = options.environment ? *options.environment
                                              : serverEnvironment(currentEnvironment(), ToolPath::searchPath());
    request.stdinMode = SpawnRequest::Stdio::Pipe;
    request.stdoutMode = SpawnRequest::Stdio::Pipe;
    request.stderrMode = SpawnRequest::Stdio::Pipe;
    auto started = spawnProcess(request);
    if (!started) return Error("`" + executable + "` could not be started: " + started.error().message);

    auto task = ChildTask::fromSpawned(*started, request);
    ChildProcesses::shared().registerChild(task, ChildProcesses::label(executable, arguments));
    const int stdinDescriptor = started->takeStdin();
    const int stdoutDescriptor = started->takeStdout();
    const int stderrDescriptor = started->takeStderr();
    std::shared_ptr<LSPConnection> connection(new LSPConnection(std::move(task), stdinDescriptor, options));
    connection->startReaders(stdoutDescriptor, stderrDescriptor);
    return connection;
}

LSPConnection::LSPConnection(std::shared_ptr<ChildTask> task, int stdinDescriptor, Options options)
    : m_task(std::move(task)),
      m_writer(StdinWriter::start(stdinDescriptor, "org.tamb.lsp.stdin", "stdin write failed (server likely died): ")),
      m_clock(options.clock ? options.clock : &Clock::system()),
      m_timerQueue(options.timerQueue ? options.timerQueue : &computeQueue())
{
}

LSPConnection::~LSPConnection()
{
    // Without a writer the server's stdin would stay open for ever.
    m_writer->finish();
}

void LSPConnection::startReaders(int stdoutDescriptor, int stderrDescriptor)
{
    startServerOutputReaders(weak_from_this(), stdoutDescriptor, stderrDescriptor, "org.tamb.lsp", &LSPConnection::readAvailable,
                             &LSPConnection::processExited, &LSPConnection::readStderr);
}

void LSPConnection::send(const JSONValue &message)
{
    std::string bytes = LSPFraming::frame(message.serialize());
    // Accepted under the lock, so that nothing slips in behind close().
    std::lock_guard guard(m_lock);
    if (m_closed) return;
    m_writer->enqueue(std::move(bytes));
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
            guard.unlock();
            completion(LSPReply{std::nullopt, LSPError::closed()});
            return 0;
        }
        id = m_nextID++;
        m_pending.emplace(id, std::move(completion));
    }
    send(JSONValue::object({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}));
    if (timeout) {
        std::weak_ptr<LSPConnection> weak = weak_from_this();
        m_clock->schedule(*timeout, *m_timerQueue, [weak, id, method, timeout = *timeout] {
            if (auto connection = weak.lock()) connection->requestTimedOut(id, method, timeout);
        });
    }
    return id;
}

LSPConnection::Completion LSPConnection::takePending(int64_t id)
{
    std::lock_guard guard(m_lock);
    const auto found = m_pending.find(id);
    if (found == m_pending.end()) return {};
    Completion completion = std::move(found->second);
    m_pending.erase(found);
    return completion;
}

void LSPConnection::cancel(int64_t id)
{
    Completion completion = takePending(id);
    if (!completion) return;
    notify("$/cancelRequest", JSONValue::object({{"id", id}}));
    completion(LSPReply{std::nullopt, LSPError::response(requestCancelledCode, "cancelled")});
}

void LSPConnection::requestTimedOut(int64_t id, const std::string &method, std::chrono::milliseconds timeout)
{
    Completion completion = takePending(id);
    if (!completion) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.0f", double(timeout.count()) / 1000.0);
    lspLog(method + " timed out after " + seconds + "s");
    completion(LSPReply{std::nullopt, LSPError::timedOut()});
}

void LSPConnection::shutdown(std::chrono::milliseconds timeout)
{
    std::weak_ptr<LSPConnection> weak = weak_from_this();
    request("shutdown", JSONValue::object(), timeout, [weak](const LSPReply &) {
        if (auto connection = weak.lock()) {
            // "exit" carries no params: a server that checks its params
            // strictly refuses an empty object and would not exit.
            connection->send(JSONValue::object({{"jsonrpc", "2.0"}, {"method", "exit"}}));
            connection->close();
        }
    });
}

void LSPConnection::close()
{
    std::map<int64_t, Completion> pending;
    std::function<void()> onClosed;
    {
        std::lock_guard guard(m_lock);
        if (m_closed) return;
        m_closed = true;
        pending.swap(m_pending);
        onClosed = m_onClosed;
    }
    for (auto &[id, completion] : pending) completion(LSPReply{std::nullopt, LSPError::closed()});
    m_writer->finish();
    // A server that ignores the end of its input is stopped; one that
    // ignores SIGTERM is killed by the reaper after the grace. Nothing here
    // waits, so neither the caller nor the reader is ever blocked.
    std::shared_ptr<ChildTask> task = m_task;
    m_clock->schedule(terminateDelay, *m_timerQueue, [task] {
        if (task->isRunning()) task->end(killGrace);
    });
    if (onClosed) onClosed();
}

void LSPConnection::readAvailable(const std::string &chunk, LSPFraming::Reader &reader)
{
    if (reader.failure) return; // the connection is already failed; drain to the end
    reader.buffer += chunk;
    std::vector<std::string> bodies;
    while (auto body = reader.next()) bodies.push_back(std::move(*body));
    for (const std::string &body : bodies) handleMessage(body);
    if (reader.failure) failStream(*reader.failure);
}

void LSPConnection::failStream(const std::string &reason)
{
    {
        std::lock_guard guard(m_lock);
        if (m_closed) return;
        m_streamFailure = reason;
    }
    lspLog("closing server: " + reason);
    close();
}

void LSPConnection::handleMessage(const std::string &body)
{
    auto parsed = JSONValue::parseStrict(body);
    if (!parsed || !parsed->isObject()) return;
    const JSONValue &message = *parsed;
    const JSONValue *params = message.find("params");
    if (const auto method = message.string("method")) {
        if (const JSONValue *id = message.find("id")) {
            answerServerRequest(*id, *method, params);
            return;
        }
        NotificationHandler handler;
        {
            std::lock_guard guard(m_lock);
            handler = m_onNotification;
        }
        if (handler) handler(*method, params ? std::optional<JSONValue>(*params) : std::nullopt);
        return;
    }
    const JSONValue *idValue = message.find("id");
    if (!idValue || !idValue->isInteger()) return;
    const auto id = idValue->asInteger();
    if (!id) return;
    Completion completion;
    {
        std::lock_guard guard(m_lock);
        const auto found = m_pending.find(*id);
        if (found == m_pending.end()) return;
        completion = std::move(found->second);
        m_pending.erase(found);
    }
    const JSONValue *error = message.find("error");
    if (error && error->isObject()) {
        completion(LSPReply{std::nullopt, LSPError::response(error->integer("code").value_or(0),
                                                             error->string("message").value_or("unknown error"))});
        return;
    }
    const JSONValue *result = message.find("result");
    completion(LSPReply{result ? std::optional<JSONValue>(*result) : std::nullopt, std::nullopt});
}

JSONValue LSPConnection::configurationValue(const JSONValue &item, const std::optional<JSONValue::Object> &settings)
{
    if (!settings) return JSONValue();
    const auto section = item.string("section");
    if (!section || section->empty()) return JSONValue(*settings);
    JSONValue current(*settings);
    size_t start = 0;
    while (start <= section->size()) {
        size_t end = section->find('.', start);
        if (end == std::string::npos) end = section->size();
        const std::string piece = section->substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        const JSONValue *next = current.isObject() ? current.find(piece) : nullptr;
        if (!next) return JSONValue();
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
    if (handler && handler(id, method, params ? std::optional<JSONValue>(*params) : std::nullopt)) return;
    JSONValue result;
    if (method == "workspace/applyEdit") {
        // Nobody here to apply it: say so rather than leave the server
        // believing an empty answer.
        result = JSONValue::object({{"applied", false}});
    } else if (method == "workspace/configuration") {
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
    const std::string decoded = decodeUtf8Lossy(chunk);
    const std::string text(trimmed(decoded, WhiteSpace::Unicode));
    if (text.empty()) return;
    lspDebugLog("server stderr: " + text);
    std::function<void(const std::string &)> handler;
    {
        std::lock_guard guard(m_lock);
        handler = m_onStderr;
    }
    if (handler) handler(text);
}

void LSPConnection::processExited()
{
    bool wasClosed = false;
    std::map<int64_t, Completion> pending;
    {
        std::lock_guard guard(m_lock);
        wasClosed = m_closed;
        m_closed = true;
        pending.swap(m_pending);
    }
    for (auto &[id, completion] : pending) completion(LSPReply{std::nullopt, LSPError::closed()});
    if (wasClosed) return;
    m_writer->finish();

    // A server may close its stdout and run on: it gets the same grace as
    // one being closed.
    const int32_t code = awaitServerExit(*m_task, terminateDelay, killGrace, "server");
    std::function<void()> onClosed;
    {
        std::lock_guard guard(m_lock);
        m_exitStatus = code;
        onClosed = m_onClosed;
    }
    if (onClosed) onClosed();
}

void LSPConnection::setOnNotification(NotificationHandler handler)
{
    std::lock_guard guard(m_lock);
    m_onNotification = std::move(handler);
}

void LSPConnection::setOnClosed(std::function<void()> handler)
{
    std::lock_guard guard(m_lock);
    m_onClosed = std::move(handler);
}

void LSPConnection::setOnStderr(std::function<void(const std::string &)> handler)
{
    std::lock_guard guard(m_lock);
    m_onStderr = std::move(handler);
}

void LSPConnection::setConfiguration(std::optional<JSONValue::Object> configuration)
{
    std::lock_guard guard(m_lock);
    m_configuration = std::move(configuration);
}

std::optional<JSONValue::Object> LSPConnection::configuration() const
{
    std::lock_guard guard(m_lock);
    return m_configuration;
}

std::optional<int32_t> LSPConnection::exitStatus() const
{
    std::lock_guard guard(m_lock);
    return m_exitStatus;
}

std::optional<std::string> LSPConnection::streamFailure() const
{
    std::lock_guard guard(m_lock);
    return m_streamFailure;
}

bool LSPConnection::isClosed() const
{
    std::lock_guard guard(m_lock);
    return m_closed;
}

pid_t LSPConnection::processIdentifier() const
{
    return m_task->pid();
}

} // namespace tamb
