// The window as the sidebar's Tasks mode sees it.

#include "workspace/AppModelRunPaneFace.h"

#include "workspace/AppModelChats.h"
#include "workspace/AppModelCore.h"
#include "workspace/AppModelFileOpens.h"
#include "workspace/AppModelTools.h"

namespace tamb {

// Keeps references and owns nothing, so the core, tools, chats, file opens and signal must all
// outlive the face.
AppModelRunPaneFace::AppModelRunPaneFace(const AppModelCore &core, AppModelTools &tools, AppModelChats &chats,
                                         AppModelFileOpens &fileOpens, Signal<AppModelProperty> &changed)
    : m_core(core), m_tools(tools), m_chats(chats), m_fileOpens(fileOpens), m_changed(changed)
{
}

HeadlessRunner &AppModelRunPaneFace::runPaneRunner() const { return m_tools.headlessRunner(); }

// Hands out the core's own field, so a caller reads the current folder on each call; none while no
// folder is set.
const std::optional<std::string> &AppModelRunPaneFace::runPaneRoot() const { return m_core.workspaceRoot; }

const std::vector<RunTask> &AppModelRunPaneFace::runPaneTasks() const { return m_tools.runTasks(); }

const std::optional<RunTaskReveal> &AppModelRunPaneFace::runPaneReveal() const { return m_tools.runTaskReveal(); }

Connection AppModelRunPaneFace::watchRunPane(std::function<void(RunPaneChange)> handler)
{
    // The signal carries properties of the whole model. Three of them are translated into the
    // pane's own change kinds, and the rest end in the default branch without a call, so a new
    // RunPaneChange needs a case here to be heard.
    return m_changed.connect([handler = std::move(handler)](AppModelProperty property) {
        switch (property) {
        case AppModelProperty::Root: handler(RunPaneChange::Root); break;
        case AppModelProperty::RunTasks: handler(RunPaneChange::Tasks); break;
        case AppModelProperty::RunTaskReveal: handler(RunPaneChange::Reveal); break;
        default: break;
        }
    });
}

void AppModelRunPaneFace::runPaneTask(const RunTask &task) { m_tools.runTask(task); }

void AppModelRunPaneFace::addPaneRunTask(const std::string &command, const std::optional<std::string> &name, bool showInTerminal)
{
    // The task that addRunTask returns is dropped: the pane learns of it through the RunTasks
    // change and then reads runPaneTasks again.
    m_tools.addRunTask(command, name, showInTerminal);
}

void AppModelRunPaneFace::updatePaneRunTask(const RunTask &task) { m_tools.updateRunTask(task); }

void AppModelRunPaneFace::deletePaneRunTask(const Uuid &id, bool confirm)
{
    // With `confirm` nothing is removed here, as the id goes to the window's question. Without it
    // the run is stopped and the task removed at once.
    if (confirm) m_tools.requestRunTaskDelete(id);
    else m_tools.deleteRunTask(id);
}

void AppModelRunPaneFace::reorderPaneRunTasks(std::vector<RunTask> tasks) { m_tools.reorderRunTasks(std::move(tasks)); }

void AppModelRunPaneFace::runSkillInNewChat(const Skill &skill, bool withArguments) { m_chats.openNewAssistantTab(skill, nullptr, withArguments); }

void AppModelRunPaneFace::openSkillFile(const std::string &path)
{
    AppModelFileOpens::OpenRequest request;
    request.newTab = true;
    request.focusAfterLoad = true;
    request.focusEditor = true;
    m_fileOpens.openFileThen(path, request, std::nullopt, {});
}

void AppModelRunPaneFace::openPaneRunOutput(const Uuid &id) { m_tools.openRunOutput(id); }

} // namespace tamb
