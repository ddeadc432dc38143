#pragma once

#include "foundation/JSONValue.h"
#include "language/LSPFraming.h"
#include "language/ServerProcess.h"

namespace tamb {

// Writes one line to the "lsp" log at the default or the debug level.
void lspLog(const std::string &text);
void lspDebugLog(const std::string &text);
// Tests watch the default-level lines; an empty observer stops watching.
void setLSPLogObserver(std::function<void(const std::string &)> observer);

// The failure of a request.
struct LSPError {
    enum class Kind { Response, Closed, TimedOut };
    Kind kind = Kind::Closed;
    int64_t code = 0;     // Response only
    std::string message;  // Response only

    static LSPError response(int64_t code, std::string message) { return {Kind::Response, code, std::move(message)}; }
    static LSPError closed() { return {Kind::Closed, 0, {}}; }
    static LSPError timedOut() { return {Kind::TimedOut, 0, {}}; }
    friend bool operator==(const LSPError &, const LSPError &) = default;
};

// What a request completes with: the response's "result" member as it was
// decoded (absent when the member is missing, a JSON null when null), or
// a failure.
struct LSPReply {
    std::optional<JSONValue> result;
    std::optional<LSPError> error;
    bool succeeded() const { return !error.has_value(); }
};

// How a language server connection is set up.
struct LSPConnectionOptions {
    // The server's whole environment; nothing: serverEnvironment() of
    // ours with the login PATH.
    std::optional<std::map<std::string, std::string>> environment;
    // Time-outs and the delayed terminate; nothing: the system clock
    // and the shared compute queue.
    Clock *clock = nullptr;
    DispatchQueue *timerQueue = nullptr;
};

// The JSON-RPC 2.0 client of one language server, a child process spoken
// to over its stdin and stdout with Content-Length framing.
//
// Threads: requests, notifications and close may come from any thread.
// The server's stdout and stderr are each read on a thread of their own;
// completions, notifications and stderr text are delivered there, never
// moved to the main thread here. Stdin is written on a writer thread, in
// the order messages were accepted. Time-outs fire on `timerQueue`.
// The reader and writer threads hold the connection weakly.
//
// The owner must close the connection (or run shutdown) before dropping
// it; dropping it ends the server's input but does not stop the process.
class LSPConnection : public ServerProcess, public std::enable_shared_from_this<LSPConnection> {
public:
    using Completion = std::function<void(const LSPReply &)>;
    // The handler owns the params: a notification is read once, and may be
    // let go of as soon as it is read.
    using NotificationHandler = std::function<void(const std::string &method, std::optional<JSONValue> params)>;
    // A request from the server that the owner answers itself: returns
    // true when it takes the request, and then answers it exactly once with
    // respond(), from any thread. Called on the reader thread.
    using ServerRequestHandler =
        std::function<bool(const JSONValue &id, const std::string &method, const std::optional<JSONValue> &params)>;

    static constexpr std::chrono::milliseconds defaultTimeout{5000};
    // The JSON-RPC error code of a request the client gave up.
    static constexpr int64_t requestCancelledCode = -32800;
    static constexpr std::chrono::milliseconds initializeTimeout{30000};

    using Options = LSPConnectionOptions;

    // Starts the server and registers it as a child of the application.
    // Fails with a sentence naming the executable when it cannot start.
    static Result<std::shared_ptr<LSPConnection>> launch(const std::string &executable,
                                                         const std::vector<std::string> &arguments,
                                                         const std::string &workingDirectory, Options options = {});

    // The environment a server gets: `base` with PATH set to `path`, less
    // the agents' credential variables and the MCP token, which are ours
    // alone and no business of project code.
    static std::map<std::string, std::string> serverEnvironment(std::map<std::string, std::string> base,
                                                                const std::string &path);

    ~LSPConnection();
    LSPConnection(const LSPConnection &) = delete;
    LSPConnection &operator=(const LSPConnection &) = delete;

    // A notification; nothing is sent once closed. `params` defaults to {}.
    void notify(const std::string &method, JSONValue params = JSONValue::object());
    // A request with the next id. Every outcome reaches `completion`
    // exactly once: at once on the caller's thread when closed, otherwise
    // on the reader thread (answer, end of stdout), on the timer queue
    // (time-out) or on the closing thread (close). No time-out when
    // `timeout` is nothing.
    // Returns the request's id, 0 when the connection was closed.
    int64_t request(const std::string &method, JSONValue params, std::optional<std::chrono::milliseconds> timeout,
                    Completion completion);
    // Gives up a pending request: the server is told with $/cancelRequest
    // and the completion gets a `response` failure with
    // requestCancelledCode, on the caller's thread. Nothing happens when
    // the request has been settled already.
    void cancel(int64_t id);
    // "shutdown" with `timeout`; however it completes, "exit" then close().
    void shutdown(std::chrono::milliseconds timeout);
    // Ends the connection once: pending requests fail with `closed`, stdin
    // is closed behind every message accepted before, and a server still
    // running after terminateDelay gets SIGTERM, then SIGKILL after
    // killGrace. Never blocks; calls onClosed when set.
    void close();

    void setOnNotification(NotificationHandler handler);
    void setOnServerRequest(ServerRequestHandler handler);
    // The answer to a server request taken by the handler; nothing is sent
    // once closed.
    void respond(const JSONValue &id, JSONValue result);
    void setConfiguration(std::optional<JSONValue::Object> configuration);
    std::optional<JSONValue::Object> configuration() const;
    // Why the connection was failed for a broken stream (an oversized or
    // negative frame); nothing otherwise.
    std::optional<std::string> streamFailure() const;

    // The answer to one item of a "workspace/configuration" request.
    static JSONValue configurationValue(const JSONValue &item, const std::optional<JSONValue::Object> &settings);

private:
    friend class ServerProcess;
    LSPConnection(std::shared_ptr<ChildTask> task, int stdinDescriptor, Options options);
    void send(JSONValue message);
    void readAvailable(const std::string &chunk, LSPFraming::Reader &reader);
    void readStderr(const std::string &chunk);
    void handleMessage(const std::string &body);
    void answerServerRequest(const JSONValue &id, const std::string &method, const JSONValue *params);
    void requestTimedOut(int64_t id, const std::string &method, std::chrono::milliseconds timeout);
    void processExited();
    void failStream(const std::string &reason);

    int64_t m_nextID = 1;
    std::map<int64_t, Completion> m_pending;
    NotificationHandler m_onNotification;
    ServerRequestHandler m_onServerRequest;
    std::optional<JSONValue::Object> m_configuration;
    std::optional<std::string> m_streamFailure;
};

} // namespace tamb
