#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "language/formatting/FormatOutcome.h"
#include "language/formatting/FormatRunner.h"
#include "language/formatting/FormatWorker.h"
#include "language/formatting/FormatterRegistry.h"

namespace tamb {

class Clock;
class DispatchQueue;
class WorkItem;

// The formatting state of one window, behind format on save and Format
// Document: the window's registry (shared with its linting), a runner, and
// the node worker of the workspace root. It builds the tools' environment
// (the servers' one: no agent tokens, PATH the tools' search path), keeps
// the status flags the pane title shows, and warms the worker up 2 s after
// a folder opens — once the workspace is trusted, because the worker loads
// the project's own packages.
//
// Main thread only. The worker is stopped when the root changes and when
// the state goes (the window closes).
class FormatState {
public:
    explicit FormatState(DispatchQueue *mainQueue, Clock *clock = nullptr);
    ~FormatState();
    FormatState(const FormatState &) = delete;
    FormatState &operator=(const FormatState &) = delete;

    bool isRunning() const { return m_isRunning; }
    // A run still going 0.25 s after it began: the pane title says so.
    bool showStatus() const { return m_showStatus; }
    bool isSlow() const { return m_isSlow; }
    // Called whenever one of the three flags changed.
    std::function<void()> statusChanged;

    FormatterRegistry &registry() { return m_registry; }
    FormatRunner &runner() { return *m_runner; }
    const std::shared_ptr<FormatWorker> &worker() const { return m_worker; }
    const std::optional<std::string> &root() const { return m_root; }

    // Whether the workspace lets its own programs run: its decision, or
    // nothing while undecided. Unset: never.
    std::function<std::optional<bool>(const std::string &root)> workspaceTrust;
    // Asked (once per root) when a project program was passed over for
    // want of trust.
    std::function<void(const std::string &root)> askWorkspaceTrust;
    // The user decided: steps are resolved afresh and the worker warms up.
    void workspaceTrustChanged();

    // The formatting steps of a file (nothing: it saves as it is).
    std::vector<FormatStep> formattingSteps(const std::string &path, const std::optional<std::string_view> &text);

    // The completion gets the outcome on the main thread: before this
    // returns with `unchanged` when no formatting step applies; with
    // `superseded` when a newer run took over. Never after the state went.
    // Steps withheld in a workspace that is not trusted do not run; the
    // outcome's notice says why.
    void format(const std::string &text, const std::string &path, std::function<void(FormatOutcome)> completion);
    void setRoot(const std::optional<std::string> &root);
    // After every successful write: saving a tool's configuration (or a
    // package.json) restarts node, which then reads it anew.
    void configFileSaved(const std::string &path);
    // A watcher batch from another program: a tool's configuration (or a
    // package.json) in one of `directories` written since node last read
    // the configurations restarts node, as a save in the editor does;
    // `everywhere` (a rescan of the whole folder) restarts it at once.
    void configFilesChangedOnDisk(const std::set<std::string> &directories, bool everywhere);
    void shutdown();

    static const std::set<std::string> &restartTriggers();
    // The children's environment: the servers' environment with PATH set to
    // the tools' search path (the registry's, when pinned).
    std::map<std::string, std::string> toolEnvironment() const;
    // Pins where programs (node among them) are looked up, for tests.
    void setToolPath(std::string path);
    FormatWorker::Options workerOptions;

    std::chrono::milliseconds statusDelay{250};
    std::chrono::milliseconds warmUpDelay{2000};

private:
    void syncTrust();
    void scheduleWarmUp();
    void recycleWorker();
    void finishRun();
    void setFlags(bool running, bool show, bool slow);

    DispatchQueue *m_mainQueue;
    Clock *m_clock;
    FormatterRegistry m_registry;
    std::unique_ptr<FormatRunner> m_runner;
    std::shared_ptr<FormatWorker> m_worker;
    // Since when node's configurations count as read: a later write by
    // another program is news to it.
    std::filesystem::file_time_type m_configurationsReadSince = std::filesystem::file_time_type::clock::now();
    std::optional<std::string> m_root;
    std::shared_ptr<WorkItem> m_statusWork, m_warmWork;
    bool m_isRunning = false, m_showStatus = false, m_isSlow = false;
    std::set<std::string> m_trustAsked;
    // The missing programs already named to the user.
    std::set<std::string> m_toldMissing;
    std::shared_ptr<bool> m_alive;
};

} // namespace tamb
