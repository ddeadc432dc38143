#include "workspace/AppModel.h"

#include <algorithm>
#include <filesystem>

#include "editor/model/EditorTab.h"
#include "foundation/ANSITextParser.h"
#include "foundation/ShellQuoting.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "workspace-tools/FileNode.h"

namespace tamb {

namespace {

// "." and ".." resolved, no trailing slash (the root stays "/").
std::string standardized(const std::string &path)
{
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

} // namespace

const RunTask *AppModel::runTask(const Uuid &id) const
{
    for (const RunTask &task : m_workspace.runTasks)
        if (task.id == id) return &task;
    return nullptr;
}

std::optional<std::string> AppModel::runTaskDirectory() const
{
    if (!m_root) return std::nullopt;
    return m_root->url;
}

std::string AppModel::shellCommandLine(const std::string &command, const std::optional<std::string> &directory,
                                       const std::optional<std::string> &shellDirectory)
{
    if (!directory) return command;
    const std::string wanted = standardized(*directory);
    if (shellDirectory && standardized(*shellDirectory) == wanted) return command;
    return "cd " + shellWord(wanted) + " && " + command;
}

bool AppModel::typableDirectory(const std::string &directory)
{
    return std::none_of(directory.begin(), directory.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

void AppModel::runTask(const RunTask &task)
{
    m_workspace.lastRunTaskID = task.id;
    saveState();
    if (task.showInTerminal) runInTerminal(task.command, runTaskDirectory(), nullptr);
    else m_headlessRunner->start(task.id, task.command, runTaskDirectory());
    revealRunTask(task.id);
}

std::shared_ptr<EditorTab> AppModel::runInTerminal(const std::string &command, const std::optional<std::string> &directory,
                                                   std::shared_ptr<EditorPane> pane)
{
    // A folder whose name holds a control character is never typed into a
    // shell: the command goes to a new terminal that starts there.
    const bool typable = !directory || typableDirectory(*directory);
    std::shared_ptr<EditorTab> chosen;
    std::shared_ptr<EditorPane> holder;
    if (typable) {
        const auto search = pane ? std::vector<std::shared_ptr<EditorPane>>{pane} : m_panes;
        for (const auto &candidate : search) {
            for (const auto &tab : candidate->tabs()) {
                if (tab->kind != TabKind::Terminal) continue;
                const auto session = terminalSessionOf(tab->terminalSession.get());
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
        holder = pane ? pane : activePane();
        chosen = addTerminalTab(holder, directory);
    }
    if (!chosen || !holder) return nullptr;
    if (holder->id != m_activePaneID) activatePane(holder);
    const auto session = terminalSessionOf(chosen->terminalSession.get());
    if (session && (made || !session->started() || session->ended())) {
        session->setStartCWD(directory);
        session->setPendingCommand(command);
    } else if (session) {
        session->type(shellCommandLine(command, directory, session->currentDirectory()) + "\n");
    }
    selectTab(holder, chosen, false);
    if (chosen->terminalSession) chosen->terminalSession->focus();
    persistTabs();
    return chosen;
}

std::shared_ptr<EditorPane> AppModel::paneForDrop(const std::shared_ptr<EditorPane> &target, const std::optional<SplitEdge> &edge,
                                                  const std::optional<Uuid> &outerNode)
{
    if (!target) return nullptr;
    if (!edge) return target;
    if (outerNode) return addPaneAtOuterEdge(*outerNode, *edge);
    return splitPane(target, axisOf(*edge), isLeadingEdge(*edge));
}

bool AppModel::runDroppedTask(const std::string &taskID, const std::shared_ptr<EditorPane> &target, const DropZone &zone,
                              const std::optional<Uuid> &outerNode)
{
    const std::optional<Uuid> id = Uuid::parse(taskID);
    if (!id) return false;
    const RunTask *found = runTask(*id);
    if (!found || !found->showInTerminal) return false;
    const RunTask task = *found;
    const std::shared_ptr<EditorPane> destination = paneForDrop(target, zone.edge, outerNode);
    if (!destination) return false;
    m_workspace.lastRunTaskID = task.id;
    saveState();
    runInTerminal(task.command, runTaskDirectory(), destination);
    return true;
}

void AppModel::revealRunTask(const Uuid &id)
{
    if (m_root) {
        if (m_sidebarCollapsed) setSidebarCollapsed(false);
        setSidebarMode(SidebarMode::Run);
    }
    m_runTaskReveal = RunTaskReveal{id, m_runTaskReveal ? m_runTaskReveal->seq + 1 : 1};
    notify(Property::RunTaskReveal);
}

RunTask AppModel::addRunTask(const std::string &command, const std::optional<std::string> &name, bool showInTerminal)
{
    RunTask task = RunTask::make(std::nullopt, command, name, showInTerminal);
    std::vector<RunTask> tasks = m_workspace.runTasks;
    tasks.push_back(task);
    setRunTasks(std::move(tasks));
    return task;
}

void AppModel::setRunTasks(std::vector<RunTask> tasks)
{
    m_workspace.runTasks = std::move(tasks);
    ++m_runTasksVersion;
    notify(Property::RunTasks);
    saveState();
}

void AppModel::updateRunTask(const RunTask &task)
{
    auto found = std::find_if(m_workspace.runTasks.begin(), m_workspace.runTasks.end(),
                              [&](const RunTask &saved) { return saved.id == task.id; });
    if (found == m_workspace.runTasks.end()) return;
    *found = task;
    ++m_runTasksVersion;
    notify(Property::RunTasks);
    saveState();
}

void AppModel::deleteRunTask(const Uuid &id)
{
    m_headlessRunner->stop(id);
    m_headlessRunner->forget(id);
    std::erase_if(m_workspace.runTasks, [&](const RunTask &task) { return task.id == id; });
    if (m_workspace.lastRunTaskID == id) m_workspace.lastRunTaskID.reset();
    ++m_runTasksVersion;
    notify(Property::RunTasks);
    saveState();
}

void AppModel::requestRunTaskDelete(const Uuid &id)
{
    updatePrompts([&](Prompts &prompts) { prompts.runTaskDelete = id; });
}

void AppModel::confirmRunTaskDelete()
{
    if (!m_prompts.runTaskDelete) return;
    const Uuid id = *m_prompts.runTaskDelete;
    updatePrompts([](Prompts &prompts) { prompts.runTaskDelete.reset(); });
    deleteRunTask(id);
}

std::string AppModel::runTaskDisplayName(const Uuid &id) const
{
    const RunTask *task = runTask(id);
    if (!task) return "task";
    return task->name ? *task->name : task->command;
}

std::string AppModel::runOutputDocument(const RunTask *task, const HeadlessRunner::Output &output, bool running)
{
    std::string text;
    if (task && task->name) text += "# " + *task->name + "\n";
    text += "$ " + (task ? task->command : std::string("command")) + "\n";
    if (running || !output.outcome) text += "[running]";
    else if (output.outcome->kind == HeadlessRunner::Outcome::Kind::Stopped) text += "[stopped]";
    else text += "[exit " + std::to_string(output.outcome->exitCode) + "]";
    text += "\n\n";
    if (output.truncated) text += "[earlier output dropped]\n";
    text += ANSITextParser::renderedText(output.text);
    return text;
}

void AppModel::openRunOutput(const Uuid &id)
{
    const std::optional<HeadlessRunner::Output> output = m_headlessRunner->output(id);
    if (!output) return;
    // A saved task, else a manifest's install.
    const RunTask *task = runTask(id);
    for (auto install = m_installTasks.begin(); !task && install != m_installTasks.end(); ++install)
        if (install->second.id == id) task = &install->second;
    openTransientDocument("Run Output", "log", runOutputDocument(task, *output, m_headlessRunner->isRunning(id)));
}

} // namespace tamb
