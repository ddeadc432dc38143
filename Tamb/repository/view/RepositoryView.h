#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

class QDateTime;
class QLabel;
class QLocale;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QToolButton;

#include <memory>
#include <optional>
#include <unordered_map>
#include <string>

#include "foundation/Observable.h"
#include "git/GitLog.h"
#include "git/diff/view/DiffPaneView.h"
#include "repository/RepositoryNode.h"
#include "repository/RepositoryState.h"
#include "repository/view/LineLimitedLabel.h"
#include "repository/view/RepositoryNavigatorOutlineView.h"
#include "look/fades/FadingBlur.h"

namespace tamb {

class AppModel;
class RepositoryState;
class AvatarStore;
class AvatarView;
class DefaultsStore;
class GitBranchNamingCell;
class GitChangesListView;
class GitChip;
class GitHistoryListView;
class GitPaneState;
class RepositoryColumnsView;
class SidebarFilterField;
class SidebarFoldHold;
class ColumnResizeHandle;
class FadingBandEffect;

// The repository browser: on the left the navigator (the working tree,
// branches, tags), in the middle the commits of a ref as a paged history
// list or the changes of the working copy or of a comparison, under a
// scope chip; on the right the selected commit's header and files and the
// selected diff. Opening a commit shows its patch; Escape in a list closes
// the browser and gives the keyboard back. A ref delete asks first in an
// alert. A plain widget: the repository panel hosts it below its title
// band. Main thread only.
class RepositoryView final : public QWidget, private SidebarListHandler {
public:
    using NavigatorItem = RepositoryNavigatorOutlineView::Item;
    static constexpr long long pageSize = RepositoryState::pageSize;

    // The navigator's row kinds (item data).
    enum class NodeKind { Section, WorkingTree, Branch, Tag, Naming, Group, Remote, RemoteBranch, Detached };
    static constexpr int kindRole = Qt::UserRole + 1;
    // The ref a row shows (a section's, folder's or remote's id).
    static constexpr int nameRole = Qt::UserRole + 2;
    static constexpr int idRole = Qt::UserRole + 3;
    static constexpr int trailingRole = Qt::UserRole + 4;

    // `defaults` holds the editor settings its diff is drawn with, the
    // window's (the application's when null).
    RepositoryView(std::shared_ptr<AppModel> model, QWidget *parent = nullptr, AvatarStore *avatars = nullptr,
                   DefaultsStore *defaults = nullptr);
    ~RepositoryView() override;

