/*
 * Chooses a formatter by extension and marker files, runs it on a separate thread with the text as
 * its input, and reports back on the main queue. format() finds the tool and its program, starts
 * two timers for the status flags and records a cancel flag for the run. When the run ends, a
 * block on the main queue drops that flag, calls runEnded() and then the completion. Overlapping
 * runs share the timers and status flags. Blocks that can outlive the object check m_alive before
 * they touch its members.
 */
#include "language/FormatState.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "language/ProjectWalk.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tamb {

namespace {

// Looks only at the last path component: "src.d/Makefile" gives "", as does a name ending in a
// dot, and "a/B.CPP" gives "cpp". A leading dot counts as well, so ".prettierrc" gives
// "prettierrc". Lowering the case lets the result match the lower-case lists in the tools.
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

// The file's folder and those above it, up to the project's boundary.
std::vector<std::string> projectFolders(const std::string &path, const std::optional<std::string> &workspaceRoot)
{
    return urlAncestors(parentFolder(path), FormatState::projectBoundary(path, workspaceRoot));
}

bool markerAbove(const FormatTool &tool, const std::string &path, const std::optional<std::string> &workspaceRoot)
{
    if (tool.markerFiles.empty()) return true;
    // With an error code, exists() does not throw; a folder that cannot be examined counts as
    // having no marker.
    std::error_code error;
    for (const auto &folder : projectFolders(path, workspaceRoot))
        for (const auto &name : tool.markerFiles)
            if (std::filesystem::exists(std::filesystem::path(folder) / name, error)) return true;
    return false;
}

} // namespace

// With root /w, the file /w/a/b.ts gives /w, while /tmp/x.ts gives /tmp, so the search there
// covers one folder.
std::string FormatState::projectBoundary(const std::string &path, const std::optional<std::string> &workspaceRoot)
{
    const std::string folder = parentFolder(path);
    return workspaceRoot && isWithinFolder(*workspaceRoot, folder) ? standardizedPath(*workspaceRoot) : folder;
}

std::optional<std::string> FormatState::resolveExecutable(const FormatTool &tool, const std::string &path,
                                                          const std::optional<std::string> &workspaceRoot,
                                                          const std::string &pathVariable)
{
    // A name with a slash is returned without checking that the program exists.
    if (tool.executable.find('/') != std::string::npos) return tool.executable;
    const std::string boundary = projectBoundary(path, workspaceRoot);
    for (const auto &folder : projectFolders(path, workspaceRoot)) {
        // The root folder becomes an empty string so that the joined path does not start with two
        // slashes.
        const std::string candidate = (folder == "/" ? std::string() : folder) + "/node_modules/.bin/" + tool.executable;
        // A candidate failing either check is passed over, and the search goes on to the next
        // folder and at last to PATH.
        if (::access(candidate.c_str(), X_OK) == 0 && isTrustedProjectFile(candidate, boundary)) return candidate;
    }
    return findExecutable(tool.executable, pathVariable);
}

bool FormatState::isConfigFile(const std::string &path) const
{
    // Only the name is compared, so noteSaved() reacts to a matching file in whatever folder it
    // was saved.
    const std::string name = std::filesystem::path(path).filename().string();
    for (const auto &tool : tools)
        for (const auto &config : tool.configFiles)
            if (config == name) return true;
    return false;
}

FormatState::FormatState(DispatchQueue *mainQueue, Clock *clock)
    : m_mainQueue(mainQueue), m_clock(clock), m_alive(std::make_shared<bool>(true))
{
}

// Run threads share ownership of their cancel flags, so the flags stay valid after this object is
// gone. Such a run can still call its completion, but skips the members because m_alive is false
// or expired.
FormatState::~FormatState()
{
    *m_alive = false;
    // Runs nobody waits for any more end with their owner.
    for (const auto &cancel : m_runCancels) cancel->store(true);
    if (m_statusWork) m_statusWork->cancel();
    if (m_slowWork) m_slowWork->cancel();
}

void FormatState::runEnded()
{
    // While another run is going, the timers and flags stay as they are; only the last run to end
    // clears them.
    if (--m_running > 0) return;
    if (m_statusWork) m_statusWork->cancel();
    if (m_slowWork) m_slowWork->cancel();
    m_statusWork.reset();
    m_slowWork.reset();
    // A run that ends before either timer fires changed no flag, so statusChanged is not called
    // for it.
    const bool changed = m_showStatus || m_isSlow;
    m_showStatus = m_isSlow = false;
    if (changed && statusChanged) statusChanged();
}

