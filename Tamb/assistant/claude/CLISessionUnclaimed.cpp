// CLISession: output that arrives while no turn is open — the orphaned turn
// of a process adopted after a restart, turns the agent starts by itself,
// and the tail of our own turn — buffered under a cap and claimed later.

#include "assistant/claude/CLISession.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "agents/ChildProcesses.h"
#include "agents/FileHandle.h"
#include "agents/SupervisorClaimant.h"
#include "assistant/claude/ClaudeStreamJSON.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {

using namespace claude_json;

namespace {

Clock::Duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

// Gives callers a stream that has already failed, so they can report an error the same way as a
// turn that fails later.
std::shared_ptr<AssistantEventStream> failedStream(const std::string &text)
{
    auto stream = AssistantEventStream::make();
    stream->fail(AssistantError::cli(text));
    return stream;
}

} // namespace

// ---- Adoption ----

std::shared_ptr<CLISession> CLISession::adopt(const AdoptedChild &child, const std::string &conversationID,
                                              const HandoverTuning &tuning, Clock &clock)
{
    auto handle = [&](const char *role) -> std::shared_ptr<FileHandle> {
        auto found = child.handles.find(role);
        return found == child.handles.end() ? nullptr : found->second;
    };
    auto in = handle("stdin"), out = handle("stdout"), err = handle("stderr");
    // A session needs all three pipes. Without one of them nothing is created or registered, and
    // the caller gets null.
    if (!in || !out || !err) return nullptr;
    std::shared_ptr<CLISession> session(new CLISession(clock, ChildHandle::adopted(child.pid, child.start), in, out, err));
    session->m_signature = tuning.signature;
    session->m_storedPermissionMode = tuning.permissionMode;
    session->m_storedModel = tuning.model;
    session->m_storedEffort = tuning.effort;
    session->m_storedUltracode = tuning.ultracode;
    // These settings were copied from the handover's tuning and not learned from the running
    // process, so they are marked as hearsay.
    session->m_modelHearsay = session->m_effortHearsay = session->m_permissionModeHearsay = true;
    child.registerWith(ChildProcesses::shared(), claudeHandoverKey(conversationID), tuning.meta(), "adopted");
    // Set before the buffered output is drained, so that the lines of a turn cut by the restart
    // have a buffer to land in.
    session->m_orphanedTurn = BufferedTurn{};
    session->startOrphanDeadline();
    if (auto buffered = child.buffered.find("stdout"); buffered != child.buffered.end()) {
        // Bytes read before the handover come ahead of those still in the pipe. They are drained
        // before installReaders, or a line split between the two would be joined in the wrong
        // order.
        session->m_readBuffer += buffered->second;
        session->drainLines(false);
    }
    if (auto buffered = child.buffered.find("stderr"); buffered != child.buffered.end()) {
        std::lock_guard lock(session->m_lock);
        session->m_stderrBuffer += buffered->second;
        // Cuts from the front, because the newest stderr output is what explains an exit.
        if (session->m_stderrBuffer.size() > stderrCap)
            session->m_stderrBuffer.erase(0, session->m_stderrBuffer.size() - stderrCap);
    }
    session->installReaders();
    return session;
}

// Bounds how long the buffer waits for resumeOrphanedTurn. At the deadline rehoming is not
// allowed, so the lines are dropped and don't become a turn of the agent's own.
void CLISession::startOrphanDeadline()
{
    std::lock_guard lock(m_lock);
    m_orphanTask = m_clock.schedule(seconds(orphanTimeout), claudeTimerQueue(), [weak = weak_from_this()] {
        if (auto session = weak.lock()) session->declineOrphanedTurn("nobody claimed it within 30.0 seconds", false);
    });
}

bool CLISession::hasOrphanedTurn() const
{
    std::lock_guard lock(m_lock);
    return m_orphanedTurn.has_value();
}

// Clears the buffer and its deadline together, so the timer can't act on a turn that was already
// resumed or declined. The return value tells whether there was one; a second call is harmless and
// returns false.
bool CLISession::releaseOrphanLocked()
{
    const bool had = m_orphanedTurn.has_value();
    m_orphanedTurn.reset();
    if (m_orphanTask) {
        m_orphanTask->cancel();
        m_orphanTask.reset();
    }
    return had;
}

