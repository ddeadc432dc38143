#include "run/view/RunPaneView.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLabel>

#include "run/view/RunTasksListView.h"
#include "sidebar/view/SidebarStyle.h"
#include "workspace/AppModel.h"

namespace tamb {

RunPaneView::RunPaneView(std::shared_ptr<AppModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_list(new RunTasksListView(m_model, this))
{
    setObjectName(QStringLiteral("runPane"));
    m_list->setTopInset(topInset);
    m_empty = SidebarStyle::emptyStateLabel(QStringLiteral("No tasks"), topInset + 2, this);
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);

    const std::weak_ptr<AppModel> weak = m_model;
    RunTasksListView::Callbacks &calls = m_list->callbacks;
    calls.onRun = [weak](const RunTask &task) {
        if (auto model = weak.lock()) model->runTask(task);
    };
    calls.onStop = [weak](const Uuid &id) {
        if (auto model = weak.lock()) model->headlessRunner().stop(id);
    };
    calls.onAdd = [weak](const std::string &command, const std::optional<std::string> &name, bool terminal) {
        if (auto model = weak.lock()) model->addRunTask(command, name, terminal);
    };
    calls.onSave = [weak](const RunTask &task, const std::string &command, const std::optional<std::string> &name, bool terminal) {
        if (auto model = weak.lock()) model->updateRunTask(RunTask::make(task.id, command, name, terminal));
    };
    calls.onDelete = [weak](const RunTask &task, bool confirm) {
        auto model = weak.lock();
        if (!model) return;
        if (confirm) model->requestRunTaskDelete(task.id);
        else model->deleteRunTask(task.id);
    };
    calls.onReorder = [weak](const std::vector<RunTask> &tasks) {
        if (auto model = weak.lock()) model->reorderRunTasks(tasks);
    };
    calls.onEscape = [this] {
        if (onEscape) onEscape();
    };
    m_modelChanged = m_model->changed.connect([this](AppModel::Property property) {
        if (property == AppModel::Property::RunTasks || property == AppModel::Property::Root) scheduleRefresh();
        if (property == AppModel::Property::RunTaskReveal) {
            refresh();
            m_list->applyReveal(m_model->runTaskReveal());
        }
    });
    m_runnerChanged = m_model->headlessRunner().changed.connect([this] { scheduleRefresh(); });
    refresh();
    m_list->applyReveal(m_model->runTaskReveal());
}

RunPaneView::~RunPaneView()
{
    *m_alive = false;
}

SidebarModeMaker RunPaneView::maker()
{
    return [](const SidebarModeRequest &request) -> QWidget * {
        auto *pane = new RunPaneView(request.model, request.parent);
        const std::weak_ptr<AppModel> weak = request.model;
        pane->onEscape = [weak] {
            QTimer::singleShot(0, [weak] {
                auto model = weak.lock();
                if (!model) return;
                if (auto pane = model->activePane()) model->focusPaneContent(pane);
            });
        };
        return pane;
    };
}

void RunPaneView::scheduleRefresh()
{
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive.lock()) return;
        m_refreshQueued = false;
        refresh();
    });
}

void RunPaneView::refresh()
{
    m_list->applyRows(RunPaneRow::rows(m_model->runTasks(), m_model->headlessRunner()));
    m_empty->setVisible(m_model->runTasks().empty());
}

void RunPaneView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_list->setGeometry(rect());
    m_empty->setGeometry(rect());
}

} // namespace tamb
