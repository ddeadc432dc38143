// The window model as the sidebar's Tasks mode sees it.

#include "workspace/AppModel.h"

namespace tamb {

HeadlessRunner &AppModel::runPaneRunner() const { return headlessRunner(); }

const std::optional<std::string> &AppModel::runPaneRoot() const { return workspaceRoot(); }

const std::vector<RunTask> &AppModel::runPaneTasks() const { return runTasks(); }

const std::optional<AppModel::RunTaskReveal> &AppModel::runPaneReveal() const { return runTaskReveal(); }

Connection AppModel::watchRunPane(std::function<void(RunPaneChange)> handler)
{
    return changed.connect([handler = std::move(handler)](Property property) {
        switch (property) {
        case Property::Root: handler(RunPaneChange::Root); break;
        case Property::RunTasks: handler(RunPaneChange::Tasks); break;
        case Property::RunTaskReveal: handler(RunPaneChange::Reveal); break;
        default: break;
        }
    });
}

void AppModel::runPaneTask(const RunTask &task) { runTask(task); }

void AppModel::addPaneRunTask(const std::string &command, const std::optional<std::string> &name, bool showInTerminal)
{
    addRunTask(command, name, showInTerminal);
}

void AppModel::updatePaneRunTask(const RunTask &task) { updateRunTask(task); }

void AppModel::deletePaneRunTask(const Uuid &id, bool confirm)
{
    if (confirm) requestRunTaskDelete(id);
    else deleteRunTask(id);
}

void AppModel::reorderPaneRunTasks(std::vector<RunTask> tasks) { reorderRunTasks(std::move(tasks)); }

void AppModel::runSkillInNewChat(const Skill &skill, bool withArguments) { openNewAssistantTab(skill, nullptr, withArguments); }

void AppModel::openSkillFile(const std::string &path)
{
    OpenRequest request;
    request.newTab = true;
    request.focusAfterLoad = true;
    request.focusEditor = true;
    openFile(path, request);
}

void AppModel::openPaneRunOutput(const Uuid &id) { openRunOutput(id); }

} // namespace tamb
