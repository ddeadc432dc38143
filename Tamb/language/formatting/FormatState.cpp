/*
 * Connects one window's trust decision, tool registry, node worker and runner. A format call
 * brings the trust answer up to date, resolves the steps, raises the status flags and hands the
 * chain to the runner, whose completion lowers the flags and passes the outcome on. Changing the
 * root drops the cached steps, replaces the worker and plans a warm-up. Timers and completions
 * that use `this` hold `m_alive` weakly and test it first, so none of them touches a state that
 * has gone.
 */
#include "language/formatting/FormatState.h"

#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "language/LSPConnection.h"
#include "agents/ToolPath.h"

namespace tamb {

FormatState::FormatState(DispatchQueue *mainQueue, Clock *clock)
    : m_mainQueue(mainQueue), m_clock(clock),
      m_runner(std::make_unique<FormatRunner>(FormatRunner::Options{mainQueue, clock, nullptr})),
      m_alive(std::make_shared<bool>(true))
{
}

// The flag is lowered before anything is torn down, so a callback that runs from then on sees it
// and returns.
FormatState::~FormatState()
{
    *m_alive = false;
    shutdown();
    if (m_statusWork) m_statusWork->cancel();
}

const std::set<std::string> &FormatState::restartTriggers()
{
    // Built once, on first use: package.json and the configuration names of all known tools. Only
    // bare file names are held, so callers compare names and not paths.
    static const std::set<std::string> names = [] {
        std::set<std::string> all{"package.json"};
        for (const FormatTool *tool : FormatTool::all()) all.insert(tool->configFiles.begin(), tool->configFiles.end());
        return all;
    }();
    return names;
}

std::map<std::string, std::string> FormatState::toolEnvironment() const
{
    return LSPConnection::serverEnvironment(currentEnvironment(),
                                            m_registry.searchPath ? *m_registry.searchPath : ToolPath::searchPath());
}

void FormatState::setToolPath(std::string path)
{
    // The path goes to the registry and to `workerOptions`, and cached steps are dropped as they
    // may name programs from the old path. `setRoot` hands the options to the worker it creates,
    // so pin the path before setting the root.
    m_registry.searchPath = path;
    m_registry.clearCache();
    workerOptions.locate = [path](std::string_view name) { return ToolPath::locateIn(name, ToolPath::splitEntries(path)); };
}

void FormatState::syncTrust()
{
    // No root, no callback and no decision yet all come out as an empty value.
    const std::optional<bool> decision = m_root && workspaceTrust ? workspaceTrust(*m_root) : std::nullopt;
    m_registry.workspaceTrust = decision;
    // Only an explicit yes allows project programs; undecided and refused are treated alike here.
    // Going from undecided to refused therefore leaves `allowed` false and keeps the cache.
    const bool allowed = decision == std::optional<bool>(true);
    if (allowed == m_registry.allowsProjectPrograms) return;
    // What was resolved under the other answer no longer holds.
    m_registry.allowsProjectPrograms = allowed;
    m_registry.clearCache();
}

void FormatState::workspaceTrustChanged()
{
    syncTrust();
    scheduleWarmUp();
}

std::vector<FormatStep> FormatState::formattingSteps(const std::string &path, const std::optional<std::string_view> &text)
{
    syncTrust();
    // Cleared before the steps are resolved and read right after, so it speaks for this file
    // alone.
    m_registry.projectProgramsLeftOut = false;
    std::vector<FormatStep> steps = m_registry.steps(path, m_root, text);
    // `!workspaceTrust(...)` tests for a missing decision, not for a refusal: a stored "no" is a
    // value, so the user is not asked again. The insert stands last so that a root is marked as
    // asked only when the question is really put.
    if (m_registry.projectProgramsLeftOut && m_root && askWorkspaceTrust && workspaceTrust && !workspaceTrust(*m_root) &&
        m_trustAsked.insert(*m_root).second)
        askWorkspaceTrust(*m_root);
    // Done after the trust question, so a tool that only lints can still prompt it.
    std::erase_if(steps, [](const FormatStep &step) { return !step.tool->formats(); });
    return steps;
}

// The fields are stored before the callback runs, so a listener that reads them gets the new
// values, and it is not called when nothing changed.
void FormatState::setFlags(bool running, bool show, bool slow)
{
    if (running == m_isRunning && show == m_showStatus && slow == m_isSlow) return;
    m_isRunning = running;
    m_showStatus = show;
    m_isSlow = slow;
    if (statusChanged) statusChanged();
}

void FormatState::finishRun()
{
    if (m_statusWork) m_statusWork->cancel();
    m_statusWork.reset();
    setFlags(false, false, false);
}

void FormatState::format(const std::string &text, const std::string &path, std::function<void(FormatOutcome)> completion)
{
    std::vector<FormatStep> steps = formattingSteps(path, std::string_view(text));
    // A tool the project sets up but the machine lacks is named, the first
    // time it is missed.
    std::vector<std::string> missing;
    // The insert succeeds only the first time in this window, so a missing program is not named
    // again on each save.
    for (const std::string &program : m_registry.missingPrograms)
        if (m_toldMissing.insert(program).second) missing.push_back(program);
    std::string missingNotice;
    // Joins the names as prose: two give "a and b", three give "a, b and c".
    for (size_t i = 0; i < missing.size(); ++i)
        missingNotice += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    if (!missing.empty()) missingNotice += missing.size() == 1 ? " is set up for this project but is not installed" : " are set up for this project but are not installed";
    // The completion runs before this returns. The runner is not called, so a run in progress is
    // not superseded and keeps its flags.
    if (steps.empty()) {
        FormatOutcome outcome = FormatOutcome::unchanged();
        outcome.notice = std::move(missingNotice);
        completion(std::move(outcome));
        return;
    }
    // The tools that would run the workspace's own code are passed over,
    // and the outcome says so.
    std::vector<std::string> reasons;
    for (const FormatStep &step : steps)
        if (step.withheld) reasons.push_back(*step.withheld);
    std::string notice = reasons.empty() ? std::string() : m_registry.withheldMessage(reasons);
    if (!missingNotice.empty()) notice = notice.empty() ? std::move(missingNotice) : notice + "; " + missingNotice;
    // `m_showStatus` is carried over so that a status already shown for a superseded run does not
    // flicker when the next one starts.
    setFlags(true, m_showStatus, false);
    if (m_statusWork) m_statusWork->cancel();
    const std::weak_ptr<bool> alive = m_alive;
    // A quick run ends before the delay and `finishRun` cancels this, so the title shows nothing
    // for it.
    m_statusWork = m_mainQueue->asyncAfter(
        statusDelay,
        [this, alive] {
            if (auto living = alive.lock(); living && *living && m_isRunning) setFlags(true, true, m_isSlow);
        },
        m_clock);
    // The worker loads the project's own packages: a trusted workspace only.
    std::shared_ptr<FormatWorker> worker = m_registry.allowsProjectPrograms ? m_worker : nullptr;
    m_runner->format(
        text, path, std::move(steps), toolEnvironment(), std::move(worker),
        [this, alive] {
            if (auto living = alive.lock(); living && *living) setFlags(m_isRunning, m_showStatus, true);
        },
        [this, alive, notice = std::move(notice), completion = std::move(completion)](FormatOutcome outcome) {
            const auto living = alive.lock();
            if (!living || !*living) return;
            if (outcome.kind != FormatOutcome::Kind::Superseded) outcome.notice = notice;
            // A superseded run leaves the flags to the newer one.
            if (outcome.kind != FormatOutcome::Kind::Superseded) finishRun();
            // Called last, so a completion that starts another run finds the flags of this one
            // already lowered.
            completion(std::move(outcome));
        });
}

void FormatState::setRoot(const std::optional<std::string> &root)
{
    if (!storeIfChanged(m_root, root)) return;
    m_registry.clearCache();
    if (m_worker) m_worker->stop();
    m_worker.reset();
    // Taken before the new worker exists, so a configuration written while it starts counts as
    // newer than what it read.
    m_configurationsReadSince = std::filesystem::file_time_type::clock::now();
    if (m_root) m_worker = FormatWorker::create(*m_root, toolEnvironment(), workerOptions);
    syncTrust();
    scheduleWarmUp();
}

void FormatState::scheduleWarmUp()
{
    // An earlier plan is dropped, so several calls in a row lead to one warm-up, timed from the
    // last.
    if (m_warmWork) m_warmWork->cancel();
    m_warmWork.reset();
    if (!m_root || !m_worker) return;
    syncTrust();
    std::set<std::string> extensions;
    for (const FormatTool *tool : FormatTool::all())
        if (tool->warm) extensions.insert(tool->warm->probeExtension);
    // Keyed by tool, so one that serves several extensions is warmed once.
    std::map<FormatTool::ID, const FormatTool *> found;
    m_registry.projectProgramsLeftOut = false;
    for (const std::string &extension : extensions) {
        // The path only serves to resolve steps by extension; no such file is created. Root
        // "/home/p" and "ts" give "/home/p/__probe__.ts", and root "/" gives "/__probe__.ts"
        // without a doubled slash.
        const std::string probe = (*m_root == "/" ? std::string() : *m_root) + "/__probe__." + extension;
        for (const FormatStep &step : m_registry.steps(probe, m_root, std::nullopt))
            if (step.tool->warm) found[step.tool->id] = step.tool;
    }
    // The worker loads project code: nothing before the workspace is
    // trusted. A folder that brings its own tools asks as it opens.
    if (!m_registry.allowsProjectPrograms) {
        // Shares `m_trustAsked` with `formattingSteps`, so opening a folder and then saving in it
        // asks once.
        if (m_registry.projectProgramsLeftOut && askWorkspaceTrust && workspaceTrust && !workspaceTrust(*m_root) &&
            m_trustAsked.insert(*m_root).second)
            askWorkspaceTrust(*m_root);
        return;
    }
    if (found.empty()) return;
    std::vector<const FormatTool *> tools;
    for (const auto &[id, tool] : found) tools.push_back(tool);
    // Held weakly: if the root changes during the delay, the old worker is not kept alive or
    // warmed.
    const std::weak_ptr<FormatWorker> worker = m_worker;
    const std::string root = *m_root;
    m_warmWork = m_mainQueue->asyncAfter(
        warmUpDelay,
        [worker, tools, root] {
            if (auto held = worker.lock()) held->warmUp(tools, root);
        },
        m_clock);
}

void FormatState::configFileSaved(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Compared by name alone, so "/p/sub/package.json" counts as much as the one at the root.
    if (restartTriggers().count(name)) recycleWorker();
}

void FormatState::configFilesChangedOnDisk(const std::set<std::string> &directories, bool everywhere)
{
    if (!m_worker) return;
    // Node keeps the configurations it loaded (prettier's among them) for
    // its whole life, so a configuration another program rewrote would
    // otherwise go on formatting by the old one until the window closed.
    if (everywhere) return recycleWorker();
    for (const std::string &directory : directories)
        for (const std::string &name : restartTriggers()) {
            std::error_code error;
            const auto written = std::filesystem::last_write_time(directory + "/" + name, error);
            // Equal times count as newer, because file times can be coarse: an extra restart costs
            // little, a missed one keeps old settings.
            if (!error && written >= m_configurationsReadSince) return recycleWorker();
        }
}

void FormatState::recycleWorker()
{
    // The mark moves forward with the restart, so the same write does not trigger another one at
    // the next batch.
    m_configurationsReadSince = std::filesystem::file_time_type::clock::now();
    if (m_worker) m_worker->recycle();
}

// May be called more than once, and the destructor calls it too: the pointers are reset, so a
// second call does nothing.
void FormatState::shutdown()
{
    if (m_warmWork) m_warmWork->cancel();
    m_warmWork.reset();
    if (m_worker) m_worker->stop();
    m_worker.reset();
}

} // namespace tamb
