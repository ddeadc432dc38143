// CLISession: launch, the pipes, line routing, opening and ending turns.

#include "assistant/claude/CLISession.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "agents/AgentCLI.h"
#include "agents/ChildProcesses.h"
#include "agents/FileHandle.h"
#include "assistant/claude/ClaudeStreamJSON.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "foundation/Utf8.h"
#include "foundation/Uuid.h"
#include "foundation/VisibleEscapes.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

using namespace claude_json;

// The pointer is a function-local static, so the first caller builds the queue, even when several
// threads arrive together, and later calls return the same one.
DispatchQueue &claudeTimerQueue()
{
    // Never destroyed: timers may fall due while the process exits.
    static SerialQueue *queue = new SerialQueue("org.tamb.assistant.timers");
    return *queue;
}

// Counts the line before storing it, so a total exactly at the cap is still kept and the first
// byte beyond it discards everything gathered so far. Overflow is final: later calls return false
// without counting, and a partly kept turn can't be mistaken for a whole one.
bool BufferedTurn::append(std::string_view line)
{
    if (overflowed) return false;
    bytes += line.size();
    if (bytes > claimedTurnCap) {
        overflowed = true;
        lines.clear();
        // clear() alone keeps the vector's capacity, so this asks for that memory back too.
        lines.shrink_to_fit();
        return false;
    }
    lines.emplace_back(line);
    return true;
}

// ---- Construction ----

CLISession::CLISession(Clock &clock, ChildHandle child, std::shared_ptr<FileHandle> in, std::shared_ptr<FileHandle> out,
                       std::shared_ptr<FileHandle> err)
    : m_clock(clock)
    , m_writeQueue(std::make_shared<SerialQueue>("org.tamb.assistant.stdin"))
    , m_stdin(std::move(in))
    , m_stdout(std::move(out))
    , m_stderr(std::move(err))
    , m_child(std::move(child))
    , m_lastLineStamp(Date::fromReference(clock.secondsSinceReferenceDate()))
{
}

// No lock is taken, because the last shared owner is gone and the weak pointers held by reader
// callbacks and queued writes can no longer be turned into a session.
CLISession::~CLISession()
{
    if (m_reader) m_reader->stop();
    if (m_idleTask) m_idleTask->cancel();
    if (m_followupWatchdog) m_followupWatchdog->cancel();
    if (m_orphanTask) m_orphanTask->cancel();
    // The last reference may go on the write queue's own thread, which
    // cannot join itself: let another thread finish the queue then.
    if (m_writeQueue && m_writeQueue->isCurrent()) {
        std::thread([queue = std::move(m_writeQueue)]() mutable { queue.reset(); }).detach();
    }
}

// Starts the process, wraps its pipes in a session and queues the initialize request. The
// session's fields are filled in before installReaders(), since from then on another thread may
// use them. A failed start returns its error before any session exists.
Result<std::shared_ptr<CLISession>> CLISession::launch(const SessionConfig &config, bool resume, Clock &clock)
{
    AgentCLI::Launch request;
    request.arguments = claudeChatArguments(config, resume);
    request.credential = config.credential;
    request.configDir = config.storeDir;
    request.cwd = config.cwd;
    request.runner = config.runner;
    request.purpose = "chat";
    const HandoverTuning tuning = HandoverTuning::fromConfig(config);
    auto started = AgentCLI::claude().launch(request, AgentCLI::HoldRequest{claudeHandoverKey(config.conversationID), tuning.meta()});
    if (!started) {
        assistantLog("failed to launch claude: " + started.error().message);
        return started.error();
    }
    AgentCLI::PipedProcess &piped = *started;
    std::shared_ptr<ChildTask> task = piped.process;
    // The shared_ptr must own the object before installReaders() runs, because weak_from_this()
    // gives an empty pointer until then.
    std::shared_ptr<CLISession> session(new CLISession(clock, ChildHandle::owned(task),
                                                       FileHandle::adopt(piped.stdinDescriptor),
                                                       FileHandle::adopt(piped.stdoutDescriptor),
                                                       FileHandle::adopt(piped.stderrDescriptor)));
    session->m_ownedTask = task;
    session->m_signature = tuning.signature;
    if (!config.accountID.empty()) session->m_launchAccountID = config.accountID;
    session->m_storedPermissionMode = config.permissionMode;
    session->m_storedModel = config.model;
    session->m_storedEffort = config.effort;
    session->m_storedUltracode = config.sessionFlags.ultracode;
    session->installReaders();

    // Not awaited: its answer finds no pending entry. The write queue keeps
    // it ahead of the first user line.
    const std::string line = controlRequestLine(Uuid::random().toString(), "initialize", initializeFields());
    {
        std::lock_guard lock(session->m_lock);
        // The readers are running by now, so even this new session has to be checked for closing,
        // under the lock, before anything is queued.
        if (!session->m_closed)
            session->writeLineLocked(line, nullptr, [](int error) {
                assistantLog("control response write failed: " + describeWriteError(error));
            });
    }
    return session;
}