// Gives nullopt when there is no orphaned turn, and a failed stream when no sink can be opened.
// Otherwise the stream is returned at once while the buffered lines are replayed into the session.
std::optional<DeliveredTurn> CLISession::resumeOrphanedTurn()
{
    std::vector<std::string> lines;
    DeliveredTurn delivered;
    delivered.kind = AssistantTurnKind::Resumed;
    {
        std::lock_guard lock(m_lock);
        if (!m_orphanedTurn) return std::nullopt;
        // Taken before releaseOrphanLocked, which destroys the buffer.
        lines = std::move(m_orphanedTurn->lines);
        releaseOrphanLocked();
        auto opened = openSinkLocked(AssistantTurnKind::Resumed, std::nullopt);
        if (!opened) {
            delivered.events = failedStream("The assistant session ended. Try again.");
            return delivered;
        }
        assistantLog("resuming a turn that survived the restart (" + std::to_string(lines.size())
                     + " queued line(s): " + bufferedLineSummary(lines) + ")");
        delivered.events = opened->events;
        delivered.accountID = m_launchAccountID;
    }
    // Replayed on a separate thread, so the caller gets the stream without waiting for the lines
    // to be handled.
    std::thread([weak = weak_from_this(), lines = std::move(lines)] {
        if (auto session = weak.lock()) session->replayLines(lines);
    }).detach();
    return delivered;
}

void CLISession::declineOrphanedTurn(const std::string &reason, bool allowRehome)
{
    std::function<void()> answer;
    {
        std::lock_guard lock(m_lock);
        answer = declineOrphanedTurnLocked(reason, allowRehome);
    }
    // The locked variant returns the waiter's call instead of making it. It runs here, after the
    // lock is released, so the waiter may call the session again.
    if (answer) answer();
}

std::function<void()> CLISession::declineOrphanedTurnLocked(const std::string &reason, bool allowRehome)
{
    // Rehoming turns the buffer into an unsolicited turn. It needs the caller's consent, a sign
    // that the agent had cause to speak (background work or an answered send), lines to keep, and
    // no unsolicited buffer that would be overwritten.
    const bool rehome = allowRehome && (hasBackgroundWorkLocked() || m_answeredASend) && !m_pendingUnsolicited && m_orphanedTurn
        && !m_orphanedTurn->lines.empty();
    if (!rehome) {
        if (releaseOrphanLocked()) assistantLog("dropping the orphaned turn — " + reason);
        return nullptr;
    }
    // The agent's reports on its work that come before the start of its
    // own turn start none; with no start at all there is no turn.
    BufferedTurn held = std::move(*m_orphanedTurn);
    releaseOrphanLocked();
    size_t opening = 0;
    std::function<void()> reported;
    // Looks for the line that opens a turn. If two task reports come before the first turn
    // traffic, both go to reportBetweenTurnsLocked and `opening` stops at 2; lines that don't
    // parse as objects are passed over.
    for (; opening < held.lines.size(); ++opening) {
        auto parsed = JSONValue::parseStrict(held.lines[opening]);
        if (!parsed || !parsed->isObject()) continue;
        const std::string type = parsed->string("type").value_or("");
        const std::optional<std::string> subtype = parsed->string("subtype");
        if (isTurnTraffic(type, subtype) || (type == "user" && readPeerMessage(*parsed, now()))) break;
        if (type == "system")
            if (auto answer = reportBetweenTurnsLocked(*parsed, subtype)) reported = std::move(answer);
    }
    if (opening == held.lines.size()) {
        assistantLog("dropping the orphaned turn — " + reason + "; it held no turn of the agent's own");
        return reported;
    }
    m_pendingUnsolicited = BufferedTurn{};
    for (size_t i = opening; i < held.lines.size(); ++i) m_pendingUnsolicited->append(held.lines[i]);
    // An empty kind is read as Unsolicited by claimUnsolicitedLocked.
    m_pendingUnsolicitedKind.reset();
    assistantLog("the handover buffer is an unbidden turn — background work is running (" +
                 std::to_string(m_pendingUnsolicited->lines.size()) + " line(s) rehomed)");
    // A report found above may have used up the waiter already. Then its answer is the one to run,
    // and the rehomed lines stay buffered for the next claim; the two answers can't both exist.
    if (!m_unsolicitedWaiter) return reported;
    auto waiter = std::move(m_unsolicitedWaiter);
    m_unsolicitedWaiter = nullptr;
    TurnDelivery delivery = claimUnsolicitedLocked();
    return [waiter = std::move(waiter), delivery = std::move(delivery)] { waiter(delivery); };
}

