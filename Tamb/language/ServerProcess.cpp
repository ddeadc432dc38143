/*
 * Starts a server child with three pipes and carries it to its end. Two paths end a connection,
 * and m_closed, set under m_lock, decides between them: a local close goes through markClosed and
 * then endInputAndStopLater, while output that ends by itself goes through markEnded and then
 * settleExit. Both finish the writer, but only settleExit waits for the child and records its
 * status. Handlers are copied under the lock and called after it is released.
 */
#include "language/ServerProcess.h"

#include <malloc.h>

#include <algorithm>

#include "agents/ChildHandle.h"
#include "agents/ChildProcesses.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "language/LSPConnection.h"
#include "language/ServerExit.h"
#include "language/StdinWriter.h"
#include "agents/ToolPath.h"

namespace tamb {

Result<ServerProcess::Spawned> ServerProcess::spawn(const std::string &executable, const std::vector<std::string> &arguments,
                                                    const std::string &workingDirectory,
                                                    const std::optional<std::map<std::string, std::string>> &environment)
{
    SpawnRequest request;
    request.executable = executable;
    request.arguments = arguments;
    request.workingDirectory = workingDirectory;
    // A server runs project code: it gets none of our secrets.
    request.environment = environment ? *environment
                                      : LSPConnection::serverEnvironment(currentEnvironment(), ToolPath::searchPath());
    request.stdinMode = SpawnRequest::Stdio::Pipe;
    request.stdoutMode = SpawnRequest::Stdio::Pipe;
    request.stderrMode = SpawnRequest::Stdio::Pipe;
    auto started = spawnProcess(request);
    if (!started) return Error("`" + executable + "` could not be started: " + started.error().message);

    Spawned spawned;
    spawned.task = ChildTask::fromSpawned(*started, request);
    ChildProcesses::shared().registerChild(spawned.task, ChildProcesses::label(executable, arguments));
    // The descriptors leave `started` as plain integers that Spawned does not close. Under
    // connect, stdin is closed by the StdinWriter and the two outputs by their reader threads.
    spawned.stdinDescriptor = started->takeStdin();
    spawned.stdoutDescriptor = started->takeStdout();
    spawned.stderrDescriptor = started->takeStderr();
    return spawned;
}

ServerProcess::ServerProcess(std::shared_ptr<ChildTask> task, int stdinDescriptor, std::string writerThreadName,
                             std::string writeFailurePrefix, Clock *clock, DispatchQueue *timerQueue)
    : m_task(std::move(task)),
      m_writer(StdinWriter::start(stdinDescriptor, std::move(writerThreadName), std::move(writeFailurePrefix))),
      m_clock(clock ? clock : &Clock::system()),
      m_timerQueue(timerQueue ? timerQueue : &computeQueue())
{
}

ServerProcess::~ServerProcess()
{
    // Does not wait: the writer thread holds its own reference, drains what is queued and then
    // closes stdin. A second finish() after an earlier close only sets the same flag again.
    m_writer->finish();
}

void ServerProcess::endInputAndStopLater()
{
    m_writer->finish();
    // The timer captures the child and not `this`, because the connection may be destroyed before
    // the delay is over.
    std::shared_ptr<ChildTask> task = m_task;
    m_clock->schedule(terminateDelay, *m_timerQueue, [task] {
        // A server that left on end of input is not touched. One that ignores it is asked to stop
        // 2000 ms after the close and killed at about 4000 ms.
        if (task->isRunning()) task->end(killGrace);
    });
}

void ServerProcess::settleExit(const std::string &serverName)
{
    // Ends the server's input before the wait, so one that quits on end of input can do so within
    // the grace.
    m_writer->finish();
    // Blocks the calling thread, so m_lock must not be held here: isClosed() and the handler
    // setters stay usable meanwhile.
    const int32_t code = awaitServerExit(*m_task, terminateDelay, killGrace, serverName);
    std::function<void()> onClosed;
    {
        // The status is stored before the handler runs, so the handler can read exitStatus(). The
        // handler is copied only after the wait, so one set or cleared during it counts. It is
        // called outside the lock because m_lock is not recursive.
        std::lock_guard guard(m_lock);
        m_exitStatus = code;
        onClosed = m_onClosed;
    }
    if (onClosed) onClosed();
}

void ServerProcess::handleMessages(LSPFraming::Reader &reader, const std::function<void(const std::string &)> &handle)
{
    // All complete bodies are taken out before the first is handled, so the buffer already holds
    // just the remainder when its size is checked below.
    std::vector<std::string> bodies;
    while (auto body = reader.next()) bodies.push_back(std::move(*body));
    size_t largest = 0;
    for (std::string &body : bodies) {
        largest = std::max(largest, body.size());
        handle(body);
        // Swapping with an empty string releases the body's memory now; clear() would keep the
        // capacity until the whole batch is done.
        std::string().swap(body);
    }
    // One large body in the batch is enough: bodies of 1 MiB and 5 MiB give largest = 5 MiB, over
    // the 4 MiB limit. A buffer of 8 MiB capacity is then shrunk with 1 MiB left in it, but not
    // with 2 MiB.
    if (largest >= trimAfterBytes) {
        // The buffer grew to hold a large message and keeps that room once
        // the message is taken out of it; what is left is given back, and
        // with it the pages of the message's parse tree, between blocks
        // still held.
        if (reader.buffer.size() < reader.buffer.capacity() / 4) reader.buffer.shrink_to_fit();
        malloc_trim(0);
    }
}

void ServerProcess::passStderr(const std::string &chunk, void (*log)(const std::string &), const std::string &logPrefix)
{
    const std::string decoded = decodeUtf8Lossy(chunk);
    const std::string text(trimmed(decoded, WhiteSpace::Unicode));
    if (text.empty()) return;
    log(logPrefix + text);
    // Copied so that the handler runs without m_lock and may call back into this object.
    std::function<void(const std::string &)> handler;
    {
        std::lock_guard guard(m_lock);
        handler = m_onStderr;
    }
    if (handler) handler(text);
}

void ServerProcess::setOnClosed(std::function<void()> handler)
{
    std::lock_guard guard(m_lock);
    m_onClosed = std::move(handler);
}

void ServerProcess::setOnStderr(std::function<void(const std::string &)> handler)
{
    std::lock_guard guard(m_lock);
    m_onStderr = std::move(handler);
}

bool ServerProcess::isClosed() const
{
    std::lock_guard guard(m_lock);
    return m_closed;
}

std::optional<int32_t> ServerProcess::exitStatus() const
{
    std::lock_guard guard(m_lock);
    return m_exitStatus;
}

pid_t ServerProcess::processIdentifier() const
{
    return m_task->pid();
}

} // namespace tamb
