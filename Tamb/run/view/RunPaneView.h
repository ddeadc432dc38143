#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/config/Skill.h"
#include "foundation/Observable.h"
#include "sidebar/view/SidebarPane.h"

class QLabel;

namespace tamb {

class RunPaneWorkspace;
class RunTasksListView;

// The sidebar's Tasks mode: the window's saved run tasks with the state of
// their headless runs, under the "Tasks" heading and its add button, then
// the skills the catalog knows for the window's folder, and "No tasks" over
// the list while there is neither. It rebuilds the rows when the tasks, a
// run or the skills change (once per turn of the event loop), scans the
// folder's skills each time it shows and when the folder changes, and
// carries out on the window what the user does in the list. The two skills
// headings' folds are application-wide settings. Main thread only.
class RunPaneView final : public QWidget {
public:
    static constexpr int topInset = 2;

    RunPaneView(std::shared_ptr<RunPaneWorkspace> model, QWidget *parent = nullptr);
    ~RunPaneView() override;

    RunTasksListView *list() const { return m_list; }
    QWidget *emptyLabel() const { return m_empty; }
    // Rebuilds the rows now.
    void refresh();
    // Escape in the list: the keyboard goes to the active pane's tab.
    std::function<void()> onEscape;

    // The folder's skills as the catalog knows them now.
    std::vector<Skill> skills() const;
    void scanSkills();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRefresh();

    std::shared_ptr<RunPaneWorkspace> m_model;
    RunTasksListView *m_list;
    QWidget *m_empty;
    bool m_refreshQueued = false;
    Connection m_modelChanged, m_runnerChanged, m_skillsChanged;
    std::optional<std::string> m_scannedRoot;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
