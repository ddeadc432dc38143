/*
 * Keeps one running codex server per key (account home plus runner) and records which chat sits on
 * which thread of it and which turn runs there. A caller gets a server through connection(),
 * guards it with a borrow or a pin, attaches its chat and reports the start and end of turns; an
 * idle sweep closes servers that none of these hold. Servers taken over from a previous instance
 * are installed on a thread of their own, and lookups that find no live server wait for that. One
 * lock, m_lock, guards the tables and is let go before anything slow: starting, closing or asking
 * a server, or waiting for one to exit. Account news travels a separate path, through a shared
 * object that the servers' listeners hold in place of the pool.
 */
#include "assistant/codex/CodexServerPool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/CodexUsageProbe.h"
#include "assistant/model/CodexErrorClassification.h"
#include "assistant/codex/CodexMessageStream.h"
#include "assistant/codex/CodexSignIn.h"
#include "assistant/config/SkillCatalog.h"
#include "assistant/config/SlashCommandCatalog.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {

namespace {

// Only for log lines: a key without a home of its own is shown as the default one.
std::string homeText(const CodexServerPool::Key &key)
{
    return key.configDir.value_or("~/.codex");
}

} // namespace

// What the account listeners of every server share with the pool. Held by
// the listeners too, so a server that outlives its pool never reaches a
// destroyed one.
struct CodexServerPool::AccountEvents {
    explicit AccountEvents(Clock &clock) : clock(clock) {}
    Clock &clock;
    mutable std::mutex lock;
    AccountEventTargets targets;

    // Hands out a copy, so a target runs without the lock held and may itself replace the targets.
    AccountEventTargets current() const
    {
        std::lock_guard guard(lock);
        return targets;
    }
    Date now() const { return Date::fromReference(clock.secondsSinceReferenceDate()); }

    void applyRateLimitsUpdate(const JSONValue *payload, const std::string &accountID) const
    {
        // A server started for nobody's account (the sign-in flow) reports
        // no usage.
        if (accountID.empty() || !payload || !payload->isObject())
            return;
        // The two readings are independent: an update is dropped only when it yields neither a
        // plan nor a known quota. A missing plan with a known quota still goes through.
        std::optional<PlanUsage> plan = PlanUsage::fromCodexRateLimits(*payload, now());
        PlanUsage::Quota quota = PlanUsage::Quota::fromCodexRateLimits(*payload, false, now());
        if (!plan && quota.kind == PlanUsage::Quota::Kind::Unknown)
            return;
        if (auto ingest = current().ingestPlan)
            ingest(std::move(plan), std::move(quota), accountID);
    }

    void handle(const std::string &method, const JSONValue &params, const std::string &accountID,
                const std::optional<std::string> &home) const
    {
        if (method == "account/rateLimits/updated") {
            applyRateLimitsUpdate(params.find("rateLimits"), accountID);
        } else if (method == "account/login/completed") {
            // Matched to its sign-in by home, not by account id, because a server started for a
            // sign-in has an empty id.
            if (auto completed = current().loginCompleted)
                completed(params, home);
        } else if (method == "skills/changed") {
            if (auto changed = current().skillsChanged)
                changed();
        } else {
            assistantLog("codex: " + method + " (account-level, unhandled)");
        }
    }
};

// Lets a sweep that fires late find out that its pool is gone.
struct CodexServerPool::SweepGate {
    // Held for the whole of a scheduled sweep. The destructor takes it to clear `pool`, so it
    // waits for a sweep in progress, and a later one finds null and does nothing.
    std::mutex lock;
    CodexServerPool *pool = nullptr;
};

// The targets are called from server and turn threads, so each one only moves its data over to the
// main thread and touches the stores there.
CodexServerPool::AccountEventTargets CodexServerPool::AccountEventTargets::sharedStores()
{
    AccountEventTargets targets;
    targets.ingestPlan = [](std::optional<PlanUsage> plan, PlanUsage::Quota quota, std::string accountID) {
        runOnMain([plan = std::move(plan), quota = std::move(quota), accountID = std::move(accountID)] {
            AccountUsageStore::shared().ingestPlan(plan, quota, accountID);
        });
    };
    targets.recordResetCredits = [](std::optional<UsageResetCredits> credits, std::string accountID) {
        runOnMain([credits = std::move(credits), accountID = std::move(accountID)] {
            AccountUsageStore::shared().recordResetCredits(credits, accountID);
        });
    };
    targets.clearBlocked = [](std::string accountID) {
        runOnMain([accountID = std::move(accountID)] { AccountUsageStore::shared().clearBlocked(accountID); });
    };
    targets.skillsChanged = [] {
        runOnMain([] {
            SlashCommandCatalog::shared().invalidate(ProviderKind::Codex);
            SkillCatalog::shared().skillsChanged(ProviderKind::Codex);
        });
    };
    targets.loginCompleted = [](JSONValue params, std::optional<std::string> home) {
        runOnMain([params = std::move(params), home = std::move(home)] { CodexSignIn::shared().handleCompletion(params, home); });
    };
    return targets;
}

