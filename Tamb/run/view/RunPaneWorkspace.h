#pragma once

#include "foundation/Observable.h"
#include "run/RunTaskReveal.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class HeadlessRunner;
class Uuid;
struct RunTask;
struct Skill;

// What the sidebar's Tasks mode (its list and a run's output popover)
// needs of its window's model: the saved tasks, their headless runs, the
// folder they run in, the reveal request, and what the user does to them.
// The workspace model implements it; the Tasks mode depends on nothing
// more of it. Main thread only.
class RunPaneWorkspace {
public:
    // What changed, as the Tasks mode hears of it.
    enum class RunPaneChange { Root, Tasks, Reveal };

    virtual ~RunPaneWorkspace() = default;

    virtual HeadlessRunner &runPaneRunner() const = 0;
    // The open folder (none without one).
    virtual const std::optional<std::string> &runPaneRoot() const = 0;
    virtual const std::vector<RunTask> &runPaneTasks() const = 0;
    virtual const std::optional<RunTaskReveal> &runPaneReveal() const = 0;
    // A call with each change of the folder, the tasks or the reveal request.
    virtual Connection watchRunPane(std::function<void(RunPaneChange)> handler) = 0;

    // Records the task as run last, starts it and reveals it.
    virtual void runPaneTask(const RunTask &task) = 0;
    virtual void addPaneRunTask(const std::string &command, const std::optional<std::string> &name, bool showInTerminal) = 0;
    virtual void updatePaneRunTask(const RunTask &task) = 0;
    // Deletes the task; with `confirm`, after asking the user.
    virtual void deletePaneRunTask(const Uuid &id, bool confirm) = 0;
    virtual void reorderPaneRunTasks(std::vector<RunTask> tasks) = 0;
    // The skill in a new chat tab, as a draft to complete when it takes arguments.
    virtual void runSkillInNewChat(const Skill &skill, bool withArguments) = 0;
    // The skill's file in a new editor tab that takes the keyboard.
    virtual void openSkillFile(const std::string &path) = 0;
    // The task's headless output as a document in the editor.
    virtual void openPaneRunOutput(const Uuid &id) = 0;
};

} // namespace tamb
