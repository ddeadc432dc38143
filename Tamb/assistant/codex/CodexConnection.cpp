/*
 * Runs one Codex app-server process and exchanges JSON lines with it over its pipes. Output enters
 * at receive, and handle routes each message: an answer to the request waiting under its id, a
 * thread's message to that thread's streams, other notifications to the account listener. spawn
 * starts a server, while adopt takes over one from an earlier instance and parks its thread
 * messages until handBack claims them or the window ends. m_lock guards the state and is released
 * before completions and listeners run; m_writeLock keeps written lines whole. Once stdout ends,
 * the process exits or close is called, new requests fail at once.
 */
#include "assistant/codex/CodexConnection.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <QtCore/QCoreApplication>

#include "agents/AgentCLI.h"
#include "agents/ChildProcesses.h"
#include "agents/FileHandle.h"
#include "agents/SupervisorClaimant.h"
#include "assistant/codex/CodexMessageStream.h"
#include "assistant/codex/CodexTurnState.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/InfoDictionary.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "foundation/Utf8.h"
#include "foundation/Uuid.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// Each generation of a server numbers its requests from its own block: generation 1 sends 1000001
// first, generation 2 sends 2000001. A late answer to a request of the previous instance, say
// 1000005, then matches no pending entry in the adopting one and is ignored.
constexpr long long kIDsPerGeneration = 1000000;
// How long an ended server's remaining output may take to drain before its
// exit is reported: long enough for the last answers in the pipe, short
// enough that a grandchild holding the pipe open cannot stall the exit.
constexpr auto kDrainAfterExit = std::chrono::seconds(2);

// One queue for all connections of the process. Request time-outs and the end of the hand-back
// window run here, so slow work in a completion called from here holds up the time-outs of other
// servers too.
DispatchQueue &timeoutQueue()
{
    static SerialQueue queue("org.tamb.codex.timeouts");
    return queue;
}

AssistantError cliError(std::string text) { return AssistantError::cli(std::move(text)); }

// Tells the two kinds of message that carry an id apart: with a method it is a request by the
// server, without one it is the answer to a request of ours.
bool hasMethod(const JSONValue &message) { return message.string("method").has_value(); }

// The build's version, as the client announces it.
std::string applicationVersion() { return infoDictionaryString("CFBundleShortVersionString").value_or("?"); }

// Words an exit for the log and for the errors of pending requests. No status means an adopted
// server, whose exit is known only by the end of its stdout. A death by signal 9 reads "status
// 137", which is 128 + 9.
std::string describeExit(const std::optional<ExitStatus> &status)
{
    if (!status)
        return "it closed its streams";
    if (status->exited)
        return "status " + std::to_string(status->code);
    if (status->signaled)
        // The shell's convention for a death by signal.
        return "status " + std::to_string(128 + status->signal);
    return "status ?";
}

// Lists a message's member names and leaves the values out, so that the log can identify a message
// without showing its content. A message that is no object gives "[]".
std::string sortedKeys(const JSONValue &message)
{
    std::string out = "[";
    if (const auto *members = message.asObject()) {
        bool first = true;
        for (const auto &[key, value] : *members) {
            out += (first ? "\"" : ", \"") + key + "\"";
            first = false;
        }
    }
    return out + "]";
}

// A line of the server's output as the message it holds, or why it holds
// none: nothing for a blank line; broken UTF-8 inside sound JSON is
// replaced, not a reason to lose the line; one that is no JSON object is
// said in the log, with `what` naming the stream.
struct LineMessage {
    // At most one of the two is set. Both are empty for a blank line, which is neither handled nor
    // reported.
    std::optional<JSONValue> message;
    std::optional<DroppedOutputNotice::Reason> dropped;
};
LineMessage messageOfLine(const std::string &line, const char *what)
{
    if (trimmed(line, WhiteSpace::Ascii).empty()) return {};
    // The raw line is tried first, and the lossy decoding is tried only when that fails and the
    // bytes are not valid UTF-8. A line that is valid UTF-8 but bad JSON is therefore not parsed a
    // second time.
    auto parsed = JSONValue::parseStrict(line);
    if (!parsed && !isValidUtf8(line)) {
        if (auto repaired = JSONValue::parseStrict(decodeUtf8Lossy(line))) {
            assistantLog(std::string("codex: replaced invalid UTF-8 in a ") + what + " (" + std::to_string(line.size()) + " bytes)");
            parsed = std::move(repaired);
        }
    }
    if (!parsed || !parsed->isObject()) {
        assistantLog(std::string("codex: unparseable ") + what + " (" + std::to_string(line.size()) + " bytes)");
        // The reason depends on how far parsing got: a line such as [1] is JSON but no object and
        // counts as UnknownShape, while one that does not parse at all, even after the repair,
        // counts as Undecodable.
        return {std::nullopt, parsed ? DroppedOutputNotice::Reason::UnknownShape : DroppedOutputNotice::Reason::Undecodable};
    }
    return {std::move(*parsed), std::nullopt};
}

} // namespace

// ---- The hand-over meta ----

std::string CodexHandoverMeta::encoded() const
{
    // The keys and the version here must stay in step with decode, because a later instance reads
    // this text back. A missing configDir is written as an empty "store", which decode turns back
    // into no value.
    JSONValue object = JSONValue::object();
    object["v"] = 1;
    object["store"] = configDir.value_or("");
    object["runner"] = runnerKey;
    object["cred"] = credentialKey;
    object["gen"] = static_cast<int64_t>(generation);
    object["at"] = spawnedAt;
    return object.serialize();
}