    GitHistoryListView *list() const { return m_list; }
    GitChip *scopeChip() const { return m_chip; }
    RepositoryNavigatorOutlineView *navigator() const { return m_navigator; }
    // The navigator's filter field.
    QLineEdit *filterField() const { return m_filterField; }
    // The band at the navigator's foot, over its last rows, and how the
    // rows fade and soften under it.
    QWidget *filterBand() const { return m_filterBand; }
    FadingBandEffect *navigatorFade() const { return m_navigatorFade; }
    static constexpr int filterBandHeight = 44;
    static constexpr int navigatorTopInset = 8;
    // The blur behind the filter band: a point, across the band.
    static FadingBlur filterBandBlur();
    // The navigator row of a node id.
    NavigatorItem *navigatorItemWithID(const std::string &id) const;
    // How many times the navigator's rows were made anew.
    int navigatorReloads() const { return m_navigatorReloads; }
    GitChangesListView *changesList() const { return m_changes; }
    GitChangesListView *filesList() const { return m_files; }
    // How a commit's file rows fade and soften under its header.
    FadingBandEffect *filesFade() const { return m_filesFade; }
    QWidget *commitHeader() const { return m_header; }
    QToolButton *detailsToggle() const { return m_detailsToggle; }
    AvatarView *authorAvatar() const { return m_authorAvatar; }
    QLabel *authorLabel() const { return m_authorLabel; }
    LineLimitedLabel *summaryLabel() const { return m_summary; }
    LineLimitedLabel *bodyLabel() const { return m_body; }
    QLabel *countLabel() const { return m_count; }
    QLabel *notesLabel() const { return m_notes; }
    // The rows of the Details grid as "label: value" texts, in order.
    std::vector<std::string> metadataRows() const;
    DiffPaneView *detailDiff() const { return m_diff; }
    QPushButton *openInEditorButton() const { return m_openInEditor; }
    // The alert that asks before a ref is deleted, while one is pending.
    QMessageBox *deleteAlert() const { return m_confirm; }
    QPushButton *confirmButton() const { return m_confirmDelete; }
    QPushButton *cancelDeleteButton() const { return m_cancelDelete; }
    // What the alert says under its title.
    static std::string deleteMessage(const RepositoryState::RefDelete &pending);
    GitBranchNamingCell *namingCell() const { return m_naming; }
    // The naming row's hint: "from" (a branch) or "at" (a tag) and the
    // source, a full commit hash shortened to 7; nothing without a source.
    static std::string namingHint(bool tag, const std::string &source);
    // The navigator row of a ref (or the working tree with an empty name).
    NavigatorItem *navigatorItem(NodeKind kind, const std::string &name) const;
    // The context menu of a navigator row; none for sections.
    QMenu *menuForItem(NavigatorItem *item);
    QLabel *changesEmptyLabel() const { return m_changesEmpty; }
    QLabel *commitsEmptyLabel() const { return m_commitsEmpty; }
    RepositoryColumnsView *columns() const { return m_columns; }
    QWidget *scopeBar() const { return m_scopeBar; }
    QToolButton *scopeMenuButton() const { return m_scopeMenuButton; }
    QLabel *listCountLabel() const { return m_listCount; }
    // The commit list's text when it lists nothing: none while a page
    // loads, "Searching…" while a search runs.
    static std::optional<std::string> commitListEmptyText(size_t loaded, bool loading, bool searching, bool failed);
    // "3 changes", "120 loaded", "1 commit"; empty before a ref's first page.
    static std::string listCountText(const RepositoryScope &scope, size_t changes, size_t loaded, bool hasMore);
    // The scope menu's refs: the local branches, then the first 20 tags.
    static std::vector<std::string> scopeMenuRefNames(const GitPaneState &pane, const std::vector<GitRefs::Tag> &tags);
    void fillScopeMenu(QMenu *menu);
    // What the detail shows in place of a diff.
    struct DetailFacts {
        RepositoryScope::Kind scope = RepositoryScope::Kind::WorkingCopy;
        bool scopeHasChanges = false;
        bool failed = false;
        bool hasCommit = false;
        bool loading = false;
        bool filesEmpty = true;
        bool selectedIsBinary = false;
    };
    static std::string detailPlaceholder(const DetailFacts &facts);
    QLabel *detailPlaceholderLabel() const { return m_noDiff; }
    ColumnResizeHandle *detailHandle() const { return m_detailHandle; }
    // Where the columns' title capitals start: the first commit's text
    // lines up with it.
    static double columnTitleCapTop(const QFont &base);
    // The commit header's top inset: its first line on that cap line.
    static double commitHeaderTopInset(const QFont &base);
    // A date of the Details grid: day, month, year, time to the second and
    // the offset from GMT ("December 30, 2026 5:30:00 PM GMT+1").
    static QString commitDateText(const QDateTime &when, const QLocale &locale);
    // "Name <e-mail>", or the name alone without an e-mail.
    static QString personLabel(const std::string &name, const std::string &email);
    // Reads the first page of the scope again.
    void reload();
    // Gives the keyboard to the state's focused column.
    void applyFocus();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The detail's diff in the window's look and the editor's font, size
    // and wrapping, as a diff tab shows it.
    DiffPaneView::Settings detailDiffSettings() const;
    void applyDetailDiffSettings();
    void applyList();
    // A ref's commits in the middle column, or the word for why there are
    // none ("Searching…", "No matching commits", …).
    void showCommitsOrWhyNone();
    void applyNewRefActions();
    void refreshChip();
    void refreshScopeBar();
    double detailHeaderHeight() const;
    void layoutDetailSplit();
    void placeDetailHandle();
    void applyFilesFade(int header);
    void refreshNavigator();
    QList<NavigatorItem *> makeNavigatorRows(const std::vector<RepositoryNode> &nodes);
    void applyFolds();
    void recordFold(NavigatorItem *item, bool open);
    const RepositoryNode *nodeOf(NavigatorItem *item) const;
    void setExpandedRecursively(NavigatorItem *item, bool open);
    // The navigator's part in the sidebar lists' shared keyboard map.
    bool canSelect(int row) override;
    void focusDidChange() override;
    void stepIn(int row) override;
    void stepOut(int row) override;
    void activate(int row) override;
    void escape() override;
    bool isEditing() const override;
    std::string filterText() const override;
    void setFilterText(const std::string &text) override;
    static bool canSelectNode(const RepositoryNode &node);
    void refreshChrome();
    void selectScopeInNavigator();
    void refreshChanges();
    void refreshHeader();
    void rebuildMetadataRows(const GitCommit &commit);
    void refreshFiles();
    void refreshDetail();
    void refreshConfirmation();
    void beginNaming();
    void beginRename(const std::string &branch);
    void openNamingRow(NodeKind kind, const std::optional<std::string> &renaming, const QString &hint);
    void endNaming();
    void commitName(const std::string &name);
    QWidget *buildDetailColumn();

