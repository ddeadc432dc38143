#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "agents/AgentRunner.h"
#include "agents/AssistantCredential.h"
#include "assistant/accounts/PlanUsage.h"
#include "assistant/codex/CodexConnection.h"
#include "assistant/codex/CodexHandover.h"
#include "assistant/model/AssistantProvider.h"
#include "foundation/Result.h"

namespace tamb {

class Clock;
class CodexMessageStream;
class DispatchQueue;
class WorkItem;

// The process-wide owner of the `codex app-server` processes: at most one
// per account home and runner, shared by every chat of that account, and
// the table of which chat sits on which thread of which server and which
// turn runs there. It closes servers nobody used for 15 minutes, takes over
// the servers the previous instance left running, and routes what a server
// says about its account (rate limits, sign-ins, skills).
//
// Thread-safe. The tables are guarded by one lock that is never held while
// a connection is called or waited for. The operations that wait (getting a
// server, borrowing, the turn controls, held turns) must not run on the
// main thread.
class CodexServerPool {
public:
    using Key = CodexConnection::Key;

    struct Session {
        Key key;
        std::string thread;
        bool attached = false;                // loaded on the server that now runs under `key`
        std::optional<std::string> liveTurn;  // the turn running on the thread
        uint64_t serial = 0;                  // when it was made, in attachMark() counts
    };

    // A turn that outlived a restart, handed back to the chat that resumes it.
    struct HeldTurn {
        std::shared_ptr<CodexConnection> connection;
        std::shared_ptr<CodexMessageStream> notifications; // the held messages, then the live ones
        std::string turnID;
        Key key;
        std::string accountID; // "" when the pool knows none
    };

    // Where account-level news goes. Called on a server's reading thread
    // (or the caller of an installation, for queued news), never under the
    // pool's lock; the defaults post to the main thread's shared stores.
    struct AccountEventTargets {
        std::function<void(std::optional<PlanUsage> plan, PlanUsage::Quota quota, std::string accountID)> ingestPlan;
        std::function<void(std::optional<UsageResetCredits> credits, std::string accountID)> recordResetCredits;
        std::function<void(std::string accountID)> clearBlocked;
        // "account/login/completed": its params and the server's home.
        std::function<void(JSONValue params, std::optional<std::string> home)> loginCompleted;
        // "skills/changed": the Codex skill and slash-command lists are stale.
        std::function<void()> skillsChanged;
        static AccountEventTargets sharedStores();
    };

    static CodexServerPool &shared();
    // `sweepQueue` runs the idle sweep (a serial queue of the pool's own
    // when none is given); `clock` times it and stamps last uses.
    explicit CodexServerPool(Clock &clock, DispatchQueue *sweepQueue = nullptr);
    ~CodexServerPool();
    CodexServerPool(const CodexServerPool &) = delete;
    CodexServerPool &operator=(const CodexServerPool &) = delete;

    static constexpr double kRequestSeconds = 60;
    static constexpr double kInterruptSeconds = 10;
    static constexpr double kCompactSeconds = 30;
    static constexpr double kSettingsSeconds = 15;
    static constexpr double kRateLimitSeconds = 15;
    static constexpr double idleTTL = 900;

    // A live server runs for the key.
    bool isWarm(const Key &key) const;
    // A live, initialised server for the key, started when none runs.
    // Concurrent callers for one key share one start and its outcome. Waits
    // for the adoption of held servers first when one is in flight.
    Result<std::shared_ptr<CodexConnection>> connection(const Key &key, const AssistantCredential &credential,
                                                        const AgentRunner &runner, const std::string &accountID);

    // One borrow of the key's server, counted from its making until it is
    // given back (at the latest when it goes): while any is out, nothing
    // closes the server (the idle sweep, a borrow closing when done).
    class Borrow {
    public:
        Borrow(CodexServerPool &pool, Key key, bool closeWhenDone = false)
            : m_pool(&pool)
            , m_key(std::move(key))
            , m_close(closeWhenDone)
        {
            m_pool->beginBorrow(m_key);
        }
        ~Borrow() { giveBack(); }
        Borrow(const Borrow &) = delete;
        Borrow &operator=(const Borrow &) = delete;
        // With `closeWhenDone`, a server nothing else keeps is closed now.
        void giveBack()
        {
            if (CodexServerPool *pool = std::exchange(m_pool, nullptr))
                pool->release(m_key, m_close);
        }

