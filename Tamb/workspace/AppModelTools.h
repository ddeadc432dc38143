#pragma once

// The window's tools as a piece of its model: the lint's live runs and the
// Problems document's text, the window's MCP server, the saved run tasks and
// their runs, and the dependency installs. Its bodies are in
// AppModelProblems.cpp, AppModelMCP.cpp, AppModelRunTasks.cpp and
// AppModelInstalls.cpp; the members that answer a face's virtuals stay in
// the model. It sees the window through its own face.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Uuid.h"
#include "foundation/panes/PaneLayout.h"
#include "foundation/records/FileViewState.h"
#include "language/DependencyInstall.h"
#include "run/HeadlessRunner.h"
#include "run/RunTaskReveal.h"
#include "workspace/AppModelProperty.h"
#include "workspace/PaneDrop.h"

namespace tamb {

struct AppModelCore;
class DiagnosticsState;
class EditorMCPServer;
class EditorPane;
class EditorTab;
class FormatWorker;
class WorkItem;
struct EditorContext;

class AppModelTools {
public:
    // What the tools ask of their window: the document the lints and the
    // agents look at, the panes a task's terminal goes to, the Tasks mode,
    // the delete question and the stored state. The model answers.
    class Window {
    public:
        virtual ~Window() = default;
        // Held weakly by the MCP server's context hook: it answers the
        // empty context once the window is gone.
        virtual std::weak_ptr<void> lifetime() = 0;
        virtual void notify(AppModelProperty property) = 0;
        // `action` runs `delay` from now, unless a later call for the same
        // slot puts it off, and never once the window is gone.
        virtual void debounce(std::shared_ptr<WorkItem> &slot, std::chrono::milliseconds delay,
                              std::function<void()> action) = 0;
        virtual DiagnosticsState *diagnostics() const = 0;
        virtual std::shared_ptr<EditorTab> diagnosticsDocumentTab() const = 0;
        virtual std::shared_ptr<EditorTab> activeDocumentTab() const = 0;
        virtual std::shared_ptr<EditorPane> activeDocumentPane() const = 0;
        virtual std::shared_ptr<EditorPane> activePane() const = 0;
        virtual void activatePane(std::shared_ptr<EditorPane> pane) = 0;
        virtual void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus) = 0;
        virtual std::shared_ptr<EditorTab> addTerminalTab(std::shared_ptr<EditorPane> pane,
                                                          const std::optional<std::string> &directory) = 0;
        virtual std::shared_ptr<EditorPane> addPaneAtOuterEdge(const Uuid &nodeID, SplitEdge edge) = 0;
        virtual std::shared_ptr<EditorPane> splitPane(std::shared_ptr<EditorPane> pane, SplitOrientation axis, bool before) = 0;
        virtual void openTransientDocument(const std::string &name, const std::string &extension, const std::string &text) = 0;
        // The sidebar shown, on its Tasks mode.
        virtual void showTasksMode() = 0;
        // The window asks whether to delete the task.
        virtual void askToDeleteRunTask(const Uuid &id) = 0;
        virtual void persistTabs() = 0;
        virtual void saveState() = 0;
    };

    AppModelTools(AppModelCore &core, std::unique_ptr<Window> window);
    ~AppModelTools();
    AppModelTools(const AppModelTools &) = delete;
    AppModelTools &operator=(const AppModelTools &) = delete;

    // The window's MCP token and the headless runner, made with the model.
    void makeTools(std::string mcpToken);
    const std::string &mcpToken() const { return m_mcpToken; }
    // The loopback port of the window's MCP server; 0 while none runs.
    uint16_t mcpPort() const { return m_mcpPort; }
    const std::set<Uuid> &mcpSessionFiles() const { return m_mcpSessionFiles; }
    HeadlessRunner &headlessRunner() const { return *m_headlessRunner; }
    // The entries a terminal shell gets on top of its own environment:
    // where the window's MCP server listens and its per-session files
    // (written here while a server runs), the prompt hook and the shell
    // integration folder.
    std::map<std::string, std::string> childProcessEnvironment(const Uuid &sessionID);
    void forgetMCPSessionFiles(const Uuid &sessionID);

    // ---- Problems ----
    // The text the Problems list's problems refer to: the live text for the
    // active document.
    std::shared_ptr<const std::string> diagnosticsDocumentText() const;
    // The live lint `delay` from now, unless a later call puts it off.
    void runLiveLintAfter(std::chrono::milliseconds delay);
    // The live lint scheduleLiveLint() runs once the typing stops.
    void runLiveLint();
    // Drops the live lint still waiting for the typing pause to pass.
    void cancelLiveLint();
    static constexpr std::chrono::milliseconds liveLintDelay{700};
    static constexpr size_t liveLintTextLimit = 5000000; // UTF-16 units
    // The node worker the lints may use: the formatting state's, in a
    // trusted workspace.
    std::shared_ptr<FormatWorker> lintWorker() const;
    // Whether Go to Definition and Trigger Completion apply to the active
    // document: a language server serves its file; else definitions for an
    // nginx file, completion for any configuration-file assistance.
    bool canGoToDefinition() const;
    bool canTriggerCompletion() const;

