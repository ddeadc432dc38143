/*
 * Maps each conversation id to its running session, and touches that map, the use order and the
 * drop counts only from steps on one serial queue, so none of them needs a lock. A request for a
 * session reuses the listed process when its signature matches the configuration, after retuning
 * model, effort and permission mode in turn; otherwise relaunch replaces it. Filing a session also
 * hooks its closing, so that a process which ends by itself leaves the map later through forget.
 * The other public calls look the id up on the queue and pass the request on, or answer at once
 * with a "nothing there" value.
 */
#include "assistant/claude/ClaudeCodeSessionPool.h"

#include <algorithm>
#include <csignal>
#include <future>

#include "agents/ChildHandle.h"
#include "assistant/claude/CLISession.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {

// The object is deliberately never deleted, so its destructor does not run at exit, when other
// statics may already be gone. The language makes the first call thread-safe.
ClaudeCodeSessionPool &ClaudeCodeSessionPool::shared()
{
    // Lives for the whole run of the application.
    static ClaudeCodeSessionPool *pool = new ClaudeCodeSessionPool(Clock::system());
    return *pool;
}

ClaudeCodeSessionPool::ClaudeCodeSessionPool(Clock &clock)
    : m_clock(clock)
    , m_queue(std::make_unique<SerialQueue>("org.tamb.assistant.pool"))
{
}

ClaudeCodeSessionPool::~ClaudeCodeSessionPool()
{
    // The map is emptied on the queue, behind all steps queued earlier, and the sessions are
    // closed here afterwards. A forget that a closing session triggers then finds no entry and
    // returns. Waiting for the queue to go idle means this must not run on the pool's own queue.
    std::map<std::string, std::shared_ptr<CLISession>> sessions;
    m_queue->async([&] { sessions.swap(m_sessions); });
    m_queue->waitUntilIdleBlocking();
    for (auto &[id, session] : sessions) session->close(true);
    m_queue.reset();
}

DispatchQueue &ClaudeCodeSessionPool::queue()
{
    // The reference is good only while the pool exists, since the destructor resets the queue.
    return *m_queue;
}

// Returns null both for an unknown id and for a listed session whose process has ended. Such a
// dead entry stays in the map until forget or relaunch removes it. Reads the map without a lock,
// so call it on the queue.
std::shared_ptr<CLISession> ClaudeCodeSessionPool::liveSession(const std::string &id) const
{
    auto found = m_sessions.find(id);
    if (found == m_sessions.end() || !found->second->isOpenAndAlive()) return nullptr;
    return found->second;
}

// ---- Finding, launching and retuning ----

void ClaudeCodeSessionPool::session(SessionConfig config, Completion<Result<std::shared_ptr<CLISession>>> done)
{
    // Without a drop count the drop check in sessionNow stays off: a drop that arrives during a
    // retune does not end this request with stoppedText.
    m_queue->async([this, config = std::move(config), done = std::move(done)]() mutable {
        sessionNow(std::move(config), std::nullopt, std::move(done));
    });
}

void ClaudeCodeSessionPool::sessionForTurn(SessionConfig config, Completion<bool> looked, Completion<Result<std::shared_ptr<CLISession>>> done)
{
    // One step of the queue from the look to the launch: a drop asked for
    // after the turn then always finds the process the turn runs in.
    m_queue->async([this, config = std::move(config), looked = std::move(looked), done = std::move(done)]() mutable {
        auto live = liveSession(config.conversationID);
        // Reports false for a live process with a different signature too, because that one is
        // replaced. The answer covers the look alone: a retune that is not applied still leads to
        // a relaunch after true was reported.
        if (looked) looked(live && live->signature() == config.signature());
        // Read in the same queue step as the look, so later drops show as a changed number. If the
        // count is 2 here and a drop makes it 3 while a retune is awaited, the turn ends with
        // stoppedText.
        const uint64_t drops = dropsOf(config.conversationID);
        sessionNow(std::move(config), drops, std::move(done));
    });
}