    private:
        CodexServerPool *m_pool;
        Key m_key;
        bool m_close;
    };

    // Runs `body` with the key's server while counting a borrow, which
    // keeps the idle sweep off it; the borrow is given back on every path,
    // and with `closeWhenDone` a server nothing else keeps is closed then.
    // `body` returns a value (not void); the result carries it, or the
    // failure to get a server.
    template<class Body>
    auto borrowing(const Key &key, const AssistantCredential &credential, const AgentRunner &runner, const std::string &accountID,
                   bool closeWhenDone, Body &&body)
        -> Result<std::decay_t<std::invoke_result_t<Body, const std::shared_ptr<CodexConnection> &>>>
    {
        Borrow borrow(*this, key, closeWhenDone);
        auto connected = connection(key, credential, runner, accountID);
        if (!connected)
            return connected.error();
        return std::forward<Body>(body)(*connected);
    }
    // Ends one borrow of the key.
    void release(const Key &key, bool closeWhenDone);
    // A pinned server is never closed, whatever its use (a sign-in waiting
    // for the browser).
    void pin(const Key &key);
    void unpin(const Key &key);
    // Closes the key's server when no chat session is on it and nothing
    // else keeps it.
    void closeIfUnused(const Key &key);
    std::optional<std::string> accountID(const Key &key) const;
    std::optional<double> lastUsed(const Key &key) const;
    int borrowCount(const Key &key) const;
    bool isSweeping() const;

    // Chat sessions, by chat id.
    void attach(const std::string &thread, const std::string &chatID, const Key &key);
    std::optional<Session> session(const std::string &chatID) const;
    // The running server and thread of an attached session.
    std::optional<std::pair<std::shared_ptr<CodexConnection>, std::string>> live(const std::string &chatID) const;
    void noteTurnStarted(const std::string &chatID, const std::string &turnID);
    void noteTurnEnded(const std::string &chatID);
    // A turn of the chat ended with `final`: one that went through shows the
    // account is not blocked; one that hit a limit reads the account's limits
    // (before the chat hears of it, when called before the event is passed on).
    void noteTurnEnded(const std::string &chatID, const Key &key, const std::string &accountID, const AssistantEvent &final);
    // Every session made so far has a serial at most this. Lock-free, so a
    // caller on the main thread can take it without waiting for the pool.
    uint64_t attachMark() const { return m_attachMark.load(); }
    // Ends the chat's session unless it was made after `mark`: a session
    // ended in the background must not take a newer one with it.
    void end(const std::string &chatID, uint64_t mark);

    // Hand-over and restore. beginAdoption installs the claimed servers on
    // a thread of its own, once per process; later calls do nothing.
    void beginAdoption(std::vector<CodexHandover::Claimed> claimed);
    // Blocks until an adoption that was begun has finished.
    void awaitAdoption() const;
    void attachRestored(const std::string &chatID, RestoredBackendSession session);
    std::optional<RestoredBackendSession> restoredSession(const std::string &chatID) const;
    // The restored chat's turn that outlived the restart, handed back once
    // (its restored session is used up either way); nothing without a turn
    // id, a server for its key or a held thread there.
    std::optional<HeldTurn> claimHeldTurn(const std::string &chatID);
    // The restored chat gives its held turn up: parked messages are dropped
    // and its waiting server requests declined.
    void declineHeldTurn(const std::string &chatID);

    // Turn controls: "turn/interrupt" for the live turn (up to 10 s), and
    // "thread/compact/start" for an attached session (up to 30 s).
    InterruptOutcome interrupt(const std::string &chatID);
    bool compact(const std::string &chatID);
    // "turn/settings/update" for the live turn: the server's "status", or
    // nothing (empty settings, no live turn, no live server, a refusal).
    std::optional<std::string> updateTurnSettings(const std::string &chatID, const JSONValue &settings);

