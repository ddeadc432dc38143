#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

#include "agents/ChildHandle.h"
#include "agents/OutputReader.h"
#include "assistant/claude/ClaudeSessionConfig.h"
#include "assistant/claude/TurnSink.h"
#include "assistant/model/AssistantProvider.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "foundation/Date.h"
#include "foundation/JSONValue.h"
#include "foundation/Result.h"

namespace tamb {

class Clock;
class DispatchQueue;
class FileHandle;
class SerialQueue;
class WorkItem;
struct AdoptedChild;

// One content block of a `user` line.
struct UserContentPiece {
    enum class Kind { Text, Image };
    Kind kind = Kind::Text;
    std::string text;      // Text
    std::string mediaType; // Image
    std::string base64;    // Image
    static UserContentPiece textPiece(std::string text) { return {Kind::Text, std::move(text), {}, {}}; }
    static UserContentPiece imagePiece(std::string mediaType, std::string base64)
    {
        return {Kind::Image, {}, std::move(mediaType), std::move(base64)};
    }
    friend bool operator==(const UserContentPiece &, const UserContentPiece &) = default;
};

// Lines of a turn nobody claimed yet, capped at 8 MiB.
struct BufferedTurn {
    static constexpr size_t claimedTurnCap = 8388608;
    std::vector<std::string> lines;
    size_t bytes = 0;
    bool overflowed = false;
    // False when the line was refused because of the cap (the buffer then
    // empties and accepts nothing more).
    bool append(std::string_view line);
};

// One live `claude` process in stream-json mode, serving one conversation.
//
// Threads: a reader thread per session polls the process's stdout and
// stderr; writes to stdin run one at a time on the session's own serial
// queue ("org.tamb.assistant.stdin"); timers (control time-outs, the stall
// watchdog, the idle watch, the orphan deadline) run on a shared timer
// queue through the session's Clock. One mutex guards the session's state;
// it is held for the whole dispatch of a stdout line, and answers to
// waiters, onClosed and failing a detached turn always happen after it is
// released. Owned by the session pool through shared_ptr; everything that
// outlives a call holds it weakly.
class CLISession : public std::enable_shared_from_this<CLISession> {
public:
    using Reply = std::function<void(std::optional<JSONValue>)>;
    using WriteError = std::function<void(int errorNumber)>;

    static constexpr double controlTimeout = 20;
    static constexpr double interruptAckTimeout = 2;
    static constexpr double sideQuestionTimeout = 180;
    static constexpr size_t stderrCap = 65536;
    // An unterminated stdout line longer than this is dropped up to its
    // line feed: the process never makes the reader hold more than a
    // buffered turn may.
    static constexpr size_t lineCap = BufferedTurn::claimedTurnCap;
    // How much of an over-long line is read for what it names (the agent
    // writes ids and kinds before payloads).
    static constexpr size_t overlongHeadBytes = 64 * 1024;
    // A tool's result when the agent's line that carried it was too long.
    static constexpr const char *overlongToolResultText = "The tool's output was longer than 8 MiB, too long to read.";
    static constexpr const char *unreadableToolResultText = "The tool's output could not be read: it was not valid JSON.";
    // Dropped lines logged in detail for each reason; the rest are counted.
    static constexpr int droppedLinesLogged = 20;
    static constexpr double refusedResultGrace = 30;
    static constexpr double continuationStallGrace = 10;
    static constexpr double unsolicitedStallGrace = 120;
    static constexpr double idleTimeout = 900;
    static constexpr double taskHoldCeiling = 3600;
    static constexpr double orphanTimeout = 30;
    // Finished-task notices kept for an idle chat that is not waiting.
    static constexpr size_t pendingReportCap = 64;
    // How long the exit report waits for a process whose output ended.
    static constexpr double exitWaitLimit = 5;

    // What a turn ends with when its session is closed under it.
    static constexpr const char *stoppedText = "The assistant session was stopped.";

