/*
 * Starts dependency installs headlessly, keeps one task per manifest and works out their state on
 * request. A start looks up the command for the manifest, records the task, announces the change
 * and hands the command to the runner. No state is stored with the task: it is asked of the runner
 * by task id, so the table and the runner must share the same ids.
 */
#include "workspace/AppModel.h"

#include "workspace-tools/FileNode.h"

namespace tamb {

namespace {

std::optional<std::string> rootPath(const std::shared_ptr<FileNode> &root)
{
    if (!root) return std::nullopt;
    return root->url;
}

} // namespace

void AppModelTools::setInstallOutputTarget(std::optional<std::string> manifest)
{
    if (m_installOutputTarget == manifest) return;
    m_installOutputTarget = std::move(manifest);
    m_window->notify(AppModelProperty::InstallOutputTarget);
}

std::optional<RunTask> AppModelTools::startDependencyInstall(const std::string &manifest)
{
    const std::optional<DependencyInstall> install = DependencyInstall::forManifest(manifest, rootPath(m_core.root));
    if (!install) return std::nullopt;
    RunTask task;
    const auto earlier = m_installTasks.find(manifest);
    // A repeated install keeps its manifest's id, which is how the runner can recognise one still
    // running.
    task.id = earlier != m_installTasks.end() ? earlier->second.id : Uuid::random();
    task.command = install->command;
    task.showInTerminal = false;
    m_installTasks[manifest] = task;
    m_window->notify(AppModelProperty::InstallTasks);
    // The runner leaves a running install alone.
    m_headlessRunner->start(task.id, task.command, install->directory);
    return task;
}

void AppModel::installDependencies(const std::string &manifest)
{
    // The output target moves only when a task came back, so a manifest with no install leaves it
    // alone.
    if (m_tools.startDependencyInstall(manifest)) m_tools.setInstallOutputTarget(manifest);
}

std::optional<DependencyInstall::RunState> AppModelTools::dependencyInstallState(const std::string &manifest) const
{
    const auto found = m_installTasks.find(manifest);
    if (found == m_installTasks.end()) return std::nullopt;
    // Running is tested before failed, so a retry under its old id reports as running even if that
    // id is still listed as failed.
    if (m_headlessRunner->isRunning(found->second.id)) return DependencyInstall::RunState::Running;
    if (m_headlessRunner->failedIDs().contains(found->second.id)) return DependencyInstall::RunState::Failed;
    return std::nullopt;
}

std::map<std::string, DependencyInstall::RunState> AppModelTools::dependencyInstallStates() const
{
    std::map<std::string, DependencyInstall::RunState> states;
    for (const auto &[manifest, task] : m_installTasks)
        if (const std::optional<DependencyInstall::RunState> state = dependencyInstallState(manifest)) states[manifest] = *state;
    return states;
}

} // namespace tamb