pid_t CLISession::pid() const
{
    std::lock_guard lock(m_lock);
    return m_child.pid();
}

std::string CLISession::signature() const
{
    std::lock_guard lock(m_lock);
    return m_signature;
}

void CLISession::setOnClosed(std::function<void()> onClosed)
{
    std::lock_guard lock(m_lock);
    m_onClosed = std::move(onClosed);
}

bool CLISession::isClosed() const
{
    std::lock_guard lock(m_lock);
    return m_closed;
}

// Both halves are needed: the child can exit before the session has been closed, and a session can
// be closed while its child is still on its way out.
bool CLISession::isOpenAndAlive() const
{
    std::lock_guard lock(m_lock);
    return !m_closed && childAliveLocked();
}

bool CLISession::hasTurnInFlight() const
{
    std::lock_guard lock(m_lock);
    return m_sink != nullptr;
}

Date CLISession::now() const
{
    return Date::fromReference(m_clock.secondsSinceReferenceDate());
}

bool CLISession::childAliveLocked() const
{
    return m_child.isRunning();
}

// ---- Pipes ----

void CLISession::installReaders()
{
    // The callbacks hold the session weakly, so the reader does not keep it alive. The bool they
    // return tells the reader whether there still was a session to take the bytes.
    const std::weak_ptr<CLISession> weak = weak_from_this();
    m_reader = OutputReader::start(
        "org.tamb.claude.out", m_stdout, m_stderr,
        {[weak](const char *bytes, size_t count) {
             const auto session = weak.lock();
             if (session) session->stdoutBytes(bytes, count);
             return bool(session);
         },
         [weak](const char *bytes, size_t count) {
             const auto session = weak.lock();
             if (session) session->appendStderr(bytes, count);
             return bool(session);
         },
         [weak] {
             if (const auto session = weak.lock()) {
                 // Flushing comes first, so a last line without a line feed, perhaps the turn's
                 // result, is handled before the end of output is.
                 session->drainLines(true);
                 session->handleEndOfOutput();
             }
         }});
}

void CLISession::removeReaders()
{
    if (m_reader) m_reader->stop();
}

// m_readBuffer and m_skippingLongLine are used without m_lock, so this and drainLines() must not
// run on two threads at once.
void CLISession::stdoutBytes(const char *data, size_t size)
{
    m_readBuffer.append(data, size);
    drainLines(false);
}

// Hands each complete line to handleLine() and keeps the unfinished rest for the next read. With
// "a\nb\nc" in the buffer, "a" and "b" are handled and "c" stays until its line feed arrives, or
// until a flush takes it as it is.
void CLISession::drainLines(bool flush)
{
    size_t start = 0;
    while (true) {
        const size_t newline = m_readBuffer.find('\n', start);
        if (newline == std::string::npos) break;
        // While skipping, the text before this line feed is the tail of a line already dropped. It
        // is thrown away, and normal handling resumes with the next line.
        if (m_skippingLongLine) m_skippingLongLine = false;
        else handleLine(std::string_view(m_readBuffer).substr(start, newline - start));
        start = newline + 1;
    }
    // Erased once after the loop, because handleLine() gets views into this buffer, and moving the
    // rest forward for every line would cost more.
    m_readBuffer.erase(0, start);
    if (m_readBuffer.size() > lineCap) {
        // A dropped line may pass the cap several times before its line feed comes. Only the first
        // time is it reported and answered. Later pieces are just cleared.
        if (!m_skippingLongLine) {
            assistantLog("dropping a line of claude's output longer than " + std::to_string(lineCap) + " bytes");
            std::optional<DroppedLineEnding> ending;
            bool refused;
            {
                // The decision is taken under the lock, but the ending is carried out after it,
                // because endDroppedLine() and handleLine() take m_lock themselves.
                std::lock_guard lock(m_lock);
                // A request is tried first, since the agent waits for an answer to it. Only a line
                // that was not refused is looked at for a turn or tool to end.
                refused = refuseOverlongRequestLocked(m_readBuffer);
                if (!refused)
                    ending = droppedLineEndingLocked(JSONValue::parseHead(utf8PrefixWithin(m_readBuffer, overlongHeadBytes)),
                                                     overlongToolResultText);
            }
            if (!refused)
                endDroppedLine(ending, [&] {
                    noteDroppedLineLocked(DroppedOutputNotice::Reason::OverCap, "longer than " + std::to_string(lineCap) + " bytes",
                                          m_readBuffer);
                });
        }
        m_skippingLongLine = true;
        m_readBuffer.clear();
    }
    if (flush && !m_readBuffer.empty()) {
        // At the end of output, the remainder of a dropped line is still not a line of its own, so
        // it is discarded instead of handled.
        if (!m_skippingLongLine) handleLine(m_readBuffer);
        m_readBuffer.clear();
        m_skippingLongLine = false;
    }
}