// Takes over tasks and schedules known from elsewhere. A closed session or a dead process returns
// false and stores nothing.
bool CLISession::storeBackgroundWork(const std::vector<AssistantBackgroundTask> &tasks, const std::vector<AssistantSchedule> &schedules)
{
    std::lock_guard lock(m_lock);
    if (m_closed || !childAliveLocked()) return false;
    // An empty list is not passed on, so it can't wipe tasks the session already knows of.
    if (!tasks.empty()) setLiveTasksLocked(tasks);
    const Date moment = now();
    std::vector<AssistantSchedule> due;
    for (const AssistantSchedule &schedule : schedules) {
        if (const auto *wakeup = std::get_if<AssistantScheduledWakeup>(&schedule)) {
            // A wakeup whose `until` has come is left out, as is a cron job with no next wakeup.
            // What remains replaces the pending schedules as a whole, even when that is nothing.
            if (moment < wakeup->until) due.push_back(schedule);
        } else if (std::get<AssistantCronJob>(schedule).nextWakeup(moment)) {
            due.push_back(schedule);
        }
    }
    m_pendingSchedules = std::move(due);
    return true;
}

// ---- Background work and routing ----

bool CLISession::hasRecentLiveTasksLocked() const
{
    // The stamp keeps tasks "recent" for a while after the list empties: at 59 seconds it still
    // counts, at 60 it doesn't.
    return !m_liveBackgroundTasks.empty() || (m_liveTasksStamp && now().secondsSince(*m_liveTasksStamp) < 60);
}

// Tells whether the agent has a reason to speak unasked: live or recent tasks, a peer message less
// than 60 seconds old, or a due schedule. Routing uses it to tell an unsolicited turn from the
// tail of our own.
bool CLISession::hasBackgroundWorkLocked() const
{
    const Date moment = now();
    if (!m_liveBackgroundTasks.empty()) return true;
    if (m_liveTasksStamp && moment.secondsSince(*m_liveTasksStamp) < 60) return true;
    if (m_peerMessageStamp && moment.secondsSince(*m_peerMessageStamp) < 60) return true;
    return dueScheduleLocked().has_value();
}

