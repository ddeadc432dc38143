#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/SupervisorClaimant.h"
#include "assistant/claude/ClaudeSessionConfig.h"
#include "assistant/model/AssistantProvider.h"
#include "foundation/Result.h"

namespace tamb {

class CLISession;
class Clock;
class DispatchQueue;
class SerialQueue;

// Owns every live `claude` chat process of the application, one CLISession
// per conversation id. Finds or launches the process for a configuration
// (retuning a live one when it can), keeps at most maxLiveSessions of them
// by evicting idle ones in least-recently-used order, steers live agents
// through control requests, and adopts processes held across a restart.
//
// A serial executor: every operation runs on the pool's own queue
// ("org.tamb.assistant.pool") one at a time, and answers through its
// completion, called on that queue (or, for waits on a session, on the
// thread that answers the wait). While a control answer is awaited other
// operations run in between. Nothing here throws.
class ClaudeCodeSessionPool {
public:
    static constexpr size_t maxLiveSessions = 10;

    // The one pool of the application, created on first use.
    static ClaudeCodeSessionPool &shared();
    explicit ClaudeCodeSessionPool(Clock &clock);
    // Closes and terminates every session (a pool of a test goes away; the
    // shared pool never does).
    ~ClaudeCodeSessionPool();
    ClaudeCodeSessionPool(const ClaudeCodeSessionPool &) = delete;
    ClaudeCodeSessionPool &operator=(const ClaudeCodeSessionPool &) = delete;

    template<class T> using Completion = std::function<void(T)>;

    void session(SessionConfig config, Completion<Result<std::shared_ptr<CLISession>>> done);
    // The session a turn runs in: `looked` hears whether a live process
    // matched (before any launch), `done` the session. A drop of the
    // conversation asked for after this call ends the turn as closing its
    // process would, and leaves no process behind.
    void sessionForTurn(SessionConfig config, Completion<bool> looked, Completion<Result<std::shared_ptr<CLISession>>> done);
    void interrupt(std::string id, Completion<InterruptOutcome> done);
    void setPermissionMode(std::string id, std::string mode, Completion<PermissionModeChange> done);
    void setModel(std::string id, std::string model, Completion<LiveRetune> done);
    void setEffort(std::string id, std::optional<std::string> effort, bool ultracode, Completion<LiveRetune> done);
    void backgroundTasks(std::string id, std::optional<std::string> toolUseID, Completion<bool> done);
    void stopTask(std::string id, std::string taskID, Completion<bool> done);
    void generateTitle(std::string id, std::string description, Completion<std::optional<std::string>> done);
    void askSideQuestion(std::string id, std::string question, std::vector<SideExchange> history,
                         Completion<std::optional<SideAnswer>> done);
    void contextUsage(std::string id, Completion<std::optional<ContextUsage>> done);
    void nextUnsolicitedTurn(std::string id, Completion<TurnDelivery> done);
    void nextDroppedReply(std::string id, Completion<bool> done);
    // Closes and terminates the conversation's process; harmless without one.
    void drop(std::string id, std::function<void()> done = nullptr);

    // ---- Processes held across a restart ----

    struct Held {
        AdoptedChild adopted;
        std::string conversationID;
        HandoverTuning tuning;
    };
    // Wraps the held processes in sessions, once per run. Every restore
    // operation below runs after the adoption (the pool's queue is serial).
    void beginAdoption(std::vector<Held> held);
    void resumeOrphanedTurn(std::string id, Completion<std::optional<DeliveredTurn>> done);
    void declineOrphanedTurn(std::string id, std::function<void()> done = nullptr);
    void storeBackgroundWork(std::string id, std::vector<AssistantBackgroundTask> tasks, std::vector<AssistantSchedule> schedules,
                             Completion<bool> done);
    void rearmParkedPermission(std::string id, AssistantPermissionRequest parked,
                               Completion<std::optional<AssistantPermissionRequest>> done);
    void rearmParkedQuestion(std::string id, AssistantQuestionRequest parked, Completion<std::optional<AssistantQuestionRequest>> done);

    // ---- Inspection (tests, diagnostics); blocking, never on the pool's queue ----

    std::vector<std::string> keysInUseOrderBlocking();
    std::shared_ptr<CLISession> sessionBlocking(const std::string &id);

    DispatchQueue &queue();

private:
    std::shared_ptr<CLISession> liveSession(const std::string &id) const;
    void sessionNow(SessionConfig config, std::optional<uint64_t> dropsAtRequest, Completion<Result<std::shared_ptr<CLISession>>> done);
    uint64_t dropsOf(const std::string &id) const;
    void relaunch(SessionConfig config, Completion<Result<std::shared_ptr<CLISession>>> done);
    Result<std::shared_ptr<CLISession>> make(const SessionConfig &config, bool forceResume);
    void file(const std::string &id, const std::shared_ptr<CLISession> &session);
    void touch(const std::string &id);
    void dropNow(const std::string &id);
    void forget(const std::string &id, const std::shared_ptr<CLISession> &session);
    void enforceCap(const std::string &keeping);
    void adopt(std::vector<Held> held);

    Clock &m_clock;
    std::map<std::string, std::shared_ptr<CLISession>> m_sessions;
    std::vector<std::string> m_lru;
    // How often each conversation was dropped (a turn asked for before a
    // drop must not launch after it).
    std::map<std::string, uint64_t> m_drops;
    bool m_adoptionStarted = false;
    // Last member: destroyed first, so queued work never meets a
    // half-destroyed pool.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace tamb
