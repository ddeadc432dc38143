#pragma once

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/AgentRunner.h"
#include "agents/ChildHandle.h"
#include "agents/AssistantCredential.h"
#include "agents/OutputReader.h"
#include "assistant/codex/CodexConnectionIDs.h"
#include "assistant/codex/CodexLineSplitter.h"
#include "assistant/model/TranscriptNotices.h"
#include "assistant/model/TurnStatus.h"
#include "foundation/JSONValue.h"
#include "foundation/Result.h"

namespace tamb {

class Clock;
class CodexMessageStream;
class FileHandle;
struct AdoptedChild;

// What the session keeper stores with a held app-server, so that the next
// instance can tell whose server it is.
struct CodexHandoverMeta {
    std::optional<std::string> configDir;
    std::string runnerKey;
    std::string credentialKey; // "t" + 8 hex digits of a token hash, "-" for the agent's own login
    long long generation = 1;
    double spawnedAt = 0;      // seconds since 1970

    // {"v": 1, "store", "runner", "cred", "gen", "at"}.
    std::string encoded() const;
    // Nothing for text that is not a JSON object, has "v" other than the
    // integer 1, or lacks "runner" (text) or "gen" (integer).
    static std::optional<CodexHandoverMeta> decode(std::string_view text);
    friend bool operator==(const CodexHandoverMeta &, const CodexHandoverMeta &) = default;
};

// "t%08x" of the token's hash, or "-" for the agent's own login. The token
// itself never leaves the credential.
std::string codexCredentialKey(const AssistantCredential &credential);

// One running `codex app-server` and the JSON-RPC line conversation with it
// over the child's pipes: requests with time-outs, the server's own
// requests, thread streams and account-level notifications. One connection
// serves one account home through one runner.
//
// Thread-safe. Requests may come from any thread; their completions run on
// the thread that resolves them (the reader, the time-out queue or the exit
// watcher), never under the connection's lock. Server messages are read on
// a reader thread of the connection's own and handed to thread streams from
// there. Every child is registered with the child registry (held for the
// next instance) and reaped by the registry's reaper exactly once.
class CodexConnection : public std::enable_shared_from_this<CodexConnection> {
public:
    struct Key {
        std::optional<std::string> configDir; // the account's Codex home; nothing for the default
        std::string runnerKey;                // trimmed runner command, or "local"
        friend bool operator==(const Key &, const Key &) = default;
        friend bool operator<(const Key &a, const Key &b)
        {
            return std::tie(a.configDir, a.runnerKey) < std::tie(b.configDir, b.runnerKey);
        }
    };

    // How a request ended: the answer's "result" object, or the failure a
    // caller sees (always an `AssistantError::cli`).
    struct Answer {
        JSONValue result;
        std::optional<AssistantError> error;
        bool succeeded() const { return !error; }
    };
    using Completion = std::function<void(Answer)>;
    using AccountListener = std::function<void(const std::string &method, const JSONValue &params)>;

    // Starts `codex app-server` through the runner with the account's
    // credential and home, held by the session keeper. Fails with the
    // launcher's error. `clock` runs the request time-outs and must outlive
    // the connection.
    static Result<std::shared_ptr<CodexConnection>> spawn(std::optional<std::string> configDir, std::string runnerKey,
                                                          const AssistantCredential &credential, const AgentRunner &runner,
                                                          Clock &clock);
    // The runner key of a runner: its command trimmed of blanks and line
    // ends at both ends, or "local" when that leaves nothing.
    static std::string runnerKey(const AgentRunner &runner);
    static Result<std::shared_ptr<CodexConnection>> spawn(std::optional<std::string> configDir, std::string runnerKey,
                                                          const AssistantCredential &credential, const AgentRunner &runner);
    // Takes over a server that the previous instance left with the session
    // keeper: registered again as held (one generation up, its request ids
    // a million higher), the keeper's buffered stdout parked per thread,
    // and a hand-back window of 30 s opened for the chats that resume
    // them. Nothing when the child lacks one of its three streams.
    static std::shared_ptr<CodexConnection> adopt(AdoptedChild child, std::optional<std::string> configDir, std::string runnerKey,
                                                  const CodexHandoverMeta &previous, Clock &clock);
    static constexpr double kHandBackWindowSeconds = 30;
    static constexpr const char *kRestartedReason = "Tamb restarted while this turn was running.";

    ~CodexConnection();
    CodexConnection(const CodexConnection &) = delete;
    CodexConnection &operator=(const CodexConnection &) = delete;

    const Key &key() const { return m_key; }
    const CodexHandoverMeta &meta() const { return m_meta; }
    const std::string &holdKey() const { return m_holdKey; }
    pid_t pid() const { return m_child.pid(); }
    bool isAdopted() const { return !m_child.isOwned(); }
    // An owned process that has not ended; an adopted one that still has
    // its recorded start time.
    bool isRunning() const { return m_child.isRunning(); }
    // Waits at most `limit` for the process to end; whether it has.
    bool waitForExit(std::chrono::milliseconds limit) const { return m_child.waitForExit(limit); }
    bool isClosed() const;
    bool hasExited() const;
    std::optional<std::string> codexHome() const;
    // The server's own name and version, as its handshake gave it
    // ("codex_cli_rs/0.46.0 (…)"); none before the handshake.
    std::optional<std::string> userAgent() const;

    // The handshake; the owner calls it once after spawning. A server that
    // fails it is closed.
    void initialize(Completion done);
    // Sends a request and resolves `done` exactly once: with the answer,
    // an error answer, the time-out or the server's exit.
    void request(const std::string &method, JSONValue params, double timeoutSeconds, Completion done);
    // The same for a caller that waits (never on the main thread).
    std::future<Answer> request(const std::string &method, JSONValue params, double timeoutSeconds);