CodexServerPool &CodexServerPool::shared()
{
    // Never destroyed: turn threads may still reach it while the process ends.
    static CodexServerPool *pool = new CodexServerPool(Clock::system());
    return *pool;
}

// A queue passed in is used as it is and must outlive the pool; without one the pool makes its
// own. m_sweepQueue is a reference that may bind to *m_ownSweepQueue, so the owned queue has to be
// declared before it in the class.
CodexServerPool::CodexServerPool(Clock &clock, DispatchQueue *sweepQueue)
    : m_clock(clock)
    , m_ownSweepQueue(sweepQueue ? nullptr : std::make_unique<SerialQueue>("org.tamb.codex.pool"))
    , m_sweepQueue(sweepQueue ? *sweepQueue : *m_ownSweepQueue)
    , m_accountEvents(std::make_shared<AccountEvents>(clock))
    , m_sweepGate(std::make_shared<SweepGate>())
    , m_detached(std::make_shared<DetachedWork>())
{
    m_accountEvents->targets = AccountEventTargets::sharedStores();
    m_sweepGate->pool = this;
}

// Counts the work running on the pool. Each task shares ownership of it, so a task that outlasts
// the destructor's bounded wait can still count itself down.
struct CodexServerPool::DetachedWork {
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
};

void CodexServerPool::detach(std::function<void()> work)
{
    auto detached = m_detached;
    {
        // Counted here and not on the new thread: otherwise the destructor could see zero while a
        // thread is about to start.
        std::lock_guard guard(detached->lock);
        ++detached->running;
    }
    detachLargeStackThread([detached, work = std::move(work)] {
        work();
        std::lock_guard guard(detached->lock);
        if (--detached->running == 0) detached->idle.notify_all();
    });
}

// The same count as in detach, for work that runs on a given queue instead of a thread of its own.
void CodexServerPool::runOn(DispatchQueue &queue, std::function<void()> work)
{
    auto detached = m_detached;
    {
        std::lock_guard guard(detached->lock);
        ++detached->running;
    }
    queue.async([detached, work = std::move(work)] {
        work();
        std::lock_guard guard(detached->lock);
        if (--detached->running == 0) detached->idle.notify_all();
    });
}

// The order matters. Late sweeps are shut out first, then the adoption has to finish filling the
// tables, and only then does closing the servers catch the adopted ones too and wake the turns
// that wait on them.
CodexServerPool::~CodexServerPool()
{
    {
        std::lock_guard gate(m_sweepGate->lock);
        m_sweepGate->pool = nullptr;
    }
    std::shared_ptr<WorkItem> sweep;
    std::optional<std::shared_future<void>> adoption;
    {
        std::lock_guard lock(m_lock);
        sweep = std::move(m_sweep);
        adoption = m_adoption;
    }
    if (sweep)
        sweep->cancel();
    // The adoption thread works on this pool's tables.
    if (adoption)
        adoption->wait();
    closeAll();
    // Work still running on this pool ends once its servers are closed; a
    // turn waiting on the main thread could not, hence the bound.
    {
        std::unique_lock guard(m_detached->lock);
        if (!m_detached->idle.wait_for(guard, std::chrono::seconds(10), [this] { return m_detached->running == 0; }))
            assistantLog("codex: server pool went with " + std::to_string(m_detached->running) + " task(s) still running on it");
    }
    // Work that was still running may have put a freshly started server in the table after the
    // first pass; this one closes it.
    closeAll();
}

bool CodexServerPool::isLiveConnection(const std::shared_ptr<CodexConnection> &connection)
{
    // An adopted process counts as running only while its start time still
    // matches the recorded one.
    return connection && !connection->isClosed() && connection->isRunning();
}

// Restarts the idle time of a key. The caller holds m_lock.
void CodexServerPool::touch(const Key &key)
{
    m_lastUsed[key] = m_clock.secondsSinceReferenceDate();
}

// A server that died stays in the table until something replaces or removes it, so being listed is
// not enough.
bool CodexServerPool::isWarm(const Key &key) const
{
    std::lock_guard lock(m_lock);
    auto found = m_connections.find(key);
    return found != m_connections.end() && isLiveConnection(found->second);
}

// The id outlasts its server: closing a server leaves the entry, and a later start with a
// non-empty id overwrites it.
std::optional<std::string> CodexServerPool::accountID(const Key &key) const
{
    std::lock_guard lock(m_lock);
    auto found = m_accountIDs.find(key);
    if (found == m_accountIDs.end())
        return std::nullopt;
    return found->second;
}

std::optional<double> CodexServerPool::lastUsed(const Key &key) const
{
    std::lock_guard lock(m_lock);
    auto found = m_lastUsed.find(key);
    if (found == m_lastUsed.end())
        return std::nullopt;
    return found->second;
}

// A key whose last borrow was given back has no entry at all, which reads as zero.
int CodexServerPool::borrowCount(const Key &key) const
{
    std::lock_guard lock(m_lock);
    auto found = m_borrowed.find(key);
    return found == m_borrowed.end() ? 0 : found->second;
}

