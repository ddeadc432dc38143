// The window model as the sidebar's Tasks mode sees it.

#include "workspace/AppModel.h"

namespace tamb {

HeadlessRunner &AppModelRunPaneFace::runPaneRunner() const { return model().tools().headlessRunner(); }

const std::optional<std::string> &AppModelRunPaneFace::runPaneRoot() const { return model().workspaceRoot(); }

const std::vector<RunTask> &AppModelRunPaneFace::runPaneTasks() const { return model().tools().runTasks(); }

const std::optional<RunTaskReveal> &AppModelRunPaneFace::runPaneReveal() const { return model().tools().runTaskReveal(); }

Connection AppModelRunPaneFace::watchRunPane(std::function<void(RunPaneChange)> handler)
{
    return model().changed.connect([handler = std::move(handler)](AppModel::Property property) {
        switch (property) {
        case AppModel::Property::Root: handler(RunPaneChange::Root); break;
        case AppModel::Property::RunTasks: handler(RunPaneChange::Tasks); break;
        case AppModel::Property::RunTaskReveal: handler(RunPaneChange::Reveal); break;
        default: break;
        }
    });
}

void AppModelRunPaneFace::runPaneTask(const RunTask &task) { model().tools().runTask(task); }

void AppModelRunPaneFace::addPaneRunTask(const std::string &command, const std::optional<std::string> &name, bool showInTerminal)
{
    model().tools().addRunTask(command, name, showInTerminal);
}

void AppModelRunPaneFace::updatePaneRunTask(const RunTask &task) { model().tools().updateRunTask(task); }

void AppModelRunPaneFace::deletePaneRunTask(const Uuid &id, bool confirm)
{
    if (confirm) model().tools().requestRunTaskDelete(id);
    else model().tools().deleteRunTask(id);
}

void AppModelRunPaneFace::reorderPaneRunTasks(std::vector<RunTask> tasks) { model().tools().reorderRunTasks(std::move(tasks)); }

void AppModelRunPaneFace::runSkillInNewChat(const Skill &skill, bool withArguments) { model().chatTabs().openNewAssistantTab(skill, nullptr, withArguments); }

void AppModelRunPaneFace::openSkillFile(const std::string &path)
{
    AppModel::OpenRequest request;
    request.newTab = true;
    request.focusAfterLoad = true;
    request.focusEditor = true;
    model().openFile(path, request);
}

void AppModelRunPaneFace::openPaneRunOutput(const Uuid &id) { model().tools().openRunOutput(id); }

} // namespace tamb