void ClaudeCodeSessionPool::sessionNow(SessionConfig config, std::optional<uint64_t> dropsAtRequest,
                                       Completion<Result<std::shared_ptr<CLISession>>> done)
{
    // While a retune awaits its answer, the conversation may be dropped: the
    // turn then ends, rather than launching a process nobody asked to keep.
    auto dropped = [this, id = config.conversationID, dropsAtRequest] { return dropsAtRequest && dropsOf(id) != *dropsAtRequest; };
    auto live = liveSession(config.conversationID);
    // No drop check is needed on this path: it runs in the same queue step that read the count, so
    // no drop can have come in between.
    if (!live || live->signature() != config.signature()) return relaunch(std::move(config), std::move(done));
    // Holds its own copies of config and done, because each of the three nested callbacks may
    // leave through here. Only one of these exits is taken per request, so done is answered once.
    auto relaunchInstead = [this, config, done, dropped]() mutable {
        if (dropped()) return done(Error(CLISession::stoppedText));
        relaunch(std::move(config), std::move(done));
    };
    // The three retunes are chained, each starting only after the previous one was answered.
    // Handing over the pool's queue brings the answers back to it, where the callbacks may use the
    // map. Capturing live keeps the session object in existence during the wait, even if it is
    // dropped from the map.
    live->retuneModel(config.model, *m_queue, [this, live, config, done, dropped, relaunchInstead](LiveRetune model) mutable {
        // Any answer but Applied leaves the process's setting in doubt, so a new process is
        // started from the whole configuration instead.
        if (model.kind != LiveRetune::Kind::Applied) return relaunchInstead();
        live->retuneEffort(config.effort, config.sessionFlags.ultracode, *m_queue,
                           [this, live, config, done, dropped, relaunchInstead](LiveRetune effort) mutable {
                               if (effort.kind != LiveRetune::Kind::Applied) return relaunchInstead();
                               live->retunePermissionMode(
                                   config.permissionMode, *m_queue,
                                   [this, live, config, done, dropped, relaunchInstead](PermissionModeChange mode) mutable {
                                       // A refused mode keeps the live process.
                                       if (mode.kind == PermissionModeChange::Kind::Unconfirmed) return relaunchInstead();
                                       // Checked again after the last answer, since a drop could
                                       // have run during any of the waits. Without it, touch would
                                       // list an id that has no session and the caller would get a
                                       // closed one.
                                       if (dropped()) return done(Error(CLISession::stoppedText));
                                       touch(config.conversationID);
                                       done(live);
                                   });
                           });
    });
}

// An id that was never dropped counts as 0, so its first drop already gives a different number.
// Callers compare for inequality only.
uint64_t ClaudeCodeSessionPool::dropsOf(const std::string &id) const
{
    auto found = m_drops.find(id);
    return found == m_drops.end() ? 0 : found->second;
}

void ClaudeCodeSessionPool::relaunch(SessionConfig config, Completion<Result<std::shared_ptr<CLISession>>> done)
{
    const std::string id = config.conversationID;
    bool forceResume = config.resume;
    // Looks at the listing, not at liveness: this covers a dead process not yet forgotten as well
    // as a live one with another signature. With nothing listed, the caller's own resume flag
    // decides.
    if (m_sessions.count(id)) {
        // A process still listed for the conversation is replaced by one that
        // resumes the agent's conversation.
        dropNow(id);
        forceResume = true;
    }
    auto made = make(config, forceResume);
    // On failure the former process is already closed and its id is out of both the map and the
    // use order, so a later request starts from an empty slot.
    if (!made) return done(made.error());
    touch(id);
    // Runs after the new session is filed, so it counts towards the cap. Passing its id keeps it
    // from being evicted in favour of older, busy ones.
    enforceCap(id);
    done(*made);
}

Result<std::shared_ptr<CLISession>> ClaudeCodeSessionPool::make(const SessionConfig &config, bool forceResume)
{
    auto launched = CLISession::launch(config, forceResume, m_clock);
    if (!launched) return launched.error();
    file(config.conversationID, *launched);
    return *launched;
}