void CLISession::appendStderr(const char *data, size_t size)
{
    std::lock_guard lock(m_lock);
    m_stderrBuffer.append(data, size);
    // Keeps the newest stderrCap bytes by cutting the excess off the front, so the last words
    // before a crash survive. The cut counts bytes and may fall inside a character.
    if (m_stderrBuffer.size() > stderrCap) m_stderrBuffer.erase(0, m_stderrBuffer.size() - stderrCap);
}

// Call with m_lock held: lines then enter the queue in the order in which their senders held the
// lock. The write itself runs later on the queue without m_lock, so a slow pipe holds up other
// writes but not the session's state.
void CLISession::writeLineLocked(std::string bytes, std::function<void()> onClosed, WriteError onError)
{
    m_writeQueue->async([weak = weak_from_this(), in = m_stdin, bytes = std::move(bytes), onClosed = std::move(onClosed),
                         onError = std::move(onError)] {
        bool closed = true;
        // Closing is checked again when the job runs, because the session may have closed or gone
        // since it was queued. Such a line is not written, and onClosed is told instead of
        // onError.
        if (auto session = weak.lock()) {
            std::lock_guard lock(session->m_lock);
            closed = session->m_closed;
        }
        if (closed) {
            if (onClosed) onClosed();
            return;
        }
        // A closed handle is reported as EBADF, like a failed write, so that its descriptor
        // number, which the system may have given to another file, is not used.
        const int error = in->isOpen() ? writeWhole(in->descriptor(), bytes) : EBADF;
        if (error && onError) onError(error);
    });
}

// For callers that don't hold m_lock. Code already under the lock uses writeControlAnswerLocked().
// Both drop the line without a word once the session is closed.
void CLISession::sendControlLine(std::string bytes)
{
    std::lock_guard lock(m_lock);
    if (m_closed) return;
    writeLineLocked(std::move(bytes), nullptr,
                    [](int error) { assistantLog("control response write failed: " + describeWriteError(error)); });
}

void CLISession::writeControlAnswerLocked(const std::string &line)
{
    if (m_closed) return;
    writeLineLocked(line, nullptr, [](int error) { assistantLog("control response write failed: " + describeWriteError(error)); });
}

// ---- Line routing ----

void CLISession::noteDroppedLineLocked(DroppedOutputNotice::Reason reason, const std::string &why, std::string_view line)
{
    // The count is kept per reason and stops one past the limit. With a limit of 3, lines one to
    // three are logged in full, the fourth logs the closing remark and raises the count to 4, and
    // later ones log nothing.
    int &logged = m_droppedLinesLogged[reason];
    if (logged < droppedLinesLogged) {
        std::string detail = "dropped a line of claude's output: " + why;
        if (!line.empty())
            detail += " (" + std::to_string(line.size()) + " bytes, starting " + visibleEscapes(utf8PrefixWithin(line, 160)) + ")";
        assistantLog(detail);
    } else if (logged == droppedLinesLogged) {
        assistantLog("further dropped lines of claude's output (" + std::string(rawValue(reason)) + ") are not logged");
    }
    if (logged <= droppedLinesLogged) ++logged;
    // Between turns, the next turn says so: nothing is lost without a word.
    if (!m_sink) m_droppedBetweenTurns.insert(reason);
    else if (m_sink->droppedReported.insert(reason).second) m_sink->yield(assistant_event::OutputDropped{reason});
}