std::optional<CodexHandoverMeta> CodexHandoverMeta::decode(std::string_view text)
{
    auto parsed = JSONValue::parseStrict(text);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const JSONValue *version = parsed->find("v");
    const JSONValue *generation = parsed->find("gen");
    const auto runner = parsed->string("runner");
    // The version, the generation and the runner are required: without the generation the next
    // instance could not choose a fresh block of request ids. The other members fall back to no
    // directory, an empty credential key and a spawn time of 0.
    if (!version || !version->isInteger() || version->asInteger() != 1 || !generation || !generation->isInteger() || !runner)
        return std::nullopt;
    CodexHandoverMeta meta;
    if (auto store = parsed->string("store"); store && !store->empty())
        meta.configDir = *store;
    meta.runnerKey = *runner;
    meta.credentialKey = parsed->string("cred").value_or("");
    meta.generation = *generation->asInteger();
    meta.spawnedAt = parsed->number("at").value_or(0);
    return meta;
}

std::string codexCredentialKey(const AssistantCredential &credential)
{
    if (!credential.tokenValue())
        return "-";
    // Keeps the low 32 bits of the hash, so the key tells credentials apart without containing the
    // token. It is "t" and eight hex digits, zero-padded: a hash of 0xabc gives "t00000abc". Two
    // tokens can share a key. With the terminator that takes 10 of the 16 bytes.
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string>{}(*credential.tokenValue()));
    char text[16];
    std::snprintf(text, sizeof text, "t%08x", hash);
    return text;
}

// ---- The reader ----

namespace {

// What the server writes on stderr goes to the assistant's log, a line of
// text at a time.
void logStderr(const char *bytes, std::size_t count)
{
    const std::string_view chunk(bytes, count);
    if (!isValidUtf8(chunk))
        return;
    const std::string text = std::string(tamb::trimmed(chunk, WhiteSpace::Unicode));
    if (!text.empty())
        assistantLog("codex stderr: " + text);
}

} // namespace

// ---- Spawn ----

CodexConnection::CodexConnection(Key key, CodexHandoverMeta meta, std::string holdKey, ChildHandle child,
                                 std::shared_ptr<FileHandle> input, std::shared_ptr<FileHandle> output,
                                 std::shared_ptr<FileHandle> errors, Clock &clock)
    : m_key(std::move(key))
    , m_meta(std::move(meta))
    , m_holdKey(std::move(holdKey))
    , m_child(std::move(child))
    , m_input(std::move(input))
    , m_output(std::move(output))
    , m_errors(std::move(errors))
    , m_clock(clock)
    , m_nextID(m_meta.generation * kIDsPerGeneration)
{
}

// The reader's callbacks and the exit thread hold weak references while they wait, so a running
// server does not keep its connection alive and this can run while output still arrives. m_reader
// is null when reading was not started.
CodexConnection::~CodexConnection()
{
    // The process itself is left alone: the keeper may hold it for the next
    // instance, and the registry's reaper collects it when it ends.
    if (m_reader)
        m_reader->stop();
}

Result<std::shared_ptr<CodexConnection>> CodexConnection::spawn(std::optional<std::string> configDir, std::string runnerKey,
                                                                const AssistantCredential &credential, const AgentRunner &runner)
{
    return spawn(std::move(configDir), std::move(runnerKey), credential, runner, Clock::system());
}

Result<std::shared_ptr<CodexConnection>> CodexConnection::spawn(std::optional<std::string> configDir, std::string runnerKey,
                                                                const AssistantCredential &credential, const AgentRunner &runner,
                                                                Clock &clock)
{
    CodexHandoverMeta meta;
    meta.configDir = configDir;
    meta.runnerKey = runnerKey;
    meta.credentialKey = codexCredentialKey(credential);
    meta.generation = 1;
    meta.spawnedAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The random part keeps the keys of two servers apart even when they share directory and
    // runner. With neither a directory nor a remote runner the key starts "codex:-|local#".
    const std::string holdKey = "codex:" + configDir.value_or("-") + "|" + runnerKey + "#" + Uuid::random().toString();

    AgentCLI::Launch launch;
    launch.arguments = {"app-server"};
    launch.credential = credential;
    launch.configDir = configDir;
    launch.runner = runner;
    launch.purpose = "chat";
    // The hold key and the encoded meta go along with the launch, so they have to be complete
    // before it. A failed launch returns its error here, before any connection exists.
    auto started = AgentCLI::codex().launch(launch, AgentCLI::HoldRequest{holdKey, meta.encoded()});
    if (!started)
        return started.error();
    AgentCLI::PipedProcess &piped = *started;
    std::shared_ptr<CodexConnection> connection(
        new CodexConnection(Key{configDir, runnerKey}, meta, holdKey, ChildHandle::owned(piped.process),
                            FileHandle::adopt(piped.stdinDescriptor), FileHandle::adopt(piped.stdoutDescriptor),
                            FileHandle::adopt(piped.stderrDescriptor), clock));
    // Has to wait until a shared_ptr owns the object: startReading calls weak_from_this, which
    // gives an empty pointer inside the constructor, and each callback would then find its
    // connection gone.
    connection->startReading(piped.process);
    return connection;
}

