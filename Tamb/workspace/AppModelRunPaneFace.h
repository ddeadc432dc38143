#pragma once

// The window as the sidebar's Tasks mode sees it: the saved tasks and
// their headless runs, the folder they run in, the reveal request, and
// the skills run from the list. The model owns it and hands it to the
// Tasks mode; its bodies are in AppModelRunPaneWorkspace.cpp.

#include "foundation/Observable.h"
#include "run/view/RunPaneWorkspace.h"
#include "workspace/AppModelProperty.h"

namespace tamb {

struct AppModelCore;
class AppModelChats;
class AppModelFileOpens;
class AppModelTools;

class AppModelRunPaneFace final : public RunPaneWorkspace {
public:
    // `changed` is the model's own, which tells of the folder, the tasks and
    // the reveal request.
    AppModelRunPaneFace(const AppModelCore &core, AppModelTools &tools, AppModelChats &chats, AppModelFileOpens &fileOpens,
                        Signal<AppModelProperty> &changed);
    AppModelRunPaneFace(const AppModelRunPaneFace &) = delete;
    AppModelRunPaneFace &operator=(const AppModelRunPaneFace &) = delete;

    HeadlessRunner &runPaneRunner() const override;
    const std::optional<std::string> &runPaneRoot() const override;
    const std::vector<RunTask> &runPaneTasks() const override;
    const std::optional<RunTaskReveal> &runPaneReveal() const override;
    Connection watchRunPane(std::function<void(RunPaneChange)> handler) override;
    void runPaneTask(const RunTask &task) override;
    void addPaneRunTask(const std::string &command, const std::optional<std::string> &name, bool showInTerminal) override;
    void updatePaneRunTask(const RunTask &task) override;
    void deletePaneRunTask(const Uuid &id, bool confirm) override;
    void reorderPaneRunTasks(std::vector<RunTask> tasks) override;
    void runSkillInNewChat(const Skill &skill, bool withArguments) override;
    void openSkillFile(const std::string &path) override;
    void openPaneRunOutput(const Uuid &id) override;

private:
    const AppModelCore &m_core;
    AppModelTools &m_tools;
    AppModelChats &m_chats;
    AppModelFileOpens &m_fileOpens;
    Signal<AppModelProperty> &m_changed;
};

} // namespace tamb