    // Launches `claude` for the configuration (the pool passes `resume`
    // true when it replaces a process of the same conversation) and writes
    // `initialize` at once. The session is returned idle.
    static Result<std::shared_ptr<CLISession>> launch(const SessionConfig &config, bool resume, Clock &clock);
    // Wraps a process the session keeper held across a restart; nothing when
    // it lacks one of its three pipes. The turn that was running becomes the
    // orphaned turn (its held output already in it).
    static std::shared_ptr<CLISession> adopt(const AdoptedChild &child, const std::string &conversationID,
                                             const HandoverTuning &tuning, Clock &clock);
    ~CLISession();
    CLISession(const CLISession &) = delete;
    CLISession &operator=(const CLISession &) = delete;

    pid_t pid() const;
    std::string signature() const;
    void setOnClosed(std::function<void()> onClosed);
    bool isClosed() const;
    // Open and its process alive (an adopted process: its start time matches).
    bool isOpenAndAlive() const;
    bool hasTurnInFlight() const;
    // No turn in flight and nothing holding it (background tasks, scheduled
    // wake-ups or cron jobs): the pool may evict it.
    bool isEvictable();

    // ---- Turns ----

    struct OpenedTurn {
        std::shared_ptr<TurnSink> sink;
        std::shared_ptr<AssistantEventStream> events;
    };
    // Nothing when the session is closed or a turn is open.
    std::optional<OpenedTurn> openSink(AssistantTurnKind kind, std::optional<std::string> messageID);
    // Opens a send turn and writes the user line; the returned stream fails
    // at once when no turn can be opened.
    std::shared_ptr<AssistantEventStream> sendUserLine(const std::vector<UserContentPiece> &pieces);
    // Detaches a turn whose consumer left, keeping the process.
    void giveTurnBack(const std::shared_ptr<TurnSink> &sink);
    // Closes once: fails pending requests and waiters, ends an open turn
    // ("The assistant session was stopped."), releases the keeper's hold,
    // closes stdin after queued writes, terminates when asked, then onClosed.
    void close(bool terminate);

    // ---- Lines ----

    // Queues a control line unless closed; a failure is only logged.
    void sendControlLine(std::string bytes);
    // Dispatches one stdout line.
    void handleLine(std::string_view line);
    // handleLine for each line while the session is open.
    void replayLines(const std::vector<std::string> &lines);

    // ---- Control requests (answers arrive on `deliverOn`) ----

    // Sends a request and waits `wait` seconds for its control_response:
    // the reply's `response` object, or nothing on time-out, close, a dead
    // process or an unbuildable line.
    void control(const std::string &subtype, JSONValue::Object fields, double wait, DispatchQueue &deliverOn, Reply done);
    void retuneModel(const std::string &model, DispatchQueue &deliverOn, std::function<void(LiveRetune)> done);
    void retuneEffort(const std::optional<std::string> &effort, bool ultracode, DispatchQueue &deliverOn,
                      std::function<void(LiveRetune)> done);
    void retunePermissionMode(const std::string &mode, DispatchQueue &deliverOn, std::function<void(PermissionModeChange)> done);
    void interrupt(DispatchQueue &deliverOn, std::function<void(InterruptOutcome)> done);
    void requestBackgroundTasks(const std::optional<std::string> &toolUseID, DispatchQueue &deliverOn, std::function<void(bool)> done);
    void stopTask(const std::string &taskID, DispatchQueue &deliverOn, std::function<void(bool)> done);
    void generateTitle(const std::string &description, DispatchQueue &deliverOn, std::function<void(std::optional<std::string>)> done);
    void askSideQuestion(const std::string &question, const std::vector<SideExchange> &history, DispatchQueue &deliverOn,
                         std::function<void(std::optional<SideAnswer>)> done);
    void contextUsage(DispatchQueue &deliverOn, std::function<void(std::optional<ContextUsage>)> done);

    // Marks the turn in flight interrupted; ends it from a result it already
    // refused. {alive, finished}.
    std::pair<bool, bool> noteInterrupt();