// Starts the reader for both output pipes and, for a server this instance spawned, a thread that
// waits for its exit. adopt passes no task, and for such a server stdoutEnded reports the exit
// instead.
void CodexConnection::startReading(std::shared_ptr<ChildTask> ownedTask)
{
    const std::weak_ptr<CodexConnection> weak = weak_from_this();
    m_reader = OutputReader::start("org.tamb.codex.out", m_output, m_errors,
                                   {[weak](const char *bytes, std::size_t count) {
                                        const auto connection = weak.lock();
                                        if (connection)
                                            connection->receive(bytes, count);
                                        // Returns false once the connection is gone, as there is
                                        // nobody left to parse for. The stderr callback needs no
                                        // connection, because it only logs.
                                        return bool(connection);
                                    },
                                    [](const char *bytes, std::size_t count) {
                                        logStderr(bytes, count);
                                        return true;
                                    },
                                    [weak] {
                                        if (const auto connection = weak.lock())
                                            connection->stdoutEnded();
                                    }});
    if (!ownedTask)
        return;
    // The termination handler: waits for the process (the registry's reaper
    // collects it), lets the output drain, then reports the exit.
    std::thread([weak = weak_from_this(), task = std::move(ownedTask)]() mutable {
        setCurrentThreadName("org.tamb.codex.exit");
        const ExitStatus status = task->waitUntilExit();
        // Drops this thread's hold on the task as soon as the status is known, before the wait
        // below, which can last up to two seconds.
        task.reset();
        auto connection = weak.lock();
        if (!connection)
            return;
        {
            // The lock is given up for each 5 ms sleep because stdoutEnded and receive need it to
            // make progress. Reporting the exit without this wait would fail requests whose
            // answers are still in the pipe.
            std::unique_lock lock(connection->m_lock);
            const auto deadline = std::chrono::steady_clock::now() + kDrainAfterExit;
            while (!connection->m_stdoutEnded && std::chrono::steady_clock::now() < deadline) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                lock.lock();
            }
        }
        connection->handleExit(status);
    }).detach();
}

// ---- State ----

bool CodexConnection::isClosed() const
{
    // Closed means that no new request is accepted. It is set by the end of stdout, by close and
    // by the exit, so it can be true while the process still runs.
    std::lock_guard lock(m_lock);
    return m_closed;
}

// Set by handleExit alone, which also sets m_closed: an exited connection is a closed one too, but
// not the other way round. From then on attachLocked registers no more streams.
bool CodexConnection::hasExited() const
{
    std::lock_guard lock(m_lock);
    return m_exited;
}

// Empty until the handshake has been answered, and still empty after it when the answer names no
// home.
std::optional<std::string> CodexConnection::codexHome() const
{
    std::lock_guard lock(m_lock);
    return m_codexHome;
}

std::optional<std::string> CodexConnection::userAgent() const
{
    std::lock_guard lock(m_lock);
    return m_userAgent;
}

// Installs the listener and hands it the notifications that replayHeld queued from the hand-over,
// in their order. The queue is taken under the lock but delivered outside it, so the listener may
// call back into the connection. An empty listener empties the queue as well.
void CodexConnection::listenForAccountEvents(AccountListener listener)
{
    std::vector<std::pair<std::string, JSONValue>> queued;
    {
        std::lock_guard lock(m_lock);
        m_accountEvents = listener;
        queued.swap(m_pendingAccountEvents);
    }
    if (!listener)
        return;
    for (const auto &[method, params] : queued)
        listener(method, params);
}

std::size_t CodexConnection::pendingAccountEventCount() const
{
    std::lock_guard lock(m_lock);
    return m_pendingAccountEvents.size();
}

// ---- Reading ----

void CodexConnection::setMaxLineBytes(std::size_t bytes)
{
    std::lock_guard lock(m_lock);
    m_lines.setMaxLineBytes(bytes);
}

void CodexConnection::stdoutEnded()
{
    bool closing = false;
    {
        std::lock_guard lock(m_lock);
        m_stdoutEnded = true;
        // A server that can no longer answer is not used again, even while
        // its process lingers: every request to it would only time out.
        closing = !m_closed;
        m_closed = true;
    }
    // An adopted server has no termination handler here: the end of its
    // stdout is its exit.
    if (!m_child.isOwned()) {
        // Pending requests fail and the streams finish right here, on the callback that reports
        // the end of the output.
        handleExit(std::nullopt);
        return;
    }
    // Only the call that closed the connection ends the process. When m_closed was already set,
    // close or handleExit got there first and the process has been dealt with.
    if (closing && m_child.isRunning()) {
        assistantLog("codex app-server closed its output but runs on — ending it");
        // Its exit, which the termination handler reports, fails what waits.
        m_child.end();
    }
}