    // Answers to the server's own requests (id as received).
    void respond(const JSONValue &id, JSONValue result);
    void respondError(const JSONValue &id, const std::string &message);
    // True while the server request of that key (`codexIDText` of its id)
    // waits for an answer on this connection: outstanding on a thread,
    // still parked for a chat that has not resumed yet, or (on a server
    // taken over) asked of the instance before and not answered here.
    bool isAwaiting(const std::string &requestKey) const;
    // Answers every unanswered server request of the thread with an error.
    void declineOutstanding(const std::string &threadID, const std::string &reason);

    // Opens a stream of the thread's messages. The replayed messages come
    // first, and no live message can overtake them. The stream finishes when
    // the server goes away (at once when it already has); cancelling it
    // forgets the sink.
    std::shared_ptr<CodexMessageStream> openThreadStream(const std::string &threadID, std::vector<JSONValue> replay = {});
    void attach(const std::shared_ptr<CodexMessageStream> &stream, std::vector<JSONValue> replay, const std::string &threadID,
                const std::string &sinkID);

    // Installs the listener of account-level notifications (no thread, no
    // id), replacing any earlier one, and hands it the notifications that
    // were queued before it existed, in arrival order, on this thread.
    void listenForAccountEvents(AccountListener listener);

    // Hand-over of held threads, once each: the thread's parked messages
    // then its live ones, or nothing when the hand-back window has closed
    // or the thread was already handed back or released.
    std::shared_ptr<CodexMessageStream> handBack(const std::string &threadID);
    // Gives the thread's parked messages up; their server requests are
    // declined.
    void releaseHeld(const std::string &threadID);
    // Closes the hand-back window and releases every thread still parked.
    void releaseUnclaimed();
    std::size_t parkedCount(const std::string &threadID) const;
    // While the hand-back window is open: whether a held thread still waits
    // for its chat, no chat has come back for a thread yet, or one of
    // `threads` could still be handed back.
    bool holdsUnclaimedTurns(const std::vector<std::string> &threads) const;
    std::size_t pendingAccountEventCount() const;

    // No new request is accepted; the keeper lets go of the process, its
    // stdin is closed and it is asked to terminate. Pending requests fail
    // when its exit arrives or by their time-outs.
    void close();

    // Byte cap of one line from the server: a longer line is dropped (and
    // logged), so a runaway server cannot grow the buffer without end.
    static constexpr std::size_t kMaxLineBytes = 64 * 1024 * 1024;
    void setMaxLineBytes(std::size_t bytes);

private:
    struct Pending {
        std::string method;
        Completion done;
    };

    CodexConnection(Key key, CodexHandoverMeta meta, std::string holdKey, ChildHandle child, std::shared_ptr<FileHandle> input,
                    std::shared_ptr<FileHandle> output, std::shared_ptr<FileHandle> errors, Clock &clock);

    void startReading(std::shared_ptr<ChildTask> ownedTask);
    void receive(const char *bytes, std::size_t count);
    // Tells the chats this server works for that a line was lost.
    void noteDroppedLine(DroppedOutputNotice::Reason reason);
    void handle(JSONValue message);
    void send(const JSONValue &message);
    void timeOut(long long id, double seconds);
    void handleExit(std::optional<ExitStatus> status);
    void removeSink(const std::string &threadID, const std::string &sinkID);
    void stdoutEnded();
    void replayHeld(const std::string &bytes);
    // Replays and registers a sink; false (nothing registered) once the
    // server has exited. Lock held.
    bool attachLocked(const std::shared_ptr<CodexMessageStream> &stream, std::vector<JSONValue> replay, const std::string &threadID,
                      const std::string &sinkID);
    void finishAttach(const std::shared_ptr<CodexMessageStream> &stream, bool registered, const std::string &threadID,
                      const std::string &sinkID);
    void parkedRequestsDeclined(const std::string &threadID, std::vector<JSONValue> held);

    const Key m_key;
    const CodexHandoverMeta m_meta;
    const std::string m_holdKey;
    const ChildHandle m_child;
    const std::shared_ptr<FileHandle> m_input;
    const std::shared_ptr<FileHandle> m_output;
    const std::shared_ptr<FileHandle> m_errors;
    Clock &m_clock;
    std::shared_ptr<OutputReader> m_reader;

    // Lines are written whole, one sender at a time.
    std::mutex m_writeLock;

    mutable std::mutex m_lock; // guards everything below
    CodexLineSplitter m_lines{kMaxLineBytes};
    long long m_nextID = 0;
    std::map<long long, Pending> m_pending;
    std::map<std::string, std::map<std::string, std::shared_ptr<CodexMessageStream>>> m_threadSinks;
    std::set<std::string> m_unownedThreadsLogged;
    std::set<DroppedOutputNotice::Reason> m_droppedUnheard; // lines lost while no chat listened
    bool m_closed = false;
    bool m_exited = false;
    bool m_stdoutEnded = false;
    std::map<std::string, std::pair<JSONValue, std::string>> m_outstanding; // request key → (id, thread)
    std::set<std::string> m_answered;                                       // request keys this instance answered
    std::optional<std::string> m_codexHome;
    std::optional<std::string> m_userAgent;
    AccountListener m_accountEvents;
    // Hand-over state of an adopted server.
    std::map<std::string, std::vector<JSONValue>> m_park;
    bool m_heldTurnsOpen = false;
    std::set<std::string> m_claimedThreads;
    std::vector<std::pair<std::string, JSONValue>> m_pendingAccountEvents;
};

} // namespace tamb
