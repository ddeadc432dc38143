/*
 * Shows a window's run tasks and skills in a list and routes what the user does there back to the
 * window's model. Change notices from the model, the runner and the skill catalog meet in
 * scheduleRefresh, which queues a single refresh per turn; refresh rebuilds the rows from current
 * state, so a notice need not carry data. A reveal skips that queue. Skill scans start on show,
 * and on a folder change while the pane is visible.
 */
#include "run/view/RunPaneView.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLabel>

#include <algorithm>

#include "assistant/config/SkillCatalog.h"
#include "foundation/DefaultsStore.h"
#include "run/view/RunTasksListView.h"
#include "look/lists/SidebarStyle.h"
#include "run/HeadlessRunner.h"
#include "run/view/RunPaneWorkspace.h"

namespace tamb {

// m_list is built from m_model, not from the moved-out parameter, so m_model must stay declared
// before m_list.
RunPaneView::RunPaneView(std::shared_ptr<RunPaneWorkspace> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_list(new RunTasksListView(m_model, this))
{
    setObjectName(QStringLiteral("runPane"));
    m_list->setTopInset(topInset);
    m_empty = SidebarStyle::emptyStateLabel(QStringLiteral("No tasks"), topInset + 2, this);
    // The label covers the whole list, so clicks must fall through it to reach the list.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);

    const std::weak_ptr<RunPaneWorkspace> weak = m_model;
    RunTasksListView::Callbacks &calls = m_list->callbacks;
    calls.onRun = [weak](const RunTask &task) {
        if (auto model = weak.lock()) model->runPaneTask(task);
    };
    calls.onStop = [weak](const Uuid &id) {
        if (auto model = weak.lock()) model->runPaneRunner().stop(id);
    };
    calls.onAdd = [weak](const std::string &command, const std::optional<std::string> &name, bool terminal) {
        if (auto model = weak.lock()) model->addPaneRunTask(command, name, terminal);
    };
    calls.onSave = [weak](const RunTask &task, const std::string &command, const std::optional<std::string> &name, bool terminal) {
        // The new values go in under the old id, so the task keeps its identity through an edit.
        if (auto model = weak.lock()) model->updatePaneRunTask(RunTask::make(task.id, command, name, terminal));
    };
    calls.onDelete = [weak](const RunTask &task, bool confirm) {
        if (auto model = weak.lock()) model->deletePaneRunTask(task.id, confirm);
    };
    calls.onReorder = [weak](const std::vector<RunTask> &tasks) {
        if (auto model = weak.lock()) model->reorderPaneRunTasks(tasks);
    };
    calls.onRunSkill = [weak](const Skill &skill, bool withArguments) {
        if (auto model = weak.lock()) model->runSkillInNewChat(skill, withArguments);
    };
    calls.onOpenSkill = [weak](const Skill &skill) {
        auto model = weak.lock();
        if (!model || !skill.url) return;
        model->openSkillFile(*skill.url);
    };
    calls.onSkillFold = [](Skill::ScopeGroup scope, bool collapsed) {
        // Only stored, without a refresh; the next refresh reads it back.
        appDefaults().setBool(scope == Skill::ScopeGroup::Workspace ? skillsCollapsedKey : globalSkillsCollapsedKey, collapsed);
    };
    calls.onEscape = [this] {
        if (onEscape) onEscape();
    };
    using Change = RunPaneWorkspace::RunPaneChange;
    m_modelChanged = m_model->watchRunPane([this](Change change) {
        // A hidden pane leaves the scan to showEvent; a notice for the folder already scanned
        // starts none.
        if (change == Change::Root && isVisible() && m_scannedRoot != m_model->runPaneRoot()) scanSkills();
        if (change == Change::Tasks || change == Change::Root) scheduleRefresh();
        if (change == Change::Reveal) {
            // Done at once, since the row to reveal may belong to a task whose queued refresh has
            // not run yet.
            refresh();
            m_list->applyReveal(m_model->runPaneReveal());
        }
    });
    m_runnerChanged = m_model->runPaneRunner().changed.connect([this] { scheduleRefresh(); });
    m_skillsChanged = SkillCatalog::shared().changed.connect([this](const SkillCatalog::Key &root) {
        // The catalog is shared, so notices for other folders are passed over.
        if (root == m_model->runPaneRoot()) scheduleRefresh();
    });
    refresh();
    m_list->applyReveal(m_model->runPaneReveal());
}

RunPaneView::~RunPaneView()
{
    *m_alive = false;
}

void RunPaneView::scheduleRefresh()
{
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive.lock()) return;
        // Cleared before refresh, so a change raised during it queues another turn instead of
        // being lost.
        m_refreshQueued = false;
        refresh();
    });
}

std::vector<Skill> RunPaneView::skills() const
{
    return SkillCatalog::shared().skills(m_model->runPaneRoot());
}

void RunPaneView::scanSkills()
{
    m_scannedRoot = m_model->runPaneRoot();
    SkillCatalog::shared().scan(m_scannedRoot);
}

void RunPaneView::refresh()
{
    const DefaultsStore &defaults = appDefaults();
    // With nothing stored, the project's skills start open and the global ones folded.
    std::vector<RunPaneRow> rows = RunPaneRow::rows(m_model->runPaneTasks(), m_model->runPaneRunner(), skills(),
                                                    defaults.boolean(skillsCollapsedKey, false), defaults.boolean(globalSkillsCollapsedKey, true));
    // Headings do not count, and the test must come before the rows are moved into the list.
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