// True from arming until a sweep finds nothing it could close later, including the wait between
// two sweeps.
bool CodexServerPool::isSweeping() const
{
    std::lock_guard lock(m_lock);
    return m_sweepArmed;
}

// ---- Getting a server ----

Result<std::shared_ptr<CodexConnection>> CodexServerPool::spawn(const Key &key, const AssistantCredential &credential,
                                                                const AgentRunner &runner, const std::string &accountID)
{
    auto spawned = CodexConnection::spawn(key.configDir, key.runnerKey, credential, runner, m_clock);
    if (!spawned)
        return spawned.error();
    std::shared_ptr<CodexConnection> connection = *spawned;
    // Wired before the handshake, so account news that arrives during it already has a listener.
    wireAccountEvents(*connection, accountID);
    std::promise<CodexConnection::Answer> handshake;
    auto answered = handshake.get_future();
    connection->initialize([&handshake](CodexConnection::Answer answer) { handshake.set_value(std::move(answer)); });
    // The handshake always resolves: answer, time-out or the server's exit.
    // A server that fails it has closed itself.
    CodexConnection::Answer answer = answered.get();
    if (!answer.succeeded())
        return Error(answer.error->message);
    return connection;
}

// Returns the key's live server or starts one, with at most one start per key at a time. If A and
// B ask together, A records its start in m_spawning and B finds it there; B waits on the shared
// future, and both get the same server or the same error. Blocks for the length of a start, and
// the caller must not hold m_lock.
Result<std::shared_ptr<CodexConnection>> CodexServerPool::connection(const Key &key, const AssistantCredential &credential,
                                                                     const AgentRunner &runner, const std::string &accountID)
{
    std::shared_future<Result<std::shared_ptr<CodexConnection>>> joined;
    std::promise<Result<std::shared_ptr<CodexConnection>>> mine;
    std::shared_ptr<CodexConnection> dead;
    {
        std::unique_lock lock(m_lock);
        // A loop because the lock is dropped while waiting for the adoption: the table has to be
        // looked at again afterwards, and may now hold the server.
        for (;;) {
            if (auto found = m_connections.find(key); found != m_connections.end() && isLiveConnection(found->second)) {
                touch(key);
                return found->second;
            }
            // Held servers being adopted may bring this key's server.
            if (!m_adoption || m_adoption->wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                break;
            std::shared_future<void> adoption = *m_adoption;
            // install() needs this lock to add the held servers, so waiting with it held would
            // deadlock.
            lock.unlock();
            adoption.wait();
            lock.lock();
        }
        // Checked after the table lookup, which cannot return a retired server: retireHome takes
        // the home's servers out of the table under the same lock that marks the home.
        if (key.configDir && m_retiredHomes.contains(*key.configDir))
            return Error("This Codex account was removed.");
        if (auto spawning = m_spawning.find(key); spawning != m_spawning.end()) {
            joined = spawning->second;
        } else {
            // Found but not live, or the loop would have returned it. It is only taken out here
            // and is closed once the lock is free.
            if (auto found = m_connections.find(key); found != m_connections.end()) {
                dead = found->second;
                m_connections.erase(found);
            }
            // The chats' threads were loaded in the old process. Detached, they are no longer
            // offered by live() until they attach to the new server.
            detachSessions(key);
            // An empty id leaves an earlier one in place, so a start for nobody's account does not
            // wipe what is known about the key.
            if (!accountID.empty())
                m_accountIDs[key] = accountID;
            // Recorded under the same lock as the lookup above; with a gap between them, two
            // callers could each start a server.
            m_spawning[key] = mine.get_future().share();
        }
    }
    // A caller that joins a start in flight changes nothing else.
    if (joined.valid())
        return joined.get();
    if (dead)
        dead->close();

    Result<std::shared_ptr<CodexConnection>> outcome = spawn(key, credential, runner, accountID);
    bool retired = false;
    {
        std::lock_guard lock(m_lock);
        m_spawning.erase(key);
        // Asked again because retireHome may have run during the start. It only closes servers it
        // finds in the tables, and this one was not in them yet.
        retired = key.configDir && m_retiredHomes.contains(*key.configDir);
        if (outcome && !retired) {
            m_connections[key] = *outcome;
            touch(key);
        }
    }
    // The home went while the server started: it ends, and no one gets it.
    if (outcome && retired) {
        (*outcome)->close();
        (void)(*outcome)->waitForExit(ChildTask::terminationGrace + std::chrono::milliseconds(500));
        outcome = Error("This Codex account was removed.");
    }
    // Comes after the tables are updated, so a caller woken by it finds the server listed. A
    // failure goes to the joined callers too; the m_spawning entry is gone by then, so the next
    // call tries afresh.
    mine.set_value(outcome);
    if (outcome)
        armSweep();
    return outcome;
}

// Keeps the key's server from being closed as idle. It may come before the server exists, since
// only the key is counted.
void CodexServerPool::beginBorrow(const Key &key)
{
    std::lock_guard lock(m_lock);
    ++m_borrowed[key];
    touch(key);
}

void CodexServerPool::release(const Key &key, bool closeWhenDone)
{
    bool lastBorrow = false;
    {
        // Borrows are counted: with two open, the first release takes the count from 2 to 1 and
        // changes nothing else, the second takes it to 0 and drops the entry. A release without a
        // borrow finds no entry and counts nothing.
        std::lock_guard lock(m_lock);
        if (auto found = m_borrowed.find(key); found != m_borrowed.end() && --found->second <= 0) {
            m_borrowed.erase(found);
            lastBorrow = true;
        }
        // In use until now: idle from here.
        if (m_lastUsed.count(key))
            touch(key);
    }
    // Only after the borrow is given back, because close() refuses a key that is still borrowed.
    if (closeWhenDone)
        closeIfUnused(key);
    // A sweep that found only busy servers has stopped; this one can be
    // closed once idle again, so the sweep looks again (a server first
    // started under a borrow, as every chat's and side job's is, would
    // otherwise never be closed).
    if (lastBorrow)
        armSweep();
}

// A set, not a count: pinning a key twice is undone by a single unpin.
void CodexServerPool::pin(const Key &key)
{
    std::lock_guard lock(m_lock);
    m_pinned.insert(key);
    touch(key);
}

void CodexServerPool::unpin(const Key &key)
{
    bool was = false;
    {
        std::lock_guard lock(m_lock);
        was = m_pinned.erase(key) > 0;
    }
    // A sweep skips pinned servers and stops if nothing else is left, so it has to be started
    // again here.
    if (was)
        armSweep();
}

// A borrow, a pin or a running turn keeps a server open; a chat that merely sits on it does not.
// The caller holds m_lock, and must keep it until the server is out of the table for the answer to
// stay true.
bool CodexServerPool::canClose(const Key &key) const
{
    if (m_borrowed.count(key) || m_pinned.count(key))
        return false;
    for (const auto &[chat, session] : m_sessions)
        if (session.key == key && session.liveTurn)
            return false;
    return true;
}

// Leaves the session and its thread id in place, so session() can still tell which thread the chat
// was on; only live() stops offering it. The caller holds m_lock.
void CodexServerPool::detachSessions(const Key &key)
{
    for (auto &[chat, session] : m_sessions)
        if (session.key == key)
            session.attached = false;
}

// Does nothing for a server in use. The check and the removal happen under one lock, so no borrow
// can begin in between; the close itself runs after the lock is released.
void CodexServerPool::close(const Key &key, const std::string &reason)
{
    std::shared_ptr<CodexConnection> server;
    {
        std::lock_guard lock(m_lock);
        if (!canClose(key))
            return;
        if (auto found = m_connections.find(key); found != m_connections.end()) {
            server = std::move(found->second);
            m_connections.erase(found);
            detachSessions(key);
            // Among the servers on their way out from the moment it leaves
            // the live ones: a removal of its home on another thread waits
            // for it to end, however far this close has got.
            std::erase_if(m_ending, [](const std::shared_ptr<CodexConnection> &ending) { return ending->waitForExit(std::chrono::milliseconds(0)); });
            // Servers that have already exited are dropped just before this, with a wait of zero
            // that only asks, so the list does not grow with each close.
            m_ending.push_back(server);
        }
        // Also for a key without a server, such as one whose start failed under a borrow; left in,
        // it would keep the sweep coming back for nothing.
        m_lastUsed.erase(key);
    }
    if (!server)
        return;
    assistantLog("codex: closing a server for " + homeText(key) + " — " + reason);
    server->close();
}

// Closes the home's servers whether or not they are borrowed, pinned or running a turn, then waits
// for them to exit. The home is marked first, so connection() refuses to start another and a start
// already under way ends its own server. Blocks, so the caller must not hold m_lock.
void CodexServerPool::retireHome(const std::string &home)
{
    std::vector<std::shared_ptr<CodexConnection>> servers;
    {
        std::lock_guard lock(m_lock);
        m_retiredHomes.insert(home);
        for (auto found = m_connections.begin(); found != m_connections.end();) {
            // A key without a home compares unequal to every string, so servers on the default
            // home are never matched here.
            if (found->first.configDir != home) {
                ++found;
                continue;
            }
            detachSessions(found->first);
            m_lastUsed.erase(found->first);
            servers.push_back(std::move(found->second));
            found = m_connections.erase(found);
        }
        std::erase_if(m_pinned, [&](const Key &key) { return key.configDir == home; });
    }
    for (const std::shared_ptr<CodexConnection> &server : servers) {
        assistantLog("codex: closing a server for " + homeText(server->key()) + " — its account is removed");
        server->close();
    }
    {
        // Servers of this home closed earlier (an abandoned sign-in's, an
        // idle one's) may still be on their way out.
        std::lock_guard lock(m_lock);
        // Added to the same list only to be waited for: close() has already taken charge of ending
        // them.
        for (auto ending = m_ending.begin(); ending != m_ending.end();) {
            if ((*ending)->key().configDir == home) {
                servers.push_back(std::move(*ending));
                ending = m_ending.erase(ending);
            } else {
                ++ending;
            }
        }
    }
    // The closes were all sent out before the first wait, so the servers wind down side by side.
    // The bound applies to each server, not to the whole list.
    for (const std::shared_ptr<CodexConnection> &server : servers)
        if (!server->waitForExit(ChildTask::terminationGrace + std::chrono::milliseconds(500)))
            assistantLog("codex: the server for " + homeText(server->key()) + " did not end in time");
}

// Stricter than close(): a chat that merely has a session on the key, even a detached one, keeps
// the server.
void CodexServerPool::closeIfUnused(const Key &key)
{
    std::shared_ptr<CodexConnection> server;
    std::vector<std::string> awaited;
    {
        std::lock_guard lock(m_lock);
        // Any session counts here, with or without a running turn.
        for (const auto &[chat, session] : m_sessions)
            if (session.key == key)
                return;
        // Only restored chats that left a turn running and would come back to this very server, by
        // the same home and runner key, are worth keeping it for.
        for (const auto &[chat, restored] : m_restored)
            if (restored.turnID && Key{restored.storeDir, CodexConnection::runnerKey(restored.runner)} == key)
                awaited.push_back(restored.backendSessionID);
        if (auto found = m_connections.find(key); found != m_connections.end())
            server = found->second;
    }
    // A server taken over from the previous instance keeps the turns it ran
    // for the chats that come back for them; closed now, they would be lost.
    if (server && server->holdsUnclaimedTurns(awaited)) {
        assistantLog("codex: keeping the server for " + homeText(key) + " — it holds a turn no chat has claimed yet");
        return;
    }
    // The lock was free since the checks above, so close() makes its own check for borrows, pins
    // and turns.
    close(key, "nothing is on it");
}

// ---- The idle sweep ----

void CodexServerPool::armSweep()
{
    {
        // The flag keeps a single chain of sweeps going: arming again while one runs or is
        // scheduled does nothing.
        std::lock_guard lock(m_lock);
        if (m_sweepArmed)
            return;
        m_sweepArmed = true;
    }
    // The first sweep runs at once on the caller's thread, and later ones on the sweep queue. It
    // takes m_lock itself, so the caller must not hold it.
    runSweep();
}

// One link of the chain: sweep, then either schedule the next sweep for when the next server falls
// due, or stop.
void CodexServerPool::runSweep()
{
    const std::optional<double> due = sweepOnce();
    std::lock_guard lock(m_lock);
    if (!due) {
        // Only servers that cannot be closed are left (or none): the sweep
        // stops until a start, an adoption, a held turn or an unpin arms it.
        m_sweepArmed = false;
        m_sweep.reset();
        return;
    }
    // At least a second apart: a server due in 0.2 seconds is looked at after 1, and one already
    // overdue does not make the sweep spin.
    const double wait = std::max(*due - m_clock.secondsSinceReferenceDate(), 1.0);
    const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(wait));
    // Captures the gate and not the pool, because the clock may fire after the pool is gone.
    m_sweep = m_clock.schedule(delay, m_sweepQueue, [gate = m_sweepGate] {
        std::lock_guard guard(gate->lock);
        if (gate->pool)
            gate->pool->runSweep();
    });
}

