/*
 * Keeps the window's saved tasks and runs them, either typed into a terminal or through the
 * headless runner. The list lives in the shared workspace state; a change to it raises the
 * version, notifies RunTasks and saves the state, so whoever shows the list can follow. A run
 * first records the task as the last one run, then starts it in the root folder. Tasks dropped on
 * a pane take the terminal path, in a pane found or made for the drop. The output of a headless
 * run can be opened as a generated log document.
 */
#include "workspace/AppModelTools.h"

#include "workspace/AppModelCore.h"
#include "workspace/AppModelServices.h"

#include <algorithm>
#include <filesystem>

#include "editor/model/EditorTab.h"
#include "foundation/ANSITextParser.h"
#include "foundation/PathComponents.h"
#include "foundation/ShellQuoting.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "terminal/TerminalTabSession.h"
#include "workspace-tools/FileNode.h"

namespace tamb {

const std::vector<RunTask> &AppModelTools::runTasks() const { return m_core.workspace.runTasks; }

// The pointer leads into the live vector, so it holds only until the list is replaced or changed.
// Copy the task before calling anything that may do either. Null for an unknown id.
const RunTask *AppModelTools::runTask(const Uuid &id) const
{
    for (const RunTask &task : m_core.workspace.runTasks)
        if (task.id == id) return &task;
    return nullptr;
}

std::optional<std::string> AppModelTools::runTaskDirectory() const
{
    if (!m_core.root) return std::nullopt;
    return m_core.root->url;
}

// Adds a `cd` only when the shell is elsewhere or its folder is unknown. For `make` in /src/app, a
// shell already in /src/app gets `make`, while one in /tmp gets a `cd` to /src/app, then `&&
// make`. The `&&` keeps the command from running in the wrong folder when the `cd` fails. Both
// paths are standardized first, so two spellings of one folder can match.
std::string AppModelTools::shellCommandLine(const std::string &command, const std::optional<std::string> &directory,
                                            const std::optional<std::string> &shellDirectory)
{
    if (!directory) return command;
    const std::string wanted = standardizedPath(*directory);
    if (shellDirectory && standardizedPath(*shellDirectory) == wanted) return command;
    return "cd " + shellWord(wanted) + " && " + command;
}

bool AppModelTools::typableDirectory(const std::string &directory)
{
    // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 name would be negative
    // there and count as below 0x20.
    return std::none_of(directory.begin(), directory.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

void AppModelTools::runTask(const RunTask &task)
{
    // Recorded and saved before the start, so the stored state names this task whatever its run
    // does.
    m_core.workspace.lastRunTaskID = task.id;
    m_window->saveState();
    if (task.showInTerminal) runInTerminal(task.command, runTaskDirectory(), nullptr);
    else m_headlessRunner->start(task.id, task.command, runTaskDirectory());
    revealRunTask(task.id);
}

std::shared_ptr<EditorTab> AppModelTools::runInTerminal(const std::string &command, const std::optional<std::string> &directory,
                                                        std::shared_ptr<EditorPane> pane)
{
    // A folder whose name holds a control character is never typed into a
    // shell: the command goes to a new terminal that starts there.
    const bool typable = !directory || typableDirectory(*directory);
    std::shared_ptr<EditorTab> chosen;
    std::shared_ptr<EditorPane> holder;
    if (typable) {
        // A given pane limits the search to its own tabs; otherwise the panes are searched in
        // order and the first idle shell wins.
        const auto search = pane ? std::vector<std::shared_ptr<EditorPane>>{pane} : m_core.panes;
        for (const auto &candidate : search) {
            for (const auto &tab : candidate->tabs()) {
                if (tab->kind != TabKind::Terminal) continue;
                const auto session = terminalSessionOf(tab->terminalSession.get());
                // Only a shell waiting at its prompt will do: in a busy terminal the typed line
                // would go to the running program as input.
                if (!session || !session->shellIdleInForeground()) continue;
                chosen = tab;
                holder = candidate;
                break;
            }
            if (chosen) break;
        }
    }
    // A terminal made for the command starts in its folder; its view may
    // start the shell at once, before the terminal has the size it is shown
    // at: the command waits for the shell's prompt at that size.
    const bool made = !chosen;
    if (!chosen) {
        holder = pane ? pane : m_window->activePane();
        chosen = m_window->addTerminalTab(holder, directory);
    }
    if (!chosen || !holder) return nullptr;
    if (holder->id != m_core.activePaneID) m_window->activatePane(holder);
    const auto session = terminalSessionOf(chosen->terminalSession.get());
    // Without a live shell the folder and command are left with the session for its start, and no
    // `cd` is needed. A live shell gets the line typed, with a newline to submit it.
    if (session && (made || !session->started() || session->ended())) {
        session->setStartCWD(directory);
        session->setPendingCommand(command);
    } else if (session) {
        session->type(shellCommandLine(command, directory, session->currentDirectory()) + "\n");
    }
    m_window->selectTab(holder, chosen, false);
    if (chosen->terminalSession) chosen->terminalSession->focus();
    m_window->persistTabs();
    return chosen;
}

std::shared_ptr<EditorPane> AppModelTools::paneForDrop(const std::shared_ptr<EditorPane> &target,
                                                       const std::optional<SplitEdge> &edge, const std::optional<Uuid> &outerNode)
{
    // No edge means the middle of the pane, which is used as it is. An outer node puts the new
    // pane at the edge of that whole node; otherwise the target itself is split, with the new pane
    // leading or trailing by the edge.
    if (!target) return nullptr;
    if (!edge) return target;
    if (outerNode) return m_window->addPaneAtOuterEdge(*outerNode, *edge);
    return m_window->splitPane(target, axisOf(*edge), isLeadingEdge(*edge));
}

bool AppModelTools::runDroppedTask(const std::string &taskID, const std::shared_ptr<EditorPane> &target, const DropZone &zone,
                                   const std::optional<Uuid> &outerNode)
{
    const std::optional<Uuid> id = Uuid::parse(taskID);
    if (!id) return false;
    const RunTask *found = runTask(*id);
    // Tasks that run headless are refused, as they have no terminal to place in a pane.
    if (!found || !found->showInTerminal) return false;
    // Copied because `found` points into the task list, and the calls into the window below come
    // before its last use.
    const RunTask task = *found;
    const std::shared_ptr<EditorPane> destination = paneForDrop(target, zone.edge, outerNode);
    // Checked before the task is recorded as last run, so a drop that gets no pane leaves that
    // record alone.
    if (!destination) return false;
    m_core.workspace.lastRunTaskID = task.id;
    m_window->saveState();
    runInTerminal(task.command, runTaskDirectory(), destination);
    return true;
}

void AppModelTools::revealRunTask(const Uuid &id)
{
    if (m_core.root) {
        m_window->showTasksMode();
    }
    // The number grows with each request, 1, 2, 3, so revealing the same task twice still gives
    // two different values.
    m_runTaskReveal = RunTaskReveal{id, m_runTaskReveal ? m_runTaskReveal->seq + 1 : 1};
    m_window->notify(AppModelProperty::RunTaskReveal);
}

RunTask AppModelTools::addRunTask(const std::string &command, const std::optional<std::string> &name, bool showInTerminal)
{
    RunTask task = RunTask::make(std::nullopt, command, name, showInTerminal);
    std::vector<RunTask> tasks = m_core.workspace.runTasks;
    tasks.push_back(task);
    setRunTasks(std::move(tasks));
    return task;
}

void AppModelTools::setRunTasks(std::vector<RunTask> tasks)
{
    // The list and its version change before the notice goes out, so a listener that reads them
    // back sees the new state.
    m_core.workspace.runTasks = std::move(tasks);
    ++m_runTasksVersion;
    m_window->notify(AppModelProperty::RunTasks);
    m_window->saveState();
}

void AppModelTools::updateRunTask(const RunTask &task)
{
    std::vector<RunTask> &tasks = m_core.workspace.runTasks;
    auto found = std::find_if(tasks.begin(), tasks.end(), [&](const RunTask &saved) { return saved.id == task.id; });
    // An unknown id, such as a task deleted while it was being edited, changes nothing and sends
    // no notice.
    if (found == tasks.end()) return;
    *found = task;
    ++m_runTasksVersion;
    m_window->notify(AppModelProperty::RunTasks);
    m_window->saveState();
}

void AppModelTools::deleteRunTask(const Uuid &id)
{
    // The run is stopped before its record is forgotten, and both happen before the task leaves
    // the list.
    m_headlessRunner->stop(id);
    m_headlessRunner->forget(id);
    WorkspaceState &workspace = m_core.workspace;
    std::erase_if(workspace.runTasks, [&](const RunTask &task) { return task.id == id; });
    // Otherwise the saved state would go on naming a task that no longer exists.
    if (workspace.lastRunTaskID == id) workspace.lastRunTaskID.reset();
    ++m_runTasksVersion;
    m_window->notify(AppModelProperty::RunTasks);
    m_window->saveState();
}

void AppModelTools::requestRunTaskDelete(const Uuid &id)
{
    m_window->askToDeleteRunTask(id);
}

std::string AppModelTools::runTaskDisplayName(const Uuid &id) const
{
    const RunTask *task = runTask(id);
    if (!task) return "task";
    return task->name ? *task->name : task->command;
}

// A task named Build with command `make` that exited with 2 gives the lines `# Build`, `$ make`
// and `[exit 2]`, then a blank line and the output. Without a task the command line reads `$
// command`.
std::string AppModelTools::runOutputDocument(const RunTask *task, const HeadlessRunner::Output &output, bool running)
{
    std::string text;
    if (task && task->name) text += "# " + *task->name + "\n";
    text += "$ " + (task ? task->command : std::string("command")) + "\n";
    // A run without an outcome counts as running too, which also guards the reads of `outcome`
    // below.
    if (running || !output.outcome) text += "[running]";
    else if (output.outcome->kind == HeadlessRunner::Outcome::Kind::Stopped) text += "[stopped]";
    else text += "[exit " + std::to_string(output.outcome->exitCode) + "]";
    text += "\n\n";
    if (output.truncated) text += "[earlier output dropped]\n";
    text += ANSITextParser::renderedText(output.text);
    return text;
}

void AppModelTools::openRunOutput(const Uuid &id)
{
    const std::optional<HeadlessRunner::Output> output = m_headlessRunner->output(id);
    if (!output) return;
    // A saved task, else a manifest's install.
    const RunTask *task = runTask(id);
    // The loop ends at once when a saved task was found. If no install matches either, `task`
    // stays null and the document still opens.
    for (auto install = m_installTasks.begin(); !task && install != m_installTasks.end(); ++install)
        if (install->second.id == id) task = &install->second;
    m_window->openTransientDocument("Run Output", "log", runOutputDocument(task, *output, m_headlessRunner->isRunning(id)));
}

} // namespace tamb
