#include "repository/view/RepositoryWindowController.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "foundation/Dispatch.h"
#include "git/GitBlame.h"
#include "git/GitLog.h"
#include "git/pane/view/GitChip.h"
#include "git/pane/view/GitHistoryListView.h"
#include "workspace/AppModel.h"
#include "workspace-tools/FileNode.h"

namespace tamb {

RepositoryPanel::RepositoryPanel(std::shared_ptr<AppModel> model, QWidget *parent, AvatarStore *avatars)
    : QWidget(parent, Qt::Tool), m_model(std::move(model))
{
    setObjectName(QStringLiteral("repositoryPanel"));
    setWindowTitle(QStringLiteral("Repository"));
    resize(420, 560);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *chipRow = new QWidget(this);
    auto *chipLayout = new QVBoxLayout(chipRow);
    chipLayout->setContentsMargins(9, 8, 9, 0);
    m_chip = new GitChip(chipRow);
    m_chip->setObjectName(QStringLiteral("repositoryScopeChip"));
    chipLayout->addWidget(m_chip);
    layout->addWidget(chipRow);
    m_list = new GitHistoryListView(avatars, this);
    layout->addWidget(m_list, 1);

    std::weak_ptr<AppModel> weak = m_model;
    m_list->onLoadMore = [this] {
        if (!m_loading && m_hasMore) loadPage(static_cast<long long>(m_commits.size()));
    };
    m_list->onOpen = [weak](const GitCommit &commit, bool) {
        auto model = weak.lock();
        if (!model || !model->repository().root()) return;
        BlameCommit shown;
        shown.sha = commit.hash;
        shown.author = commit.author;
        shown.authorEmail = commit.authorEmail;
        shown.date = commit.authorDate.value_or(commit.date);
        shown.summary = commit.summary;
        shown.body = commit.body;
        model->showCommit(shown, *model->repository().root());
    };
    m_list->onEscape = [weak] {
        if (auto model = weak.lock()) model->repository().closeWindow(true);
    };
    m_list->onBack = [] {};
    m_stateChanged = m_model->repository().changed.connect([this](RepositoryState::Property property) {
        switch (property) {
        case RepositoryState::Property::Data: reload(); break;
        case RepositoryState::Property::Scope: refreshChip(); break;
        case RepositoryState::Property::FocusRequest: applyList(); break;
        default: break;
        }
    });
    refreshChip();
    reload();
}

RepositoryPanel::~RepositoryPanel()
{
    *m_alive = false;
    m_stateChanged = Connection();
}

void RepositoryPanel::refreshChip()
{
    const RepositoryState::Scope &scope = m_model->repository().scope();
    std::weak_ptr<AppModel> weak = m_model;
    const std::string text = scope.kind == RepositoryState::Scope::Kind::WorkingCopy ? "Working Tree"
                             : scope.kind == RepositoryState::Scope::Kind::Compare ? "Compare with " + scope.name
                                                                                    : scope.name;
    m_chip->configure({"arrow.triangle.branch", text, std::nullopt, "Back to the working tree", [weak] {
                           if (auto model = weak.lock()) model->repository().showScope(RepositoryState::Scope::workingCopy());
                       }});
    m_chip->dismissButton()->setVisible(scope.kind != RepositoryState::Scope::Kind::WorkingCopy);
    const std::optional<std::string> &root = m_model->repository().root();
    setWindowTitle(QStringLiteral("Repository") +
                   (root ? QStringLiteral(" \u2014 ") + QString::fromStdString(root->substr(root->find_last_of('/') + 1)) : QString()));
}

void RepositoryPanel::reload()
{
    ++m_generation;
    m_commits.clear();
    m_hasMore = false;
    m_loading = false;
    refreshChip();
    applyList();
    loadPage(0);
}

void RepositoryPanel::loadPage(long long skip)
{
    const RepositoryState &state = m_model->repository();
    if (!state.root()) return;
    const std::optional<std::string> ref =
        state.scope().kind == RepositoryState::Scope::Kind::WorkingCopy ? std::nullopt : std::optional(state.scope().name);
    m_loading = true;
    applyList();
    std::weak_ptr<bool> alive = m_alive;
    const int generation = m_generation;
    subprocessQueue().async([this, alive, generation, root = *state.root(), ref, skip] {
        std::optional<std::vector<GitCommit>> page = GitCommit::history(root, ref, std::nullopt, skip, pageSize);
        runOnMain([this, alive, generation, page = std::move(page)]() mutable {
            if (alive.expired() || generation != m_generation) return;
            m_loading = false;
            if (page) {
                m_hasMore = (long long)page->size() == pageSize;
                for (GitCommit &commit : *page) m_commits.push_back(std::move(commit));
            } else {
                m_hasMore = false;
            }
            applyList();
        });
    });
}

void RepositoryPanel::applyList()
{
    GitHistoryListView::Inputs inputs;
    inputs.commits = m_commits;
    inputs.hasMore = m_hasMore;
    inputs.isLoading = m_loading;
    inputs.focusRequest = m_model->repository().focusRequest();
    m_list->apply(std::move(inputs));
}

void RepositoryPanel::closeEvent(QCloseEvent *event)
{
    // Closed by the user: the browser closes and the keyboard goes back.
    QWidget::closeEvent(event);
    if (m_model->repository().host() == RepositoryState::Host::Window) m_model->repository().closeWindow(true);
}

RepositoryWindowController::RepositoryWindowController(std::shared_ptr<AppModel> model, QWidget *window, AvatarStore *avatars)
    : m_model(model), m_window(window), m_avatars(avatars)
{
}

RepositoryWindowController::~RepositoryWindowController() { close(); }

void RepositoryWindowController::show()
{
    auto model = m_model.lock();
    if (!model) return;
    if (!m_panel) m_panel = new RepositoryPanel(model, m_window, m_avatars);
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    m_panel->list()->setFocus();
}

void RepositoryWindowController::close()
{
    if (!m_panel) return;
    RepositoryPanel *panel = m_panel;
    m_panel = nullptr;
    panel->hide();
    panel->deleteLater();
}

void RepositoryWindowController::detachFromParent()
{
    if (m_panel) m_panel->hide();
}

bool RepositoryWindowController::isPanelVisible() const { return m_panel && m_panel->isVisible(); }

std::function<void()> RepositoryWindowController::focusRestorer() const
{
    QPointer<QWidget> window = m_window;
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (!window || !focused || focused->window() != window) return [] {};
    return [window, focused] {
        if (!window || !focused || focused->window() != window) return;
        window->activateWindow();
        focused->setFocus(Qt::OtherFocusReason);
    };
}

} // namespace tamb