void ClaudeCodeSessionPool::file(const std::string &id, const std::shared_ptr<CLISession> &session)
{
    // The session stores this handler, so a strong pointer in it would be a cycle that keeps the
    // session alive for good.
    std::weak_ptr<CLISession> weak = session;
    // Closing may be noticed on another thread, so the removal goes through the queue. The handler
    // uses the queue's handle, not m_queue, because it can fire after the pool is gone.
    session->setOnClosed([handle = m_queue->handle(), this, id, weak] {
        DispatchQueue::asyncIfAlive(handle, [this, id, weak] {
            if (auto closed = weak.lock()) forget(id, closed);
        });
    });
    // A process that ends before this assignment is still cleaned up: its forget is queued behind
    // the current step and finds the entry.
    m_sessions[id] = session;
}

// Keeps the least recently used id in front and lists each id once: touching a in [a, b, c] gives
// [b, c, a]. Launch, reuse, adoption and a resumed turn come through here; steering requests do
// not change the order.
void ClaudeCodeSessionPool::touch(const std::string &id)
{
    std::erase(m_lru, id);
    m_lru.push_back(id);
}

// Takes the entry out before closing, so the forget that follows from the close finds either
// nothing or a successor. It leaves m_drops alone: replacing or evicting a process is not a drop
// of the conversation, and must not end a waiting turn as one.
void ClaudeCodeSessionPool::dropNow(const std::string &id)
{
    auto found = m_sessions.find(id);
    std::shared_ptr<CLISession> session;
    if (found != m_sessions.end()) {
        session = found->second;
        m_sessions.erase(found);
    }
    std::erase(m_lru, id);
    if (session) session->close(true);
}

void ClaudeCodeSessionPool::forget(const std::string &id, const std::shared_ptr<CLISession> &session)
{
    auto found = m_sessions.find(id);
    // The close of a replaced process can be reported after its successor was filed under the same
    // id. If A was replaced by B, A's late report finds B here and must not remove it.
    if (found == m_sessions.end() || found->second != session) return;
    m_sessions.erase(found);
    std::erase(m_lru, id);
}

void ClaudeCodeSessionPool::enforceCap(const std::string &keeping)
{
    // Loops because the pool may have grown past the cap while sessions were busy. With 12 listed
    // and a 13th launched, up to three idle ones go now.
    while (m_sessions.size() > maxLiveSessions) {
        // Holds a copy of the id, since dropNow erases the element of m_lru that the loop variable
        // refers to.
        std::optional<std::string> victim;
        for (const std::string &id : m_lru) {
            if (id == keeping) continue;
            auto found = m_sessions.find(id);
            if (found == m_sessions.end()) continue;
            if (found->second->isEvictable()) {
                victim = id;
                break;
            }
        }
        // Every session is busy: the pool grows past the cap instead.
        if (!victim) return;
        assistantLog("LRU cap " + std::to_string(maxLiveSessions) + " hit — evicting idle session");
        dropNow(*victim);
    }
}

void ClaudeCodeSessionPool::drop(std::string id, std::function<void()> done)
{
    m_queue->async([this, id = std::move(id), done = std::move(done)] {
        // Counted even when no process is listed, so that a turn still waiting on a retune learns
        // of the drop.
        ++m_drops[id];
        dropNow(id);
        if (done) done();
    });
}

// ---- Steering a live agent ----

void ClaudeCodeSessionPool::interrupt(std::string id, Completion<InterruptOutcome> done)
{
    m_queue->async([this, id = std::move(id), done = std::move(done)]() mutable {
        // Uses the plain listing, so a session whose process has ended but is not yet forgotten
        // gives its own answer. NotRunning is for ids without an entry.
        auto found = m_sessions.find(id);
        if (found == m_sessions.end()) return done(InterruptOutcome::NotRunning);
        found->second->interrupt(*m_queue, std::move(done));
    });
}

void ClaudeCodeSessionPool::setPermissionMode(std::string id, std::string mode, Completion<PermissionModeChange> done)
{
    m_queue->async([this, id = std::move(id), mode = std::move(mode), done = std::move(done)]() mutable {
        auto live = liveSession(id);
        // Nothing is remembered for a later launch; the next request brings its own configuration.
        if (!live) return done(PermissionModeChange::unconfirmed());
        live->retunePermissionMode(mode, *m_queue, std::move(done));
    });
}