// Answers an over-long control request with an error, so the agent stops waiting. True means the
// line has been dealt with and the caller has nothing more to note. False means it was not a
// request, or had no id to answer, and is treated like any other dropped line.
bool CLISession::refuseOverlongRequestLocked(std::string_view lineStart)
{
    // The agent writes a request's id and kind before its payload, so the
    // head of the line names what it waits for an answer to.
    const auto head = JSONValue::parseHead(utf8PrefixWithin(lineStart, overlongHeadBytes));
    if (!head || !head->isObject() || head->string("type") != std::optional<std::string>("control_request")) return false;
    const auto requestID = head->string("request_id");
    const JSONValue *request = objectMember(*head, "request");
    const std::optional<std::string> subtype = request ? request->string("subtype") : std::nullopt;
    const std::optional<std::string> tool = request ? request->string("tool_name") : std::nullopt;
    // A can_use_tool request for a tool named Bash reads "permission request for Bash", or just
    // "permission request" when the tool is unknown. Another subtype is quoted, and a missing one
    // becomes "control".
    std::string refused = subtype == std::optional<std::string>("can_use_tool")
        ? "permission request" + (tool ? " for " + *tool : std::string())
        : "\"" + subtype.value_or("control") + "\" request";
    if (!requestID) {
        assistantLog("an over-long " + refused + " names no request id in its first bytes; it cannot be answered");
        return false;
    }
    writeControlAnswerLocked(controlErrorLine(
        *requestID, "Refused: the request is longer than the " + std::to_string(lineCap) + " bytes this application reads"));
    assistantLog("refused the agent's over-long " + refused + " (" + *requestID + ")");
    // This goes past droppedReported on purpose of its text: each refusal names its own request,
    // so a second one in the same turn is still told.
    if (m_sink) m_sink->yield(assistant_event::OutputDropped{DroppedOutputNotice::Reason::OverCap, std::move(refused)});
    return true;
}

// Feeds the short replacement line, if there is one, through handleLine() as though the agent had
// written it, and reports the loss before or after. Call it without m_lock, which both note and
// handleLine() take.
void CLISession::endDroppedLine(const std::optional<DroppedLineEnding> &ending, const std::function<void()> &noteLocked)
{
    const auto note = [&] {
        std::lock_guard lock(m_lock);
        noteLocked();
    };
    // The notice is said inside the turn a result ends; a tool's failed
    // answer joins its tool before the notice comes.
    if (!ending || ending->closesTurn) note();
    if (ending) handleLine(ending->line);
    if (ending && !ending->closesTurn) note();
}

// Builds a small, valid line that stands for what a lost one would have ended: the turn for a
// result, the answered tools for a user line. Gives nothing when the readable start shows neither,
// and the loss is then only noted.
std::optional<CLISession::DroppedLineEnding> CLISession::droppedLineEndingLocked(const Result<JSONValue> &head,
                                                                                const char *toolResultText) const
{
    if (!head || !head->isObject()) return std::nullopt;
    const std::optional<std::string> type = head->string("type");
    // A result names the turn's end in its first members; the text it
    // repeats is the reply already shown.
    if (type == std::optional<std::string>("result")) return DroppedLineEnding{head->serialize(), true};
    if (type != std::optional<std::string>("user")) return std::nullopt;
    // Tool results: each tool the line answered ends, failed, so the turn
    // does not wait for an answer it already had.
    std::set<std::string> awaited;
    if (m_sink) {
        // Two passes, first gathering the tools used and then removing those already answered, so
        // the order of the blocks does not matter. With uses t1 and t2 and a result for t1, only
        // t2 is left to fail.
        for (const ContentBlock &block : m_sink->builder.blocks)
            if (const auto *use = block.as<ContentBlock::ToolUse>()) awaited.insert(use->id);
        for (const ContentBlock &block : m_sink->builder.blocks)
            if (const auto *result = block.as<ContentBlock::ToolResult>()) awaited.erase(result->toolUseID);
    }
    JSONValue::Array answers;
    for (const JSONValue &block : messageContentBlocks(head->find("message"), "tool_result")) {
        const auto toolUseID = nonEmptyString(block, "tool_use_id");
        // With a turn open, only its own tools: a sub-agent's line may not
        // have said whose it is before the cut.
        if (!toolUseID || (m_sink && !awaited.count(*toolUseID))) continue;
        answers.push_back(JSONValue::object({{"type", JSONValue("tool_result")},
                                             {"tool_use_id", JSONValue(*toolUseID)},
                                             {"is_error", JSONValue(true)},
                                             {"content", JSONValue(std::string(toolResultText))}}));
    }
    if (answers.empty()) return std::nullopt;
    JSONValue line = *head;
    // The other members of the head stay, so handleLine() still sees whose line it is. This one
    // would describe the lost output beside an answer that now says the tool failed.
    line.asObject()->erase("tool_use_result");
    line["message"] = JSONValue::object({{"role", JSONValue("user")}, {"content", JSONValue::array(std::move(answers))}});
    return DroppedLineEnding{line.serialize(), false};
}