// Buffers a line that no open turn takes. It returns the callback that the caller should run once
// the lock is released, or null when nobody is to be told.
std::function<void()> CLISession::routeUnclaimedLineLocked(const std::string &line, const JSONValue &parsed, const std::string &type,
                                                           const std::optional<std::string> &subtype, bool carriedPeerMessage)
{
    if (!m_pendingUnsolicited) {
        // The kind is settled when the buffer opens and kept with it, so background work that ends
        // while lines gather doesn't change it.
        const AssistantTurnKind kind = hasBackgroundWorkLocked() ? AssistantTurnKind::Unsolicited : AssistantTurnKind::Continuation;
        // Only turn traffic or a peer message opens a buffer. Once one is open, lines of other
        // types are appended too, so their order is kept.
        if (!carriedPeerMessage && !isTurnTraffic(type, subtype))
            return type == "system" ? reportBetweenTurnsLocked(parsed, subtype) : nullptr;
        m_pendingUnsolicited = BufferedTurn{};
        m_pendingUnsolicitedKind = kind;
        const Date moment = now();
        const bool recentPeer = m_peerMessageStamp && moment.secondsSince(*m_peerMessageStamp) < 60;
        // A schedule is taken as the cause only when neither tasks nor a peer message could
        // explain the turn. It is then replaced by its state after firing, and the wakeup is kept
        // for the claim to announce.
        if (kind == AssistantTurnKind::Unsolicited && !hasRecentLiveTasksLocked() && !recentPeer) {
            if (auto due = dueScheduleLocked()) {
                m_pendingUnsolicitedWakeup = due->second;
                replaceScheduleLocked(scheduleID(due->first), scheduleAfterFiring(due->first, moment));
            }
        }
    }
    // A line that append refuses costs the whole turn, since a reply with a gap would be
    // misleading. The drop is told to a waiter at once, or noted for the next awaitDroppedReply.
    if (!m_pendingUnsolicited->append(line)) {
        assistantLog("dropping an unclaimed unsolicited turn — it passed the unclaimed cap");
        m_pendingUnsolicited.reset();
        m_pendingUnsolicitedKind.reset();
        if (m_droppedReplyWaiter) {
            auto waiter = std::move(m_droppedReplyWaiter);
            m_droppedReplyWaiter = nullptr;
            return [waiter = std::move(waiter)] { waiter(true); };
        }
        m_droppedReplyPending = true;
        return nullptr;
    }
    if (!m_unsolicitedWaiter) return nullptr;
    // Taken out before the claim, so it is called once at most. With a waiter present, the line
    // that opens the buffer is enough to claim the turn.
    auto waiter = std::move(m_unsolicitedWaiter);
    m_unsolicitedWaiter = nullptr;
    TurnDelivery delivery = claimUnsolicitedLocked();
    return [waiter = std::move(waiter), delivery = std::move(delivery)] { waiter(delivery); };
}

std::function<void()> CLISession::reportBetweenTurnsLocked(const JSONValue &line, const std::optional<std::string> &subtype)
{
    if (subtype == std::optional<std::string>("background_tasks_changed")) {
        std::vector<AssistantBackgroundTask> tasks = backgroundTasksOf(line);
        setLiveTasksLocked(tasks);
        // Only the latest list counts.
        std::erase_if(m_pendingReport, [](const AssistantEvent &event) { return std::holds_alternative<assistant_event::BackgroundTasks>(event); });
        m_pendingReport.push_back(assistant_event::BackgroundTasks{std::move(tasks)});
    } else if (subtype == std::optional<std::string>("task_notification")) {
        auto notice = taskNoticeOf(line);
        // The cap holds back finished-task notices only. A task list is still admitted when the
        // cap is reached, because it replaces the one before it.
        if (!notice || m_pendingReport.size() >= pendingReportCap) return nullptr;
        m_pendingReport.push_back(assistant_event::BackgroundTaskFinished{std::move(*notice)});
    } else {
        return nullptr;
    }
    if (!m_unsolicitedWaiter) return nullptr;
    auto waiter = std::move(m_unsolicitedWaiter);
    m_unsolicitedWaiter = nullptr;
    // Hands over the whole list, including reports that gathered while nobody waited, and leaves
    // it empty so that none is delivered twice.
    return [waiter = std::move(waiter), report = std::exchange(m_pendingReport, {})]() mutable {
        waiter(TurnDelivery::reported(std::move(report)));
    };
}

