#pragma once

#include "language/LSPConnection.h"

namespace tamb {

// The client of one tsserver process, run by node beside a language server
// that delegates type checking to it.
//
// Requests go to tsserver's stdin as one compact JSON object per line (no
// Content-Length header); replies and events come back Content-Length
// framed on its stdout.
//
// Threads: every operation may be called from any thread. stdout and
// stderr are read on threads of their own, and reply handlers, events and
// stderr text are delivered there; time-outs fire on the timer queue; a
// handler runs at once on the caller's thread when the connection is
// closed already. stdin is written on the connection's writer thread
// ("org.tamb.tsserver.stdin") in the order messages were accepted.
//
// The owner must close the connection before dropping it; dropping it
// ends tsserver's input but does not stop the process.
class TSServerConnection : public ServerProcess, public std::enable_shared_from_this<TSServerConnection> {
public:
    // A reply's "body" when it succeeded and has one; nothing for every
    // other outcome (failure, no body, time-out, closed connection).
    using Handler = std::function<void(std::optional<JSONValue> body)>;
    using EventHandler = std::function<void(const std::string &event, const JSONValue &body)>;
    using Options = LSPConnectionOptions;

    // Starts `node` on the tsserver script with the global plugin, in
    // `workingDirectory`, and registers it as a child of the application.
    // The environment is the servers' one (LSPConnection::serverEnvironment)
    // unless `options` gives another. Fails with a sentence when node
    // cannot start.
    static Result<std::shared_ptr<TSServerConnection>> launch(const std::string &node, const std::string &script,
                                                              const std::string &globalPlugin,
                                                              const std::vector<std::string> &pluginLocations,
                                                              const std::string &workingDirectory, Options options = {});
    // The arguments node gets.
    static std::vector<std::string> arguments(const std::string &script, const std::string &globalPlugin,
                                              const std::vector<std::string> &pluginLocations);
    // {"seq", "type": "request", "command", "arguments"}; the arguments may
    // be null.
    static JSONValue makeRequest(int64_t seq, const std::string &command, JSONValue arguments);

    ~TSServerConnection();
    TSServerConnection(const TSServerConnection &) = delete;
    TSServerConnection &operator=(const TSServerConnection &) = delete;

    // Writes one message, unless the connection is closed by the time the
    // writer takes it.
    void send(JSONValue message);
    // A request whose reply nobody waits for ("open", "change", "close",
    // "geterr"): numbered with the next sequence number and sent; skipped,
    // returning false, when the connection is closed.
    bool post(const std::string &command, JSONValue arguments);
    // A request whose reply reaches `handler` exactly once. Without a
    // time-out the handler waits until the reply or the end of the
    // connection.
    void request(const std::string &command, JSONValue arguments, std::optional<std::chrono::milliseconds> timeout,
                 Handler handler);
    // Ends the connection once: pending handlers get nothing, messages the
    // writer has not taken yet are dropped, stdin is closed once the write
    // under way (if any) is done, and a tsserver still
    // running after terminateDelay gets SIGTERM, then SIGKILL after
    // killGrace. Never blocks; calls onClosed when set.
    void close();

    void setOnEvent(EventHandler handler);
    // Both cleared under one lock, so that neither an event nor the end is
    // reported afterwards (a shutdown that is not a failure).
    void clearEventAndCloseHandlers();

    // Requests waiting for a reply.
    size_t pendingCount() const;

private:
    friend class ServerProcess;
    TSServerConnection(std::shared_ptr<ChildTask> task, int stdinDescriptor, Options options);
    void readAvailable(const std::string &chunk, LSPFraming::Reader &reader);
    void readStderr(const std::string &chunk);
    void handleMessage(const std::string &body);
    void requestTimedOut(int64_t seq, const std::string &command, std::chrono::milliseconds timeout);
    void processExited();

    int64_t m_nextSeq = 1;
    std::map<int64_t, Handler> m_pending;
    EventHandler m_onEvent;
};

} // namespace tamb