// Parses one line and gives it to the first taker that fits: control traffic, then replays and
// subagent output, then the open turn, then the orphaned turn's buffer, and last the routing for
// unclaimed lines. The order matters, since control requests must be answered even when no turn is
// open. It takes m_lock itself.
void CLISession::handleLine(std::string_view raw)
{
    // A blank line says nothing, and nothing is lost with it.
    if (trimmed(raw, WhiteSpace::Ascii).empty()) return;
    auto parsed = JSONValue::parseStrict(raw);
    // Broken UTF-8 inside an otherwise well-formed line is replaced, not a
    // reason to lose the line: the rest of what it says still counts.
    std::string repaired;
    // Tried only after the strict parse failed, and only for invalid UTF-8. A line that is valid
    // text but broken JSON goes straight on to be dropped.
    if (!parsed && !isValidUtf8(raw)) {
        repaired = decodeUtf8Lossy(raw);
        if (auto again = JSONValue::parseStrict(repaired)) {
            assistantLog("replaced invalid UTF-8 in a line of claude's output (" + std::to_string(raw.size()) + " bytes)");
            parsed = std::move(again);
        }
    }
    // The repaired text is used only if it parsed, so what gets buffered below matches what was
    // read here. It is a view, which is why the string it may point into is declared outside the
    // branch.
    const std::string_view text = parsed && !repaired.empty() ? std::string_view(repaired) : raw;
    if (!parsed || !parsed->isObject() || !parsed->string("type")) {
        // Only unparsable lines may have lost an ending worth rescuing. A line that parsed but is
        // no object, or has no type, is noted and nothing else.
        if (!parsed) {
            std::optional<DroppedLineEnding> ending;
            {
                std::lock_guard lock(m_lock);
                ending = droppedLineEndingLocked(JSONValue::parseBeforeFault(raw), unreadableToolResultText);
            }
            endDroppedLine(ending, [&] {
                noteDroppedLineLocked(DroppedOutputNotice::Reason::Undecodable, "not JSON (" + parsed.error().message + ")", raw);
            });
            return;
        }
        std::lock_guard lock(m_lock);
        if (!parsed->isObject()) noteDroppedLineLocked(DroppedOutputNotice::Reason::UnknownShape, "not a JSON object", raw);
        else noteDroppedLineLocked(DroppedOutputNotice::Reason::UnknownShape, "no type", raw);
        return;
    }
    const JSONValue &line = *parsed;
    const auto type = line.string("type");

    // Holds a callback found under the lock and runs it once the lock's scope has ended, so the
    // callback may call back into the session.
    std::function<void()> afterRelease;
    {
        std::unique_lock lock(m_lock);
        if (*type == "control_response") {
            const JSONValue *response = line.find("response");
            if (!response || !response->isObject()) return;
            const auto requestID = response->string("request_id");
            if (!requestID) return;
            auto found = m_pendingControl.find(*requestID);
            if (found == m_pendingControl.end()) return;
            // The handler is taken out of the map before it runs, so a second response with the
            // same id finds nothing. It runs here with m_lock held, whereas answerDetached() calls
            // handlers after the lock is released.
            Reply handler = std::move(found->second);
            m_pendingControl.erase(found);
            handler(*response);
            return;
        }
        const JSONValue *request = line.find("request");
        const std::optional<std::string> requestSubtype =
            (*type == "control_request" && request && request->isObject()) ? request->string("subtype") : std::nullopt;
        if (requestSubtype == std::optional<std::string>("mcp_message")) {
            bridgeMCPMessage(line.string("request_id"), *request);
            return;
        }
        if (requestSubtype == std::optional<std::string>("hook_callback")) {
            // Without a request id there is nothing to address an answer to, so such a callback is
            // dropped.
            if (auto requestID = line.string("request_id"))
                writeControlAnswerLocked(controlResponseLine(*requestID, hookCallbackResponse(*request)));
            return;
        }
        // Any other request but a tool approval is one this application does
        // not serve: the agent gets the protocol's error answer at once
        // rather than waiting for one that never comes.
        if (*type == "control_request" && requestSubtype != std::optional<std::string>("can_use_tool")) {
            if (auto requestID = line.string("request_id")) {
                writeControlAnswerLocked(controlErrorLine(
                    *requestID, requestSubtype ? "Unsupported control request subtype: " + *requestSubtype
                                               : std::string("Malformed control request: no subtype")));
                assistantLog("answered the agent's " + requestSubtype.value_or("subtype-less") +
                             " control request as unsupported");
            }
            return;
        }
        bool carriesPeerMessage = false;
        // Checked before the replay test below, because a line that carries a peer message has to
        // go on to a turn even when it is marked as a replay.
        if (*type == "user") {
            if (readPeerMessage(line, now())) {
                carriesPeerMessage = true;
                m_peerMessageStamp = now();
            }
        }
        if (*type == "user" && !carriesPeerMessage && line.boolean("isReplay") == std::optional<bool>(true)) {
            if (auto uuid = line.string("uuid")) assistantLog("the CLI took our send " + *uuid);
            return;
        }
        if (auto parent = parentToolUseID(line)) {
            // A subagent may write many lines, so its run is logged at the first one and the rest
            // are ignored silently.
            if (m_loggedSubagentRuns.insert(*parent).second)
                assistantLog("ignoring the interleaved output of subagent run " + *parent);
            return;
        }
        if (m_sink) {
            const std::shared_ptr<TurnSink> sink = m_sink; // the turn may end under the switch
            handleMessage(line, *type, sink);
            return;
        }
        if (m_orphanedTurn) {
            // A refused append means the buffer has just emptied itself. What is left of the
            // orphaned turn is useless, so it is released instead of being kept half full.
            if (!m_orphanedTurn->append(text)) {
                releaseOrphanLocked();
                assistantLog("dropping the orphaned turn — it passed the unclaimed cap");
            }
            return;
        }
        if (hasBackgroundWorkLocked() || m_answeredASend) {
            afterRelease = routeUnclaimedLineLocked(std::string(text), line, *type, line.string("subtype"), carriesPeerMessage);
        } else if (*type == "assistant" && !m_loggedSinklessReply) {
            // Set at the first line of such a reply, so its further lines are neither logged nor
            // announced. openSinkLocked() clears it for the next turn.
            m_loggedSinklessReply = true;
            assistantLog("the CLI is writing a reply with no turn to receive it — dropping it");
            if (m_droppedReplyWaiter) {
                afterRelease = [waiter = std::move(m_droppedReplyWaiter)] { waiter(true); };
                // A moved-from std::function has no guaranteed state, so it is emptied explicitly.
                // Otherwise a later check could find a waiter that has already been used.
                m_droppedReplyWaiter = nullptr;
            } else {
                // With no waiter in place, the loss is remembered in this flag instead.
                m_droppedReplyPending = true;
            }
        }
    }
    if (afterRelease) afterRelease();
}