// The first match in the order of `tools` wins. The result points into that vector, so changing
// the vector can leave it dangling.
const FormatTool *FormatState::toolFor(const std::string &path, const std::optional<std::string> &workspaceRoot) const
{
    const std::string extension = extensionOf(path);
    if (extension.empty()) return nullptr;
    for (const auto &tool : tools)
        for (const auto &candidate : tool.extensions)
            if (candidate == extension && markerAbove(tool, path, workspaceRoot)) return &tool;
    return nullptr;
}

void FormatState::format(const std::string &path, const std::optional<std::string> &workspaceRoot, const std::string &text,
                         std::function<void(FormatResult)> completion)
{
    const FormatTool *tool = toolFor(path, workspaceRoot);
    const char *pathVariable = ::getenv("PATH");
    // A project that asks for a formatter it has not installed saves as it is.
    const auto executable =
        tool ? resolveExecutable(*tool, path, workspaceRoot, pathVariable ? pathVariable : "") : std::nullopt;
    if (!tool || !executable) {
        completion(FormatResult::nothingToRun());
        return;
    }
    SpawnRequest request;
    request.executable = *executable;
    for (std::string argument : tool->arguments) {
        // The search resumes after the inserted path, so a path that itself contains "{file}" is
        // not expanded again. The 6 is the length of that placeholder.
        for (size_t at = argument.find("{file}"); at != std::string::npos; at = argument.find("{file}", at + path.size()))
            argument.replace(at, 6, path);
        request.arguments.push_back(std::move(argument));
    }
    request.environment = currentEnvironment();
    const size_t slash = path.rfind('/');
    // A path without a slash, or directly under "/", leaves the request's working directory unset.
    if (slash != std::string::npos && slash > 0) request.workingDirectory = path.substr(0, slash);
    request.stdinMode = SpawnRequest::Stdio::Pipe;
    CaptureOptions options;
    options.timeout = hardTimeout;
    options.killGrace = killGrace;
    options.outputLimit = outputLimit;
    options.input = text;
    options.feedInput = true;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    options.cancel = cancel;
    m_runCancels.push_back(cancel);
    ++m_running;
    // The thread posts through this handle and the weak m_alive, so it need not read members of an
    // object that may be gone.
    auto main = m_mainQueue->handle();
    std::weak_ptr<bool> alive = m_alive;
    // Each new run restarts both timers, so slowness counts from the latest start: with a 2 s
    // threshold and runs begun at 0 and 1.5 s, the flag is set at 3.5 s if one is still going.
    // m_showStatus is left set, which avoids a flicker.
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
    // The name is copied because `tool` points into `tools`, which may change while the run is
    // going.
    const std::string name = tool->name;
    detachLargeStackThread([request = std::move(request), options, main, alive, name, this, cancel,
                            completion = std::move(completion)]() mutable {
        auto run = runAndCaptureBlocking(std::move(request), options);
        FormatResult result;
        // The order matters: a child ended by a time-out or cancellation should be reported by
        // that cause, not by its signal. Truncation is tested before the status so that cut output
        // fails even after exit code 0.
        if (!run) result = FormatResult::failed(name + ": " + run.error().message);
        else if (run->timedOut) result = FormatResult::failed(name + " timed out");
        else if (run->cancelled) result = FormatResult::failed(name + " stopped: its configuration changed");
        else if (run->outputTruncated) result = FormatResult::failed(name + ": its output was too long and was cut off");
        else if (!run->status.exited || run->status.code != 0) {
            // Standard error "bad token\n" from prettier becomes "prettier: bad token"; when it is
            // empty, exit code 2 gives "prettier: exited with status 2".
            std::string detail = run->standardError;
            while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
            if (detail.empty())
                detail = run->status.exited ? "exited with status " + std::to_string(run->status.code)
                                            : "ended by signal " + std::to_string(run->status.signal);
            result = FormatResult::failed(name + ": " + detail);
        } else {
            result = FormatResult::formatted(std::move(run->standardOutput));
        }
        DispatchQueue::asyncIfAlive(main, [alive, this, cancel, completion, result] {
            if (auto living = alive.lock(); living && *living) {
                // The flag is matched by pointer, so only this run's entry goes. The bookkeeping
                // comes before the completion, which therefore no longer counts this run in
                // isRunning().
                std::erase(m_runCancels, cancel);
                runEnded();
            }
            completion(result);
        });
    });
}

void FormatState::noteSaved(const std::string &path)
{
    if (!isConfigFile(path)) return;
    // This only raises the flags; each entry stays in the list until its run reports back on the
    // main queue.
    for (const auto &cancel : m_runCancels) cancel->store(true);
}

} // namespace tamb
