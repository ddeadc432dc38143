#include "run/view/RunPaneView.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLabel>

#include <algorithm>

#include "assistant/config/SkillCatalog.h"
#include "foundation/DefaultsStore.h"
#include "run/view/RunTasksListView.h"
#include "look/lists/SidebarStyle.h"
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
    calls.onRunSkill = [weak](const Skill &skill, bool withArguments) {
        if (auto model = weak.lock()) model->openNewAssistantTab(skill, nullptr, withArguments);
    };
    calls.onOpenSkill = [weak](const Skill &skill) {
        auto model = weak.lock();
        if (!model || !skill.url) return;
        AppModel::OpenRequest request;
        request.newTab = true;
        request.focusAfterLoad = true;
        request.focusEditor = true;
        model->openFile(*skill.url, request);
    };
    calls.onSkillFold = [](Skill::ScopeGroup scope, bool collapsed) {
        appDefaults().setBool(scope == Skill::ScopeGroup::Workspace ? skillsCollapsedKey : globalSkillsCollapsedKey, collapsed);
    };
    calls.onEscape = [this] {
        if (onEscape) onEscape();
    };
    m_modelChanged = m_model->changed.connect([this](AppModel::Property property) {
        if (property == AppModel::Property::Root && isVisible() && m_scannedRoot != m_model->workspaceRoot()) scanSkills();
        if (property == AppModel::Property::RunTasks || property == AppModel::Property::Root) scheduleRefresh();
        if (property == AppModel::Property::RunTaskReveal) {
            refresh();
            m_list->applyReveal(m_model->runTaskReveal());
        }
    });
    m_runnerChanged = m_model->headlessRunner().changed.connect([this] { scheduleRefresh(); });
    m_skillsChanged = SkillCatalog::shared().changed.connect([this](const SkillCatalog::Key &root) {
        if (root == m_model->workspaceRoot()) scheduleRefresh();
    });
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

std::vector<Skill> RunPaneView::skills() const
{
    return SkillCatalog::shared().skills(m_model->workspaceRoot());
}

void RunPaneView::scanSkills()
{
    m_scannedRoot = m_model->workspaceRoot();
    SkillCatalog::shared().scan(m_scannedRoot);
}

void RunPaneView::refresh()
{
    const DefaultsStore &defaults = appDefaults();
    std::vector<RunPaneRow> rows = RunPaneRow::rows(m_model->runTasks(), m_model->headlessRunner(), skills(),
                                                    defaults.boolean(skillsCollapsedKey, false), defaults.boolean(globalSkillsCollapsedKey, true));
    const bool empty = std::none_of(rows.begin(), rows.end(), [](const RunPaneRow &row) {
        return row.kind == RunPaneRow::Kind::Task || row.kind == RunPaneRow::Kind::Skill;
    });
    m_list->applyRows(std::move(rows));
    m_empty->setVisible(empty);
}

void RunPaneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scanSkills();
}

void RunPaneView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_list->setGeometry(rect());
    m_empty->setGeometry(rect());
}

} // namespace tamb