void CLISession::replayLines(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines) {
        // Checked before each line, because handling one may close the session, and the rest must
        // then not be replayed into it.
        if (!isOpenAndAlive()) return;
        handleLine(line);
    }
}

// ---- Turns ----

std::optional<CLISession::OpenedTurn> CLISession::openSink(AssistantTurnKind kind, std::optional<std::string> messageID)
{
    std::lock_guard lock(m_lock);
    return openSinkLocked(kind, std::move(messageID));
}

// Opens the session's single turn, or returns nothing when it is closed or a turn is already open.
// The state gathered between turns is yielded while m_lock is held, so the listener gets
// background tasks, losses, finished tasks and schedules before anything handleLine() routes to
// the turn.
std::optional<CLISession::OpenedTurn> CLISession::openSinkLocked(AssistantTurnKind kind, std::optional<std::string> messageID)
{
    if (m_closed || m_sink) return std::nullopt;
    auto stream = AssistantEventStream::make();
    auto sink = std::make_shared<TurnSink>(kind, std::move(messageID), stream);
    m_sink = sink;
    m_turns.openedAt = now();
    m_loggedSinklessReply = false;
    // The idle watch covers the time between turns. giveTurnBack() starts it again.
    if (m_idleTask) {
        m_idleTask->cancel();
        m_idleTask.reset();
    }
    stream->setOnTermination([weak = weak_from_this(), sink](AssistantEventStream::Termination how) {
        if (how != AssistantEventStream::Termination::Cancelled) return;
        auto session = weak.lock();
        if (!session) return;
        bool giveBack;
        {
            std::lock_guard lock(session->m_lock);
            if (session->m_closed) return;
            // A cancelled listener ends the process only if the agent is still working on a send.
            // An unsolicited turn, or one whose interrupt was acknowledged, leaves the process
            // usable, so just the turn is given back. The choice is made under the lock and
            // carried out after it, because both calls take m_lock.
            giveBack = sink->kind == AssistantTurnKind::Unsolicited || sink->acknowledgedInterrupt;
        }
        if (giveBack) session->giveTurnBack(sink);
        else session->close(true);
    });
    sink->yield(assistant_event::BackgroundTasks{m_liveBackgroundTasks});
    for (const DroppedOutputNotice::Reason reason : m_droppedBetweenTurns)
        if (sink->droppedReported.insert(reason).second) sink->yield(assistant_event::OutputDropped{reason});
    m_droppedBetweenTurns.clear();
    // Tasks that ended while no chat listened end in this turn; the list
    // above is newer than any the report held.
    for (AssistantEvent &said : m_pendingReport)
        if (std::holds_alternative<assistant_event::BackgroundTaskFinished>(said)) sink->yield(std::move(said));
    m_pendingReport.clear();
    sink->yield(assistant_event::Scheduled{m_pendingSchedules});
    return OpenedTurn{sink, stream};
}