    // ---- Unclaimed turns ----

    // The next turn the process starts by itself; `backendGone` once closed.
    // A new wait answers the previous one `none`.
    void awaitUnsolicitedTurn(std::function<void(TurnDelivery)> done);
    // True when a reply that no turn listened to was dropped.
    void awaitDroppedReply(std::function<void(bool)> done);
    // The turn that was running when the process was handed over, replayed
    // into a resumed turn; nothing when there is none (or it was taken).
    std::optional<DeliveredTurn> resumeOrphanedTurn();
    // Drops the orphaned turn, or makes it the pending unsolicited turn when
    // rehoming is allowed and background work (or an answered send) exists.
    void declineOrphanedTurn(const std::string &reason, bool allowRehome);
    // Hands a chat's remembered background work to this session.
    bool storeBackgroundWork(const std::vector<AssistantBackgroundTask> &tasks, const std::vector<AssistantSchedule> &schedules);
    bool hasOrphanedTurn() const;

    // ---- Cards re-attached after a restart ----

    std::optional<AssistantPermissionRequest> rearmParkedPermission(const AssistantPermissionRequest &parked);
    std::optional<AssistantQuestionRequest> rearmParkedQuestion(const AssistantQuestionRequest &parked);

    // ---- Inspection (tests, diagnostics) ----

    struct Snapshot {
        std::string storedModel;
        std::optional<std::string> storedEffort;
        bool storedUltracode = false;
        std::string storedPermissionMode;
        bool modelHearsay = false, effortHearsay = false, permissionModeHearsay = false;
        std::vector<AssistantBackgroundTask> liveBackgroundTasks;
        std::vector<AssistantSchedule> pendingSchedules;
        size_t stderrBytes = 0;
        std::string stderrTail;
        bool closed = false;
        bool inTurn = false;
        long long awaitingTools = 0;
        bool watchdogArmed = false;
        bool answeredASend = false;
        std::optional<AssistantTurnKind> pendingUnsolicitedKind;
        size_t pendingUnsolicitedLines = 0;
        bool droppedReplyPending = false;
    };
    Snapshot snapshot() const;

private:
    struct PendingControl;

    CLISession(Clock &clock, ChildHandle child, std::shared_ptr<FileHandle> in, std::shared_ptr<FileHandle> out,
               std::shared_ptr<FileHandle> err);

    Date now() const;
    bool childAliveLocked() const;

    // I/O (reader thread).
    void installReaders();
    void removeReaders();
    void stdoutBytes(const char *data, size_t size);
    void drainLines(bool flush);
    void appendStderr(const char *data, size_t size);
    // Queues bytes (ending in a line feed) for stdin. `onClosed` runs when
    // the session is closed by the time the write's turn comes; `onError`
    // when the write fails.
    void writeLineLocked(std::string bytes, std::function<void()> onClosed, WriteError onError);
    void writeControlAnswerLocked(const std::string &line);

    // Turns.
    std::optional<OpenedTurn> openSinkLocked(AssistantTurnKind kind, std::optional<std::string> messageID);
    struct Detached {
        std::shared_ptr<TurnSink> sink;
        std::vector<Reply> controlHandlers;
        std::function<void(TurnDelivery)> unsolicitedWaiter;
        std::function<void(bool)> droppedReplyWaiter;
    };
    Detached detachLocked();
    static void answerDetached(Detached &detached);
    void writeFailed(const std::shared_ptr<TurnSink> &sink, int errorNumber);
    void logTurnEnd(std::string_view reason, const TurnSink &sink, const JSONValue &message) const;