    // ---- The window's MCP server ----
    // Starts the server once, with the window's token; its context hook
    // holds the model weakly and answers the empty context once it is gone.
    void startMCPServer();
    // Deletes the MCP files written for children, then stops the server.
    void stopMCPServer();
    // What the active editor shows, for the agents.
    EditorContext editorContext() const;

    // ---- Run tasks ----
    using RunTaskReveal = tamb::RunTaskReveal;
    const std::vector<RunTask> &runTasks() const;
    const RunTask *runTask(const Uuid &id) const;
    // Raised by one on every change of the saved tasks (RunTasks is
    // notified with it).
    int64_t runTasksVersion() const { return m_runTasksVersion; }
    const std::optional<RunTaskReveal> &runTaskReveal() const { return m_runTaskReveal; }
    // The folder tasks run in: the open folder, none without one.
    std::optional<std::string> runTaskDirectory() const;
    // Records the task as run last, starts it (in a terminal when it shows
    // in one, else headless) and reveals it in the Tasks list.
    void runTask(const RunTask &task);
    // Types the command into an idle shell of `pane` (every pane when
    // none), or runs it in a new terminal tab there, in `directory`.
    std::shared_ptr<EditorTab> runInTerminal(const std::string &command, const std::optional<std::string> &directory,
                                             std::shared_ptr<EditorPane> pane = nullptr);
    // The line typed into an idle shell: the command, after a "cd" into
    // `directory` (quoted unless every character is shell-safe) unless the
    // shell already stands there.
    static std::string shellCommandLine(const std::string &command, const std::optional<std::string> &directory,
                                        const std::optional<std::string> &shellDirectory);
    // Whether a directory can be typed into a shell at all: one holding a
    // control character never is (its task gets a new terminal there).
    static bool typableDirectory(const std::string &directory);
    // The pane a sidebar item dropped on `target` lands in: the target for
    // its body, a new split at an edge, a new pane at an outer edge of the
    // layout; none when the layout refuses the split.
    std::shared_ptr<EditorPane> paneForDrop(const std::shared_ptr<EditorPane> &target, const std::optional<SplitEdge> &edge,
                                            const std::optional<Uuid> &outerNode);
    // A terminal task dropped on a pane: runs it there; false (and nothing
    // changed) for an id that is no saved terminal task, or a refused split.
    bool runDroppedTask(const std::string &taskID, const std::shared_ptr<EditorPane> &target, const DropZone &zone,
                        const std::optional<Uuid> &outerNode);
    void revealRunTask(const Uuid &id);
    // Appends a new task (the name trimmed, none when blank).
    RunTask addRunTask(const std::string &command, const std::optional<std::string> &name, bool showInTerminal);
    void setRunTasks(std::vector<RunTask> tasks);
    void reorderRunTasks(std::vector<RunTask> tasks) { setRunTasks(std::move(tasks)); }
    // Replaces the task with the same id; nothing when there is none.
    void updateRunTask(const RunTask &task);
    // Stops and forgets its run, removes it, clears lastRunTaskID of it.
    void deleteRunTask(const Uuid &id);
    // Asks the window whether to delete the task.
    void requestRunTaskDelete(const Uuid &id);
    // The name the delete question shows: the task's name, else its command.
    std::string runTaskDisplayName(const Uuid &id) const;
    // The task's captured output as a "Run Output.log" tab; nothing when the
    // runner holds none.
    void openRunOutput(const Uuid &id);
    // The text of that tab.
    static std::string runOutputDocument(const RunTask *task, const HeadlessRunner::Output &output, bool running);

    // ---- Dependency installs ----
    // One headless task per manifest (by path), kept for the window's life
    // and not saved: later installs of a manifest reuse its task id.
    const std::map<std::string, RunTask> &installTasks() const { return m_installTasks; }
    // The manifest whose install output the file tree shows next; the tree
    // clears it once shown.
    const std::optional<std::string> &installOutputTarget() const { return m_installOutputTarget; }
    void setInstallOutputTarget(std::optional<std::string> manifest);
    // Stores and starts the install task (a running one is not started
    // again); none when the manifest has no install command.
    std::optional<RunTask> startDependencyInstall(const std::string &manifest);
    // Running, failed (its last run), or none (never run, or ended well).
    std::optional<DependencyInstall::RunState> dependencyInstallState(const std::string &manifest) const;
    // The same for every manifest with a state.
    std::map<std::string, DependencyInstall::RunState> dependencyInstallStates() const;

private:
    // The window's shared state, owned by the model.
    AppModelCore &m_core;
    std::unique_ptr<Window> m_window;

    std::unique_ptr<HeadlessRunner> m_headlessRunner;
    int64_t m_runTasksVersion = 0;
    std::map<std::string, RunTask> m_installTasks;
    std::optional<std::string> m_installOutputTarget;
    std::optional<RunTaskReveal> m_runTaskReveal;
    std::shared_ptr<WorkItem> m_liveLintWork;
    std::string m_mcpToken;
    std::unique_ptr<EditorMCPServer> m_mcpServer;
    uint16_t m_mcpPort = 0;
    std::set<Uuid> m_mcpSessionFiles;
};

} // namespace tamb
