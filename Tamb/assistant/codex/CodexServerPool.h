#pragma once

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>

#include "agents/AgentRunner.h"
#include "assistant/accounts/AssistantCredential.h"
#include "assistant/codex/CodexConnection.h"
#include "assistant/model/AssistantProvider.h"
#include "foundation/Result.h"

namespace tamb {

class Clock;

// The process-wide owner of the `codex app-server` processes: at most one
// per account home and runner, shared by every chat of that account, and
// the table of which chat sits on which thread of which server and which
// turn runs there.
//
// Thread-safe. The tables are guarded by one lock that is never held while
// a connection is called or waited for. connection(), interrupt() and
// compact() wait for the server and so must not run on the main thread.
class CodexServerPool {
public:
    using Key = CodexConnection::Key;

    struct Session {
        Key key;
        std::string thread;
        bool attached = false;                // loaded on the server that now runs under `key`
        std::optional<std::string> liveTurn;  // the turn running on the thread
    };

    static CodexServerPool &shared();
    explicit CodexServerPool(Clock &clock);
    ~CodexServerPool();
    CodexServerPool(const CodexServerPool &) = delete;
    CodexServerPool &operator=(const CodexServerPool &) = delete;

    static constexpr double kRequestSeconds = 60;
    static constexpr double kInterruptSeconds = 10;
    static constexpr double kCompactSeconds = 30;
    static constexpr double kSettingsSeconds = 15;

    // A live server runs for the key.
    bool isWarm(const Key &key) const;
    // A live, initialised server for the key, started when none runs.
    // Concurrent callers for one key share one start and its outcome.
    Result<std::shared_ptr<CodexConnection>> connection(const Key &key, const AssistantCredential &credential,
                                                        const AgentRunner &runner, const std::string &accountID);

    // Runs `body` with the key's server while counting a borrow, which
    // keeps the idle sweep off it; the borrow is given back on every path,
    // and with `closeWhenDone` a server nothing else keeps is closed then.
    // `body` returns a value (not void); the result carries it, or the
    // failure to get a server.
    template<class Body>
    auto borrowing(const Key &key, const AssistantCredential &credential, const AgentRunner &runner, const std::string &accountID,
                   bool closeWhenDone, Body &&body) -> Result<std::invoke_result_t<Body, const std::shared_ptr<CodexConnection> &>>
    {
        beginBorrow(key);
        struct Giveback {
            CodexServerPool &pool;
            const Key &key;
            bool close;
            ~Giveback() { pool.release(key, close); }
        } giveback{*this, key, closeWhenDone};
        auto connected = connection(key, credential, runner, accountID);
        if (!connected)
            return connected.error();
        return std::forward<Body>(body)(*connected);
    }
    // Ends one borrow of the key.
    void release(const Key &key, bool closeWhenDone);
    // Closes the key's server when no chat session is on it and nothing
    // else keeps it.
    void closeIfUnused(const Key &key);
    int borrowCount(const Key &key) const;

    // Chat sessions, by chat id.
    void attach(const std::string &thread, const std::string &chatID, const Key &key);
    std::optional<Session> session(const std::string &chatID) const;
    // The running server and thread of an attached session.
    std::optional<std::pair<std::shared_ptr<CodexConnection>, std::string>> live(const std::string &chatID) const;
    void noteTurnStarted(const std::string &chatID, const std::string &turnID);
    void noteTurnEnded(const std::string &chatID);
    void end(const std::string &chatID);
    void attachRestored(const std::string &chatID, RestoredBackendSession session);
    std::optional<RestoredBackendSession> restoredSession(const std::string &chatID) const;

    // Turn controls: "turn/interrupt" for the live turn (up to 10 s), and
    // "thread/compact/start" for an attached session (up to 30 s).
    InterruptOutcome interrupt(const std::string &chatID);
    bool compact(const std::string &chatID);
    // "turn/settings/update" for the live turn: the server's "status", or
    // nothing (empty settings, no live turn, no live server, a refusal).
    std::optional<std::string> updateTurnSettings(const std::string &chatID, const JSONValue &settings);

    // Closes every server (application shut-down, tests).
    void closeAll();

private:
    void beginBorrow(const Key &key);
    static bool isLiveConnection(const std::shared_ptr<CodexConnection> &connection);
    void touch(const Key &key);
    Result<std::shared_ptr<CodexConnection>> spawn(const Key &key, const AssistantCredential &credential, const AgentRunner &runner);

    Clock &m_clock;
    mutable std::mutex m_lock; // guards everything below
    std::map<Key, std::shared_ptr<CodexConnection>> m_connections;
    std::map<Key, double> m_lastUsed;
    std::map<Key, std::string> m_accountIDs;
    std::map<Key, int> m_borrowed; // no entry: no borrower
    std::map<Key, std::shared_future<Result<std::shared_ptr<CodexConnection>>>> m_spawning;
    std::map<std::string, Session> m_sessions;
    std::map<std::string, RestoredBackendSession> m_restored;
};

} // namespace tamb
