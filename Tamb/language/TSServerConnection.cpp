/*
 * Speaks tsserver's JSON protocol over a child process. Outgoing messages get a sequence number
 * under m_lock and are encoded later on the writer thread; those that expect a reply leave a
 * handler in m_pending under that number. The stdout reader thread parses replies and events and
 * matches replies through request_seq. Reply, timeout, close and process end all compete for the
 * same m_pending entry, and whichever removes it calls the handler, so it runs once. Handlers
 * therefore run on different threads, always without the lock.
 */
#include "language/TSServerConnection.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "agents/ChildHandle.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "language/StdinWriter.h"

namespace tamb {

std::vector<std::string> TSServerConnection::arguments(const std::string &script, const std::string &globalPlugin,
                                                       const std::vector<std::string> &pluginLocations)
{
    // The flag takes one comma-separated value: the locations "a" and "b" become "a,b".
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
    // tsserver runs project code (plugins, the project's TypeScript): it
    // gets no more of our secrets than a language server does.
    return connect<TSServerConnection>(spawn(node, arguments(script, globalPlugin, pluginLocations), workingDirectory, options.environment),
                                       options, "org.tamb.tsserver");
}

TSServerConnection::TSServerConnection(std::shared_ptr<ChildTask> task, int stdinDescriptor, Options options)
    : ServerProcess(std::move(task), stdinDescriptor, "org.tamb.tsserver.stdin", "tsserver stdin write failed (likely died): ",
                    options.clock, options.timerQueue)
{
}

TSServerConnection::~TSServerConnection() = default;

JSONValue TSServerConnection::makeRequest(int64_t seq, const std::string &command, JSONValue arguments)
{
    return JSONValue::object({{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", std::move(arguments)}});
}

void TSServerConnection::send(JSONValue message)
{
    // Held through enqueue, so close() cannot slip in between the check and the queueing. The lock
    // order is this one first, then the writer's; the writer thread releases its own lock before
    // it runs the function below, which takes this one through isClosed().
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
        // Released before send(), which takes the same non-recursive lock.
        std::lock_guard guard(m_lock);
        if (m_closed) return false;
        seq = m_nextSeq++;
    }
    send(makeRequest(seq, command, std::move(arguments)));
    // True means the message was numbered and passed on, not that it was written: a close in the
    // meantime still drops it.
    return true;
}

void TSServerConnection::request(const std::string &command, JSONValue arguments,
                                 std::optional<std::chrono::milliseconds> timeout, Handler handler)
{
    int64_t seq = 0;
    {
        std::unique_lock guard(m_lock);
        if (m_closed) {
            // The handler may call back into this connection, which would deadlock with the lock
            // held.
            guard.unlock();
            handler(std::nullopt);
            return;
        }
        seq = m_nextSeq++;
        // Registered before the message is sent, so that even an immediate reply finds its
        // handler. If close() comes in between, it answers this entry and send() drops the
        // message.
        m_pending.emplace(seq, std::move(handler));
    }
    send(makeRequest(seq, command, std::move(arguments)));
    if (timeout) {
        std::weak_ptr<TSServerConnection> weak = weak_from_this();
        // The timer is not cancelled when a reply arrives; it then finds no entry and does
        // nothing. The weak reference keeps a waiting timer from prolonging the connection's life.
        m_clock->schedule(*timeout, *m_timerQueue, [weak, seq, command, timeout = *timeout] {
            if (auto connection = weak.lock()) connection->requestTimedOut(seq, command, timeout);
        });
    }
}

void TSServerConnection::requestTimedOut(int64_t seq, const std::string &command, std::chrono::milliseconds timeout)
{
    // Empty when the reply or a close was faster; then nothing is logged or called.
    Handler handler = takeWaiting(m_pending, seq);
    if (!handler) return;
    char seconds[32];
    // Rounded to whole seconds for the log: 10000 ms gives "10" and 1600 ms gives "2".
    std::snprintf(seconds, sizeof seconds, "%.0f", double(timeout.count()) / 1000.0);
    lspLog("tsserver " + command + " timed out after " + seconds + "s");
    handler(std::nullopt);
}

void TSServerConnection::close()
{
    std::map<int64_t, Handler> pending;
    std::function<void()> onClosed;
    // Lets only the first end through. Repeated calls, or a call after processExited(), return
    // here and call no handler twice.
    if (!markClosed(m_pending, pending, onClosed)) return;
    // m_closed is already set, so a handler that makes a new request is answered with nothing at
    // once instead of adding to m_pending.
    for (auto &[seq, handler] : pending) handler(std::nullopt);
    // The stop is arranged before the closed handler runs, so it does not depend on what that
    // handler does with the connection.
    endInputAndStopLater();
    if (onClosed) onClosed();
}

void TSServerConnection::readAvailable(const std::string &chunk, LSPFraming::Reader &reader)
{
    // The reader thread goes on calling after a failure, so the pipe keeps being emptied and a
    // server that is shutting down does not block on a full one.
    if (reader.failure) return; // failed already; drain to the end
    reader.buffer += chunk;
    handleMessages(reader, [this](const std::string &body) { handleMessage(body); });
    // Checked after handleMessages, so the messages completed before the broken framing are still
    // delivered.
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
            // Copied under the lock, since setOnEvent() and clearEventAndCloseHandlers() may
            // replace the handler from another thread.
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
    Handler handler = takeWaiting(m_pending, *seq);
    if (!handler) return; // timed out, or never asked for
    const JSONValue *replyBody = message.find("body");
    // A reply marked as failed and a successful one without a body look the same to the handler:
    // both give it nothing.
    if (message.boolean("success") == true && replyBody) {
        handler(*replyBody);
        return;
    }
    handler(std::nullopt);
}

void TSServerConnection::readStderr(const std::string &chunk)
{
    passStderr(chunk, lspLog, "tsserver stderr: ");
}

void TSServerConnection::processExited()
{
    std::map<int64_t, Handler> pending;
    // Marks the connection closed before the wait in settleExit(), so that new requests fail at
    // once while the child is being reaped.
    const bool wasClosed = markEnded(m_pending, pending);
    for (auto &[seq, handler] : pending) handler(std::nullopt);
    // If close() came first, it has already scheduled the stop and called the closed handler, so
    // no exit status is recorded. Otherwise the wait blocks only the stdout reader thread, which
    // has nothing left to read.
    if (!wasClosed) settleExit("tsserver");
}

void TSServerConnection::setOnEvent(EventHandler handler)
{
    std::lock_guard guard(m_lock);
    m_onEvent = std::move(handler);
}

void TSServerConnection::clearEventAndCloseHandlers()
{
    // Clears both under one lock, for an owner that no longer wants calls. It does not wait for a
    // handler that another thread has already copied out, so such a call may still be running
    // afterwards.
    std::lock_guard guard(m_lock);
    m_onEvent = nullptr;
    m_onClosed = nullptr;
}

size_t TSServerConnection::pendingCount() const
{
    std::lock_guard guard(m_lock);
    return m_pending.size();
}

} // namespace tamb