void ClaudeCodeSessionPool::setModel(std::string id, std::string model, Completion<LiveRetune> done)
{
    m_queue->async([this, id = std::move(id), model = std::move(model), done = std::move(done)]() mutable {
        auto live = liveSession(id);
        if (!live) return done(LiveRetune::unconfirmed());
        live->retuneModel(model, *m_queue, std::move(done));
    });
}

void ClaudeCodeSessionPool::setEffort(std::string id, std::optional<std::string> effort, bool ultracode, Completion<LiveRetune> done)
{
    m_queue->async([this, id = std::move(id), effort = std::move(effort), ultracode, done = std::move(done)]() mutable {
        auto live = liveSession(id);
        if (!live) return done(LiveRetune::unconfirmed());
        live->retuneEffort(effort, ultracode, *m_queue, std::move(done));
    });
}

void ClaudeCodeSessionPool::backgroundTasks(std::string id, std::optional<std::string> toolUseID, Completion<bool> done)
{
    m_queue->async([this, id = std::move(id), toolUseID = std::move(toolUseID), done = std::move(done)]() mutable {
        auto live = liveSession(id);
        // With no live process the answer is an immediate false, so the caller is never left
        // waiting.
        if (!live) return done(false);
        live->requestBackgroundTasks(toolUseID, *m_queue, std::move(done));
    });
}

void ClaudeCodeSessionPool::stopTask(std::string id, std::string taskID, Completion<bool> done)
{
    m_queue->async([this, id = std::move(id), taskID = std::move(taskID), done = std::move(done)]() mutable {
        auto live = liveSession(id);
        if (!live) return done(false);
        live->stopTask(taskID, *m_queue, std::move(done));
    });
}

void ClaudeCodeSessionPool::generateTitle(std::string id, std::string description, Completion<std::optional<std::string>> done)
{
    m_queue->async([this, id = std::move(id), description = std::move(description), done = std::move(done)]() mutable {
        auto live = liveSession(id);
        if (!live) return done(std::nullopt);
        live->generateTitle(description, *m_queue, std::move(done));
    });
}

void ClaudeCodeSessionPool::askSideQuestion(std::string id, std::string question, std::vector<SideExchange> history,
                                            Completion<std::optional<SideAnswer>> done)
{
    m_queue->async([this, id = std::move(id), question = std::move(question), history = std::move(history),
                    done = std::move(done)]() mutable {
        auto live = liveSession(id);
        if (!live) return done(std::nullopt);
        live->askSideQuestion(question, history, *m_queue, std::move(done));
    });
}

void ClaudeCodeSessionPool::contextUsage(std::string id, Completion<std::optional<ContextUsage>> done)
{
    m_queue->async([this, id = std::move(id), done = std::move(done)]() mutable {
        auto live = liveSession(id);
        if (!live) return done(std::nullopt);
        live->contextUsage(*m_queue, std::move(done));
    });
}

void ClaudeCodeSessionPool::nextUnsolicitedTurn(std::string id, Completion<TurnDelivery> done)
{
    m_queue->async([this, id = std::move(id), done = std::move(done)]() mutable {
        // Looked up by listing, not by liveness, so the session itself decides what a waiting
        // caller hears once its process has ended.
        auto found = m_sessions.find(id);
        if (found == m_sessions.end()) return done(TurnDelivery::backendGone());
        found->second->awaitUnsolicitedTurn(std::move(done));
    });
}

void ClaudeCodeSessionPool::nextDroppedReply(std::string id, Completion<bool> done)
{
    m_queue->async([this, id = std::move(id), done = std::move(done)]() mutable {
        auto found = m_sessions.find(id);
        if (found == m_sessions.end()) return done(false);
        found->second->awaitDroppedReply(std::move(done));
    });
}

// ---- Adoption after a restart ----

void ClaudeCodeSessionPool::beginAdoption(std::vector<Held> held)
{
    m_queue->async([this, held = std::move(held)]() mutable {
        // Tested and set on the queue, so two calls cannot both get through. A later call adopts
        // nothing.
        if (m_adoptionStarted) return;
        m_adoptionStarted = true;
        adopt(std::move(held));
    });
}

