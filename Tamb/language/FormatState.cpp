#include "language/FormatState.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"

namespace tamb {

namespace {

std::string extensionOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) return "";
    std::string extension = path.substr(dot + 1);
    for (char &c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return extension;
}

} // namespace

FormatState::FormatState(DispatchQueue *mainQueue, Clock *clock)
    : m_mainQueue(mainQueue), m_clock(clock), m_alive(std::make_shared<bool>(true))
{
}

FormatState::~FormatState()
{
    *m_alive = false;
    if (m_statusWork) m_statusWork->cancel();
    if (m_slowWork) m_slowWork->cancel();
}

void FormatState::runEnded()
{
    if (--m_running > 0) return;
    if (m_statusWork) m_statusWork->cancel();
    if (m_slowWork) m_slowWork->cancel();
    m_statusWork.reset();
    m_slowWork.reset();
    const bool changed = m_showStatus || m_isSlow;
    m_showStatus = m_isSlow = false;
    if (changed && statusChanged) statusChanged();
}

const FormatTool *FormatState::toolFor(const std::string &path) const
{
    const std::string extension = extensionOf(path);
    if (extension.empty()) return nullptr;
    for (const auto &tool : tools)
        for (const auto &candidate : tool.extensions)
            if (candidate == extension) return &tool;
    return nullptr;
}

void FormatState::format(const std::string &path, const std::string &text, std::function<void(FormatResult)> completion)
{
    const FormatTool *tool = toolFor(path);
    if (!tool) {
        completion(FormatResult::nothingToRun());
        return;
    }
    SpawnRequest request;
    request.executable = tool->executable;
    for (std::string argument : tool->arguments) {
        for (size_t at = argument.find("{file}"); at != std::string::npos; at = argument.find("{file}", at + path.size()))
            argument.replace(at, 6, path);
        request.arguments.push_back(std::move(argument));
    }
    request.environment = currentEnvironment();
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) request.workingDirectory = path.substr(0, slash);
    request.stdinMode = SpawnRequest::Stdio::Pipe;
    CaptureOptions options;
    options.timeout = hardTimeout;
    options.killGrace = killGrace;
    options.input = text;
    options.feedInput = true;
    ++m_running;
    auto main = m_mainQueue->handle();
    std::weak_ptr<bool> alive = m_alive;
    if (m_isSlow) {
        m_isSlow = false;
        if (statusChanged) statusChanged();
    }
    if (m_statusWork) m_statusWork->cancel();
    if (m_slowWork) m_slowWork->cancel();
    m_statusWork = m_mainQueue->asyncAfter(std::chrono::milliseconds(250), [this, alive] {
        if (auto living = alive.lock(); !living || !*living || !m_running || m_showStatus) return;
        m_showStatus = true;
        if (statusChanged) statusChanged();
    }, m_clock);
    m_slowWork = m_mainQueue->asyncAfter(slowThreshold, [this, alive] {
        if (auto living = alive.lock(); !living || !*living || !m_running || m_isSlow) return;
        m_isSlow = true;
        if (statusChanged) statusChanged();
    }, m_clock);
    const std::string name = tool->name;
    detachLargeStackThread([request = std::move(request), options, main, alive, name, this,
                            completion = std::move(completion)]() mutable {
        auto run = runAndCaptureBlocking(std::move(request), options);
        FormatResult result;
        if (!run) result = FormatResult::failed(name + ": " + run.error().message);
        else if (run->timedOut) result = FormatResult::failed(name + " timed out");
        else if (!run->status.exited || run->status.code != 0) {
            std::string detail = run->standardError;
            while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
            if (detail.empty())
                detail = run->status.exited ? "exited with status " + std::to_string(run->status.code)
                                            : "ended by signal " + std::to_string(run->status.signal);
            result = FormatResult::failed(name + ": " + detail);
        } else {
            result = FormatResult::formatted(std::move(run->standardOutput));
        }
        DispatchQueue::asyncIfAlive(main, [alive, this, completion, result] {
            if (auto living = alive.lock(); living && *living) runEnded();
            completion(result);
        });
    });
}

void FormatState::noteSaved(const std::string &)
{
    // Every run starts its own process, so there is no long-lived worker to
    // restart when a tool's configuration changes.
}

} // namespace tamb