// Opens the turn and queues the line under one hold of the lock, so the turn is in place before
// the agent can answer. The caller gets a stream in either case: the turn's events, or one that
// has already failed with the reason.
std::shared_ptr<AssistantEventStream> CLISession::sendUserLine(const std::vector<UserContentPiece> &pieces)
{
    const std::string messageID = [] {
        std::string id = Uuid::random().toString();
        // std::tolower needs a value in the range of unsigned char, and a plain char may be
        // negative, hence the cast. The resulting id goes both into the turn and into the line's
        // uuid.
        for (char &c : id) c = char(std::tolower(static_cast<unsigned char>(c)));
        return id;
    }();

    std::optional<OpenedTurn> opened;
    bool busy = false;
    {
        std::lock_guard lock(m_lock);
        if (!m_closed && childAliveLocked()) opened = openSinkLocked(AssistantTurnKind::Send, messageID);
        // Read after the attempt to open, where it explains a refusal: a turn still present means
        // a reply is being finished, otherwise the session has ended.
        busy = m_sink != nullptr;
        if (opened) {
            JSONValue::Array content;
            for (const UserContentPiece &piece : pieces) {
                JSONValue block = JSONValue::object();
                if (piece.kind == UserContentPiece::Kind::Text) {
                    block["type"] = "text";
                    block["text"] = piece.text;
                } else {
                    block["type"] = "image";
                    block["source"]["type"] = "base64";
                    block["source"]["media_type"] = piece.mediaType;
                    block["source"]["data"] = piece.base64;
                }
                content.push_back(std::move(block));
            }
            JSONValue line = JSONValue::object();
            line["type"] = "user";
            line["uuid"] = messageID;
            line["message"]["role"] = "user";
            line["message"]["content"] = JSONValue(std::move(content));
            // Our writer never fails: non-finite numbers and broken UTF-8
            // are written as safe values.
            writeLineLocked(line.serialize() + "\n", nullptr,
                            [weak = weak_from_this(), sink = opened->sink](int error) {
                                if (auto session = weak.lock()) session->writeFailed(sink, error);
                            });
        }
    }
    if (opened) return opened->events;
    auto failed = AssistantEventStream::make();
    failed->fail(AssistantError::cli(busy ? "The assistant is still finishing a reply." : "The assistant session ended. Try again."));
    return failed;
}

void CLISession::writeFailed(const std::shared_ptr<TurnSink> &sink, int errorNumber)
{
    assistantLog("write to claude stdin failed (process likely died): " + describeWriteError(errorNumber));
    // The sender gets this error before close() runs, which would otherwise finish an open turn
    // with its own text.
    sink->finish(AssistantError::cli("The assistant session ended. Try again."));
    if (isOpenAndAlive()) close(true);
}

void CLISession::giveTurnBack(const std::shared_ptr<TurnSink> &sink)
{
    std::string reason;
    {
        std::lock_guard lock(m_lock);
        // The turn may have ended, and another may have begun, between the cancellation and this
        // call. Comparing the pointers keeps a late call from taking away someone else's turn.
        if (m_sink != sink) return;
        reason = sink->acknowledgedInterrupt ? "stopped, and its result never came" : "nobody claimed it";
        logTurnEnd(reason, *sink, JSONValue::object());
        m_sink.reset();
        // The watchdog belongs to the turn being dropped. Left armed, it could fire during the
        // next one.
        if (m_followupWatchdog) {
            m_followupWatchdog->cancel();
            m_followupWatchdog.reset();
        }
        m_turns.close(now());
        startIdleWatchLocked();
    }
    assistantLog("gave the turn back, keeping the process: " + reason);
}