// Closes what has been idle for idleTTL and returns when the next server falls due. Were idleTTL
// 600 and the time 700, a server last used at 100 would be closed (100 + 600 <= 700), while one
// last used at 500 would stay and make the result 1100, so the next sweep comes 400 seconds later.
std::optional<double> CodexServerPool::sweepOnce()
{
    const double now = m_clock.secondsSinceReferenceDate();
    // Collected first and closed afterwards, since close() takes m_lock itself and erases from the
    // map being walked.
    std::vector<Key> idle;
    {
        std::lock_guard lock(m_lock);
        for (const auto &[key, used] : m_lastUsed)
            if (used + idleTTL <= now)
                idle.push_back(key);
    }
    // A server that cannot be closed now is skipped.
    for (const Key &key : idle)
        close(key, "idle");
    std::lock_guard lock(m_lock);
    std::optional<double> earliest;
    // Servers in use are left out: they have no due time until a release, an unpin or the end of a
    // turn, and each of those arms the sweep again.
    for (const auto &[key, used] : m_lastUsed)
        if (canClose(key) && (!earliest || used < *earliest))
            earliest = used;
    if (!earliest)
        return std::nullopt;
    return *earliest + idleTTL;
}

// ---- Chat sessions ----

void CodexServerPool::attach(const std::string &thread, const std::string &chatID, const Key &key)
{
    std::lock_guard lock(m_lock);
    // Replaces any earlier session of the chat, its running turn included. The growing serial is
    // what lets end() tell this session from an older one.
    m_sessions[chatID] = Session{key, thread, true, std::nullopt, ++m_attachMark};
    touch(key);
}