    // A line the session could not take in: logged with what it began with
    // (the first few of each reason), and reported to the open turn.
    void noteDroppedLineLocked(DroppedOutputNotice::Reason reason, const std::string &why, std::string_view line);
    // A control request too long to read still gets the protocol's error
    // answer (its id is in the line's head), so the agent never waits on it.
    // Whether the line was such a request.
    bool refuseOverlongRequestLocked(std::string_view lineStart);
    // What a line that could not be read still ends, read from what it
    // says before its cut or fault: the tools it answered (each as failed,
    // with `toolResultText`) or the turn it closed. The line to route in its
    // place, or nothing.
    struct DroppedLineEnding {
        std::string line;
        bool closesTurn = false;
    };
    std::optional<DroppedLineEnding> droppedLineEndingLocked(const Result<JSONValue> &head, const char *toolResultText) const;
    // Routes what a dropped line ended and says the line was dropped
    // (`noteLocked`, under the lock), in the order the turn shows them.
    void endDroppedLine(const std::optional<DroppedLineEnding> &ending, const std::function<void()> &noteLocked);

    // Message switch (stdout thread, lock held).
    void handleMessage(const JSONValue &message, const std::string &type, const std::shared_ptr<TurnSink> &sink);
    void handleSystemMessage(const JSONValue &message, const std::shared_ptr<TurnSink> &sink);
    void applyTaskProgress(const JSONValue &line, TurnSink &sink);
    void applyTaskStarted(const JSONValue &line, TurnSink &sink);
    void applyTaskNotification(const JSONValue &line, TurnSink &sink);
    void applyStatus(const JSONValue &line, TurnSink &sink);
    void settleForegroundTools(const JSONValue &line, TurnSink &sink);

    // Agent control requests.
    void handleCanUseTool(const JSONValue &line, const std::shared_ptr<TurnSink> &sink);
    void raiseQuestionCard(const std::string &requestID, const JSONValue &input, const std::shared_ptr<TurnSink> &sink);
    void bridgeMCPMessage(const std::optional<std::string> &requestID, const JSONValue &request);
    void writeAnswer(const std::optional<std::string> &line, const std::string &label);
    static std::function<void(PermissionVerdict)> permissionResponder(std::weak_ptr<CLISession> weak, std::string label,
                                                                     std::string deny, std::string allow, std::string always);
    static std::function<void(PlanDecision)> planResponder(std::weak_ptr<CLISession> weak, std::string requestID, std::string input);
    static std::function<void(std::map<std::string, AssistantAnswer>)> questionResponder(std::weak_ptr<CLISession> weak,
                                                                                         std::string requestID, std::string input);
    static std::function<void()> questionCanceller(std::weak_ptr<CLISession> weak, std::string requestID);

    // Turn end.
    void handleResult(const JSONValue &result, const std::shared_ptr<TurnSink> &sink);
    void completeTurnLocked(const JSONValue &result, const std::shared_ptr<TurnSink> &sink);
    void armStallWatchdogLocked(const std::shared_ptr<TurnSink> &sink, double seconds);
    void stallCheck(const std::shared_ptr<TurnSink> &sink, double interval);
    void handleEndOfOutput();
    void exitReport(std::shared_ptr<TurnSink> sink);
    std::string stderrSummaryLocked(const JSONValue &result) const;

    // Control channel.
    void awaitControlReply(std::string line, const std::string &requestID, double wait, DispatchQueue &deliverOn, Reply done);
    void expireControlRequest(const std::string &requestID);

    // Holds.
    void setLiveTasksLocked(std::vector<AssistantBackgroundTask> tasks);
    void noteScheduleWakeupLocked(const JSONValue &message, TurnSink &sink);
    void noteCronToolsLocked(const JSONValue &line, const std::string &type, TurnSink &sink);
    void replaceScheduleLocked(const std::string &id, std::optional<AssistantSchedule> replacement);
    bool backgroundTaskHoldLocked() const;
    bool scheduleHoldLocked();
    std::optional<std::pair<AssistantSchedule, AssistantScheduledWakeup>> dueScheduleLocked() const;
    std::optional<AssistantScheduledWakeup> effectiveWakeupLocked(const AssistantSchedule &schedule) const;
    void startIdleWatchLocked();
    void idleCheck();