    // Account-level news. readRateLimits asks a live server of the key (it
    // never starts one) for the account's limits and stores the reading;
    // failures are silent.
    void readRateLimits(const Key &key, const std::string &accountID);
    // A turn that went through shows the account is not blocked.
    void clearBlockedLimits(const std::string &accountID);
    void setAccountEventTargets(AccountEventTargets targets);
    // Installs the pool's account listener on a server, for its account,
    // replaying what the server queued before.
    void wireAccountEvents(CodexConnection &connection, const std::string &accountID);

    // Closes every server (application shut-down, tests).
    void closeAll();
    // An account's home is about to go: every server on it ends now,
    // whatever keeps it (a pin, a borrow, a chat), and has ended when this
    // returns, so none writes the home back; none starts there again. The
    // one waiting call the main thread may make: at most the termination
    // grace and half a second per server.
    void retireHome(const std::string &home);

    // Runs `work` on a thread of its own. The work reaches the pool by its
    // address, so the pool waits for it (a bounded time) before it goes.
    void detach(std::function<void()> work);
    // Runs `work` on `queue`, after what is queued there already; the pool
    // waits for it as for detached work.
    void runOn(DispatchQueue &queue, std::function<void()> work);

private:
    struct AccountEvents;
    struct SweepGate;
    struct DetachedWork;

    static bool isLiveConnection(const std::shared_ptr<CodexConnection> &connection);
    // The chat's running turn: its live server, thread and turn; none while
    // the chat runs no turn or its server has gone.
    struct RunningTurn {
        std::shared_ptr<CodexConnection> server;
        std::string thread;
        std::string turn;
    };
    std::optional<RunningTurn> runningTurn(const std::string &chatID) const;
    // Lock held. The chat's session and the live server it is on; none
    // without a session or once its server has gone.
    std::optional<std::pair<const Session *, std::shared_ptr<CodexConnection>>> sessionOnLiveServer(const std::string &chatID) const;
    Result<std::shared_ptr<CodexConnection>> spawn(const Key &key, const AssistantCredential &credential, const AgentRunner &runner,
                                                   const std::string &accountID);
    void beginBorrow(const Key &key);
    // Lock held.
    void touch(const Key &key);
    bool canClose(const Key &key) const;
    void detachSessions(const Key &key);
    // Closes the key's server unless something keeps it.
    void close(const Key &key, const std::string &reason);
    void install(std::vector<CodexHandover::Claimed> claimed);
    void armSweep();
    void runSweep();
    std::optional<double> sweepOnce();

    Clock &m_clock;
    std::unique_ptr<DispatchQueue> m_ownSweepQueue;
    DispatchQueue &m_sweepQueue;
    std::shared_ptr<AccountEvents> m_accountEvents;
    std::shared_ptr<SweepGate> m_sweepGate;
    std::shared_ptr<DetachedWork> m_detached;

    mutable std::mutex m_lock; // guards everything below
    std::map<Key, std::shared_ptr<CodexConnection>> m_connections;
    std::map<Key, double> m_lastUsed;
    std::map<Key, std::string> m_accountIDs;
    std::map<Key, std::shared_future<Result<std::shared_ptr<CodexConnection>>>> m_spawning;
    std::map<std::string, Session> m_sessions;
    std::map<Key, int> m_borrowed;
    std::set<Key> m_pinned;
    std::set<std::string> m_retiredHomes;
    // Servers asked to end that may not have exited yet: a home retired
    // meanwhile waits for them too, since one may still write it.
    std::vector<std::shared_ptr<CodexConnection>> m_ending;
    std::optional<std::shared_future<void>> m_adoption;
    std::map<std::string, RestoredBackendSession> m_restored;
    std::atomic<uint64_t> m_attachMark{0};
    bool m_sweepArmed = false;
    std::shared_ptr<WorkItem> m_sweep;
};

} // namespace tamb