std::optional<CodexServerPool::Session> CodexServerPool::session(const std::string &chatID) const
{
    std::lock_guard lock(m_lock);
    auto found = m_sessions.find(chatID);
    if (found == m_sessions.end())
        return std::nullopt;
    return found->second;
}

// The caller holds m_lock and must not keep the session pointer past it, as it points into the
// table. The server is shared and may be kept.
std::optional<std::pair<const CodexServerPool::Session *, std::shared_ptr<CodexConnection>>> CodexServerPool::sessionOnLiveServer(const std::string &chatID) const
{
    auto found = m_sessions.find(chatID);
    if (found == m_sessions.end())
        return std::nullopt;
    auto server = m_connections.find(found->second.key);
    if (server == m_connections.end() || !isLiveConnection(server->second))
        return std::nullopt;
    return std::make_pair(&found->second, server->second);
}

// For starting something on the chat's thread: needs a live server and a thread still attached to
// it.
std::optional<std::pair<std::shared_ptr<CodexConnection>, std::string>> CodexServerPool::live(const std::string &chatID) const
{
    std::lock_guard lock(m_lock);
    const auto session = sessionOnLiveServer(chatID);
    if (!session || !session->first->attached)
        return std::nullopt;
    return std::make_pair(session->second, session->first->thread);
}