// Opens a turn for the buffered lines and replays them into it, with the lock held throughout. If
// no sink can be opened the answer is none, and the buffer is left in place.
TurnDelivery CLISession::claimUnsolicitedLocked()
{
    if (!m_pendingUnsolicited) return TurnDelivery::none();
    const AssistantTurnKind kind = m_pendingUnsolicitedKind.value_or(AssistantTurnKind::Unsolicited);
    auto opened = openSinkLocked(kind, std::nullopt);
    if (!opened) return TurnDelivery::none();
    std::vector<std::string> lines = std::move(m_pendingUnsolicited->lines);
    m_pendingUnsolicited.reset();
    m_pendingUnsolicitedKind.reset();
    const std::shared_ptr<TurnSink> sink = opened->sink;
    // Yielded before the replay, so the reason for waking comes ahead of the turn's own events.
    if (m_pendingUnsolicitedWakeup) {
        const AssistantScheduledWakeup wakeup = *m_pendingUnsolicitedWakeup;
        m_pendingUnsolicitedWakeup.reset();
        // Without an exact time, the earliest moment plus 5 seconds is rounded up to a whole
        // minute. In reference seconds, 100 gives 105 and so 120, while 116 gives 121 and so 180.
        const Date scheduledFor = wakeup.firesAt
            ? *wakeup.firesAt
            : Date::fromReference(std::ceil((wakeup.earliest.sinceReferenceDate + 5) / 60.0) * 60.0);
        sink->yield(assistant_event::WokeUp{WakeupNotice{wakeup.reason, scheduledFor, now(), wakeup.cronJobID}});
    }
    assistantLog(std::string("claiming ") + (kind == AssistantTurnKind::Continuation ? "the tail of our own turn" : "a turn the CLI started by itself")
                 + " (" + std::to_string(lines.size()) + " buffered line(s): " + bufferedLineSummary(lines) + ")");
    // The silence is counted from the claim and not from when the lines arrived. The watchdog is
    // armed before the replay because a result among the lines cancels it; armed afterwards, it
    // would run on for a finished turn.
    m_lastLineStamp = now();
    armStallWatchdogLocked(sink, kind == AssistantTurnKind::Continuation ? continuationStallGrace : unsolicitedStallGrace);

    size_t index = 0;
    for (; index < lines.size() && m_sink == sink; ++index) {
        auto parsed = JSONValue::parseStrict(lines[index]);
        if (!parsed || !parsed->isObject()) continue;
        const auto type = parsed->string("type");
        if (!type) continue;
        handleMessage(*parsed, *type, sink);
    }
    if (index < lines.size()) {
        BufferedTurn rest;
        for (size_t i = index; i < lines.size(); ++i) rest.append(lines[i]);
        const std::vector<std::string> remaining(lines.begin() + long(index), lines.end());
        m_pendingUnsolicited = std::move(rest);
        // The kind of the turn just claimed must not pass to the remainder, which counts as
        // Unsolicited when its own claim comes.
        m_pendingUnsolicitedKind.reset();
        assistantLog(std::to_string(remaining.size()) + " buffered line(s) belong to a further turn — kept for it ("
                     + bufferedLineSummary(remaining) + ")");
    }
    return TurnDelivery::delivered(DeliveredTurn{kind, opened->events, m_launchAccountID});
}

// ---- Waits ----

void CLISession::awaitUnsolicitedTurn(std::function<void(TurnDelivery)> done)
{
    std::function<void(TurnDelivery)> replaced;
    std::optional<TurnDelivery> answer;
    {
        std::lock_guard lock(m_lock);
        if (m_closed) {
            answer = TurnDelivery::backendGone();
        } else if (!m_sink && !m_pendingUnsolicited && !m_pendingReport.empty()) {
            answer = TurnDelivery::reported(std::exchange(m_pendingReport, {}));
        } else if (!m_sink && !m_pendingUnsolicited) {
            // There is room for one waiter. The earlier one is answered with none after the lock
            // is released, so it isn't left hanging.
            replaced = std::move(m_unsolicitedWaiter);
            m_unsolicitedWaiter = std::move(done);
        } else {
            answer = claimUnsolicitedLocked();
        }
    }
    if (replaced) replaced(TurnDelivery::none());
    if (answer) done(std::move(*answer));
}

void CLISession::awaitDroppedReply(std::function<void(bool)> done)
{
    std::function<void(bool)> replaced;
    std::optional<bool> answer;
    {
        std::lock_guard lock(m_lock);
        if (m_droppedReplyPending || m_closed) {
            // Reading the flag uses it up, so one dropped reply is reported once. A closed session
            // with no drop pending answers false.
            answer = m_droppedReplyPending;
            m_droppedReplyPending = false;
        } else {
            replaced = std::move(m_droppedReplyWaiter);
            m_droppedReplyWaiter = std::move(done);
        }
    }
    // The displaced waiter is told false, meaning that no drop was seen while it waited.
    if (replaced) replaced(false);
    if (answer) done(*answer);
}

} // namespace tamb