// Turns a chunk of any size into whole lines, with m_lines keeping an unfinished one for the next
// chunk. Parsing and handling happen after the lock is released, since handle and noteDroppedLine
// take it themselves.
void CodexConnection::receive(const char *bytes, std::size_t count)
{
    std::vector<std::string> lines;
    std::size_t dropped = 0;
    std::size_t limit = 0;
    {
        std::lock_guard lock(m_lock);
        dropped = m_lines.take(std::string_view(bytes, count), lines);
        limit = m_lines.maxLineBytes();
    }
    for (std::size_t i = 0; i < dropped; ++i)
        assistantLog("codex: overlong line dropped (over " + std::to_string(limit) + " bytes)");
    // Each overlong line is logged, but the chats get one notice per chunk. Three such lines in
    // one chunk give three log lines and a single notice, which goes out before the chunk's
    // readable lines.
    if (dropped > 0) noteDroppedLine(DroppedOutputNotice::Reason::OverCap);
    for (std::string &line : lines) {
        LineMessage parsed = messageOfLine(line, "line");
        if (parsed.dropped) noteDroppedLine(*parsed.dropped);
        if (parsed.message) handle(std::move(*parsed.message));
    }
}

void CodexConnection::noteDroppedLine(DroppedOutputNotice::Reason reason)
{
    // A line that could not be read names no thread: every chat this
    // server is working for hears of it, and with none, the next one does.
    std::vector<std::shared_ptr<CodexMessageStream>> sinks;
    {
        std::lock_guard lock(m_lock);
        for (const auto &[thread, threadSinks] : m_threadSinks)
            for (const auto &[sinkID, sink] : threadSinks) sinks.push_back(sink);
        if (sinks.empty()) {
            // Kept until attachLocked gives it to the next stream that is registered, for
            // whichever thread that is.
            m_droppedUnheard.insert(reason);
            return;
        }
    }
    for (const auto &sink : sinks) sink->yield(codexDroppedOutputMessage(reason));
}

// Sorts one message. With a method it goes to the thread's streams, to the park, to an error reply
// or to the account listener, in that order of preference; without one it is an answer and
// completes a pending request. Targets are collected under the lock and called after it.
void CodexConnection::handle(JSONValue message)
{
    if (const std::optional<std::string> method = message.string("method")) {
        const JSONValue *paramsMember = message.find("params");
        // Missing params, or params that are no object, become an empty object, so the lookup of
        // the thread and the listener can rely on having one.
        const JSONValue params = paramsMember && paramsMember->isObject() ? *paramsMember : JSONValue::object();
        const std::optional<std::string> threadID = params.string("threadId");
        const JSONValue *id = message.find("id");
        std::vector<std::shared_ptr<CodexMessageStream>> sinks;
        AccountListener listener;
        {
            std::lock_guard lock(m_lock);
            if (threadID) {
                if (auto found = m_threadSinks.find(*threadID); found != m_threadSinks.end())
                    for (const auto &[sinkID, sink] : found->second)
                        sinks.push_back(sink);
                // While a held thread waits for its chat, what the server
                // says on it live joins the parked messages: dropping it
                // would lose the end of a turn that outlived the restart.
                if (sinks.empty() && m_heldTurnsOpen && !m_claimedThreads.count(*threadID)) {
                    // A request parked here is not yet in m_outstanding. It is entered when a chat
                    // claims the thread or when the park is released, and until then isAwaiting
                    // finds it in the park itself.
                    m_park[*threadID].push_back(std::move(message));
                    return;
                }
                // Logs a dropped notification once per thread, since insert reports success only
                // the first time. A request is left out here, as it gets its own log line and an
                // error reply below.
                if (sinks.empty() && !id && m_unownedThreadsLogged.insert(*threadID).second)
                    assistantLog("codex: " + *method + " for unowned thread " + threadID->substr(0, 8) + " dropped (logged once)");
                // Noted before any stream sees the request, so that an answer given at once finds
                // the entry to remove. Requests without a thread are not noted, because
                // declineOutstanding works by thread.
                if (id)
                    m_outstanding[codexIDText(*id)] = {*id, *threadID};
            }
            if (sinks.empty() && !id && !threadID)
                listener = m_accountEvents;
        }
        // Each stream of the thread gets the message, requests included. Whoever reads the stream
        // then owes the server the reply, and nothing is answered here.
        if (!sinks.empty()) {
            for (const auto &sink : sinks)
                sink->yield(message);
            return;
        }
        if (id) {
            assistantLog("codex: unhandled server request " + *method + ", answering with an error");
            // The server waits for an answer to its request, so one that no stream can take is
            // refused rather than dropped.
            respondError(*id, "Tamb does not handle " + *method);
            return;
        }
        if (threadID)
            return;
        if (listener)
            listener(*method, params);
        else
            assistantLog("codex: " + *method + " (connection-level, nobody listening)");
        return;
    }

    const JSONValue *id = message.find("id");
    if (!id || !id->isInteger())
        return;
    std::optional<Pending> pending;
    {
        // Taking the entry out of m_pending under the lock decides who completes the request. The
        // answer, the time-out and the exit all do so, hence only one of them calls done, and an
        // answer that comes after its time-out finds nothing.
        std::lock_guard lock(m_lock);
        auto found = m_pending.find(*id->asInteger());
        if (found == m_pending.end())
            return;
        pending = std::move(found->second);
        m_pending.erase(found);
    }
    Answer answer;
    // An error object wins over a result. Its message is used as it stands; without one the code
    // is shown, so a code of 7 reads "codex error 7".
    if (const JSONValue *error = message.find("error"); error && error->isObject()) {
        if (auto text = error->string("message")) {
            answer.error = cliError(*text);
        } else {
            const JSONValue *code = error->find("code");
            answer.error = cliError("codex error " + (code ? (code->isString() ? *code->asString() : code->serialize()) : std::string()));
        }
    } else if (const JSONValue *result = message.find("result"); result && result->isObject()) {
        answer.result = *result;
    } else {
        // An answer without an object as its result, null for instance, still counts as success
        // and gives an empty object.
        answer.result = JSONValue::object();
    }
    pending->done(std::move(answer));
}