// For acting on a turn in progress: needs a recorded turn on a live server. What it returns is a
// copy, so the turn may have ended by the time the caller uses it; interrupt() checks again for
// that reason.
std::optional<CodexServerPool::RunningTurn> CodexServerPool::runningTurn(const std::string &chatID) const
{
    std::lock_guard lock(m_lock);
    const auto session = sessionOnLiveServer(chatID);
    if (!session || !session->first->liveTurn)
        return std::nullopt;
    return RunningTurn{session->second, session->first->thread, *session->first->liveTurn};
}

// A chat without a session is ignored, so attach() has to come first.
void CodexServerPool::noteTurnStarted(const std::string &chatID, const std::string &turnID)
{
    std::lock_guard lock(m_lock);
    auto found = m_sessions.find(chatID);
    if (found == m_sessions.end())
        return;
    found->second.liveTurn = turnID;
    touch(found->second.key);
}

void CodexServerPool::noteTurnEnded(const std::string &chatID)
{
    {
        std::lock_guard lock(m_lock);
        auto found = m_sessions.find(chatID);
        if (found == m_sessions.end())
            return;
        found->second.liveTurn.reset();
        // The turn ran until now: its server is idle from here, not from
        // the turn's start.
        touch(found->second.key);
    }
    // A sweep that met the running turn has stopped; the server can be
    // closed once idle again.
    armSweep();
}

// Ends the turn in the books first, then settles the account's usage: a turn that did not fail
// shows the account is not blocked, and one stopped by a usage limit prompts a fresh reading.
// Other failures say nothing about limits and change nothing. The reading waits for the server, so
// this does not belong on the main thread.
void CodexServerPool::noteTurnEnded(const std::string &chatID, const Key &key, const std::string &accountID, const AssistantEvent &final)
{
    noteTurnEnded(chatID);
    if (const auto *complete = std::get_if<assistant_event::Complete>(&final)) {
        if (complete->stopReason.kind != StopReason::Kind::Failed)
            clearBlockedLimits(accountID);
        else if (codex_errors::isUsageLimitError(complete->stopReason.detail))
            readRateLimits(key, accountID);
    }
}

// Removes the session only if it is no newer than the mark. With mark 7, a session with serial 7
// goes, while one attached since, with serial 8, stays; a late end therefore cannot drop the
// session that followed it.
void CodexServerPool::end(const std::string &chatID, uint64_t mark)
{
    std::lock_guard lock(m_lock);
    auto found = m_sessions.find(chatID);
    if (found != m_sessions.end() && found->second.serial <= mark)
        m_sessions.erase(found);
}

// ---- Hand-over and restore ----

void CodexServerPool::beginAdoption(std::vector<CodexHandover::Claimed> claimed)
{
    std::lock_guard lock(m_lock);
    if (m_adoption)
        return;
    auto done = std::make_shared<std::promise<void>>();
    // Set before the thread starts and under the lock, so a lookup that comes next already knows
    // to wait for the held servers.
    m_adoption = done->get_future().share();
    std::thread([this, done, claimed = std::move(claimed)]() mutable {
        install(std::move(claimed));
        // Only after install() has returned: this wakes those who waited, and they expect the
        // tables to be filled.
        done->set_value();
    }).detach();
}

// Returns at once when no adoption was begun. The future is copied so that the wait happens
// without m_lock, which install() needs.
void CodexServerPool::awaitAdoption() const
{
    std::optional<std::shared_future<void>> adoption;
    {
        std::lock_guard lock(m_lock);
        adoption = m_adoption;
    }
    if (adoption)
        adoption->wait();
}

