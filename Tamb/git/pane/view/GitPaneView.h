#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Observable.h"
#include "git/GitChange.h"
#include "git/pane/GitPaneLayout.h"
#include "git/pane/GitPaneState.h"
#include "git/pane/view/GitChangesListView.h"
#include "sidebar/view/SidebarPane.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QMenu;
class QToolButton;

namespace tamb {

class GitCommitBox;
class GitPaneWorkspace;
class GitPaneState;
class SpokeSpinner;
class SyncBadge;

// The sidebar's source-control mode: the branch bar and the banners of a
// paused operation and a failed scan over the changes list (or its
// message), with the commit box laid over the list's foot. Everything it
// shows follows the window's pane state; it runs no git itself, its
// controls call the window model's git actions and its owner's closures.
class GitPaneView final : public QWidget {
public:
    struct Actions {
        std::function<void()> onEscape;
        std::function<void(const GitChange &, bool newTab)> onOpen;
        std::function<void(GitFileAction, const std::string &url)> onFileAction;
        std::function<void(const GitChange &)> onToggleStage;
        std::function<void(const GitChange &)> onDiscard;
    };

    GitPaneView(std::shared_ptr<GitPaneWorkspace> model, Actions actions, QWidget *parent = nullptr);
    ~GitPaneView() override;

    // The closures the sidebar hands the pane: open, staging and discard
    // through the window model; file actions through the sidebar that
    // shows the pane.
    Actions sidebarActions();
    void setActions(Actions actions);

    GitChangesListView *list() const { return m_list; }
    GitCommitBox *commitBox() const { return m_box; }
    QWidget *branchBar() const { return m_branchBar; }
    QToolButton *branchChip() const { return m_chip; }
    // The chip's branch menu while it shows.
    QMenu *openBranchMenu() const;
    QToolButton *browseButton() const { return m_browse; }
    // The sync badge and its parts: icon, short text and sync button.
    QWidget *syncBadge() const;
    QLabel *syncIcon() const { return m_syncIcon; }
    // The symbol the icon shows: "arrow.up", "arrow.down" or
    // "arrow.up.arrow.down".
    const std::string &syncSymbol() const { return m_syncSymbol; }
    QLabel *syncText() const { return m_syncText; }
    QPushButton *syncButton() const { return m_syncButton; }
    QWidget *operationBanner() const { return m_operationBanner; }
    QWidget *errorBanner() const { return m_errorBanner; }
    // The operation's whole title, and the label that shows it cut to fit.
    QString operationTitle() const;
    QLabel *operationTitleLabel() const { return m_operationTitle; }
    QLabel *emptyLabel() const { return m_empty; }
    // The "Changes" heading's menu, built afresh from the other changes.
    QMenu *headingMenu();
    QMenu *branchMenu();

    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Escape that no part of the pane took (a commit field's, say).
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    GitPaneState &git() const;
    void refresh(GitPaneState::Property property);
    void refreshHeader();
    void refreshRows();
    void layoutContent();
    void rebuildOperationBanner();

    std::shared_ptr<GitPaneWorkspace> m_model;
    Actions m_actions;
    QWidget *m_header;
    QWidget *m_branchBar;
    QToolButton *m_chip;
    QToolButton *m_browse;
    SyncBadge *m_sync;
    QLabel *m_syncIcon;
    std::string m_syncSymbol;
    SpokeSpinner *m_syncSpinner;
    QLabel *m_syncText;
    QPushButton *m_syncButton;
    GitBranchStatus m_syncStatus;
    QWidget *m_banners;
    QWidget *m_operationBanner;
    QGraphicsOpacityEffect *m_operationFade;
    QLabel *m_operationTitle;
    QWidget *m_operationButtons;
    QWidget *m_errorBanner;
    QLabel *m_errorText;
    QWidget *m_content;
    GitChangesListView *m_list;
    QLabel *m_empty;
    GitCommitBox *m_box;
    int m_rowTotal = 0;
    bool m_rowsPending = false;
    std::optional<GitOperation::Kind> m_bannerKind;
    Connection m_gitChanged;
    Connection m_modelChanged;
};

} // namespace tamb