// Marks the session closed and moves out everyone who still waits for it, all under the caller's
// lock. Nobody is called here: answerDetached() and close() do that after the lock is released, so
// their callbacks can use the session.
CLISession::Detached CLISession::detachLocked()
{
    Detached detached;
    m_closed = true;
    if (m_sink) {
        logTurnEnd("the session closed under it", *m_sink, JSONValue::object());
        detached.sink = std::move(m_sink);
        m_sink.reset();
    }
    m_turns.close(now());
    if (m_idleTask) {
        m_idleTask->cancel();
        m_idleTask.reset();
    }
    if (m_followupWatchdog) {
        m_followupWatchdog->cancel();
        m_followupWatchdog.reset();
    }
    for (auto &[id, handler] : m_pendingControl) detached.controlHandlers.push_back(std::move(handler));
    m_pendingControl.clear();
    detached.unsolicitedWaiter = std::move(m_unsolicitedWaiter);
    m_unsolicitedWaiter = nullptr;
    detached.droppedReplyWaiter = std::move(m_droppedReplyWaiter);
    m_droppedReplyWaiter = nullptr;
    m_pendingUnsolicited.reset();
    m_pendingUnsolicitedKind.reset();
    m_pendingReport.clear();
    return detached;
}

void CLISession::answerDetached(Detached &detached)
{
    // An empty reply tells the waiter that the session ended before a response came, so no control
    // request is left waiting for good.
    for (Reply &handler : detached.controlHandlers) handler(std::nullopt);
    if (detached.unsolicitedWaiter) detached.unsolicitedWaiter(TurnDelivery::backendGone());
    if (detached.droppedReplyWaiter) detached.droppedReplyWaiter(false);
}

// Returns at once and waits on a detached thread, which owns a copy of the handle and so needs no
// session. A child that exits within the limit is left alone.
void endIfLingering(ChildHandle child, double seconds)
{
    if (!child.isRunning()) return;
    std::thread([child, seconds] {
        setCurrentThreadName("org.tamb.claude.linger");
        // The cast truncates to whole milliseconds: 1.5 seconds become 1500 ms, and anything below
        // a millisecond becomes 0.
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds));
        if (!child.waitForExit(limit)) child.end();
    }).detach();
}

// The first caller does the work and later ones return at the closed check, so it may be called
// from several places. State is detached under the lock, and waiters, readers, process and turn
// are then dealt with outside it.
void CLISession::close(bool terminate)
{
    Detached detached;
    ChildHandle child = ChildHandle::adopted(0, 0);
    std::function<void()> onClosed;
    {
        std::lock_guard lock(m_lock);
        if (m_closed) return;
        detached = detachLocked();
        child = m_child;
        onClosed = m_onClosed;
    }
    answerDetached(detached);
    removeReaders();
    if (child.pid() > 0) ChildProcesses::shared().release(child.pid());
    // Closing goes through the write queue, so it comes after the writes queued before it and
    // cannot take the descriptor away in the middle of one. Those not yet begun see the closed
    // flag and skip their write.
    m_writeQueue->async([in = m_stdin] { in->close(); });
    // Released from the keeper, the process is ours alone to end: asked to
    // stop, or left to see its stdin close, it never outlives the session.
    if (terminate) child.end();
    else endIfLingering(child, exitWaitLimit);
    if (detached.sink) detached.sink->finish(AssistantError::cli(stoppedText));
    // Told last, when the waiters have been answered and the open turn has been finished.
    if (onClosed) onClosed();
}

void CLISession::logTurnEnd(std::string_view reason, const TurnSink &sink, const JSONValue &message) const
{
    assistantLog(turnEndText(reason, sink, message));
}

// Copies the fields under one hold of the lock, so they belong to the same moment. The stderr tail
// is copied too and is at most stderrCap bytes.
CLISession::Snapshot CLISession::snapshot() const
{
    std::lock_guard lock(m_lock);
    Snapshot s;
    s.storedModel = m_storedModel;
    s.storedEffort = m_storedEffort;
    s.storedUltracode = m_storedUltracode;
    s.storedPermissionMode = m_storedPermissionMode;
    s.modelHearsay = m_modelHearsay;
    s.effortHearsay = m_effortHearsay;
    s.permissionModeHearsay = m_permissionModeHearsay;
    s.liveBackgroundTasks = m_liveBackgroundTasks;
    s.pendingSchedules = m_pendingSchedules;
    s.stderrBytes = m_stderrBuffer.size();
    s.stderrTail = m_stderrBuffer;
    s.closed = m_closed;
    s.inTurn = m_sink != nullptr;
    s.awaitingTools = m_sink ? m_sink->awaitingTools : 0;
    s.watchdogArmed = m_followupWatchdog != nullptr;
    s.answeredASend = m_answeredASend;
    // A kind without buffered lines behind it may be left over from before, so it is reported only
    // while the buffer exists.
    s.pendingUnsolicitedKind = m_pendingUnsolicited ? m_pendingUnsolicitedKind : std::nullopt;
    s.pendingUnsolicitedLines = m_pendingUnsolicited ? m_pendingUnsolicited->lines.size() : 0;
    s.droppedReplyPending = m_droppedReplyPending;
    return s;
}

} // namespace tamb
