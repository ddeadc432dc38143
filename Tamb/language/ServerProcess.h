#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "language/ServerOutput.h"

namespace tamb {

class ChildTask;
class Clock;
class DispatchQueue;
class StdinWriter;

// The child process behind a server connection and the lifecycle every
// kind of connection shares: started with piped stdio, written on a writer
// thread, ended once (closed by us, or its output ending by itself), then
// stopped or reaped. The connection keeps its own protocol and the
// requests it waits on; those it fails under the same lock that closes it.
class ServerProcess {
public:
    // How long a closed server may run on before it is asked to stop, and
    // then how long it has to stop before it is killed.
    static constexpr std::chrono::milliseconds terminateDelay{2000};
    static constexpr std::chrono::milliseconds killGrace{2000};
    // A message body at least this large is followed by a heap trim, and
    // the read buffer it grew is shrunk.
    static constexpr size_t trimAfterBytes = size_t(4) << 20;

    // A started server's child and the ends of its pipes.
    struct Spawned {
        std::shared_ptr<ChildTask> task;
        int stdinDescriptor = -1;
        int stdoutDescriptor = -1;
        int stderrDescriptor = -1;
    };
    // Starts `executable` with its stdio piped, in `workingDirectory`, and
    // registers it as a child of the application. Without `environment`,
    // the servers' environment (LSPConnection::serverEnvironment) with the
    // login PATH. Fails with a sentence naming the executable.
    static Result<Spawned> spawn(const std::string &executable, const std::vector<std::string> &arguments,
                                 const std::string &workingDirectory,
                                 const std::optional<std::map<std::string, std::string>> &environment);

    // A connection of type `Connection` over a server `spawn` started,
    // built from its child and stdin with `options`; its output is read on
    // threads that hold it weakly, named after `threadStem`.
    template<class Connection, class Options>
    static Result<std::shared_ptr<Connection>> connect(Result<Spawned> spawned, const Options &options,
                                                       const std::string &threadStem)
    {
        if (!spawned) return spawned.error();
        std::shared_ptr<Connection> connection(new Connection(std::move(spawned->task), spawned->stdinDescriptor, options));
        startServerOutputReaders(connection->weak_from_this(), spawned->stdoutDescriptor, spawned->stderrDescriptor, threadStem,
                                 &Connection::readAvailable, &Connection::processExited, &Connection::readStderr);
        return connection;
    }

    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    void setOnClosed(std::function<void()> handler);
    void setOnStderr(std::function<void(const std::string &)> handler);
    bool isClosed() const;
    // The exit code, or the signal that ended it, when it ended by itself.
    std::optional<int32_t> exitStatus() const;
    pid_t processIdentifier() const;

protected:
    // `clock` and `timerQueue` time the delayed stop; nothing: the system
    // clock and the shared compute queue.
    ServerProcess(std::shared_ptr<ChildTask> task, int stdinDescriptor, std::string writerThreadName,
                  std::string writeFailurePrefix, Clock *clock, DispatchQueue *timerQueue);
    // Without a writer the server's stdin would stay open for ever.
    ~ServerProcess();

    // Marks the connection closed, once: moves the requests still waiting
    // out of `pending` into `taken` and hands back the closed handler.
    // False when it was closed already.
    template<class Pending>
    bool markClosed(Pending &pending, Pending &taken, std::function<void()> &onClosed)
    {
        std::lock_guard guard(m_lock);
        if (m_closed) return false;
        m_closed = true;
        taken.swap(pending);
        onClosed = m_onClosed;
        return true;
    }
    // The same when the output ended: returns whether it was closed before.
    template<class Pending>
    bool markEnded(Pending &pending, Pending &taken)
    {
        std::lock_guard guard(m_lock);
        const bool wasClosed = m_closed;
        m_closed = true;
        taken.swap(pending);
        return wasClosed;
    }
    // The handler still waiting under `key`, removed; empty when it was
    // answered, cancelled or timed out already.
    template<class Handler>
    Handler takeWaiting(std::map<int64_t, Handler> &pending, int64_t key)
    {
        std::lock_guard guard(m_lock);
        const auto found = pending.find(key);
        if (found == pending.end()) return {};
        Handler handler = std::move(found->second);
        pending.erase(found);
        return handler;
    }
    // After markClosed: stdin is closed behind what was accepted, and a
    // server still running after terminateDelay gets SIGTERM, then SIGKILL
    // after killGrace. Never waits, so neither the caller nor a reader is
    // ever blocked.
    void endInputAndStopLater();
    // After markEnded found it open: a server may close its stdout and run
    // on, so it gets the grace a closed one gets; then its status is kept
    // and the closed handler called. `serverName` names it in the log.
    void settleExit(const std::string &serverName);
    // Hands each complete message in `reader` to `handle` (on the reading
    // thread), freeing each body once handled. After one of trimAfterBytes
    // or more, the room the read buffer grew to is given back, and with it
    // the pages of the message's parse tree.
    static void handleMessages(LSPFraming::Reader &reader, const std::function<void(const std::string &)> &handle);
    // Stderr text, decoded and trimmed, logged through `log` after
    // `logPrefix` and handed to the stderr handler; nothing when blank.
    void passStderr(const std::string &chunk, void (*log)(const std::string &), const std::string &logPrefix);

    std::shared_ptr<ChildTask> m_task;
    std::shared_ptr<StdinWriter> m_writer;
    Clock *m_clock;
    DispatchQueue *m_timerQueue;

    mutable std::mutex m_lock;
    bool m_closed = false;
    std::function<void()> m_onClosed;
    std::function<void(const std::string &)> m_onStderr;
    std::optional<int32_t> m_exitStatus;
};

} // namespace tamb