// ---- Writing ----

void CodexConnection::send(const JSONValue &message)
{
    std::string line = message.serialize();
    if (line.empty()) {
        assistantLog("codex: unencodable message " + sortedKeys(message));
        return;
    }
    line += '\n';
    int error = 0;
    {
        // Held for the whole line, so that lines from different threads do not mix in the pipe. It
        // is separate from m_lock because a full pipe can block the write, and the reader must be
        // able to go on meanwhile. After close the write reports EBADF.
        std::lock_guard writing(m_writeLock);
        error = m_input->isOpen() ? writeWhole(m_input->descriptor(), line) : EBADF;
    }
    // A failed write is only logged and the caller is not told. A request whose line was lost ends
    // through its time-out or the server's exit.
    if (error)
        assistantLog(std::string("codex: write failed: ") + std::strerror(error));
}

void CodexConnection::request(const std::string &method, JSONValue params, double timeoutSeconds, Completion done)
{
    long long id = 0;
    bool closed = false;
    {
        // Checking m_closed and adding the entry form one step. Were they apart, handleExit could
        // empty m_pending in between, and the new entry would miss the failure it hands out.
        std::lock_guard lock(m_lock);
        id = ++m_nextID;
        closed = m_closed;
        if (!closed)
            m_pending.emplace(id, Pending{method, std::move(done)});
    }
    // On this path done was not moved into m_pending, so it is still usable, and it runs on the
    // calling thread before request returns.
    if (closed) {
        if (done)
            done(Answer{JSONValue::object(), cliError("codex app-server is gone")});
        return;
    }
    JSONValue message = JSONValue::object();
    message["id"] = static_cast<int64_t>(id);
    message["method"] = method;
    message["params"] = params.isObject() ? std::move(params) : JSONValue::object();
    // The time-out runs from before the line goes out: a clock that moves
    // once the server has the request must find it already counting.
    timeOut(id, timeoutSeconds);
    send(message);
}

std::future<CodexConnection::Answer> CodexConnection::request(const std::string &method, JSONValue params, double timeoutSeconds)
{
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = promise->get_future();
    // The promise is shared because std::function needs a copyable closure. The future also
    // becomes ready on a time-out or an exit, with the error in the answer. Answers are delivered
    // from the reader's callback, so waiting on the future inside that callback holds up the
    // answer it waits for.
    request(method, std::move(params), timeoutSeconds, [promise](Answer answer) { promise->set_value(std::move(answer)); });
    return future;
}

void CodexConnection::timeOut(long long id, double seconds)
{
    // A negative time-out counts as zero, which makes the request due at once.
    const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
    m_clock.schedule(delay, timeoutQueue(), [weak = weak_from_this(), id, seconds] {
        auto connection = weak.lock();
        if (!connection)
            return;
        std::optional<Pending> pending;
        {
            std::lock_guard lock(connection->m_lock);
            auto found = connection->m_pending.find(id);
            // No entry means that the request was already answered or failed by the exit, so an
            // expired timer does nothing. Timers are not cancelled, and they hold the connection
            // only weakly.
            if (found == connection->m_pending.end())
                return;
            pending = std::move(found->second);
            connection->m_pending.erase(found);
        }
        pending->done(Answer{JSONValue::object(), cliError("codex " + pending->method + " didn't answer in "
                                                           + std::to_string(static_cast<long long>(seconds)) + "s")});
    });
}

void CodexConnection::respond(const JSONValue &id, JSONValue result)
{
    {
        // The request is marked as answered before the reply is written, so isAwaiting already
        // says no while the write is under way. m_answered keeps the key for good, which the last
        // test in isAwaiting relies on.
        std::lock_guard lock(m_lock);
        m_outstanding.erase(codexIDText(id));
        m_answered.insert(codexIDText(id));
    }
    JSONValue message = JSONValue::object();
    message["id"] = id;
    message["result"] = result.isObject() ? std::move(result) : JSONValue::object();
    send(message);
}

void CodexConnection::respondError(const JSONValue &id, const std::string &text)
{
    {
        std::lock_guard lock(m_lock);
        m_outstanding.erase(codexIDText(id));
        m_answered.insert(codexIDText(id));
    }
    JSONValue error = JSONValue::object();
    // The same code goes out for each refusal, whether the method is not handled or the request is
    // declined; the text carries the difference.
    error["code"] = -32601;
    error["message"] = text;
    JSONValue message = JSONValue::object();
    message["id"] = id;
    message["error"] = std::move(error);
    send(message);
}