    // Unclaimed turns.
    bool hasRecentLiveTasksLocked() const;
    bool hasBackgroundWorkLocked() const;
    std::function<void()> routeUnclaimedLineLocked(const std::string &line, const JSONValue &parsed, const std::string &type,
                                                   const std::optional<std::string> &subtype, bool carriedPeerMessage);
    // A system line with no turn open that starts none: what it says of the
    // background work is kept for the idle chat (handed to its waiter).
    std::function<void()> reportBetweenTurnsLocked(const JSONValue &line, const std::optional<std::string> &subtype);
    TurnDelivery claimUnsolicitedLocked();
    bool releaseOrphanLocked();
    std::function<void()> declineOrphanedTurnLocked(const std::string &reason, bool allowRehome);
    void startOrphanDeadline();

    Clock &m_clock;
    std::shared_ptr<SerialQueue> m_writeQueue;
    std::shared_ptr<FileHandle> m_stdin;
    std::shared_ptr<FileHandle> m_stdout;
    std::shared_ptr<FileHandle> m_stderr;
    std::shared_ptr<OutputReader> m_reader;
    std::string m_readBuffer; // stdout reader only
    bool m_skippingLongLine = false; // stdout reader only

    mutable std::mutex m_lock;
    // Guarded by m_lock from here on.
    std::string m_signature;
    std::optional<std::string> m_launchAccountID;
    std::string m_storedPermissionMode;
    std::map<std::string, std::string> m_refusedModes;
    std::string m_storedModel;
    std::map<std::string, std::string> m_refusedModels;
    std::optional<std::string> m_storedEffort;
    bool m_storedUltracode = false;
    bool m_modelHearsay = false;
    bool m_effortHearsay = false;
    bool m_permissionModeHearsay = false;
    ChildHandle m_child;
    std::shared_ptr<ChildTask> m_ownedTask; // launched here: its exit status
    std::shared_ptr<TurnSink> m_sink;
    bool m_closed = false;
    std::optional<BufferedTurn> m_orphanedTurn;
    std::optional<BufferedTurn> m_pendingUnsolicited;
    std::vector<AssistantEvent> m_pendingReport; // said between turns, for the idle chat
    std::function<void(TurnDelivery)> m_unsolicitedWaiter;
    std::function<void(bool)> m_droppedReplyWaiter;
    bool m_droppedReplyPending = false;
    bool m_loggedSinklessReply = false;
    std::set<std::string> m_loggedSubagentRuns;
    std::map<DroppedOutputNotice::Reason, int> m_droppedLinesLogged;
    std::set<DroppedOutputNotice::Reason> m_droppedBetweenTurns; // reported to the next turn
    std::shared_ptr<WorkItem> m_orphanTask;
    std::map<std::string, Reply> m_pendingControl;
    std::shared_ptr<WorkItem> m_idleTask;
    std::vector<AssistantBackgroundTask> m_liveBackgroundTasks;
    std::optional<Date> m_liveTasksStamp;
    std::optional<Date> m_peerMessageStamp;
    std::vector<AssistantSchedule> m_pendingSchedules;
    TurnSpans m_turns;
    struct CronCall {
        std::string name;
        JSONValue input;
        Date seen;
    };
    std::map<std::string, CronCall> m_cronCalls;
    bool m_answeredASend = false;
    std::optional<AssistantTurnKind> m_pendingUnsolicitedKind;
    std::optional<AssistantScheduledWakeup> m_pendingUnsolicitedWakeup;
    std::shared_ptr<WorkItem> m_followupWatchdog;
    Date m_lastLineStamp;
    std::string m_stderrBuffer;
    std::function<void()> m_onClosed;
};

// Ends `child` (SIGTERM, SIGKILL after the grace) unless it exits by itself
// within `seconds`. Returns at once.
void endIfLingering(ChildHandle child, double seconds);

// The queue on which session timers run (control time-outs, watchdogs, the
// idle watch, orphan deadlines). Lives for the whole process.
DispatchQueue &claudeTimerQueue();

} // namespace tamb
