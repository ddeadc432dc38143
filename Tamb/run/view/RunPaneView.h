#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include "foundation/Observable.h"
#include "sidebar/view/SidebarPane.h"

class QLabel;

namespace tamb {

class AppModel;
class RunTasksListView;

// The sidebar's Tasks mode: the window's saved run tasks with the state of
// their headless runs, under the "Tasks" heading and its add button, and
// "No tasks" over the list while there is none. It rebuilds the rows when
// the tasks or a run change (once per turn of the event loop) and carries
// out on the window what the user does in the list. Main thread only.
class RunPaneView final : public QWidget {
public:
    static constexpr int topInset = 2;

    RunPaneView(std::shared_ptr<AppModel> model, QWidget *parent = nullptr);
    ~RunPaneView() override;

    // The maker the application installs for the Tasks mode.
    static SidebarModeMaker maker();

    RunTasksListView *list() const { return m_list; }
    QWidget *emptyLabel() const { return m_empty; }
    // Rebuilds the rows now.
    void refresh();
    // Escape in the list: the keyboard goes to the active pane's tab.
    std::function<void()> onEscape;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleRefresh();

    std::shared_ptr<AppModel> m_model;
    RunTasksListView *m_list;
    QWidget *m_empty;
    bool m_refreshQueued = false;
    Connection m_modelChanged, m_runnerChanged;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
