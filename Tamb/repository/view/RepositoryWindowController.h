#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

#include "foundation/Observable.h"
#include "git/GitLog.h"
#include "repository/RepositoryWindowControl.h"

namespace tamb {

class AppModel;
class AvatarStore;
class GitChip;
class GitHistoryListView;

// The repository browser's panel: a window of its own over the workspace
// window, showing the commits of the browser's scope as a paged history
// list under a scope chip. Opening a commit shows its patch; Escape or
// closing the panel closes the browser and gives the keyboard back.
class RepositoryPanel final : public QWidget {
public:
    static constexpr long long pageSize = 100;

    RepositoryPanel(std::shared_ptr<AppModel> model, QWidget *parent, AvatarStore *avatars = nullptr);
    ~RepositoryPanel() override;

    GitHistoryListView *list() const { return m_list; }
    GitChip *scopeChip() const { return m_chip; }
    // Reads the first page of the scope again.
    void reload();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void loadPage(long long skip);
    void applyList();
    void refreshChip();

    std::shared_ptr<AppModel> m_model;
    GitChip *m_chip;
    GitHistoryListView *m_list;
    std::vector<GitCommit> m_commits;
    bool m_hasMore = false;
    bool m_loading = false;
    int m_generation = 0;
    Connection m_stateChanged;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Makes and drives the panel for the workspace model.
class RepositoryWindowController final : public RepositoryWindowControl {
public:
    RepositoryWindowController(std::shared_ptr<AppModel> model, QWidget *window, AvatarStore *avatars = nullptr);
    ~RepositoryWindowController() override;

    void show() override;
    void close() override;
    void detachFromParent() override;
    bool isPanelVisible() const override;
    std::function<void()> focusRestorer() const override;

    RepositoryPanel *panel() const { return m_panel; }

private:
    std::weak_ptr<AppModel> m_model;
    QPointer<QWidget> m_window;
    AvatarStore *m_avatars;
    QPointer<RepositoryPanel> m_panel;
};

} // namespace tamb
