/*
 * Runs the linters for one tab's text and merges their reports into the record stored on that tab.
 * A run fans out into steps, answered by a worker on the lint queue or by a process through the
 * runner; both come back through stepFinished, which merges once the last step has reported. A
 * generation counter decides whether a report still counts, and a shared alive pointer keeps late
 * callbacks off a destroyed state. The same object holds the panel's observed fields and starts
 * rubocop's server for a workspace that may run its own programs.
 */
#include "language/diagnostics/DiagnosticsState.h"

#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "language/LSPState.h"
#include "language/formatting/FormatWorker.h"
#include "language/formatting/ToolServers.h"

namespace tamb {

// The bookkeeping of one run until its last step reports.
struct DiagnosticsState::Run {
    // The generation this run was given; once m_generation has moved on, the run's reports are
    // ignored.
    int64_t number = 0;
    Tab tab;
    // Shared with the lint queue's blocks, which read text, path and steps there; these stay
    // unchanged once the steps have started.
    std::shared_ptr<const std::string> text;
    std::string path;
    bool live = false;
    std::vector<FormatStep> steps;
    // One place per step, by step index, so the merge sees step order whatever order the steps
    // finish in. An empty slot is a step that had nothing to report.
    std::vector<std::optional<StepResult>> slots;
    size_t waiting = 0;
    std::function<void()> completion;
};

// The runner is built from m_options, not from the parameter, which has been moved from by then;
// this relies on m_options being declared before m_runner.
DiagnosticsState::DiagnosticsState(FormatterRegistry &registry, Options options)
    : m_registry(registry), m_options(std::move(options)),
      m_runner(std::make_unique<FormatRunner>(FormatRunner::Options{m_options.mainQueue, m_options.clock, m_options.lintQueue})),
      m_alive(std::make_shared<DiagnosticsState *>(this))
{
}

// Cleared before the members are destroyed, so a callback arriving while the runner is torn down
// finds null even though the shared pointer still exists.
DiagnosticsState::~DiagnosticsState() { *m_alive = nullptr; }

// ---- Observed fields ----

void DiagnosticsState::setRunningTabID(std::optional<Uuid> id)
{
    updateField(m_runningTabID, id, changed, Field::RunningTabID);
}

void DiagnosticsState::setSelectedIndex(int64_t index)
{
    updateField(m_selectedIndex, index, changed, Field::SelectedIndex);
}

void DiagnosticsState::setPanelOpen(bool open)
{
    updateField(m_panelOpen, open, changed, Field::PanelOpen);
}

void DiagnosticsState::setPendingFocus(bool pending)
{
    updateField(m_pendingFocus, pending, changed, Field::PendingFocus);
}

void DiagnosticsState::setListFocused(bool focused)
{
    updateField(m_listFocused, focused, changed, Field::ListFocused);
}

void DiagnosticsState::setListFocusedSince(std::optional<double> since)
{
    updateField(m_listFocusedSince, since, changed, Field::ListFocusedSince);
}

void DiagnosticsState::noteListFocus(bool focused)
{
    setListFocused(focused);
    setListFocusedSince(focused ? std::optional<double>(now()) : std::nullopt);
}

// The selected row and a pending focus request are left as they are.
void DiagnosticsState::closePanel()
{
    setPanelOpen(false);
    setListFocused(false);
    setListFocusedSince(std::nullopt);
}

double DiagnosticsState::now() const
{
    return (m_options.clock ? *m_options.clock : Clock::system()).secondsSinceReferenceDate();
}

// ---- Steps ----

const std::set<std::string> &DiagnosticsState::serverSources() { return LSPState::ownedSources(); }

DispatchQueue &DiagnosticsState::lintQueue() const
{
    return m_options.lintQueue ? *m_options.lintQueue : static_cast<DispatchQueue &>(subprocessQueue());
}

// Drops steps without a tool or without lint support, so the code working on this list may
// dereference step.tool and step.tool->diagnostics unchecked.
std::vector<FormatStep> DiagnosticsState::lintSteps(const std::string &path, const std::optional<std::string_view> &text)
{
    std::vector<FormatStep> steps = m_registry.steps(path, m_root, text);
    std::erase_if(steps, [](const FormatStep &step) { return !step.tool || !step.tool->diagnostics; });
    return steps;
}

// Needs a step from lintSteps, since step.tool is not checked here.
bool DiagnosticsState::servedByWorker(const FormatStep &step, const std::shared_ptr<FormatWorker> &worker)
{
    return worker && step.tool->warm && step.tool->warm->diagnose;
}

// Applies the same test as the live filter in lint(): a withheld step never counts, and a step
// that is not live by itself counts only when the worker can serve it.
bool DiagnosticsState::canLintLive(const std::string &path, std::string_view text, const std::shared_ptr<FormatWorker> &worker)
{
    for (const FormatStep &step : lintSteps(path, text))
        if (!step.withheld && (step.tool->diagnostics->live || servedByWorker(step, worker))) return true;
    return false;
}

// ---- A lint run ----

void DiagnosticsState::lint(Tab tab, std::shared_ptr<const std::string> text, std::string path, std::shared_ptr<FormatWorker> worker,
                            bool live, std::function<void()> completion)
{
    if (!text) text = std::make_shared<const std::string>();
    std::vector<FormatStep> steps = lintSteps(path, std::string_view(*text));
    if (live) {
        std::erase_if(steps, [&](const FormatStep &step) {
            return step.withheld || (!step.tool->diagnostics->live && !servedByWorker(step, worker));
        });
        // Typing with nothing to lint live supersedes nothing.
        if (steps.empty()) return;
    }
    // Taken even when no linter applies, so that an older run still under way cannot later
    // overwrite the result stored just below.
    const int64_t number = ++m_generation;
    if (steps.empty()) {
        applyResults(tab, DocumentDiagnostics::Outcome::NoLinter, {}, {}, std::move(text));
        if (completion) completion();
        return;
    }
    // Read from tab before it is moved into the run. A superseded run never clears this; the newer
    // run does so when it ends.
    setRunningTabID(tab.id);
    auto run = std::make_shared<Run>();
    run->number = number;
    run->tab = std::move(tab);
    run->text = std::move(text);
    run->path = std::move(path);
    run->live = live;
    run->steps = std::move(steps);
    run->slots.resize(run->steps.size());
    // Set to the full count before any step starts, because a withheld step finishes inside the
    // loop. Counting up as steps start would let the first one end the run early.
    run->waiting = run->steps.size();
    run->completion = std::move(completion);
    const std::weak_ptr<DiagnosticsState *> alive = m_alive;
    auto main = m_options.mainQueue->handle();
    for (size_t index = 0; index < run->steps.size(); ++index) {
        const FormatStep &step = run->steps[index];
        // A linter that would run the workspace's own code does not run:
        // its result says why.
        if (step.withheld) {
            stepFinished(run, index, StepResult{false, {}, m_registry.withheldMessage(step), *run->text});
            continue;
        }
        if (!servedByWorker(step, worker)) {
            startRunnerStep(run, index);
            continue;
        }
        // Read here on the main thread and captured by value, so the block on the lint queue
        // touches neither the runner nor this object.
        const std::chrono::milliseconds timeout = m_runner->hardTimeout;
        lintQueue().async([alive, main, run, index, worker, timeout] {
            const FormatStep &step = run->steps[index];
            auto diagnostics = worker->diagnose(*step.tool, step.configDir, run->path, *run->text, timeout);
            DispatchQueue::asyncIfAlive(main, [alive, run, index, diagnostics = std::move(diagnostics)]() mutable {
                const auto held = alive.lock();
                DiagnosticsState *self = held ? *held : nullptr;
                // Checked before the fallback below as well, so a superseded run does not start a
                // process nobody will use.
                if (!self || self->m_generation != run->number) return;
                if (diagnostics) {
                    self->stepFinished(run, index, StepResult{true, std::move(*diagnostics), {}, *run->text});
                } else if (run->live) {
                    // A live run does not fall back to a process; the empty slot only counts the
                    // step as done.
                    self->stepFinished(run, index, std::nullopt);
                } else {
                    // The worker could not lint it: a process of its own.
                    self->startRunnerStep(run, index);
                }
            });
        });
    }
}

// Hands one step to the runner. Its callback checks only that the state still exists; stepFinished
// checks the generation.
void DiagnosticsState::startRunnerStep(const std::shared_ptr<Run> &run, size_t index)
{
    const std::weak_ptr<DiagnosticsState *> alive = m_alive;
    FormatRunner::Environment environment = m_options.environment ? m_options.environment() : currentEnvironment();
    m_runner->lint(run->steps[index], *run->text, run->path, std::move(environment), [alive, run, index](StepResult result) {
        const auto held = alive.lock();
        if (DiagnosticsState *self = held ? *held : nullptr) self->stepFinished(run, index, std::move(result));
    });
}

// Files one step's result and, on the last one, merges and stores. With three steps, waiting goes
// 3, 2, 1, 0 and only the third call gets past the countdown. Each step must report just once, or
// the run would end while another is still out.
void DiagnosticsState::stepFinished(const std::shared_ptr<Run> &run, size_t index, std::optional<StepResult> result)
{
    if (m_generation != run->number) return;
    run->slots[index] = std::move(result);
    if (--run->waiting > 0) return;
    std::vector<StepResult> reported;
    for (auto &slot : run->slots)
        if (slot) reported.push_back(std::move(*slot));
    // Only a live run whose worker answered nothing gets here: the tab's record and the selected
    // row stay untouched, and completion is not called.
    if (reported.empty()) {
        setRunningTabID(std::nullopt);
        return;
    }
    Merged merged = mergeStepResults(reported, *run->text);
    if (merged.onlyFailures) {
        applyFailure(run->tab, std::move(merged.failureMessage), std::move(merged.text));
    } else {
        // Reusing the run's pointer keeps the tab sharing the caller's bytes instead of holding a
        // copy.
        auto text = merged.textIsGiven ? run->text : std::make_shared<const std::string>(std::move(merged.text));
        applyResults(run->tab, merged.outcome, std::move(merged.failureMessage), std::move(merged.diagnostics), std::move(text));
    }
    if (run->completion) run->completion();
}

// Picks one text for the record, then takes diagnostics only from successes that linted exactly
// that text, because positions in another text would point at the wrong places. If the given text
// is "a" and two steps succeed on "b" and "a", the record is for "a" and the first step's
// diagnostics are left out.
DiagnosticsState::Merged DiagnosticsState::mergeStepResults(const std::vector<StepResult> &results, const std::string &given)
{
    Merged merged;
    const StepResult *firstSuccess = nullptr;
    const StepResult *firstFailure = nullptr;
    bool givenLinted = false;
    for (const StepResult &result : results) {
        if (result.ok) {
            if (!firstSuccess) firstSuccess = &result;
            if (result.linted == given) givenLinted = true;
        } else if (!firstFailure) {
            firstFailure = &result;
        }
    }
    // Also taken for an empty list, which gives an empty message and text.
    if (!firstSuccess) {
        merged.onlyFailures = true;
        if (firstFailure) {
            merged.failureMessage = firstFailure->message;
            merged.text = firstFailure->linted;
        }
        merged.outcome = DocumentDiagnostics::Outcome::Failed;
        return merged;
    }
    merged.textIsGiven = givenLinted;
    if (!givenLinted) merged.text = firstSuccess->linted;
    const std::string &linted = givenLinted ? given : merged.text;
    for (const StepResult &result : results)
        if (result.ok && result.linted == linted)
            merged.diagnostics.insert(merged.diagnostics.end(), result.diagnostics.begin(), result.diagnostics.end());
    // A failure beside a success keeps the successful diagnostics but marks the outcome as failed,
    // with the first failure's message in step order.
    if (firstFailure) {
        merged.outcome = DocumentDiagnostics::Outcome::Failed;
        merged.failureMessage = firstFailure->message;
    }
    return merged;
}

// Replaces the previous lint results but carries over the language servers' ones, provided the
// text is unchanged; for a different text their positions no longer hold, so they are dropped.
DocumentDiagnostics DiagnosticsState::resultsRecord(const std::optional<DocumentDiagnostics> &current,
                                                    DocumentDiagnostics::Outcome outcome, std::string failureMessage,
                                                    std::vector<Diagnostic> diagnostics, std::shared_ptr<const std::string> text)
{
    if (!text) text = std::make_shared<const std::string>();
    // The pointer comparison comes first, so shared text skips the comparison of its bytes.
    const bool sameText = current && (current->text == text || current->textValue() == *text);
    std::vector<Diagnostic> results;
    if (sameText)
        for (const Diagnostic &kept : current->results)
            if (serverSources().count(kept.source)) results.push_back(kept);
    results.insert(results.end(), std::make_move_iterator(diagnostics.begin()), std::make_move_iterator(diagnostics.end()));
    LSPState::sortByPosition(results);
    if (outcome == DocumentDiagnostics::Outcome::NoLinter && !results.empty()) outcome = DocumentDiagnostics::Outcome::Completed;
    DocumentDiagnostics record;
    record.outcome = outcome;
    record.failureMessage = outcome == DocumentDiagnostics::Outcome::Failed ? std::move(failureMessage) : std::string();
    record.results = std::move(results);
    // Equal bytes stay shared with the record they came from.
    record.text = sameText && current->text ? current->text : std::move(text);
    return record;
}

// With a record present, linted is ignored: the old results must stay paired with the old text
// they describe. Only a tab without a record takes the linted text.
DocumentDiagnostics DiagnosticsState::failureRecord(const std::optional<DocumentDiagnostics> &current, std::string message,
                                                    std::string linted)
{
    if (current) {
        DocumentDiagnostics record = *current;
        record.outcome = DocumentDiagnostics::Outcome::Failed;
        record.failureMessage = std::move(message);
        return record;
    }
    return DocumentDiagnostics::failed(std::move(message), std::move(linted));
}

void DiagnosticsState::applyResults(const Tab &tab, DocumentDiagnostics::Outcome outcome, std::string failureMessage,
                                    std::vector<Diagnostic> diagnostics, std::shared_ptr<const std::string> text)
{
    // Read when the run ends, not when it starts, so server results that arrived in between are
    // kept.
    const auto current = tab.read ? tab.read() : std::nullopt;
    DocumentDiagnostics record = resultsRecord(current, outcome, std::move(failureMessage), std::move(diagnostics), std::move(text));
    if (tab.write) tab.write(std::move(record));
    setRunningTabID(std::nullopt);
    setSelectedIndex(0);
}

// Unlike applyResults, this leaves the selected row alone, since the rows of an existing record do
// not change.
void DiagnosticsState::applyFailure(const Tab &tab, std::string message, std::string linted)
{
    const auto current = tab.read ? tab.read() : std::nullopt;
    if (tab.write) tab.write(failureRecord(current, std::move(message), std::move(linted)));
    setRunningTabID(std::nullopt);
}

// ---- The workspace's rubocop ----

void DiagnosticsState::setRoot(const std::optional<std::string> &root)
{
    if (storeIfChanged(m_root, root)) warmRubocop();
}

void DiagnosticsState::workspaceTrustChanged() { warmRubocop(); }

void DiagnosticsState::warmRubocop()
{
    // Its server runs the project's Gemfile and configuration: a trusted
    // workspace only, and once per root.
    if (!m_root || !m_registry.allowsProjectPrograms || m_warmedRoot == m_root) return;
    // The registry chooses steps by path, so a Ruby file name is made up at the root; nothing here
    // creates the file. "/w" gives "/w/__rubocop_warm__.rb", and "/" is special-cased to avoid a
    // double slash.
    const std::string probe = (*m_root == "/" ? std::string() : *m_root) + "/__rubocop_warm__.rb";
    std::optional<FormatStep> rubocop;
    for (const FormatStep &step : m_registry.steps(probe, m_root, std::nullopt))
        if (step.tool && step.tool->id == FormatTool::ID::Rubocop) {
            rubocop = step;
            break;
        }
    if (!rubocop) return;
    // Recorded only once a rubocop step was found, so an earlier return leaves the root open to
    // another try when trust changes. Only the latest warmed root is remembered.
    m_warmedRoot = m_root;
    ++m_warmUps;
    std::vector<std::string> arguments = rubocop->leadingArgs;
    arguments.push_back("--start-server");
    FormatRunner::Environment environment = m_options.environment ? m_options.environment() : currentEnvironment();
    decltype(m_options.runQuietly) run = m_options.runQuietly;
    if (!run) run = &FormatRunner::runQuietlyBlocking;
    // The server it starts is stopped when the application quits.
    ToolServers::shared().noteRun(*rubocop, environment);
    // Everything is captured by value and this object is not, so the command may run after the
    // state is gone.
    lintQueue().asyncAtLowPriority([run, executable = rubocop->executable, arguments = std::move(arguments),
                                    folder = rubocop->configDir, environment = std::move(environment)] {
        run(executable, arguments, folder, environment);
    });
}

} // namespace tamb