// Runs on the adoption thread. A live server already listed for a key wins, and so does the first
// of two claimed ones with the same key; the other is closed.
void CodexServerPool::install(std::vector<CodexHandover::Claimed> claimed)
{
    for (CodexHandover::Claimed &server : claimed) {
        const Key key = server.connection->key();
        bool kept = false;
        {
            std::lock_guard lock(m_lock);
            auto found = m_connections.find(key);
            if (found == m_connections.end() || !isLiveConnection(found->second)) {
                // A dead entry is replaced without being closed.
                m_connections[key] = server.connection;
                touch(key);
                m_accountIDs[key] = server.accountID;
                kept = true;
            }
        }
        if (!kept) {
            assistantLog("codex: a server for " + homeText(key) + " is already up — closing the adopted one");
            server.connection->close();
            continue;
        }
        // Only for a server that was kept, so one being closed reports no account news.
        wireAccountEvents(*server.connection, server.accountID);
    }
    armSweep();
}

// Just remembers the session: the turn in it is taken up by claimHeldTurn or given up by
// declineHeldTurn, and a second call for the chat replaces the first.
void CodexServerPool::attachRestored(const std::string &chatID, RestoredBackendSession session)
{
    std::lock_guard lock(m_lock);
    m_restored[chatID] = std::move(session);
}

std::optional<RestoredBackendSession> CodexServerPool::restoredSession(const std::string &chatID) const
{
    std::lock_guard lock(m_lock);
    auto found = m_restored.find(chatID);
    if (found == m_restored.end())
        return std::nullopt;
    return found->second;
}

// Takes over the turn a restored chat left running and returns its messages, or nothing if there
// was no turn, its server was not adopted or the server hands nothing back. Waits for the
// adoption, so it must not run on the adoption thread.
std::optional<CodexServerPool::HeldTurn> CodexServerPool::claimHeldTurn(const std::string &chatID)
{
    awaitAdoption();
    RestoredBackendSession restored;
    std::shared_ptr<CodexConnection> server;
    Key key;
    {
        std::lock_guard lock(m_lock);
        auto found = m_restored.find(chatID);
        if (found == m_restored.end())
            return std::nullopt;
        restored = std::move(found->second);
        // Taken out whatever comes of it, so a held turn can be claimed only once and
        // closeIfUnused no longer keeps the server for it.
        m_restored.erase(found);
        if (!restored.turnID)
            return std::nullopt;
        key = Key{restored.storeDir, CodexConnection::runnerKey(restored.runner)};
        auto connection = m_connections.find(key);
        if (connection == m_connections.end())
            return std::nullopt;
        server = connection->second;
    }
    std::shared_ptr<CodexMessageStream> notifications = server->handBack(restored.backendSessionID);
    if (!notifications)
        return std::nullopt;
    HeldTurn held{server, notifications, *restored.turnID, key, {}};
    {
        std::lock_guard lock(m_lock);
        // Entered as attached and with its turn running, exactly as if started here: interrupt()
        // can find it, and the sweep leaves its server alone until noteTurnEnded.
        m_sessions[chatID] = Session{key, restored.backendSessionID, true, restored.turnID, ++m_attachMark};
        touch(key);
        if (auto account = m_accountIDs.find(key); account != m_accountIDs.end())
            held.accountID = account->second;
    }
    armSweep();
    return held;
}

// Forgets the restored session even if its server is gone, and tells a listed server to let go of
// what it holds for the thread. Does nothing for a chat that was already claimed or declined.
void CodexServerPool::declineHeldTurn(const std::string &chatID)
{
    awaitAdoption();
    std::shared_ptr<CodexConnection> server;
    std::string thread;
    {
        std::lock_guard lock(m_lock);
        auto found = m_restored.find(chatID);
        if (found == m_restored.end())
            return;
        const Key key{found->second.storeDir, CodexConnection::runnerKey(found->second.runner)};
        thread = found->second.backendSessionID;
        m_restored.erase(found);
        if (auto connection = m_connections.find(key); connection != m_connections.end())
            server = connection->second;
    }
    if (server)
        server->releaseHeld(thread);
}

// ---- Turn controls ----

InterruptOutcome CodexServerPool::interrupt(const std::string &chatID)
{
    // A snapshot: the request below runs without the lock, for up to kInterruptSeconds.
    const std::optional<RunningTurn> running = runningTurn(chatID);
    if (!running)
        return InterruptOutcome::NotRunning;
    const auto &[server, thread, turn] = *running;
    JSONValue params = JSONValue::object();
    params["threadId"] = thread;
    params["turnId"] = turn;
    CodexConnection::Answer answer = server->request("turn/interrupt", std::move(params), kInterruptSeconds).get();
    // The turn stays recorded as running, since nothing confirms that it stopped; the server is
    // still counted as busy.
    if (!answer.succeeded()) {
        assistantLog("codex: interrupt refused: " + answer.error->message);
        return InterruptOutcome::Unconfirmed;
    }
    {
        // Looked up afresh: the chat may have moved on while the request ran.
        std::lock_guard lock(m_lock);
        // Cleared only if it is still the turn that was interrupted. If the chat has started
        // another in the meantime, the ids differ and that one stays recorded.
        auto found = m_sessions.find(chatID);
        if (found != m_sessions.end() && found->second.liveTurn == turn)
            found->second.liveTurn.reset();
    }
    server->declineOutstanding(thread, "The turn was stopped.");
    return InterruptOutcome::Acknowledged;
}

