#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Observable.h"
#include "foundation/Uuid.h"
#include "language/DocumentDiagnostics.h"
#include "language/formatting/FormatRunner.h"
#include "language/formatting/FormatterRegistry.h"

namespace tamb {

class Clock;
class DispatchQueue;
class FormatWorker;

// The lint state of one window: runs the linters that apply to a tab's
// text (as processes through its own runner, or in the formatting state's
// node worker) and stores the outcome on the tab, keeping the language
// servers' results of the same text. It also holds the Problems panel's
// state: open, asked to focus, focused since when, the selected row, and
// which tab a lint is running for.
//
// Every run takes the next generation; a report of an older run, or one
// that arrives after the state went, is dropped. Main thread only.
class DiagnosticsState {
public:
    enum class Field { RunningTabID, SelectedIndex, PanelOpen, PendingFocus, ListFocused, ListFocusedSince };

    // Where one tab keeps its diagnostics. The callers hold the tab weakly:
    // a tab that went reads nothing and ignores writes.
    struct Tab {
        Uuid id;
        std::function<std::optional<DocumentDiagnostics>()> read;
        std::function<void(DocumentDiagnostics)> write;
    };

    struct Options {
        DispatchQueue *mainQueue = nullptr; // required
        Clock *clock = nullptr;             // `listFocusedSince`; null: the system clock
        DispatchQueue *lintQueue = nullptr; // worker requests and lint runs; null: "org.tamb.subprocess"
        // The children's environment; unset: the process's own.
        std::function<FormatRunner::Environment()> environment;
        // Runs the rubocop warm-up's command (off the main thread); unset:
        // the runner's quiet run.
        std::function<void(const std::string &executable, const std::vector<std::string> &arguments,
                           const std::string &workingDirectory, const FormatRunner::Environment &environment)>
            runQuietly;
    };

    DiagnosticsState(FormatterRegistry &registry, Options options);
    ~DiagnosticsState();
    DiagnosticsState(const DiagnosticsState &) = delete;
    DiagnosticsState &operator=(const DiagnosticsState &) = delete;

    // Emitted after an observed field took a different value.
    Signal<Field> changed;

    const std::optional<Uuid> &runningTabID() const { return m_runningTabID; }
    void setRunningTabID(std::optional<Uuid> id);
    int64_t selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int64_t index);
    bool panelOpen() const { return m_panelOpen; }
    void setPanelOpen(bool open);
    bool pendingFocus() const { return m_pendingFocus; }
    void setPendingFocus(bool pending);
    bool listFocused() const { return m_listFocused; }
    void setListFocused(bool focused);
    // Seconds since the reference date (the clock's wall time).
    const std::optional<double> &listFocusedSince() const { return m_listFocusedSince; }
    void setListFocusedSince(std::optional<double> since);
    // The list's focus changed: `listFocused`, and since now or never.
    void noteListFocus(bool focused);
    // Closes the panel: not open, not focused.
    void closePanel();
    double now() const;

    FormatterRegistry &registry() { return m_registry; }
    FormatRunner &runner() { return *m_runner; }
    const std::optional<std::string> &root() const { return m_root; }
    int64_t generation() const { return m_generation; }

    // A new workspace root starts the workspace's rubocop server (once the
    // workspace lets its programs run); an equal root changes nothing.
    void setRoot(const std::optional<std::string> &root);
    // The workspace's trust was decided: a root not yet warmed warms now.
    void workspaceTrustChanged();
    // How many rubocop warm-ups were started.
    int warmUps() const { return m_warmUps; }

    // Lints `text` as the contents of the file at `path` and stores the
    // outcome on the tab, which keeps these very bytes (a saved document's
    // saved text, shared rather than copied); `completion` runs after the
    // results were stored. A live run (typing) takes only the steps that
    // may lint unsaved text, and changes nothing when there is none. A
    // step withheld in a workspace that is not trusted never runs: it
    // reports as failed, saying why (and live runs leave it out).
    void lint(Tab tab, std::shared_ptr<const std::string> text, std::string path, std::shared_ptr<FormatWorker> worker, bool live,
              std::function<void()> completion = {});
    // Whether a live lint of this file would run any step.
    bool canLintLive(const std::string &path, std::string_view text, const std::shared_ptr<FormatWorker> &worker);

    // The sources that mark a language server's diagnostics.
    static const std::set<std::string> &serverSources();
    // A step's result: ok with diagnostics, or a failure, each with the
    // text it belongs to.
    using StepResult = FormatRunner::LintResult;
    struct Merged {
        DocumentDiagnostics::Outcome outcome = DocumentDiagnostics::Outcome::Completed;
        std::string failureMessage;
        std::vector<Diagnostic> diagnostics;
        std::string text;
        // The text is the one given to the run (and `text` is left empty).
        bool textIsGiven = false;
        bool onlyFailures = false;
    };
    // The steps' results in step order into one outcome: the text given to
    // the run when any success linted it, else the first success's.
    static Merged mergeStepResults(const std::vector<StepResult> &results, const std::string &given);
    // The stored record after a run: the servers' results of the same text
    // kept, the lint's added, all sorted stably by line and column.
    static DocumentDiagnostics resultsRecord(const std::optional<DocumentDiagnostics> &current,
                                             DocumentDiagnostics::Outcome outcome, std::string failureMessage,
                                             std::vector<Diagnostic> diagnostics, std::shared_ptr<const std::string> text);
    // The stored record after a run whose every step failed: the earlier
    // results and text stay.
    static DocumentDiagnostics failureRecord(const std::optional<DocumentDiagnostics> &current, std::string message,
                                             std::string linted);

private:
    struct Run;
    std::vector<FormatStep> lintSteps(const std::string &path, const std::optional<std::string_view> &text);
    static bool servedByWorker(const FormatStep &step, const std::shared_ptr<FormatWorker> &worker);
    void startRunnerStep(const std::shared_ptr<Run> &run, size_t index);
    void stepFinished(const std::shared_ptr<Run> &run, size_t index, std::optional<StepResult> result);
    void applyResults(const Tab &tab, DocumentDiagnostics::Outcome outcome, std::string failureMessage,
                      std::vector<Diagnostic> diagnostics, std::shared_ptr<const std::string> text);
    void applyFailure(const Tab &tab, std::string message, std::string linted);
    void warmRubocop();
    DispatchQueue &lintQueue() const;

    FormatterRegistry &m_registry;
    Options m_options;
    std::unique_ptr<FormatRunner> m_runner;
    std::optional<std::string> m_root;
    std::optional<std::string> m_warmedRoot;
    int m_warmUps = 0;
    int64_t m_generation = 0;
    std::optional<Uuid> m_runningTabID;
    int64_t m_selectedIndex = 0;
    bool m_panelOpen = false, m_pendingFocus = false, m_listFocused = false;
    std::optional<double> m_listFocusedSince;
    std::shared_ptr<DiagnosticsState *> m_alive;
};

} // namespace tamb