// Looks in three places: requests passed to a stream, requests still parked, and, for an adopted
// server, those that only the previous instance saw. The last cannot be looked up, so any key not
// answered here counts as awaited while the connection is open.
bool CodexConnection::isAwaiting(const std::string &requestKey) const
{
    std::lock_guard lock(m_lock);
    if (m_outstanding.count(requestKey))
        return true;
    for (const auto &[thread, held] : m_park)
        for (const JSONValue &message : held)
            if (const JSONValue *id = message.find("id"); id && hasMethod(message) && codexIDText(*id) == requestKey)
                return true;
    // A request the server made of the instance before the restart, which
    // read it (so the keeper holds nothing of it) and handed its card down
    // with the chat: the server still waits for it unless this instance
    // has answered it.
    return isAdopted() && !m_closed && !m_answered.count(requestKey);
}

void CodexConnection::declineOutstanding(const std::string &threadID, const std::string &reason)
{
    // The ids are copied first because respondError takes m_lock itself and removes entries from
    // m_outstanding, the map being walked here.
    std::vector<JSONValue> ids;
    {
        std::lock_guard lock(m_lock);
        for (const auto &[requestKey, entry] : m_outstanding)
            if (entry.second == threadID)
                ids.push_back(entry.first);
    }
    if (ids.empty())
        return;
    assistantLog("codex: declining " + std::to_string(ids.size()) + " unanswered request(s) — " + reason);
    for (const JSONValue &id : ids)
        respondError(id, reason);
}

// ---- Thread streams ----

std::shared_ptr<CodexMessageStream> CodexConnection::openThreadStream(const std::string &threadID, std::vector<JSONValue> replay)
{
    auto stream = std::make_shared<CodexMessageStream>();
    attach(stream, std::move(replay), threadID, Uuid::random().toString());
    return stream;
}

// The caller holds m_lock. Replayed messages enter the stream before it is registered, so live
// ones can only follow them. Returns false after the exit: the stream then has its replay but is
// not registered, and finishAttach ends it.
bool CodexConnection::attachLocked(const std::shared_ptr<CodexMessageStream> &stream, std::vector<JSONValue> replay,
                                   const std::string &threadID, const std::string &sinkID)
{
    for (JSONValue &message : replay) {
        if (const JSONValue *id = message.find("id"); id && hasMethod(message))
            m_outstanding[codexIDText(*id)] = {*id, threadID};
        stream->yield(std::move(message));
    }
    if (m_exited)
        return false;
    for (const DroppedOutputNotice::Reason reason : m_droppedUnheard)
        stream->yield(codexDroppedOutputMessage(reason));
    m_droppedUnheard.clear();
    m_threadSinks[threadID][sinkID] = stream;
    return true;
}

// Runs after m_lock is released, because the termination handler takes that lock in removeSink.
// The handler holds the connection weakly, so a stream may outlive it.
void CodexConnection::finishAttach(const std::shared_ptr<CodexMessageStream> &stream, bool registered, const std::string &threadID,
                                   const std::string &sinkID)
{
    if (!registered) {
        stream->finish();
        return;
    }
    stream->setOnTermination([weak = weak_from_this(), threadID, sinkID] {
        if (auto connection = weak.lock())
            connection->removeSink(threadID, sinkID);
    });
}

void CodexConnection::attach(const std::shared_ptr<CodexMessageStream> &stream, std::vector<JSONValue> replay,
                             const std::string &threadID, const std::string &sinkID)
{
    bool registered = false;
    {
        std::lock_guard lock(m_lock);
        registered = attachLocked(stream, std::move(replay), threadID, sinkID);
    }
    finishAttach(stream, registered, threadID, sinkID);
}

// ---- Hand-over ----

std::shared_ptr<CodexConnection> CodexConnection::adopt(AdoptedChild child, std::optional<std::string> configDir, std::string runnerKey,
                                                        const CodexHandoverMeta &previous, Clock &clock)
{
    // A server is adopted only with all three pipes present and open. Otherwise the handles that
    // did come are closed and the caller gets null.
    for (const char *role : {"stdin", "stdout", "stderr"}) {
        auto found = child.handles.find(role);
        if (found == child.handles.end() || !found->second || !found->second->isOpen()) {
            child.closeHandles();
            return nullptr;
        }
    }
    CodexHandoverMeta meta = previous;
    // Moves the request ids to the next block; the raised generation is also what gets registered
    // below, so a further hand-over counts on from it.
    meta.generation = previous.generation + 1;
    meta.spawnedAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::shared_ptr<CodexConnection> connection(new CodexConnection(
        Key{std::move(configDir), std::move(runnerKey)}, meta, child.key, ChildHandle::adopted(child.pid, child.start),
        child.handles.at("stdin"), child.handles.at("stdout"), child.handles.at("stderr"), clock));
    // Set before reading starts. Without it handle would drop the first live messages of a thread
    // whose chat has not come back yet.
    connection->m_heldTurnsOpen = true;
    child.registerWith(ChildProcesses::shared(), child.key, meta.encoded(), "codex");
    // Parked before the reader starts, so no live line can pass a held one.
    if (auto held = child.buffered.find("stdout"); held != child.buffered.end() && !held->second.empty())
        connection->replayHeld(held->second);
    connection->startReading(nullptr);
    const auto window = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(kHandBackWindowSeconds));
    // Ends the wait for chats even when none comes. The weak pointer keeps the timer from holding
    // the connection for the length of the window.
    clock.schedule(window, timeoutQueue(), [weak = connection->weak_from_this()] {
        if (auto adopted = weak.lock())
            adopted->releaseUnclaimed();
    });
    return connection;
}

