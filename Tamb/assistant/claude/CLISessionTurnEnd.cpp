// CLISession: how a turn ends — its result, the stall watchdog, and the
// process's end of output with its exit report.

#include "assistant/claude/CLISession.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "agents/ChildProcesses.h"
#include "agents/FileHandle.h"
#include "assistant/claude/ClaudeStreamJSON.h"
#include "assistant/model/AssistantLog.h"
#include "assistant/model/SecretScrubber.h"
#include "foundation/Utf8.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

using namespace claude_json;

namespace {

std::string readableTail(std::string_view bytes)
{
    return scrubSecrets(trimmed(decodeUtf8Lossy(bytes), WhiteSpace::Ascii));
}

Clock::Duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

// Reads what is left on a pipe whose writer has gone, without waiting on a
// grandchild that may still hold it open.
void readRest(const std::shared_ptr<FileHandle> &handle, std::string &into)
{
    // A null or closed handle leaves `into` as it is, so the exit report still has the bytes
    // gathered earlier.
    if (!handle || !handle->isOpen()) return;
    char buffer[65536];
    while (true) {
        pollfd fd{handle->descriptor(), POLLIN, 0};
        // Each wait is at most 100 ms. A timeout or a poll error ends the read, so a pipe that is
        // held open but quiet costs one wait and not a hang.
        if (::poll(&fd, 1, 100) <= 0) return;
        const ssize_t n = ::read(handle->descriptor(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        into.append(buffer, size_t(n));
        // Cutting only beyond four caps, and then down to one, keeps the newest bytes without
        // shifting the string on every read. With a cap of 1000, 4000 bytes stay and 4001 shrink
        // to 1000, so the caller still has to cut to the cap itself.
        if (into.size() > 4 * CLISession::stderrCap) into.erase(0, into.size() - CLISession::stderrCap);
    }
}

} // namespace

// ---- Results ----

void CLISession::handleResult(const JSONValue &result, const std::shared_ptr<TurnSink> &sink)
{
    if (!resultBelongsToTurn(result, *sink)) {
        assistantLog("refusing a result this turn doesn't own (awaitingTools: " + std::to_string(sink->awaitingTools)
                     + ", kind: " + std::string(turnKindName(sink->kind)) + ")");
        // A refused result doesn't end the turn. It is kept here, and if the output then stays
        // silent for refusedResultGrace with no tools awaited, stallCheck completes the turn with
        // it.
        sink->lastResult = result;
        armStallWatchdogLocked(sink, refusedResultGrace);
        return;
    }
    completeTurnLocked(result, sink);
}

// Ends the sink's turn, with m_lock held by the caller: the Complete event goes out first, then
// the session's turn state is cleared, and the stream is finished last. The watchdog also comes
// through here, possibly with an empty result object.
void CLISession::completeTurnLocked(const JSONValue &result, const std::shared_ptr<TurnSink> &sink)
{
    std::optional<std::string> failure;
    // Only an explicit true is a failure. A missing is_error, as in the empty object from
    // stallCheck, ends the turn normally.
    if (result.boolean("is_error") == std::optional<bool>(true)) {
        const auto text = result.string("result");
        failure = text && !text->empty() ? scrubSecrets(*text) : stderrSummaryLocked(result);
    }
    APIMessage message{Role::Assistant, sink->builder.blocks};
    sink->yield(assistant_event::Complete{std::move(message), failure ? StopReason::failed(*failure) : StopReason::endTurn(),
                                          turnStats(result, sink->builder.contextTokens)});
    startIdleWatchLocked();
    logTurnEnd("result", *sink, result);
    // The state below belongs to the current turn, so a sink that is no longer current must not
    // clear it.
    if (m_sink != sink) return;
    // declineOrphanedTurnLocked reads this as one of its grounds for keeping a handover buffer.
    // Turns the CLI began by itself don't count.
    if (sink->kind != AssistantTurnKind::Unsolicited) m_answeredASend = true;
    m_sink.reset();
    m_turns.close(now());
    if (m_followupWatchdog) {
        m_followupWatchdog->cancel();
        m_followupWatchdog.reset();
    }
    sink->finish();
}

// Finds words for an error result that has no text: the last non-empty stderr line, else the
// subtype, else a fixed sentence. A subtype of "error_max_turns" gives "The assistant stopped:
// error max turns."
std::string CLISession::stderrSummaryLocked(const JSONValue &result) const
{
    const std::string text = readableTail(m_stderrBuffer);
    std::string last;
    size_t start = 0;
    // For "a\n\nb" the pieces are "a", "" and "b", and the empty one doesn't replace `last`. An
    // empty text gives one empty piece and ends the loop.
    while (start <= text.size()) {
        const size_t newline = text.find('\n', start);
        const std::string piece = text.substr(start, newline == std::string::npos ? std::string::npos : newline - start);
        if (!piece.empty()) last = piece;
        if (newline == std::string::npos) break;
        start = newline + 1;
    }
    if (!last.empty()) return last;
    if (auto subtype = result.string("subtype"); subtype && !subtype->empty()) {
        std::string words = *subtype;
        for (char &c : words)
            if (c == '_') c = ' ';
        return "The assistant stopped: " + words + ".";
    }
    return "The assistant stopped without a reply.";
}

// ---- The stall watchdog ----

void CLISession::armStallWatchdogLocked(const std::shared_ptr<TurnSink> &sink, double interval)
{
    if (m_followupWatchdog) m_followupWatchdog->cancel();
    // The session is held weakly, so a pending timer doesn't keep it alive. The sink is carried
    // along so that stallCheck can tell whether its turn is still the current one.
    m_followupWatchdog = m_clock.schedule(seconds(interval), claudeTimerQueue(), [weak = weak_from_this(), sink, interval] {
        if (auto session = weak.lock()) session->stallCheck(sink, interval);
    });
}

void CLISession::stallCheck(const std::shared_ptr<TurnSink> &sink, double interval)
{
    std::lock_guard lock(m_lock);
    if (m_sink != sink) return;
    const double silence = now().secondsSince(m_lastLineStamp);
    if (silence < interval) {
        armStallWatchdogLocked(sink, interval - silence);
        return;
    }
    // A tool may run for long without any output, so silence doesn't end the turn while tools are
    // awaited; it gets another full interval.
    if (sink->awaitingTools > 0) {
        armStallWatchdogLocked(sink, interval);
        return;
    }
    logTurnEnd("stall watchdog — " + std::to_string(static_cast<long long>(silence)) + "s silent", *sink, JSONValue::object());
    // A result refused earlier still carries its error flag and statistics, so it is preferred to
    // an empty object.
    const JSONValue result = sink->lastResult ? *sink->lastResult : JSONValue::object();
    completeTurnLocked(result, sink);
}

// ---- End of output ----

void CLISession::handleEndOfOutput()
{
    Detached detached;
    bool wasClosed;
    {
        std::lock_guard lock(m_lock);
        // Read before detaching, so that it tells whether the session was closed before its output
        // ended. In that case there is no unexpected exit to report.
        wasClosed = m_closed;
        detached = detachLocked();
    }
    answerDetached(detached);
    if (wasClosed) return;
    // The report waits for the process and drains stderr, which would block the calling thread,
    // hence a thread of its own.
    std::thread([weak = weak_from_this(), sink = std::move(detached.sink)]() mutable {
        setCurrentThreadName("org.tamb.claude.exit");
        if (auto session = weak.lock()) {
            session->exitReport(std::move(sink));
        } else if (sink) {
            // The turn still ends, whatever became of its session.
            sink->finish(AssistantError::cli("The assistant session ended unexpectedly."));
        }
    }).detach();
}

void CLISession::exitReport(std::shared_ptr<TurnSink> sink)
{
    std::optional<ExitStatus> status;
    ChildHandle child = ChildHandle::adopted(0, 0);
    {
        std::lock_guard lock(m_lock);
        // Copied under the lock so that the long wait below runs without holding it.
        child = m_child;
    }
    if (m_ownedTask) {
        // Bounded: a process that closed its output but lingers must not
        // keep the turn open.
        status = m_ownedTask->waitUntilExit(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(exitWaitLimit)));
    } else {
        // This wait gives no exit status, so `status` stays empty and the log shows "?".
        child.waitUntilExit();
    }
    // A process that closed its output but still runs is ended here: the
    // keeper lets go of it just below, and nothing else would.
    if (child.isRunning()) child.end();

    // A process whose output ended is nothing the keeper should hold for
    // the next instance.
    {
        pid_t pid;
        {
            std::lock_guard lock(m_lock);
            pid = m_child.pid();
        }
        if (pid > 0) ChildProcesses::shared().release(pid);
    }

    // The readers go first, so that they don't compete with readRest for the same pipe. The bytes
    // they had gathered are then continued with the rest, in the order written.
    removeReaders();
    std::string bytes;
    {
        std::lock_guard lock(m_lock);
        bytes.swap(m_stderrBuffer);
    }
    readRest(m_stderr, bytes);
    if (bytes.size() > stderrCap) bytes.erase(0, bytes.size() - stderrCap);
    const std::string tail = readableTail(bytes);

    std::string statusText = "?";
    std::optional<int> code;
    if (status) {
        // An exit code of 9 and a death by signal 9 both log as 9, which is why the test for 127
        // below also looks at `exited`.
        code = status->exited ? status->code : status->signal;
        statusText = std::to_string(*code);
    }
    assistantLog("claude process exited unexpectedly (status " + statusText + ", midTurn: " + (sink ? "true" : "false")
                 + "): " + (tail.empty() ? std::string("<no stderr>") : tail));

    if (sink) {
        std::string text;
        // 127 is the shell's code for a command it can't find. Either sign of a missing program
        // also refreshes the availability state, on the main thread.
        if ((status && status->exited && status->code == 127) || tail.find("No such file") != std::string::npos) {
            runOnMain([] { AgentCLIAvailability::shared().refresh(); });
            text = AgentCLI::claude().notFoundMessage();
        } else if (tail.empty()) {
            text = "The assistant session ended unexpectedly.";
        } else {
            text = tail;
        }
        sink->finish(AssistantError::cli(text));
    }
    std::function<void()> onClosed;
    {
        std::lock_guard lock(m_lock);
        // Copied under the lock and called without it, so the callback may use the session. It
        // runs after the turn's stream has finished.
        onClosed = m_onClosed;
    }
    if (onClosed) onClosed();
}

} // namespace tamb