void ClaudeCodeSessionPool::adopt(std::vector<Held> held)
{
    for (Held &entry : held) {
        auto session = CLISession::adopt(entry.adopted, entry.conversationID, entry.tuning, m_clock);
        // With no session to own it, the process is asked to terminate and its handles are closed
        // here. The start value goes along with the pid because a pid alone may by now belong to a
        // different process.
        if (!session) {
            assistantLog("declining handover of " + entry.adopted.key + " — it didn't arrive with all three streams");
            (void)signalIfSameProcess(entry.adopted.pid, entry.adopted.start, SIGTERM);
            entry.adopted.closeHandles();
            continue;
        }
        file(entry.conversationID, session);
        touch(entry.conversationID);
        std::string line = "adopted a warm claude for " + entry.conversationID + " from the previous app session";
        if (auto out = entry.adopted.buffered.find("stdout"); out != entry.adopted.buffered.end() && !out->second.empty())
            line += " — " + std::to_string(out->second.size()) + " buffered byte(s) of its reply";
        assistantLog(line);
    }
    if (!m_lru.empty()) enforceCap(m_lru.back());
}

void ClaudeCodeSessionPool::resumeOrphanedTurn(std::string id, Completion<std::optional<DeliveredTurn>> done)
{
    m_queue->async([this, id = std::move(id), done = std::move(done)] {
        auto found = m_sessions.find(id);
        if (found == m_sessions.end()) return done(std::nullopt);
        // A resumed turn counts as use, which moves the conversation to the back of the eviction
        // order.
        touch(id);
        done(found->second->resumeOrphanedTurn());
    });
}

void ClaudeCodeSessionPool::declineOrphanedTurn(std::string id, std::function<void()> done)
{
    m_queue->async([this, id = std::move(id), done = std::move(done)] {
        if (auto found = m_sessions.find(id); found != m_sessions.end())
            found->second->declineOrphanedTurn("the restored chat had no turn in flight", true);
        // Called whether or not a session was found, so a caller can go on in both cases.
        if (done) done();
    });
}

void ClaudeCodeSessionPool::storeBackgroundWork(std::string id, std::vector<AssistantBackgroundTask> tasks,
                                                std::vector<AssistantSchedule> schedules, Completion<bool> done)
{
    m_queue->async([this, id = std::move(id), tasks = std::move(tasks), schedules = std::move(schedules), done = std::move(done)] {
        auto found = m_sessions.find(id);
        if (found == m_sessions.end()) {
            assistantLog("no adopted session for " + id + " — its background work is gone");
            return done(false);
        }
        done(found->second->storeBackgroundWork(tasks, schedules));
    });
}

void ClaudeCodeSessionPool::rearmParkedPermission(std::string id, AssistantPermissionRequest parked,
                                                  Completion<std::optional<AssistantPermissionRequest>> done)
{
    m_queue->async([this, id = std::move(id), parked = std::move(parked), done = std::move(done)] {
        auto found = m_sessions.find(id);
        // An empty answer has two sources: no session is listed, or the session itself returned
        // none.
        done(found == m_sessions.end() ? std::nullopt : found->second->rearmParkedPermission(parked));
    });
}

void ClaudeCodeSessionPool::rearmParkedQuestion(std::string id, AssistantQuestionRequest parked,
                                                Completion<std::optional<AssistantQuestionRequest>> done)
{
    m_queue->async([this, id = std::move(id), parked = std::move(parked), done = std::move(done)] {
        auto found = m_sessions.find(id);
        done(found == m_sessions.end() ? std::nullopt : found->second->rearmParkedQuestion(parked));
    });
}

// ---- Inspection ----

std::vector<std::string> ClaudeCodeSessionPool::keysInUseOrderBlocking()
{
    // The calling thread blocks until the queued step has run. On the pool's own queue that step
    // could never start, and the call would hang.
    std::promise<std::vector<std::string>> keys;
    m_queue->async([&] { keys.set_value(m_lru); });
    return keys.get_future().get();
}

std::shared_ptr<CLISession> ClaudeCodeSessionPool::sessionBlocking(const std::string &id)
{
    std::promise<std::shared_ptr<CLISession>> session;
    m_queue->async([&] {
        // Returns a listed session even if its process has ended, unlike liveSession.
        auto found = m_sessions.find(id);
        session.set_value(found == m_sessions.end() ? nullptr : found->second);
    });
    return session.get_future().get();
}

} // namespace tamb