// Sorts the output the keeper collected. Messages with a thread are parked for handBack, and
// notifications without one are queued for listenForAccountEvents. Nothing is delivered yet, as no
// chat or listener is attached at this point.
void CodexConnection::replayHeld(const std::string &bytes)
{
    std::vector<std::string> lines;
    {
        std::lock_guard lock(m_lock);
        // A held buffer that ends inside a line leaves that part in the live
        // buffer, where the rest of the line joins it.
        m_lines.take(bytes, lines);
    }
    std::size_t count = 0;
    std::size_t threads = 0;
    for (const std::string &line : lines) {
        LineMessage read = messageOfLine(line, "handover line");
        if (read.dropped) {
            std::lock_guard lock(m_lock);
            m_droppedUnheard.insert(*read.dropped); // the chat that claims its thread hears of it
        }
        if (!read.message) continue;
        std::optional<JSONValue> &parsed = read.message;
        const JSONValue *params = parsed->find("params");
        const std::optional<std::string> threadID = params && params->isObject() ? params->string("threadId") : std::nullopt;
        std::lock_guard lock(m_lock);
        if (threadID) {
            m_park[*threadID].push_back(std::move(*parsed));
            ++count;
        } else if (const auto method = parsed->string("method"); method && !parsed->find("id")) {
            m_pendingAccountEvents.emplace_back(*method, params && params->isObject() ? *params : JSONValue::object());
        }
        // Answers to the previous instance's requests, and server requests
        // without a thread, have nobody left to go to.
    }
    {
        std::lock_guard lock(m_lock);
        threads = m_park.size();
    }
    assistantLog("codex: held " + std::to_string(count) + " message(s) across " + std::to_string(threads) + " thread(s) from the handover");
}

// Gives the thread's chat a stream that starts with the parked messages and goes on live. Null
// means that the window has ended or the thread was already claimed or released. A thread with
// nothing parked still gets a stream, since its turn may just have been silent.
std::shared_ptr<CodexMessageStream> CodexConnection::handBack(const std::string &threadID)
{
    auto stream = std::make_shared<CodexMessageStream>();
    const std::string sinkID = Uuid::random().toString();
    std::size_t count = 0;
    bool registered = false;
    {
        std::lock_guard lock(m_lock);
        if (!m_heldTurnsOpen || m_claimedThreads.count(threadID))
            return nullptr;
        // From here on handle no longer parks messages for this thread, and a second handBack gets
        // null.
        m_claimedThreads.insert(threadID);
        std::vector<JSONValue> held;
        if (auto found = m_park.find(threadID); found != m_park.end()) {
            held = std::move(found->second);
            m_park.erase(found);
        }
        count = held.size();
        // Taken and attached under one lock: nothing live slips between.
        registered = attachLocked(stream, std::move(held), threadID, sinkID);
    }
    assistantLog("codex: handing back thread " + threadID.substr(0, 8) + " with " + std::to_string(count) + " held message(s)");
    finishAttach(stream, registered, threadID, sinkID);
    return stream;
}

// Enters the parked requests in m_outstanding so that declineOutstanding can answer them, along
// with any others the thread still has open. Parked notifications are discarded. The lock is
// released before declining, which takes it again.
void CodexConnection::parkedRequestsDeclined(const std::string &threadID, std::vector<JSONValue> held)
{
    bool any = false;
    {
        std::lock_guard lock(m_lock);
        for (const JSONValue &message : held) {
            if (const JSONValue *id = message.find("id"); id && hasMethod(message)) {
                m_outstanding[codexIDText(*id)] = {*id, threadID};
                any = true;
            }
        }
    }
    if (any)
        declineOutstanding(threadID, kRestartedReason);
}

void CodexConnection::releaseHeld(const std::string &threadID)
{
    std::optional<std::vector<JSONValue>> held;
    {
        std::lock_guard lock(m_lock);
        // Marked as claimed although no stream takes it, so that later messages are not parked
        // again and a later handBack returns null.
        m_claimedThreads.insert(threadID);
        if (auto found = m_park.find(threadID); found != m_park.end()) {
            held = std::move(found->second);
            m_park.erase(found);
        }
    }
    if (held)
        parkedRequestsDeclined(threadID, std::move(*held));
}

void CodexConnection::releaseUnclaimed()
{
    std::map<std::string, std::vector<JSONValue>> park;
    {
        std::lock_guard lock(m_lock);
        // Closes the window in any case, after which handBack returns null. The park is emptied
        // only while the server is open: a closed one is sent no refusals.
        m_heldTurnsOpen = false;
        if (!m_closed)
            park.swap(m_park);
    }
    if (park.empty())
        return;
    assistantLog("codex: no chat claimed " + std::to_string(park.size()) + " held thread(s) — releasing them");
    for (auto &[threadID, held] : park)
        parkedRequestsDeclined(threadID, std::move(held));
}

bool CodexConnection::holdsUnclaimedTurns(const std::vector<std::string> &threads) const
{
    std::lock_guard lock(m_lock);
    if (!m_heldTurnsOpen || m_closed)
        return false;
    if (!m_park.empty())
        return true;
    // A turn waiting on the user (a card) writes nothing while Tamb is away,
    // so nothing is parked for it; and the jobs that borrow a server at
    // launch end before the chats are restored and say which turns they
    // wait for. Until a chat has come back for a thread, any of them may.
    if (m_claimedThreads.empty())
        return true;
    // Example with the window open and nothing parked: once thread A is claimed, asking for A
    // alone gives false and asking for A and B gives true. An empty list gives false.
    return std::any_of(threads.begin(), threads.end(), [&](const std::string &thread) { return !m_claimedThreads.count(thread); });
}