    std::shared_ptr<AppModel> m_model;
    AvatarStore *m_avatars;
    GitChip *m_chip = nullptr;
    GitHistoryListView *m_list = nullptr;
    RepositoryNavigatorOutlineView *m_navigator = nullptr;
    QLineEdit *m_filterField = nullptr;
    SidebarFilterField *m_filter = nullptr;
    QWidget *m_filterBand = nullptr;
    FadingBandEffect *m_navigatorFade = nullptr;
    std::shared_ptr<const std::vector<RepositoryNode>> m_forest = std::make_shared<const std::vector<RepositoryNode>>();
    const std::vector<RepositoryNode> &nodes() const { return *m_forest; }
    std::unordered_map<std::string, NavigatorItem *> m_itemsByID;
    std::vector<std::string> m_navigatorSignature;
    std::optional<RepositoryScope> m_revealedScope;
    int m_navigatorReloads = 0;
    // Reloads wait while a fold animates.
    std::unique_ptr<SidebarFoldHold> m_foldHold;
    void armFoldHold();
    QStackedWidget *m_middle = nullptr;
    GitChangesListView *m_changes = nullptr;
    QLabel *m_changesEmpty = nullptr;
    QLabel *m_commitsEmpty = nullptr;
    // Its text changed and was not drawn yet, while the developer log is on.
    bool m_emptyUnlogged = false;
    RepositoryColumnsView *m_columns = nullptr;
    QWidget *m_scopeBar = nullptr;
    QToolButton *m_scopeMenuButton = nullptr;
    QLabel *m_listCount = nullptr;
    QWidget *m_chipRow = nullptr;
    QWidget *m_detailColumn = nullptr;
    ColumnResizeHandle *m_detailHandle = nullptr;
    double m_detailTop = 0;
    QWidget *m_header = nullptr;
    QToolButton *m_detailsToggle = nullptr;
    QWidget *m_grid = nullptr;
    AvatarView *m_authorAvatar = nullptr;
    QLabel *m_authorLabel = nullptr;
    // The commit the metadata rows were made for, and whether with avatars.
    std::optional<GitCommit> m_rowsOf;
    bool m_rowsWithAvatars = false;
    QLabel *m_notes = nullptr;
    LineLimitedLabel *m_summary = nullptr;
    QLabel *m_count = nullptr;
    LineLimitedLabel *m_body = nullptr;
    GitChangesListView *m_files = nullptr;
    QWidget *m_filesRoom = nullptr;
    FadingBandEffect *m_filesFade = nullptr;
    DiffPaneView *m_diff = nullptr;
    QLabel *m_noDiff = nullptr;
    QPushButton *m_openInEditor = nullptr;
    QPointer<QMessageBox> m_confirm;
    QPointer<QPushButton> m_confirmDelete;
    QPointer<QPushButton> m_cancelDelete;
    GitBranchNamingCell *m_naming = nullptr;
    NavigatorItem *m_namingItem = nullptr;
    bool m_namingTag = false;
    std::optional<std::string> m_renaming;
    int m_namingGeneration = 0;
    bool m_refreshing = false;
    Connection m_paneChanged;
    Connection m_stateChanged;
    DefaultsStore *m_defaults;
    Connection m_settingsChanged;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