// Needs an attached thread but no running turn. True means that the server accepted the request,
// not that the compaction is finished.
bool CodexServerPool::compact(const std::string &chatID)
{
    auto running = live(chatID);
    if (!running)
        return false;
    JSONValue params = JSONValue::object();
    params["threadId"] = running->second;
    CodexConnection::Answer answer = running->first->request("thread/compact/start", std::move(params), kCompactSeconds).get();
    if (!answer.succeeded()) {
        assistantLog("codex: compact refused: " + answer.error->message);
        return false;
    }
    return true;
}

// Nothing comes back for empty or non-object settings, without a running turn, when the server
// refuses, or when its answer has no status; callers cannot tell these apart. Otherwise it is the
// server's own word, and a status other than the hoped-for one is not an error here.
std::optional<std::string> CodexServerPool::updateTurnSettings(const std::string &chatID, const JSONValue &settings)
{
    const JSONValue::Object *members = settings.asObject();
    if (!members || members->empty())
        return std::nullopt;
    const std::optional<RunningTurn> running = runningTurn(chatID);
    if (!running)
        return std::nullopt;
    JSONValue params = settings;
    // The session's own ids win over any the caller passed.
    params["threadId"] = running->thread;
    params["turnId"] = running->turn;
    CodexConnection::Answer answer = running->server->request("turn/settings/update", std::move(params), kSettingsSeconds).get();
    if (!answer.succeeded()) {
        assistantLog("codex: turn/settings/update refused: " + answer.error->message);
        return std::nullopt;
    }
    return answer.result.string("status");
}

// ---- Account-level news ----

void CodexServerPool::setAccountEventTargets(AccountEventTargets targets)
{
    // Also reaches servers that are already wired, because their listeners look the targets up for
    // each event.
    std::lock_guard lock(m_accountEvents->lock);
    m_accountEvents->targets = std::move(targets);
}

// The listener shares the event object and not the pool. The account id and home are fixed here,
// so news keeps being credited to the account the server was started for.
void CodexServerPool::wireAccountEvents(CodexConnection &connection, const std::string &accountID)
{
    connection.listenForAccountEvents(
        [events = m_accountEvents, accountID, home = connection.key().configDir](const std::string &method, const JSONValue &params) {
            events->handle(method, params, accountID, home);
        });
}

// Asks the key's server for the account's current limits and passes them on. It never starts a
// server for this, and on any failure it leaves the stored figures as they are. Waits for up to
// kRateLimitSeconds.
void CodexServerPool::readRateLimits(const Key &key, const std::string &accountID)
{
    if (accountID.empty())
        return;
    std::shared_ptr<CodexConnection> server;
    {
        std::lock_guard lock(m_lock);
        auto found = m_connections.find(key);
        if (found == m_connections.end() || !isLiveConnection(found->second))
            return;
        server = found->second;
    }
    CodexConnection::Answer answer = server->request("account/rateLimits/read", JSONValue::object(), kRateLimitSeconds).get();
    if (!answer.succeeded())
        return;
    std::optional<AccountUsageStore::Reading> reading = CodexUsageProbe::reading(answer.result, m_accountEvents->now());
    if (!reading)
        return;
    // One copy for both calls below, so they go to the same set of targets even if it is replaced
    // in between.
    const AccountEventTargets targets = m_accountEvents->current();
    if (targets.ingestPlan)
        targets.ingestPlan(reading->plan, reading->quota, accountID);
    // A reading can leave the reset credits open; then the recorded ones stay instead of being
    // overwritten.
    if (!reading->resets.unchanged && targets.recordResetCredits)
        targets.recordResetCredits(reading->resets.credits, accountID);
}

void CodexServerPool::clearBlockedLimits(const std::string &accountID)
{
    if (accountID.empty())
        return;
    if (auto clear = m_accountEvents->current().clearBlocked)
        clear(accountID);
}

// For shutting down: pays no regard to borrows, pins or running turns. Swapping the table out
// under the lock means each server is closed by one caller only, and a second call finds just what
// was added since.
void CodexServerPool::closeAll()
{
    std::map<Key, std::shared_ptr<CodexConnection>> servers;
    {
        std::lock_guard lock(m_lock);
        servers.swap(m_connections);
        m_lastUsed.clear();
        // Detached for every key at once, so that no chat counts as attached to a server that is
        // about to close.
        for (auto &[chat, session] : m_sessions)
            session.attached = false;
    }
    for (auto &[key, server] : servers) {
        assistantLog("codex: closing a server for " + homeText(key) + " — shutting down");
        server->close();
    }
}

} // namespace tamb