std::size_t CodexConnection::parkedCount(const std::string &threadID) const
{
    std::lock_guard lock(m_lock);
    auto found = m_park.find(threadID);
    return found == m_park.end() ? 0 : found->second.size();
}

void CodexConnection::removeSink(const std::string &threadID, const std::string &sinkID)
{
    std::lock_guard lock(m_lock);
    // The thread's entry may stay behind with no streams in it. handle and noteDroppedLine look at
    // the streams they collected, so an empty entry counts as no listener.
    if (auto found = m_threadSinks.find(threadID); found != m_threadSinks.end())
        found->second.erase(sinkID);
}

// ---- Handshake, exit, close ----

void CodexConnection::initialize(Completion done)
{
    JSONValue clientInfo = JSONValue::object();
    clientInfo["name"] = "Tamb";
    clientInfo["title"] = "Tamb";
    clientInfo["version"] = applicationVersion();
    JSONValue capabilities = JSONValue::object();
    capabilities["experimentalApi"] = true;
    JSONValue params = JSONValue::object();
    params["clientInfo"] = std::move(clientInfo);
    params["capabilities"] = std::move(capabilities);
    // The handshake has 60 seconds. On success the home and user agent are stored and
    // "initialized" is sent before done runs, so done may read them and send its first request. On
    // failure the server is closed first.
    request("initialize", std::move(params), 60, [weak = weak_from_this(), done = std::move(done)](Answer answer) {
        auto connection = weak.lock();
        if (!connection || !answer.succeeded()) {
            // A server that cannot finish its handshake is no use to anyone.
            if (connection) {
                assistantLog("codex: handshake failed, closing the server: " + (answer.error ? answer.error->message : std::string()));
                connection->close();
            }
            if (done)
                done(std::move(answer));
            return;
        }
        std::optional<std::string> home = answer.result.string("codexHome");
        {
            std::lock_guard lock(connection->m_lock);
            connection->m_codexHome = home;
            connection->m_userAgent = answer.result.string("userAgent");
        }
        JSONValue initialized = JSONValue::object();
        // A notification: it carries no id, and no entry in m_pending waits for an answer to it.
        initialized["method"] = "initialized";
        initialized["params"] = JSONValue::object();
        connection->send(initialized);
        assistantLog("codex app-server up: " + answer.result.string("userAgent").value_or("?") + " home=" + home.value_or("?"));
        if (done)
            done(std::move(answer));
    });
}

// Fails what still waits and ends the streams, once: m_exited turns a second call away. The lists
// are taken under the lock but used after it, because a completion may call request and a finished
// stream may call removeSink, and both take m_lock.
void CodexConnection::handleExit(std::optional<ExitStatus> status)
{
    std::map<long long, Pending> pending;
    std::vector<std::shared_ptr<CodexMessageStream>> sinks;
    {
        std::lock_guard lock(m_lock);
        if (m_exited)
            return;
        m_closed = true;
        m_exited = true;
        pending.swap(m_pending);
        for (auto &[thread, threadSinks] : m_threadSinks)
            for (auto &[sinkID, sink] : threadSinks)
                sinks.push_back(sink);
        m_threadSinks.clear();
    }
    if (m_child.pid() > 0)
        ChildProcesses::shared().release(m_child.pid());
    const std::string reason = describeExit(status);
    assistantLog("codex app-server exited (" + reason + "), " + std::to_string(pending.size()) + " requests pending");
    // By the shell's convention, status 127 means that the command was not found. Pending requests
    // then get the message about the missing program instead of a bare status.
    const bool notFound = status && status->exited && status->code == 127;
    const std::string failure = notFound ? AgentCLI::codex().notFoundMessage() : "codex app-server exited (" + reason + ")";
    for (auto &[id, entry] : pending)
        entry.done(Answer{JSONValue::object(), cliError(failure)});
    for (const auto &sink : sinks)
        sink->finish();
    if (m_reader)
        m_reader->stop();
}

// Refuses new requests and ends the process, but leaves the pending ones alone: handleExit fails
// them when the exit is noticed. The process is released from the registry before it is ended.
void CodexConnection::close()
{
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
    }
    if (m_child.pid() > 0)
        ChildProcesses::shared().release(m_child.pid());
    // Ended before stdin is closed: a sender blocked on a full pipe of a
    // server that stopped reading holds the write lock until the server's
    // end breaks the pipe. One that ignores SIGTERM is killed after the
    // grace.
    m_child.end();
    {
        std::lock_guard writing(m_writeLock);
        m_input->close();
    }
}

// Gives the text by which servers on the same runner are matched: a command of " ssh box " becomes
// "ssh box", so blanks around it make no second key.
std::string CodexConnection::runnerKey(const AgentRunner &runner)
{
    // Blank by the one test every launch uses: such a server runs here.
    return runner.isEmpty() ? std::string("local") : std::string(tamb::trimmed(runner.command, WhiteSpace::Unicode));
}

} // namespace tamb
