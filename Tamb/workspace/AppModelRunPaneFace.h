#pragma once

// The window model as the sidebar's Tasks mode sees it: the face the view's room declares,
// implemented over the model's own members (in AppModelRunPaneWorkspace.cpp).

#include "workspace/AppModelPart.h"
#include "run/view/RunPaneWorkspace.h"

namespace tamb {

class AppModel;

class AppModelRunPaneFace : public RunPaneWorkspace,
                            public AppModelPart<AppModelRunPaneFace> {
public:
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
};

} // namespace tamb
