#include "language/TSServerConnection.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "agents/ChildHandle.h"
#include "agents/ChildProcesses.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "language/ServerExit.h"
#include "language/ServerOutput.h"
#include "language/StdinWriter.h"
#include "terminal/ToolPath.h"

namespace tamb {

std::vector<std::string> TSServerConnection::arguments(const std::string &script, const std::string &globalPlugin,
                                                       const std::vector<std::string> &pluginLocations)
{
    std::string locations;
    for (const std::string &location : pluginLocations) {
        if (!locations.empty()) locations += ',';
        locations += location;
    }
    return {script, "--globalPlugins", globalPlugin, "--pluginProbeLocations", locations, "--disableAutomaticTypingAcquisition"};
}

Result<std::shared_ptr<TSServerConnection>> TSServerConnection::launch(const std::string &node, const std::string &script,
                                                                       const std::string &globalPlugin,
                                                                       const std::vector<std::string> &pluginLocations,
                                                                       const std::string &workingDirectory, Options options)
{
    SpawnRequest request;
    request.executable = node;
    request.arguments = arguments(script, globalPlugin, pluginLocations);
    request.workingDirectory = workingDirectory;
    // tsserver runs project code (plugins, the project's TypeScript): it
    // gets no more of our secrets than a language server does.
    request.environment = options.environment ? *options.environment
                                              : LSPConnection::serverEnvironment(currentEnvironment(), ToolPath::searchPath());
    request.stdinMode = SpawnRequest::Stdio::Pipe;
    request.stdoutMode = SpawnRequest::Stdio::Pipe;
    request.stderrMode = SpawnRequest::Stdio::Pipe;
    auto started = spawnProcess(request);
    if (!started) return Error("`" + node + "` could not be started: " + started.error().message);

    auto task = ChildTask::fromSpawned(*started, request);
    ChildProcesses::shared().registerChild(task, ChildProcesses::label(node, request.arguments));
    const int stdinDescriptor = started->takeStdin();
    const int stdoutDescriptor = started->takeStdout();
    const int stderrDescriptor = started->takeStderr();
    std::shared_ptr<TSServerConnection> connection(new TSServerConnection(std::move(task), stdinDescriptor, options));
    connection->startReaders(stdoutDescriptor, stderrDescriptor);
    return connection;
}

TSServerConnection::TSServerConnection(std::shared_ptr<ChildTask> task, int stdinDescriptor, Options options)
    : m_task(std::move(task)),
      m_writer(StdinWriter::start(stdinDescriptor, "org.tamb.tsserver.stdin", "tsserver stdin write failed (likely died): ")),
      m_clock(options.clock ? options.clock : &Clock::system()),
      m_timerQueue(options.timerQueue ? options.timerQueue : &computeQueue())
{
}

TSServerConnection::~TSServerConnection()
{
    m_writer->finish();
}

JSONValue TSServerConnection::makeRequest(int64_t seq, const std::string &command, JSONValue arguments)
{
    return JSONValue::object({{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", std::move(arguments)}});
}

void TSServerConnection::startReaders(int stdoutDescriptor, int stderrDescriptor)
{
    startServerOutputReaders(weak_from_this(), stdoutDescriptor, stderrDescriptor, "org.tamb.tsserver", &TSServerConnection::readAvailable,
                             &TSServerConnection::processExited, &TSServerConnection::readStderr);
}

void TSServerConnection::send(JSONValue message)
{
    std::lock_guard guard(m_lock);
    if (m_closed) return;
    // Encoded on the writer thread: a whole document's text costs the
    // caller (the main thread, as the user types) only a move. Compact
    // JSON has no line break inside (strings escape theirs), so the line
    // feed alone ends the message. Whether to write is decided when the
    // writer takes the message: once the connection is closed or gone,
    // tsserver is being stopped, and a backlog of whole-document texts
    // would only hold its input open for nothing.
    std::weak_ptr<TSServerConnection> weak = weak_from_this();
    m_writer->enqueue([weak, message = std::move(message)] {
        const auto connection = weak.lock();
        if (!connection || connection->isClosed()) return std::string();
        std::string bytes = message.serialize();
        bytes += '\n';
        return bytes;
    });
}

bool TSServerConnection::post(const std::string &command, JSONValue arguments)
{
    int64_t seq = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_closed) return false;
        seq = m_nextSeq++;
    }
    send(makeRequest(seq, command, std::move(arguments)));
    return true;
}

void TSServerConnection::request(const std::string &command, JSONValue arguments,
                                 std::optional<std::chrono::milliseconds> timeout, Handler handler)
{
    int64_t seq = 0;
    {
        std::unique_lock guard(m_lock);
        if (m_closed) {
            guard.unlock();
            handler(std::nullopt);
            return;
        }
        seq = m_nextSeq++;
        m_pending.emplace(seq, std::move(handler));
    }
    send(makeRequest(seq, command, std::move(arguments)));
    if (timeout) {
        std::weak_ptr<TSServerConnection> weak = weak_from_this();
        m_clock->schedule(*timeout, *m_timerQueue, [weak, seq, command, timeout = *timeout] {
            if (auto connection = weak.lock()) connection->requestTimedOut(seq, command, timeout);
        });
    }
}

TSServerConnection::Handler TSServerConnection::takePending(int64_t seq)
{
    std::lock_guard guard(m_lock);
    const auto found = m_pending.find(seq);
    if (found == m_pending.end()) return {};
    Handler handler = std::move(found->second);
    m_pending.erase(found);
    return handler;
}

void TSServerConnection::requestTimedOut(int64_t seq, const std::string &command, std::chrono::milliseconds timeout)
{
    Handler handler = takePending(seq);
    if (!handler) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.0f", double(timeout.count()) / 1000.0);
    lspLog("tsserver " + command + " timed out after " + seconds + "s");
    handler(std::nullopt);
}

void TSServerConnection::close()
{
    std::map<int64_t, Handler> pending;
    std::function<void()> onClosed;
    {
        std::lock_guard guard(m_lock);
        if (m_closed) return;
        m_closed = true;
        pending.swap(m_pending);
        onClosed = m_onClosed;
    }
    for (auto &[seq, handler] : pending) handler(std::nullopt);
    m_writer->finish();
    std::shared_ptr<ChildTask> task = m_task;
    m_clock->schedule(terminateDelay, *m_timerQueue, [task] {
        if (task->isRunning()) task->end(killGrace);
    });
    if (onClosed) onClosed();
}

void TSServerConnection::readAvailable(const std::string &chunk, LSPFraming::Reader &reader)
{
    if (reader.failure) return; // failed already; drain to the end
    reader.buffer += chunk;
    std::vector<std::string> bodies;
    while (auto body = reader.next()) bodies.push_back(std::move(*body));
    for (const std::string &body : bodies) handleMessage(body);
    if (reader.failure && !isClosed()) {
        lspLog("closing tsserver: " + *reader.failure);
        close();
    }
}

void TSServerConnection::handleMessage(const std::string &body)
{
    auto parsed = JSONValue::parseStrict(body);
    if (!parsed || !parsed->isObject()) return;
    const JSONValue &message = *parsed;
    const auto type = message.string("type");
    if (type == "event") {
        EventHandler handler;
        {
            std::lock_guard guard(m_lock);
            handler = m_onEvent;
        }
        if (!handler) return;
        const JSONValue *eventBody = message.find("body");
        handler(message.string("event").value_or(""), eventBody && eventBody->isObject() ? *eventBody : JSONValue::object());
        return;
    }
    if (type != "response") return;
    const JSONValue *requestSeq = message.find("request_seq");
    const auto seq = requestSeq ? requestSeq->asInteger() : std::nullopt;
    if (!seq) return;
    Handler handler = takePending(*seq);
    if (!handler) return; // timed out, or never asked for
    const JSONValue *replyBody = message.find("body");
    if (message.boolean("success") == true && replyBody) {
        handler(*replyBody);
        return;
    }
    handler(std::nullopt);
}

void TSServerConnection::readStderr(const std::string &chunk)
{
    const std::string decoded = decodeUtf8Lossy(chunk);
    const std::string text(trimmed(decoded, WhiteSpace::Unicode));
    if (text.empty()) return;
    lspLog("tsserver stderr: " + text);
    std::function<void(const std::string &)> handler;
    {
        std::lock_guard guard(m_lock);
        handler = m_onStderr;
    }
    if (handler) handler(text);
}

void TSServerConnection::processExited()
{
    bool wasClosed = false;
    std::map<int64_t, Handler> pending;
    {
        std::lock_guard guard(m_lock);
        wasClosed = m_closed;
        m_closed = true;
        pending.swap(m_pending);
    }
    for (auto &[seq, handler] : pending) handler(std::nullopt);
    if (wasClosed) return;
    m_writer->finish();
    // A tsserver that closes its stdout and runs on gets the grace a closed
    // one gets.
    const int32_t code = awaitServerExit(*m_task, terminateDelay, killGrace, "tsserver");
    std::function<void()> onClosed;
    {
        std::lock_guard guard(m_lock);
        m_exitStatus = code;
        onClosed = m_onClosed;
    }
    if (onClosed) onClosed();
}

void TSServerConnection::setOnEvent(EventHandler handler)
{
    std::lock_guard guard(m_lock);
    m_onEvent = std::move(handler);
}

void TSServerConnection::setOnClosed(std::function<void()> handler)
{
    std::lock_guard guard(m_lock);
    m_onClosed = std::move(handler);
}

void TSServerConnection::setOnStderr(std::function<void(const std::string &)> handler)
{
    std::lock_guard guard(m_lock);
    m_onStderr = std::move(handler);
}

void TSServerConnection::clearEventAndCloseHandlers()
{
    std::lock_guard guard(m_lock);
    m_onEvent = nullptr;
    m_onClosed = nullptr;
}

bool TSServerConnection::isClosed() const
{
    std::lock_guard guard(m_lock);
    return m_closed;
}

std::optional<int32_t> TSServerConnection::exitStatus() const
{
    std::lock_guard guard(m_lock);
    return m_exitStatus;
}

pid_t TSServerConnection::processIdentifier() const
{
    return m_task->pid();
}

size_t TSServerConnection::pendingCount() const
{
    std::lock_guard guard(m_lock);
    return m_pending.size();
}

} // namespace tamb
