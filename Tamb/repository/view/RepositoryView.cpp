#include "repository/view/RepositoryView.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QStyleHints>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "editor/model/EditorTab.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/WhiteSpace.h"
#include "git/GitBranches.h"
#include "git/GitText.h"
#include "git/diff/view/DiffPaneView.h"
#include "git/pane/GitPaneState.h"
#include "git/pane/view/GitBranchNamingCell.h"
#include "git/view/AvatarView.h"
#include "git/GitBlame.h"
#include "git/GitLog.h"
#include "git/pane/view/GitChip.h"
#include "git/pane/view/GitChangesListView.h"
#include "git/pane/view/GitHistoryListView.h"
#include "repository/RepositoryColumns.h"
#include "repository/view/ColumnResizeHandle.h"
#include "foundation/view/MiddleCutLabel.h"
#include "repository/view/HashTextView.h"
#include "repository/view/RefChips.h"
#include "foundation/view/CursorClaim.h"
#include "window/view/root/FadingBandEffect.h"
#include "foundation/view/PlainText.h"
#include "workspace-tools/view/SymbolImages.h"
#include "repository/RepositoryWindowControl.h"
#include "repository/view/RepositoryColumnsView.h"
#include "sidebar/SidebarFoldHold.h"
#include "sidebar/view/SidebarFilterField.h"
#include "foundation/Clock.h"
#include "sidebar/view/SidebarStyle.h"
#include "repository/view/RepositoryNavigatorOutlineView.h"
#include "git/diff/DiffBase.h"
#include "workspace/AppModel.h"
#include "workspace-tools/FileNode.h"

namespace tamb {

using NavigatorItem = RepositoryView::NavigatorItem;

namespace {

constexpr std::string_view kDetailTopFractionKey = "repositoryDetailTopFraction";

// The navigator's foot: a one-point rule along its top (a point in from
// the left when dark, half a point short of the right), over the filter.
class FilterBand final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const double lead = SidebarStyle::isDark(palette()) ? 1 : 0;
        painter.fillRect(QRectF(lead, 0, std::max(width() - lead - 0.5, 0.0), 1), palette().color(QPalette::Mid));
    }
};

// Checking out a local branch shows the source-control sidebar, runs the
// checkout unless the branch is already the current one, and closes the
// browser, giving the keyboard back.
void checkOut(AppModel &model, const std::string &branch)
{
    model.showSourceControl();
    const std::optional<std::string> &current = model.gitPane().currentBranch();
    if (!current || *current != branch) model.switchBranch(branch);
    model.repository().closeWindow(true);
}

RepositoryView::NodeKind kindOfNode(RepositoryNode::Kind kind)
{
    using Kind = RepositoryNode::Kind;
    switch (kind) {
    case Kind::Section: return RepositoryView::NodeKind::Section;
    case Kind::Group: return RepositoryView::NodeKind::Group;
    case Kind::Remote: return RepositoryView::NodeKind::Remote;
    case Kind::WorkingCopy: return RepositoryView::NodeKind::WorkingTree;
    case Kind::Branch: return RepositoryView::NodeKind::Branch;
    case Kind::RemoteBranch: return RepositoryView::NodeKind::RemoteBranch;
    case Kind::Tag: return RepositoryView::NodeKind::Tag;
    case Kind::Detached: return RepositoryView::NodeKind::Detached;
    }
    return RepositoryView::NodeKind::Section;
}

} // namespace

RepositoryView::RepositoryView(std::shared_ptr<AppModel> model, QWidget *parent, AvatarStore *avatars)
    : QWidget(parent), m_model(std::move(model)), m_avatars(avatars)
{
    setObjectName(QStringLiteral("repositoryHosted"));
    // A held arrow key steps through commits at the desktop's repeat rate.
    m_model->repository().keyRepeatInterval = 1.0 / std::max(1, QGuiApplication::styleHints()->keyboardAutoRepeatRate());
    QWidget *hosted = this;
    auto *layout = new QVBoxLayout(hosted);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *navigatorColumn = new QWidget(hosted);
    // The filter band lies over the navigator's foot: the rows pass under
    // it, faint and soft, and the last one scrolls clear of it.
    auto *navigatorLayout = new QGridLayout(navigatorColumn);
    navigatorLayout->setContentsMargins(0, 0, 0, 0);
    navigatorLayout->setSpacing(0);
    m_navigator = new RepositoryNavigatorOutlineView(navigatorColumn);
    m_navigator->setObjectName(QStringLiteral("repositoryNavigator"));
    m_navigator->setContextMenuPolicy(Qt::CustomContextMenu);
    m_navigator->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_navigator->nodeOf = [this](NavigatorItem *item) { return nodeOf(item); };
    m_navigator->setHandler(this);
    m_navigator->setTopInset(navigatorTopInset);
    m_navigator->setBottomContentInset(filterBandHeight);
    m_navigatorFade = new FadingBandEffect;
    // 30 % at the band's top, 12 % at the column's foot.
    m_navigatorFade->setBottom(filterBandHeight - 1, {{0, 0.12}, {1, 0.3}}, filterBandBlur());
    m_navigator->viewport()->setGraphicsEffect(m_navigatorFade);
    m_foldHold = std::make_unique<SidebarFoldHold>(m_model->repository().clock ? *m_model->repository().clock : Clock::system(),
                                                   mainQueue());
    // The first row's text on the column titles' cap line, as the list's
    // first commit.
    m_navigator->setFirstRowBaseline(columnTitleCapTop(font()) + QFontMetricsF(font()).capHeight());
    m_navigator->installEventFilter(this);
    m_navigator->viewport()->installEventFilter(this);
    // The filter band at the column's foot: a rule over the sidebar's
    // filter field.
    auto *filterBand = new FilterBand(navigatorColumn);
    filterBand->setObjectName(QStringLiteral("repositoryFilterBand"));
    filterBand->setFixedHeight(filterBandHeight);
    auto *bandLayout = new QVBoxLayout(filterBand);
    bandLayout->setContentsMargins(0, 1, 0, 0);
    m_filter = new SidebarFilterField(SidebarFilterField::Foot::Window, QStringLiteral("Filter refs"), filterBand);
    bandLayout->addWidget(m_filter, 0, Qt::AlignBottom);
    m_filterField = m_filter->lineEdit();
    m_filterField->setObjectName(QStringLiteral("repositoryNavigatorFilter"));
    m_filterField->installEventFilter(this);
    navigatorLayout->addWidget(m_navigator, 0, 0);
    navigatorLayout->addWidget(filterBand, 0, 0, Qt::AlignBottom);
    filterBand->raise();
    m_filterBand = filterBand;

    // Without the navigator (medium and narrow) the scope is picked from a
    // menu over the list, beside the list's count.
    m_scopeBar = new QWidget(hosted);
    m_scopeBar->setObjectName(QStringLiteral("repositoryScopeBar"));
    auto *scopeRow = new QHBoxLayout(m_scopeBar);
    scopeRow->setContentsMargins(9, 5, 16, 5);
    scopeRow->setSpacing(6);
    m_scopeMenuButton = new QToolButton(m_scopeBar);
    m_scopeMenuButton->setObjectName(QStringLiteral("repositoryScopeMenu"));
    m_scopeMenuButton->setPopupMode(QToolButton::InstantPopup);
    m_scopeMenuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_scopeMenuButton->setFocusPolicy(Qt::StrongFocus);
    auto *scopeMenu = new QMenu(m_scopeMenuButton);
    m_scopeMenuButton->setMenu(scopeMenu);
    connect(scopeMenu, &QMenu::aboutToShow, this, [this, scopeMenu] { fillScopeMenu(scopeMenu); });
    m_listCount = new QLabel(m_scopeBar);
    m_listCount->setObjectName(QStringLiteral("repositoryListCount"));
    m_listCount->setTextFormat(Qt::PlainText);
    QFont small = m_listCount->font();
    small.setPointSizeF(11 * 0.75);
    m_listCount->setFont(small);
    m_listCount->setForegroundRole(QPalette::PlaceholderText);
    scopeRow->addWidget(m_scopeMenuButton);
    scopeRow->addStretch(1);
    scopeRow->addWidget(m_listCount);
    m_scopeBar->setFixedHeight(30);

    auto *middle = new QWidget(hosted);
    auto *middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    middleLayout->setSpacing(0);
    // The comparison's "vs" chip, over its changes.
    m_chipRow = new QWidget(middle);
    auto *chipLayout = new QVBoxLayout(m_chipRow);
    chipLayout->setContentsMargins(9, 8, 9, 0);
    m_chip = new GitChip(m_chipRow);
    m_chip->setObjectName(QStringLiteral("repositoryScopeChip"));
    chipLayout->addWidget(m_chip);
    middleLayout->addWidget(m_chipRow);
    m_middle = new QStackedWidget(middle);
    m_list = new GitHistoryListView(avatars, m_middle);
    // The working copy's or the comparison's changes, as the pane lists
    // them: no stage boxes, no file actions, no discard.
    m_changes = new GitChangesListView(m_middle);
    m_changes->setObjectName(QStringLiteral("repositoryChanges"));
    m_changes->setContentColumn(GitChangesListView::ContentColumn::Pill);
    m_changesEmpty = new QLabel(m_middle);
    m_changesEmpty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_changesEmpty->setContentsMargins(0, 24, 0, 0);
    m_changesEmpty->setTextFormat(Qt::PlainText);
    m_commitsEmpty = new QLabel(m_middle);
    m_commitsEmpty->setObjectName(QStringLiteral("repositoryCommitsEmpty"));
    m_commitsEmpty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_commitsEmpty->setContentsMargins(0, 24, 0, 0);
    m_commitsEmpty->setTextFormat(Qt::PlainText);
    m_middle->addWidget(m_list);
    m_middle->addWidget(m_changes);
    m_middle->addWidget(m_changesEmpty);
    m_middle->addWidget(m_commitsEmpty);
    middleLayout->addWidget(m_middle, 1);
    m_columns = new RepositoryColumnsView(m_model->repository(), navigatorColumn, m_scopeBar, middle, buildDetailColumn(), hosted);
    layout->addWidget(m_columns, 1);

    std::weak_ptr<AppModel> weak = m_model;
    m_list->onLoadMore = [weak] {
        if (auto model = weak.lock()) model->repository().loadMoreCommits();
    };
    m_list->onSelect = [weak](const GitCommit &commit) {
        if (auto model = weak.lock()) model->repository().selectCommit(commit);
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
    applyNewRefActions();
    m_list->onEscape = [weak] {
        if (auto model = weak.lock()) model->repository().closeWindow(true);
    };
    // ← steps back a shown column, → into the detail.
    m_list->onBack = [weak] {
        if (auto model = weak.lock()) model->repository().moveFocus(true);
    };
    m_list->onStepIn = [weak] {
        if (auto model = weak.lock()) model->repository().focus(RepositoryState::Column::Detail);
    };

    // A row with a scope that takes the selection shows that scope; the
    // selection the panel makes itself in reply reports nothing.
    connect(m_navigator->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        m_navigator->viewport()->update();
        if (m_refreshing) return;
        const RepositoryNode *node = nodeOf(m_navigator->currentItem());
        if (node && node->scope) m_model->repository().showScope(*node->scope);
    });
    connect(m_navigator, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        NavigatorItem *item = m_navigator->itemAt(at);
        QMenu *menu = menuForItem(item);
        if (!menu) return;
        // The row is outlined while its menu is open; its selection stays.
        m_navigator->setContextItem(item);
        QPointer<RepositoryNavigatorOutlineView> navigator = m_navigator;
        connect(menu, &QMenu::aboutToHide, this, [navigator] {
            if (navigator) navigator->setContextItem(nullptr);
        });
        menu->popup(m_navigator->viewport()->mapToGlobal(at));
    });
    connect(m_navigator, &QTreeView::expanded, this, [this](const QModelIndex &index) { recordFold(m_navigator->itemFromIndex(index), true); });
    connect(m_navigator, &QTreeView::collapsed, this, [this](const QModelIndex &index) { recordFold(m_navigator->itemFromIndex(index), false); });
    connect(m_filterField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_refreshing) m_model->repository().setFilter(text.toStdString());
    });
    m_changes->onSelectionChange = [this](const std::optional<GitChange> &change) {
        if (m_refreshing) return;
        m_model->repository().selectChange(change ? std::optional(change->relPath) : std::nullopt, m_model->gitPane());
    };
    // The selection shows the change's diff in the detail: opening adds
    // nothing, and → moves the keyboard into that diff, ← back to the
    // navigator.
    m_changes->onOpen = [](const GitChange &, bool) {};
    m_changes->onStepIn = [weak] {
        if (auto model = weak.lock()) model->repository().focus(RepositoryState::Column::Detail);
    };
    m_changes->onStepBack = [weak] {
        if (auto model = weak.lock()) model->repository().moveFocus(true);
    };
    m_changes->onEscape = [weak] {
        if (auto model = weak.lock()) model->repository().closeWindow(true);
    };
    // The keyboard moved by a click or Tab: the state learns its column.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now || now->window() != window()) return;
        const QWidget *navigatorColumn = m_navigator->parentWidget();
        if (navigatorColumn->isAncestorOf(now)) m_model->repository().noteFocusedColumn(RepositoryState::Column::Navigator);
        else if (m_middle->isAncestorOf(now) || m_scopeBar->isAncestorOf(now)) m_model->repository().noteFocusedColumn(RepositoryState::Column::List);
        else if (m_columns->isAncestorOf(now)) m_model->repository().noteFocusedColumn(RepositoryState::Column::Detail);
    });
    m_stateChanged = m_model->repository().changed.connect([this](RepositoryState::Property property) {
        switch (property) {
        case RepositoryState::Property::Data: reload(); break;
        case RepositoryState::Property::Commits: applyList(); break;
        case RepositoryState::Property::CommitCount: refreshChrome(); break;
        case RepositoryState::Property::Scope:
            refreshChip();
            // Only the selection moves: the rows may be the ones whose
            // selection changed the scope.
            selectScopeInNavigator();
            refreshChanges();
            refreshScopeBar();
            refreshDetail();
            refreshChrome();
            break;
        case RepositoryState::Property::FocusRequest:
            applyList();
            applyFocus();
            break;
        case RepositoryState::Property::Rung:
            applyNewRefActions();
            m_columns->relayout();
            refreshScopeBar();
            break;
        case RepositoryState::Property::FilterFocusRequest:
            m_filterField->setFocus(Qt::ShortcutFocusReason);
            m_filterField->selectAll();
            break;
        case RepositoryState::Property::Refs: refreshNavigator(); break;
        case RepositoryState::Property::Compare:
            refreshChip();
            refreshChanges();
            break;
        case RepositoryState::Property::SelectedChange: refreshChanges(); break;
        case RepositoryState::Property::SelectedCommit:
            refreshHeader();
            applyList();
            refreshDetail();
            break;
        case RepositoryState::Property::Files:
            refreshHeader();
            refreshFiles();
            break;
        case RepositoryState::Property::SelectedFile: refreshFiles(); break;
        case RepositoryState::Property::Detail: refreshDetail(); break;
        case RepositoryState::Property::PendingDelete: refreshConfirmation(); break;
        case RepositoryState::Property::NewRefRequest: beginNaming(); break;
        case RepositoryState::Property::Filter:
            if (m_filterField->text().toStdString() != m_model->repository().filter()) {
                m_refreshing = true;
                m_filter->setText(QString::fromStdString(m_model->repository().filter()));
                m_refreshing = false;
            }
            refreshNavigator();
            break;
        case RepositoryState::Property::CollapsedNodes: applyFolds(); break;
        case RepositoryState::Property::CommitQuery:
            if (RepositoryWindowControl *window = m_model->repositoryWindow()) window->syncSearchField();
            break;
        default: break;
        }
    });
    m_paneChanged = m_model->gitPane().changed.connect([this](GitPaneState::Property property) {
        if (property == GitPaneState::Property::Branches || property == GitPaneState::Property::CurrentBranch ||
            property == GitPaneState::Property::BranchListingVersion || property == GitPaneState::Property::Changes ||
            property == GitPaneState::Property::HasLoaded || property == GitPaneState::Property::DetachedAt ||
            property == GitPaneState::Property::RemoteBranches)
            refreshNavigator();
        if (property == GitPaneState::Property::Changes || property == GitPaneState::Property::HasLoaded) {
            refreshChanges();
            refreshScopeBar();
            refreshDetail();
        }
    });
    refreshChip();
    refreshNavigator();
    refreshChanges();
    refreshScopeBar();
    refreshHeader();
    refreshFiles();
    refreshDetail();
    refreshConfirmation();
    reload();
}

QWidget *RepositoryView::buildDetailColumn()
{
    auto *column = new QWidget(this);
    column->setObjectName(QStringLiteral("repositoryDetails"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(column);
    m_header->setObjectName(QStringLiteral("commitHeader"));
    auto *header = new QVBoxLayout(m_header);
    header->setContentsMargins(16, int(std::lround(commitHeaderTopInset(font()))), 16, 4);
    header->setSpacing(4);
    QFont small = font();
    small.setPointSizeF(12 * 0.75);
    m_detailsToggle = new QToolButton(m_header);
    m_detailsToggle->setText(QStringLiteral("Details"));
    m_detailsToggle->setCheckable(true);
    m_detailsToggle->setAutoRaise(true);
    m_detailsToggle->setChecked(appDefaults().boolean("repositoryShowsCommitMetadata", false));
    makeDisclosure(m_detailsToggle);
    header->addWidget(m_detailsToggle);

    m_grid = new QWidget(m_header);
    m_grid->setObjectName(QStringLiteral("commitMetadata"));
    // The grid's text is selectable: the I-beam over all of it, clicks
    // through to the labels.
    CursorClaim{Qt::IBeamCursor, false, {}}.apply(m_grid);
    auto *grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setColumnStretch(1, 1);
    header->addWidget(m_grid);

    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(8);
    m_summary = new QLabel(m_header);
    QFont summaryFont = font();
    summaryFont.setPointSizeF(14 * 0.75);
    summaryFont.setWeight(QFont::DemiBold);
    m_summary->setFont(summaryFont);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    m_count = new QLabel(m_header);
    summaryRow->addWidget(m_summary, 1);
    summaryRow->addSpacing(12);
    summaryRow->addWidget(m_count);
    header->addLayout(summaryRow);
    m_notes = new QLabel(m_header);
    m_notes->setObjectName(QStringLiteral("commitNotes"));
    // Markup of ours around escaped names only.
    m_notes->setTextFormat(Qt::RichText);
    header->addWidget(m_notes);
    m_body = new QLabel(m_header);
    m_body->setTextFormat(Qt::PlainText);
    m_body->setWordWrap(true);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(m_body);
    layout->addWidget(m_header);

    connect(m_detailsToggle, &QToolButton::toggled, this, [this](bool open) {
        appDefaults().setBool("repositoryShowsCommitMetadata", open);
        refreshHeader();
    });

    // The commit's files as the pane lists changes: no stage boxes, no
    // file actions; the selection shows the file's diff below. The list
    // reaches up behind the header, whose rows pass under it faint and
    // soft; the layout keeps the room below the header for it.
    m_filesRoom = new QWidget(column);
    m_filesRoom->setObjectName(QStringLiteral("repositoryFilesRoom"));
    m_filesRoom->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_filesRoom);
    m_files = new GitChangesListView(column);
    m_files->setObjectName(QStringLiteral("repositoryFiles"));
    m_files->setContentColumn(GitChangesListView::ContentColumn::Pill);
    // The scroller starts 4 points above the first row's room foot.
    m_files->setScrollerTop(-4);
    m_files->installEventFilter(this);
    m_files->stackUnder(m_header);
    m_filesFade = new FadingBandEffect;
    m_files->viewport()->setGraphicsEffect(m_filesFade);
    m_header->installEventFilter(this);
    // The divider between the files and the diff: a drag keeps its share
    // of the column, a double-click goes back to the files' natural rows.
    m_detailColumn = column;
    column->installEventFilter(this);
    m_detailHandle = new ColumnResizeHandle(column);
    m_detailHandle->setObjectName(QStringLiteral("repositoryDetailHandle"));
    m_detailHandle->setHorizontal(true);
    m_detailHandle->hide();
    m_detailHandle->onDrag = [this](double distance) {
        const std::optional<double> fraction =
            RepositoryDetailSplit::draggedFraction(m_detailTop, distance, m_detailColumn->height(), detailHeaderHeight());
        if (!fraction) return;
        appDefaults().setDouble(kDetailTopFractionKey, *fraction);
        layoutDetailSplit();
    };
    m_detailHandle->onReset = [this] {
        appDefaults().setDouble(kDetailTopFractionKey, 0);
        layoutDetailSplit();
    };
    std::weak_ptr<AppModel> weakModel = m_model;
    m_files->onSelectionChange = [this](const std::optional<GitChange> &change) {
        if (m_refreshing) return;
        m_model->repository().selectFile(change ? std::optional(change->relPath) : std::nullopt);
    };
    m_files->onOpen = [](const GitChange &, bool) {};
    m_files->onStepIn = [this] { m_diff->setFocus(Qt::OtherFocusReason); };
    m_files->onStepBack = [weakModel] {
        if (auto model = weakModel.lock()) model->repository().focus(RepositoryState::Column::List);
    };
    m_files->onEscape = [weakModel] {
        if (auto model = weakModel.lock()) model->repository().closeWindow(true);
    };

    m_diff = new DiffPaneView(m_model, nullptr, m_model->repository().detailTab(), DiffPaneView::Settings{}, column);
    layout->addWidget(m_diff, 1);
    m_noDiff = new QLabel(column);
    m_noDiff->setObjectName(QStringLiteral("repositoryDetailPlaceholder"));
    m_noDiff->setTextFormat(Qt::PlainText);
    m_noDiff->setAlignment(Qt::AlignCenter);
    m_noDiff->setWordWrap(true);
    m_noDiff->setContentsMargins(12, 0, 12, 0);
    m_noDiff->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont placeholder = m_noDiff->font();
    placeholder.setPointSizeF(17 * 0.75);
    m_noDiff->setFont(placeholder);
    m_noDiff->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_noDiff, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 6, 8, 6);
    buttons->addStretch(1);
    m_openInEditor = new QPushButton(QStringLiteral("Open in Editor"), column);
    m_openInEditor->setToolTip(QStringLiteral("Open this diff in a tab (Alt keeps the browser open)"));
    buttons->addWidget(m_openInEditor);
    layout->addLayout(buttons);
    std::weak_ptr<AppModel> weak = m_model;
    connect(m_openInEditor, &QPushButton::clicked, this, [weak] {
        if (auto model = weak.lock())
            model->openRepositoryDetailInEditor(QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
    });
    return column;
}

QString RepositoryView::commitDateText(const QDateTime &when, const QLocale &locale)
{
    // The locale's long date without its weekday, its long time without a
    // zone name, and the offset from GMT in its short form.
    static const QRegularExpression weekday(QStringLiteral("\\s*dddd[,.]?\\s*"));
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    QString day = locale.dateFormat(QLocale::LongFormat);
    day.replace(weekday, QStringLiteral(" "));
    QString time = locale.timeFormat(QLocale::LongFormat);
    time.remove(zone);
    const int offset = when.offsetFromUtc();
    QString gmt = QStringLiteral("GMT");
    if (offset != 0) {
        const int minutes = std::abs(offset) / 60;
        gmt += (offset < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(minutes / 60);
        if (minutes % 60) gmt += QStringLiteral(":") + QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    return locale.toString(when, day.trimmed() + QStringLiteral(" ") + time.trimmed()) + QStringLiteral(" ") + gmt;
}

QString RepositoryView::personLabel(const std::string &name, const std::string &email)
{
    if (email.empty()) return QString::fromStdString(name);
    return QString::fromStdString(name + " <" + email + ">");
}

NavigatorItem *RepositoryView::navigatorItem(NodeKind kind, const std::string &name) const
{
    for (NavigatorItem *item : m_navigator->allItems())
        if (NodeKind(item->data(kindRole).toInt()) == kind && item->data(nameRole).toString().toStdString() == name) return item;
    return nullptr;
}

NavigatorItem *RepositoryView::navigatorItemWithID(const std::string &id) const
{
    const auto found = m_itemsByID.find(id);
    if (found != m_itemsByID.end()) return found->second;
    // Rows the naming adds for a moment are not in the table.
    for (NavigatorItem *item : m_navigator->allItems())
        if (item->data(idRole).toString().toStdString() == id) return item;
    return nullptr;
}

namespace {

const RepositoryNode *findNode(const std::vector<RepositoryNode> &nodes, const std::string &id)
{
    for (const RepositoryNode &node : nodes) {
        if (node.id == id) return &node;
        if (!node.children.empty() && id.starts_with(node.id + "/"))
            if (const RepositoryNode *found = findNode(node.children, id)) return found;
        if (node.kind == RepositoryNode::Kind::Section)
            if (const RepositoryNode *found = findNode(node.children, id)) return found;
    }
    return nullptr;
}

} // namespace

const RepositoryNode *RepositoryView::nodeOf(NavigatorItem *item) const
{
    if (!item) return nullptr;
    return findNode(nodes(), item->data(idRole).toString().toStdString());
}

QList<NavigatorItem *> RepositoryView::makeNavigatorRows(const std::vector<RepositoryNode> &nodes)
{
    // Made apart from the tree and added to it at once: an item in the
    // tree tells the view of every field set on it.
    QList<NavigatorItem *> items;
    items.reserve(qsizetype(nodes.size()));
    const QFont base = m_navigator->font();
    QFont section = base;
    section.setPointSizeF(11 * 0.75);
    section.setWeight(QFont::DemiBold);
    QFont current = base;
    current.setWeight(QFont::DemiBold);
    for (const RepositoryNode &node : nodes) {
        auto *item = new NavigatorItem;
        m_itemsByID[node.id] = item;
        item->setText(QString::fromStdString(node.name));
        item->setData(int(kindOfNode(node.kind)), kindRole);
        const std::string name = node.kind == RepositoryNode::Kind::WorkingCopy ? std::string()
                                 : node.scope                                    ? node.scope->name
                                                                                 : node.id;
        item->setData(QString::fromStdString(name), nameRole);
        item->setData(QString::fromStdString(node.id), idRole);
        if (node.trailing) item->setData(QString::fromStdString(*node.trailing), trailingRole);
        if (node.kind == RepositoryNode::Kind::Section) item->setFont(section);
        else if (node.isCurrent) item->setFont(current);
        if (node.kind != RepositoryNode::Kind::Section && (node.isMerged() || node.kind == RepositoryNode::Kind::Detached)) {
            QColor dim = m_navigator->palette().color(QPalette::Text);
            dim.setAlphaF(node.isOutdatedBucket ? 0.7f : 0.5f);
            item->setForeground(dim);
        }
        // Sections never take the selection; folders and remotes only
        // when they fold.
        const bool selectable = node.kind != RepositoryNode::Kind::Section && (node.scope || !node.children.empty());
        if (!selectable) item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
        if (!node.children.empty())
            for (NavigatorItem *child : makeNavigatorRows(node.children)) item->appendRow(child);
        items.push_back(item);
    }
    return items;
}

void RepositoryView::refreshNavigator()
{
    if (m_naming) return; // the naming row stays as it is until it ends
    RepositoryState &state = m_model->repository();
    std::shared_ptr<const std::vector<RepositoryNode>> forest = state.navigatorNodes(m_model->gitPane(), m_model->compactFolders());
    if (forest == m_forest && m_navigator->topLevelItemCount() > 0) {
        selectScopeInNavigator();
        return;
    }
    std::vector<std::string> signature = RepositoryNavigatorTree::signature(*forest);
    // New rows wait for a fold that animates, then come in one reload.
    if (signature != m_navigatorSignature && m_navigator->topLevelItemCount() > 0 && m_foldHold->holding()) {
        std::weak_ptr<bool> alive = m_alive;
        m_foldHold->applyWhenFree([this, alive] {
            if (!alive.expired() && *alive.lock()) refreshNavigator();
        });
        return;
    }
    m_forest = std::move(forest);
    // Nothing the rows show changed: they keep their scroll, folds and
    // selection.
    if (signature == m_navigatorSignature && m_navigator->topLevelItemCount() > 0) {
        selectScopeInNavigator();
        return;
    }
    m_navigatorSignature = std::move(signature);
    ++m_navigatorReloads;
    m_refreshing = true;
    m_itemsByID.clear();
    m_navigator->clear();
    m_navigator->insertTopLevelItems(0, makeNavigatorRows(nodes()));
    m_refreshing = false;
    applyFolds();
    selectScopeInNavigator();
}

void RepositoryView::applyFolds()
{
    const std::set<std::string> &toggled = m_model->repository().collapsedNodes();
    const bool wasRefreshing = m_refreshing;
    m_refreshing = true;
    for (const RepositoryNode *node : RepositoryNavigatorTree::expandableNodes(nodes()))
        if (NavigatorItem *item = navigatorItemWithID(node->id)) {
            const bool open = RepositoryNavigatorTree::isOpen(*node, toggled);
            if (item->isExpanded() != open) item->setExpanded(open);
        }
    m_refreshing = wasRefreshing;
}

void RepositoryView::recordFold(NavigatorItem *item, bool open)
{
    if (m_refreshing) return;
    const RepositoryNode *node = nodeOf(item);
    if (!node) return;
    std::set<std::string> toggled = m_model->repository().collapsedNodes();
    if (RepositoryNavigatorTree::foldDiffersFromDefault(*node, open)) toggled.insert(node->id);
    else toggled.erase(node->id);
    m_model->repository().setCollapsedNodes(toggled);
}

void RepositoryView::armFoldHold() { m_foldHold->arm(RepositoryNavigatorOutlineView::foldMilliseconds / 1000.0); }

void RepositoryView::setExpandedRecursively(NavigatorItem *item, bool open)
{
    for (int index = 0; index < item->childCount(); ++index) {
        NavigatorItem *child = item->child(index);
        if (child->childCount() == 0) continue;
        child->setExpanded(open);
        setExpandedRecursively(child, open);
    }
}

void RepositoryView::selectScopeInNavigator()
{
    const RepositoryState::Scope &scope = m_model->repository().scope();
    // Comparing keeps the working copy's row selected.
    const RepositoryScope sought = scope.kind == RepositoryScope::Kind::Compare ? RepositoryScope::workingCopy() : scope;
    const std::vector<const RepositoryNode *> path = RepositoryNavigatorTree::findScopePath(nodes(), sought);
    NavigatorItem *current = path.empty() ? nullptr : navigatorItemWithID(path.back()->id);
    if (current) {
        std::vector<std::string> folded;
        for (NavigatorItem *parent = current->parent(); parent; parent = parent->parent())
            if (!parent->isExpanded()) folded.insert(folded.begin(), parent->data(idRole).toString().toStdString());
        if (!folded.empty()) {
            // Revealed once per scope: folded away again, it stays hidden.
            if (m_revealedScope == scope) return;
            m_revealedScope = scope;
            // The folders open on the next turn, outermost first, and the
            // row is selected then.
            std::weak_ptr<bool> alive = m_alive;
            QTimer::singleShot(0, this, [this, alive, folded] {
                if (alive.expired()) return;
                for (const std::string &id : folded)
                    if (NavigatorItem *folder = navigatorItemWithID(id); folder && !folder->isExpanded()) folder->setExpanded(true);
                selectScopeInNavigator();
            });
            return;
        }
        m_revealedScope = scope;
    }
    m_refreshing = true;
    if (current != m_navigator->currentItem()) {
        m_navigator->setCurrentItem(current);
        if (current) m_navigator->scrollToItem(current);
    }
    if (!current) m_navigator->setCurrentItem(nullptr);
    m_refreshing = false;
}

bool RepositoryView::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_navigator) return QWidget::eventFilter(watched, event);
    if ((watched == m_detailColumn || watched == m_header) && event->type() == QEvent::Resize) layoutDetailSplit();
    if (watched == m_header && event->type() == QEvent::MouseButtonPress) {
        // The whole Details row toggles the grid, not only its label.
        auto *press = static_cast<QMouseEvent *>(event);
        const QRect toggle = m_detailsToggle->geometry();
        if (press->button() == Qt::LeftButton && press->position().y() >= toggle.top() && press->position().y() <= toggle.bottom()) {
            m_detailsToggle->toggle();
            return true;
        }
    }
    if (watched == m_files && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) placeDetailHandle();
    if (watched == m_navigator->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        // The right button opens the row's menu (the context-menu event
        // follows the press) and leaves the selection, and so the scope,
        // where it was.
        if (press->button() == Qt::RightButton) return true;
        NavigatorItem *item = m_navigator->itemAt(press->position().toPoint());
        const RepositoryNode *node = nodeOf(item);
        // A section, folder or remote folds wherever it is clicked and is
        // never selected by the mouse.
        if (node && press->button() == Qt::LeftButton &&
            (node->kind == RepositoryNode::Kind::Section ||
             ((node->kind == RepositoryNode::Kind::Group || node->kind == RepositoryNode::Kind::Remote) && !node->children.empty()))) {
            armFoldHold();
            item->setExpanded(!item->isExpanded());
            return true;
        }
    }
    if (watched == m_navigator->viewport() && event->type() == QEvent::ToolTip) {
        // Made when asked: thousands of rows would each compute one.
        auto *help = static_cast<QHelpEvent *>(event);
        if (const RepositoryNode *node = nodeOf(m_navigator->itemAt(help->pos())))
            QToolTip::showText(help->globalPos(), plainToolTip(QString::fromStdString(node->helpText())), m_navigator->viewport());
        else
            QToolTip::hideText();
        return true;
    }
    if (watched == m_navigator && event->type() == QEvent::KeyPress && !m_naming) {
        // Typing in the list filters it; the shared map has the rest.
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers held = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if (held == Qt::NoModifier && !key->text().isEmpty() && key->text().front().isPrint()) {
            m_filterField->setFocus(Qt::OtherFocusReason);
            m_filterField->insert(key->text());
            return true;
        }
    }
    if (watched == m_filterField && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            if (!m_filterField->text().isEmpty()) m_filter->setText(QString());
            else m_navigator->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier) {
            m_navigator->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool RepositoryView::canSelectNode(const RepositoryNode &node)
{
    // Sections never take the selection; folders and remotes only when
    // they fold.
    if (node.kind == RepositoryNode::Kind::Section) return false;
    return node.scope || !node.children.empty();
}

bool RepositoryView::canSelect(int row)
{
    const RepositoryNode *node = nodeOf(m_navigator->itemAtFlatRow(row));
    return node && canSelectNode(*node);
}

void RepositoryView::focusDidChange() { m_navigator->viewport()->update(); }

void RepositoryView::stepIn(int row)
{
    NavigatorItem *item = m_navigator->itemAtFlatRow(row);
    const RepositoryNode *node = nodeOf(item);
    if (!node) return;
    RepositoryState &state = m_model->repository();
    if (node->scope) {
        state.showScope(*node->scope);
        state.focus(RepositoryState::Column::List);
    } else if (!item->isExpanded()) {
        armFoldHold();
        item->setExpanded(true);
    }
}

void RepositoryView::stepOut(int row)
{
    NavigatorItem *item = m_navigator->itemAtFlatRow(row);
    const RepositoryNode *node = nodeOf(item);
    if (!node) return;
    if (node->isExpandable() && item->isExpanded()) {
        armFoldHold();
        item->setExpanded(false);
    } else if (NavigatorItem *parent = item->parent()) {
        armFoldHold();
        parent->setExpanded(false);
        if (const RepositoryNode *above = nodeOf(parent); above && canSelectNode(*above)) {
            m_refreshing = true;
            m_navigator->setCurrentItem(parent);
            m_refreshing = false;
        }
    }
}

void RepositoryView::activate(int row)
{
    // Return checks out a local branch, and does nothing elsewhere.
    const RepositoryNode *node = nodeOf(m_navigator->itemAtFlatRow(row));
    if (!node || node->kind != RepositoryNode::Kind::Branch || !node->branch) return;
    checkOut(*m_model, node->branch->name);
}

void RepositoryView::escape() { m_model->repository().closeWindow(true); }

bool RepositoryView::isEditing() const { return m_naming != nullptr; }

std::string RepositoryView::filterText() const { return m_model->repository().filter(); }

void RepositoryView::setFilterText(const std::string &text) { m_model->repository().setFilter(text); }

QMenu *RepositoryView::menuForItem(NavigatorItem *item)
{
    if (!item) return nullptr;
    const auto kind = NodeKind(item->data(kindRole).toInt());
    const RepositoryNode *node = nodeOf(item);
    if (kind != NodeKind::Branch && kind != NodeKind::Tag && kind != NodeKind::RemoteBranch && kind != NodeKind::Remote &&
        !(kind == NodeKind::Group && item->childCount() > 0))
        return nullptr;
    if (kind == NodeKind::Remote && (!node || !node->remoteName)) return nullptr;
    const std::string name = item->data(nameRole).toString().toStdString();
    std::weak_ptr<AppModel> weak = m_model;
    std::weak_ptr<bool> alive = m_alive;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // What an item acts on is fixed now: later reloads do not change it.
    const std::string id = item->data(idRole).toString().toStdString();
    const auto foldAll = [this, alive, id](bool open) {
        return [this, alive, id, open] {
            if (alive.expired()) return;
            NavigatorItem *target = navigatorItemWithID(id);
            if (!target) return;
            armFoldHold();
            if (open) target->setExpanded(true);
            setExpandedRecursively(target, open);
            if (!open) target->setExpanded(false);
        };
    };
    const auto addFoldAll = [&] {
        menu->addAction(QStringLiteral("Expand All"), this, foldAll(true));
        menu->addAction(QStringLiteral("Collapse All"), this, foldAll(false));
    };
    if (kind == NodeKind::Group) {
        addFoldAll();
        return menu;
    }
    if (kind == NodeKind::Remote) {
        const std::string remote = *node->remoteName;
        menu->addAction(literalTitle(QString::fromStdString("Fetch " + remote)), this, [weak, remote] {
            if (auto model = weak.lock()) model->runGitSync(AppModel::GitSyncAction::Fetch, remote);
        });
        addFoldAll();
        menu->addSeparator();
        menu->addAction(QStringLiteral("Copy Remote Name"), this,
                        [remote] { QGuiApplication::clipboard()->setText(QString::fromStdString(remote)); });
        return menu;
    }
    if (kind == NodeKind::RemoteBranch) {
        // The local branch of the same name, made to track this one.
        const size_t slash = name.find('/');
        const std::string local = slash == std::string::npos ? name : name.substr(slash + 1);
        menu->addAction(QStringLiteral("Check Out as Local Branch"), this, [weak, local] {
            auto model = weak.lock();
            if (!model) return;
            model->switchBranch(local);
            model->repository().closeWindow(true);
        });
        menu->addAction(QStringLiteral("Compare with Working Tree"), this, [weak, name] {
            if (auto model = weak.lock()) model->repository().showScope(RepositoryState::Scope::compare(name));
        });
        menu->addAction(QStringLiteral("New Branch from Here\u2026"), this, [alive, weak, name] {
            if (auto model = weak.lock(); model && !alive.expired())
                model->repository().requestNewRef(RepositoryState::NewRefKind::Branch, name);
        });
        menu->addSeparator();
        menu->addAction(QStringLiteral("Copy Branch Name"), this,
                        [name] { QGuiApplication::clipboard()->setText(QString::fromStdString(name)); });
        return menu;
    }
    // A tag named like an option starts a new ref by its full name, which
    // git reads as a ref whatever it looks like.
    const std::string source = kind == NodeKind::Tag && name.starts_with('-') ? "refs/tags/" + name : name;
    const auto newRef = [alive, weak, source](RepositoryState::NewRefKind refKind) {
        return [alive, weak, source, refKind] {
            if (auto model = weak.lock(); model && !alive.expired()) model->repository().requestNewRef(refKind, source);
        };
    };
    const auto copy = [](const std::string &text) {
        return [text] { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); };
    };
    if (kind == NodeKind::Branch) {
        GitBranches::Branch branch;
        branch.name = name;
        for (const GitBranches::Branch &each : m_model->gitPane().branches())
            if (each.name == name) branch = each;
        const bool current = name == m_model->gitPane().currentBranch();
        if (!current) {
            menu->addAction(QStringLiteral("Check Out"), this, [weak, name] {
                if (auto model = weak.lock()) checkOut(*model, name);
            });
            menu->addAction(QStringLiteral("Compare with Working Tree"), this, [weak, name] {
                if (auto model = weak.lock()) model->repository().showScope(RepositoryState::Scope::compare(name));
            });
        }
        menu->addAction(QStringLiteral("New Branch from Here\u2026"), this, newRef(RepositoryState::NewRefKind::Branch));
        menu->addAction(QStringLiteral("Rename\u2026"), this, [this, alive, name] {
            if (!alive.expired()) beginRename(name);
        });
        menu->addSeparator();
        menu->addAction(QStringLiteral("Copy Branch Name"), this, copy(name));
        // The checked-out branch cannot be deleted.
        if (!current) {
            menu->addSeparator();
            menu->addAction(QStringLiteral("Delete\u2026"), this, [weak, name, merged = branch.isMerged] {
                if (auto model = weak.lock()) model->repository().setPendingDelete(RepositoryState::RefDelete::branch(name, merged));
            });
        }
        return menu;
    }
    std::string tagged;
    for (const GitRefs::Tag &tag : m_model->repository().tags())
        if (tag.name == name) tagged = tag.commit;
    menu->addAction(QStringLiteral("New Tag Here\u2026"), this, newRef(RepositoryState::NewRefKind::Tag));
    menu->addAction(QStringLiteral("New Branch from Here\u2026"), this, newRef(RepositoryState::NewRefKind::Branch));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Copy Tag Name"), this, copy(name));
    if (!tagged.empty()) menu->addAction(QStringLiteral("Copy Tagged Commit"), this, copy(tagged));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete Tag\u2026"), this, [weak, name] {
        if (auto model = weak.lock()) model->repository().setPendingDelete(RepositoryState::RefDelete::tag(name));
    });
    return menu;
}

std::string RepositoryView::deleteMessage(const RepositoryState::RefDelete &pending)
{
    if (pending.kind == RepositoryState::RefDelete::Kind::Tag)
        return "This deletes it here only. If it was pushed, the next fetch brings it back.";
    return pending.merged ? "It's merged, so no commits are lost."
                          : "Commits only on this branch will be reachable only through the reflog.";
}

void RepositoryView::refreshConfirmation()
{
    const std::optional<RepositoryState::RefDelete> &pending = m_model->repository().pendingDelete();
    if (!pending) {
        if (m_confirm) m_confirm->close();
        return;
    }
    if (m_confirm) m_confirm->close();
    // An alert over the panel; names show as typed. However it goes, the
    // pending delete goes with it; only Delete deletes, and Return is
    // Cancel.
    auto *alert = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("repositoryDeleteAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QString::fromStdString(pending->prompt()));
    alert->setInformativeText(QString::fromStdString(deleteMessage(*pending)));
    alert->setWindowTitle(QString::fromStdString(pending->prompt()));
    QPushButton *remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    m_confirm = alert;
    m_confirmDelete = remove;
    m_cancelDelete = cancel;
    std::weak_ptr<AppModel> weak = m_model;
    const RepositoryState::RefDelete asked = *pending;
    connect(alert, &QMessageBox::buttonClicked, this, [weak, remove](QAbstractButton *button) {
        auto model = weak.lock();
        if (model && button == remove) model->confirmRefDelete();
    });
    connect(alert, &QDialog::finished, this, [this, weak, asked] {
        auto model = weak.lock();
        if (!model) return;
        // Dismissed without Delete: nothing is deleted.
        if (model->repository().pendingDelete() == asked) model->repository().setPendingDelete(std::nullopt);
        // The keyboard goes back to the navigator the menu was opened on.
        if (model->repository().host() == RepositoryState::Host::Window && isVisible()) {
            activateWindow();
            m_navigator->setFocus(Qt::OtherFocusReason);
        }
    });
    alert->open();
    cancel->setFocus();
}

void RepositoryView::beginNaming()
{
    const RepositoryState &state = m_model->repository();
    const bool tag = state.newRefKind() == RepositoryState::NewRefKind::Tag;
    const std::string source = state.newRefSource();
    openNamingRow(tag ? NodeKind::Tag : NodeKind::Branch, std::nullopt, QString::fromStdString(namingHint(tag, source)));
}

std::string RepositoryView::namingHint(bool tag, const std::string &source)
{
    if (source.empty()) return {};
    // A full commit hash (SHA-1 or SHA-256) reads as its short form, a
    // tag given by its full name as the tag.
    const bool fullHash = (source.size() == 40 || source.size() == 64) && isHexObjectName(source, source.size());
    constexpr std::string_view tagsPrefix = "refs/tags/";
    const std::string shown = fullHash                         ? source.substr(0, 7)
                              : source.starts_with(tagsPrefix) ? source.substr(tagsPrefix.size())
                                                               : source;
    return std::string(tag ? "at " : "from ") + shown;
}

void RepositoryView::beginRename(const std::string &branch) { openNamingRow(NodeKind::Branch, branch, QString()); }

void RepositoryView::openNamingRow(NodeKind kind, const std::optional<std::string> &renaming, const QString &hint)
{
    endNaming();
    const bool tag = kind == NodeKind::Tag;
    NavigatorItem *renamed = renaming ? navigatorItem(NodeKind::Branch, *renaming) : nullptr;
    if (renaming && !renamed) return;
    NavigatorItem *section = renamed ? renamed->parent() : navigatorItemWithID(tag ? "tags" : "branches");
    if (!section) {
        // The first tag (or branch): its section shows for the naming.
        section = new NavigatorItem;
        section->setText(tag ? QStringLiteral("Tags") : QStringLiteral("Branches"));
        section->setData(int(NodeKind::Section), kindRole);
        section->setData(tag ? QStringLiteral("tags") : QStringLiteral("branches"), nameRole);
        section->setData(tag ? QStringLiteral("tags") : QStringLiteral("branches"), idRole);
        section->setFlags(section->flags() & ~Qt::ItemIsSelectable);
        int at = 0;
        while (at < m_navigator->topLevelItemCount() &&
               NodeKind(m_navigator->topLevelItem(at)->data(kindRole).toInt()) != NodeKind::Section)
            ++at;
        if (tag && at < m_navigator->topLevelItemCount() &&
            m_navigator->topLevelItem(at)->data(idRole).toString() == QStringLiteral("branches"))
            ++at;
        m_navigator->insertTopLevelItem(at, section);
    }
    m_namingTag = tag;
    m_renaming = renaming;
    ++m_namingGeneration;
    m_namingItem = new NavigatorItem;
    m_namingItem->setData(int(NodeKind::Naming), kindRole);
    m_namingItem->setSizeHint(QSize(0, GitBranchNamingCell::rowHeight));
    // A rename takes the place of the branch's row; a new ref comes first.
    section->insertRow(renamed ? section->indexOfChild(renamed) : 0, m_namingItem);
    if (renamed) renamed->setHidden(true);
    m_refreshing = true;
    section->setExpanded(true);
    m_refreshing = false;
    m_naming = new GitBranchNamingCell(tag ? QStringLiteral("Tag name") : QStringLiteral("Branch name"));
    // Lined up with the rows around it: a row at outline level n starts
    // where the cell's depth n - 1 does.
    m_naming->depth = RepositoryNavigatorOutlineView::depthOf(section);
    m_naming->symbol = tag ? "tag" : "arrow.trianglehead.branch";
    m_naming->current = renaming && renaming == m_model->gitPane().currentBranch();
    m_naming->field()->setFont(m_naming->current ? m_navigator->fonts().currentRow : m_navigator->fonts().row);
    m_naming->hint()->setText(hint);
    if (renaming) m_naming->field()->setText(QString::fromStdString(*renaming));
    std::weak_ptr<bool> alive = m_alive;
    m_naming->commit = [this, alive](const std::string &name) {
        if (!alive.expired()) commitName(name);
    };
    m_naming->cancel = [this, alive, generation = m_namingGeneration] {
        if (alive.expired()) return;
        // Ending from inside cancel: deferred, so the cell is not deleted
        // under its own call; a naming begun meanwhile stays.
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_namingGeneration) endNaming();
        });
    };
    m_navigator->setItemWidget(m_namingItem, m_naming);
    m_navigator->scrollToItem(m_namingItem);
    m_naming->field()->setFocus();
    m_naming->field()->selectAll();
}

void RepositoryView::commitName(const std::string &typed)
{
    if (!m_naming) return;
    const RepositoryState &state = m_model->repository();
    const std::string name(trimmed(typed, WhiteSpace::SpacesAndTabs));
    const std::optional<std::string> &root = state.root();
    if (m_renaming) {
        if (name == *m_renaming) {
            endNaming();
            return;
        }
        if (!root || name.empty() || name.front() == '-' || !isValidRefName(name)) {
            m_naming->flashFieldError();
            return;
        }
        const std::string old = *m_renaming;
        endNaming();
        m_model->renameBranch(old, name);
        return;
    }
    const bool tag = m_namingTag;
    const std::string source = state.newRefSource();
    // Only a name git takes as a ref name, from a source that is a commit
    // or a ref; anything else keeps the row open and flashes.
    const bool validSource = isHexObjectName(source) || isValidRefName(source);
    const bool valid = root && validSource && !name.empty() && name.front() != '-' &&
                       (tag ? GitRefs::isValidTagName(name, *root) : isValidRefName(name));
    if (!valid) {
        m_naming->flashFieldError();
        return;
    }
    endNaming();
    if (tag) m_model->createTag(name, source);
    else m_model->createBranch(name, source);
}

void RepositoryView::endNaming()
{
    if (!m_naming) return;
    GitBranchNamingCell *cell = m_naming;
    m_naming = nullptr;
    m_renaming.reset();
    ++m_namingGeneration;
    cell->commit = nullptr;
    cell->cancel = nullptr;
    NavigatorItem *item = m_namingItem;
    m_namingItem = nullptr;
    // The naming may end from inside the cell's own key handling: the view
    // lets go of the cell later, never under its call.
    cell->hide();
    if (NavigatorItem *section = item ? item->parent() : nullptr) section->removeRow(item->row());
    // The rows are made anew: the naming row's section and the renamed
    // row go back to what the forest says.
    m_navigatorSignature.clear();
    m_forest = std::make_shared<const std::vector<RepositoryNode>>();
    refreshNavigator();
    m_navigator->setFocus();
}

void RepositoryView::refreshChanges()
{
    const RepositoryState &state = m_model->repository();
    const bool commits = state.scope().kind == RepositoryState::Scope::Kind::Ref;
    m_middle->setCurrentWidget(commits ? static_cast<QWidget *>(m_list) : m_changes);
    if (commits) return;
    const bool compare = state.scope().kind == RepositoryState::Scope::Kind::Compare;
    std::optional<QString> empty;
    if (state.shownChanges(m_model->gitPane()).empty()) {
        if (!compare) {
            if (m_model->gitPane().hasLoaded()) empty = QStringLiteral("No changes");
        } else if (!state.isLoadingCompare()) {
            empty = state.compareBase() ? QStringLiteral("No changes vs ") + QString::fromStdString(*state.compareBase())
                                        : QStringLiteral("No base branch");
        }
    }
    m_changesEmpty->setText(empty.value_or(QString()));
    if (empty) {
        m_middle->setCurrentWidget(m_changesEmpty);
        return;
    }
    m_refreshing = true;
    GitChangesListView::Inputs inputs;
    inputs.changes = state.shownChanges(m_model->gitPane());
    inputs.showsStageControls = false;
    inputs.showsDirectory = true;
    inputs.base = compare ? DiffBase::branch(state.scope().name).rawValue() : DiffBase::staging().rawValue();
    m_changes->apply(std::move(inputs));
    m_changes->applySelectedPath(state.selectedChangePath());
    m_refreshing = false;
    refreshDetail();
}

void RepositoryView::refreshHeader()
{
    const RepositoryState &state = m_model->repository();
    const std::optional<GitCommit> &commit = state.selectedCommit();
    m_header->setVisible(commit.has_value());
    if (!commit) return;
    const bool open = m_detailsToggle->isChecked();
    m_detailsToggle->setAccessibleName(open ? QStringLiteral("Hide commit details") : QStringLiteral("Show commit details"));
    m_grid->setVisible(open);
    rebuildMetadataRows(*commit);
    m_summary->setText(commit->summary.empty() ? QStringLiteral("(no message)") : QString::fromStdString(commit->summary));
    const size_t count = state.files().files.size();
    m_count->setText(state.isLoadingFiles() ? QStringLiteral("Reading\u2026")
                     : count > 0            ? QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"))
                                            : QString());
    m_body->setText(QString::fromStdString(commit->body));
    m_body->setVisible(!commit->body.empty());

    // A merge is listed against its first parent; a followed file this
    // commit lacks is named.
    QStringList notes;
    const GitCommitFiles::Listing &files = state.files();
    if (files.isMerge)
        notes << QStringLiteral("<span style=\"color: rgba(255, 149, 0, 0.9)\">merge \u00B7 vs first parent %1</span>")
                     .arg(QString::fromStdString(files.baseLabel).toHtmlEscaped());
    if (const std::optional<std::string> followed = state.followedPathMissing())
        notes << QStringLiteral("(%1 not in this commit)")
                     .arg(QString::fromStdString(followed->substr(followed->find_last_of('/') + 1)).toHtmlEscaped());
    m_notes->setText(notes.join(QStringLiteral("&nbsp;&nbsp;")));
    m_notes->setVisible(!notes.isEmpty());
}

std::vector<std::string> RepositoryView::metadataRows() const
{
    std::vector<std::string> rows;
    auto *grid = static_cast<QGridLayout *>(m_grid->layout());
    for (int row = 0; row < grid->rowCount(); ++row) {
        QLayoutItem *title = grid->itemAtPosition(row, 0);
        QLayoutItem *shown = grid->itemAtPosition(row, 1);
        if (!title || !shown) continue;
        QString text;
        if (auto *hash = dynamic_cast<HashTextView *>(shown->widget())) text = hash->toPlainText();
        else if (auto *chips = dynamic_cast<RefChips *>(shown->widget())) {
            QStringList labels;
            for (const std::string &each : chips->labels()) labels << QString::fromStdString(each);
            text = labels.join(QStringLiteral(", "));
        } else if (auto *label = dynamic_cast<MiddleCutLabel *>(shown->widget())) text = label->wholeText();
        else if (shown->widget())
            for (QLabel *each : shown->widget()->findChildren<QLabel *>())
                if (auto *label = dynamic_cast<MiddleCutLabel *>(each)) text = label->wholeText();
        rows.push_back(static_cast<QLabel *>(title->widget())->text().toStdString() + ": " + text.toStdString());
    }
    return rows;
}

void RepositoryView::rebuildMetadataRows(const GitCommit &commit)
{
    auto *grid = static_cast<QGridLayout *>(m_grid->layout());
    while (QLayoutItem *item = grid->takeAt(0)) {
        if (QWidget *widget = item->widget()) widget->deleteLater();
        delete item;
    }
    m_authorAvatar = nullptr;
    m_authorLabel = nullptr;
    const bool avatars = appDefaults().boolean("showAvatars", true);
    int row = 0;
    const auto label = [&](const QString &text) {
        auto *each = new QLabel(text, m_grid);
        each->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QPalette palette = each->palette();
        QColor colour = palette.color(QPalette::WindowText);
        colour.setAlphaF(0.42f);
        palette.setColor(QPalette::WindowText, colour);
        each->setPalette(palette);
        grid->addWidget(each, row, 0);
    };
    // Names and dates give way in their middle when the column is narrow.
    const auto value = [&](const QString &text) {
        auto *each = new MiddleCutLabel(m_grid);
        each->setWholeText(text);
        each->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(each, row++, 1);
        return each;
    };
    const auto person = [&](const QString &title, const std::string &name, const std::string &email) {
        label(title);
        auto *cell = new QWidget(m_grid);
        auto *line = new QHBoxLayout(cell);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        AvatarView *avatar = nullptr;
        if (avatars) {
            avatar = new AvatarView(m_avatars, cell);
            avatar->setPerson({name, email});
            line->addWidget(avatar);
        }
        // Names and addresses are shown as typed: "<t@t>" is no markup.
        auto *text = new MiddleCutLabel(cell);
        text->setWholeText(personLabel(name, email));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(text, 1);
        grid->addWidget(cell, row++, 1);
        return std::pair(avatar, text);
    };
    const auto date = [](Date when) { return commitDateText(QDateTime::fromSecsSinceEpoch(qint64(when.unixTime())), QLocale()); };
    std::tie(m_authorAvatar, m_authorLabel) = person(QStringLiteral("Author"), commit.author, commit.authorEmail);
    for (const GitPerson &coAuthor : commit.coAuthors) person(QStringLiteral("Co-author"), coAuthor.name, coAuthor.email);
    if (commit.authorDate) {
        label(QStringLiteral("Author Date"));
        value(date(*commit.authorDate));
    }
    if (!commit.committer.empty()) person(QStringLiteral("Committer"), commit.committer, commit.committerEmail);
    label(QStringLiteral("Committer Date"));
    value(date(commit.date));
    // Hashes: the short part under the pointer, a double-click copies
    // either form.
    const int shortLength = int(QString::fromStdString(commit.shortHash).size());
    const auto hashRow = [&](const QString &title, const std::string &hash) {
        label(title);
        auto *text = new HashTextView(m_grid);
        text->setHash(QString::fromStdString(hash), shortLength);
        grid->addWidget(text, row++, 1, Qt::AlignLeft | Qt::AlignVCenter);
    };
    hashRow(QStringLiteral("Commit Hash"), commit.hash);
    if (!commit.parents.empty()) hashRow(QStringLiteral("Parent Hash"), commit.parents.front());
    if (!commit.refs.empty()) {
        label(QStringLiteral("Refs"));
        auto *chips = new RefChips(m_grid);
        chips->setRefs(commit.refs);
        grid->addWidget(chips, row++, 1);
    }
    // Shown now rather than on the layout's next turn.
    for (int index = 0; index < grid->count(); ++index)
        if (QWidget *widget = grid->itemAt(index)->widget()) widget->show();
}

void RepositoryView::refreshFiles()
{
    const RepositoryState &state = m_model->repository();
    m_refreshing = true;
    GitChangesListView::Inputs inputs;
    inputs.changes = state.files().changes;
    inputs.showsStageControls = false;
    inputs.showsDirectory = true;
    if (const std::optional<GitCommit> &commit = state.selectedCommit()) inputs.base = DiffBase::commit(commit->hash).rawValue();
    m_files->apply(std::move(inputs));
    m_files->applySelectedPath(state.selectedFilePath());
    m_refreshing = false;
    refreshDetail();
}

void RepositoryView::refreshDetail()
{
    const RepositoryState &state = m_model->repository();
    const bool shown = state.detailTab()->diffSpec.has_value();
    m_diff->setVisible(shown);
    m_noDiff->setVisible(!shown);
    m_openInEditor->setEnabled(shown);
    DetailFacts facts;
    facts.scope = state.scope().kind;
    facts.scopeHasChanges = !state.shownChanges(m_model->gitPane()).empty();
    facts.failed = state.files().failed;
    facts.hasCommit = state.selectedCommit().has_value();
    facts.loading = state.isLoadingFiles();
    facts.filesEmpty = state.files().files.empty();
    if (const std::optional<std::string> &path = state.selectedFilePath())
        for (const GitCommitFile &file : state.files().files)
            if (file.relPath == *path) facts.selectedIsBinary = file.isBinary;
    m_noDiff->setText(QString::fromStdString(detailPlaceholder(facts)));
    layoutDetailSplit();
}

std::string RepositoryView::detailPlaceholder(const DetailFacts &facts)
{
    if (facts.scope != RepositoryScope::Kind::Ref) return facts.scopeHasChanges ? "Select a change" : "";
    if (facts.failed) return "Couldn\u2019t read this commit";
    if (!facts.hasCommit || facts.loading) return "";
    if (facts.filesEmpty) return "No changes";
    if (facts.selectedIsBinary) return "Binary file \u2014 no text to diff";
    return "Select a file";
}

double RepositoryView::detailHeaderHeight() const
{
    if (!m_header->isVisibleTo(m_detailColumn)) return 0;
    const int width = m_detailColumn->width();
    return m_header->hasHeightForWidth() ? m_header->heightForWidth(width) : m_header->sizeHint().height();
}

void RepositoryView::layoutDetailSplit()
{
    const RepositoryState &state = m_model->repository();
    // The files and a divider only for a commit that lists changes; else
    // the header sits over the diff.
    const bool split = state.scope().kind == RepositoryScope::Kind::Ref && state.selectedCommit() && !state.files().changes.empty();
    m_files->setVisible(split);
    m_filesRoom->setVisible(split);
    m_detailHandle->setVisible(split);
    if (!split) return;
    const double header = detailHeaderHeight();
    m_detailTop = RepositoryDetailSplit::topHeight(appDefaults().number(kDetailTopFractionKey, 0), state.files().changes.size(),
                                                   m_detailColumn->height(), header);
    const int headerHeight = int(std::lround(header));
    const int top = std::max(int(std::lround(m_detailTop)), headerHeight + int(RepositoryDetailSplit::rowHeight));
    if (m_filesRoom->height() != top - headerHeight || m_filesRoom->minimumHeight() != top - headerHeight)
        m_filesRoom->setFixedHeight(top - headerHeight);
    // The list runs from the column's top, its first row 10 points under
    // the header.
    m_files->setTopRoom(headerHeight + 10);
    const QRect frame(0, 0, m_detailColumn->width(), top);
    if (m_files->geometry() != frame) m_files->setGeometry(frame);
    m_files->stackUnder(m_header);
    applyFilesFade(headerHeight);
    placeDetailHandle();
}

void RepositoryView::applyFilesFade(int header)
{
    // Under the header and the 10 points below it the rows keep 20 % of
    // their opacity at the top, 50 % at 8 points above the band's foot,
    // and all of it below; they soften towards the foot. The list's
    // viewport reaches up out of sight by what its room rows hide, so the
    // band starts that far above the list's top.
    const double band = header + 10;
    const double hidden = -m_files->listMargins().top();
    const double height = hidden + band;
    FadingBlur blur;
    blur.maxRadius = 1;
    blur.flipped = false;
    blur.ramp = FadingBlur::Ramp::points(0.14 * band);
    m_filesFade->set(height,
                     {{0, 0.2}, {hidden / height, 0.2}, {(hidden + std::max(band - 8, 0.0)) / height, 0.5}, {1, 1}}, blur);
}

void RepositoryView::placeDetailHandle()
{
    if (!m_detailHandle->isVisible()) return;
    const int boundary = m_files->geometry().bottom() + 1;
    m_detailHandle->setGeometry(0, boundary - 3, m_detailColumn->width(), 7);
    m_detailHandle->raise();
}

RepositoryView::~RepositoryView()
{
    // The children outlive this object's members (the widget base deletes
    // them): none may reach the filter while they go.
    for (QObject *watched : std::initializer_list<QObject *>{m_navigator, m_navigator->viewport(), m_filterField})
        watched->removeEventFilter(this);
    // Nor their signals: a tree emptied as it goes reports selections
    // and folds.
    for (QObject *child : findChildren<QObject *>()) child->disconnect(this);
    m_refreshing = true;
    *m_alive = false;
    m_stateChanged = Connection();
    m_paneChanged = Connection();
}

void RepositoryView::refreshChip()
{
    const RepositoryState::Scope &scope = m_model->repository().scope();
    std::weak_ptr<AppModel> weak = m_model;
    const std::string text = scope.kind == RepositoryState::Scope::Kind::WorkingCopy ? "Working Tree"
                             : scope.kind == RepositoryState::Scope::Kind::Compare
                                 ? "vs " + m_model->repository().compareBase().value_or(scope.name)
                                 : scope.name;
    m_chip->configure({"arrow.triangle.branch", text, std::nullopt, "Back to the working tree", [weak] {
                           if (auto model = weak.lock()) model->repository().showScope(RepositoryState::Scope::workingCopy());
                       }});
    m_chip->dismissButton()->setVisible(scope.kind != RepositoryState::Scope::Kind::WorkingCopy);
    // The chip names a comparison's base; the navigator or the scope bar
    // name every other scope.
    m_chipRow->setVisible(scope.kind == RepositoryState::Scope::Kind::Compare);
}

void RepositoryView::reload()
{
    refreshChip();
    refreshChrome();
    applyList();
}

void RepositoryView::refreshChrome()
{
    // The window's title, subtitle and commit search are its controller's.
    if (RepositoryWindowControl *window = m_model->repositoryWindow()) window->refreshChrome();
}

std::optional<std::string> RepositoryView::logRef(const RepositoryState &state) { return state.logRef(); }


void RepositoryView::applyNewRefActions()
{
    // A new branch or tag is named in the navigator: only the wide rung,
    // which shows it, offers them on a commit.
    if (m_model->repository().rung() != RepositoryState::Rung::Wide) {
        m_list->onBranchFrom = nullptr;
        m_list->onTagAt = nullptr;
        return;
    }
    std::weak_ptr<AppModel> weak = m_model;
    m_list->onBranchFrom = [weak](const GitCommit &commit) {
        if (auto model = weak.lock()) model->repository().requestNewRef(RepositoryState::NewRefKind::Branch, commit.hash);
    };
    m_list->onTagAt = [weak](const GitCommit &commit) {
        if (auto model = weak.lock()) model->repository().requestNewRef(RepositoryState::NewRefKind::Tag, commit.hash);
    };
}

void RepositoryView::applyList()
{
    const RepositoryState &state = m_model->repository();
    GitHistoryListView::Inputs inputs;
    inputs.commits = state.commits();
    inputs.hasMore = state.commitsHaveMore();
    inputs.isLoading = state.isLoadingCommits();
    inputs.focusRequest = m_model->repository().focusToken(RepositoryState::Column::List).value_or(0);
    inputs.topInset = 8;
    inputs.bottomInset = 8;
    inputs.firstRowInkTop = columnTitleCapTop(font());
    if (const std::optional<GitCommit> &selected = m_model->repository().selectedCommit()) inputs.selected = selected->hash;
    const bool refScope = m_model->repository().scope().kind == RepositoryScope::Kind::Ref;
    const std::optional<std::string> empty =
        commitListEmptyText(state.commits().size(), state.isLoadingCommits(), state.isSearchingCommits(), state.commitsFailed());
    m_list->apply(std::move(inputs));
    if (refScope) {
        m_commitsEmpty->setText(QString::fromStdString(empty.value_or("")));
        m_middle->setCurrentWidget(empty ? static_cast<QWidget *>(m_commitsEmpty) : m_list);
    }
    refreshScopeBar();
}

std::optional<std::string> RepositoryView::commitListEmptyText(size_t loaded, bool loading, bool searching, bool failed)
{
    if (loaded > 0 || loading) return std::nullopt;
    if (searching) return "No matching commits";
    if (failed) return "No history";
    return "No commits";
}

std::string RepositoryView::listCountText(const RepositoryScope &scope, size_t changes, size_t loaded, bool hasMore)
{
    auto counted = [](size_t n, const char *noun) {
        return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
    };
    if (scope.kind != RepositoryScope::Kind::Ref) return counted(changes, "change");
    if (loaded == 0) return {};
    if (hasMore) return std::to_string(loaded) + " loaded";
    return counted(loaded, "commit");
}

std::vector<std::string> RepositoryView::scopeMenuRefNames(const GitPaneState &pane, const std::vector<GitRefs::Tag> &tags)
{
    std::vector<std::string> names;
    for (const GitBranches::Branch &branch : pane.branches()) names.push_back(branch.name);
    const size_t shownTags = std::min<size_t>(tags.size(), 20);
    for (size_t i = 0; i < shownTags; ++i) names.push_back(tags[i].name);
    return names;
}

void RepositoryView::fillScopeMenu(QMenu *menu)
{
    menu->clear();
    std::weak_ptr<AppModel> weak = m_model;
    menu->addAction(QStringLiteral("Working Copy"), this, [weak] {
        if (auto model = weak.lock()) model->repository().showScope(RepositoryScope::workingCopy());
    });
    menu->addSeparator();
    for (const std::string &name : scopeMenuRefNames(m_model->gitPane(), m_model->repository().tags())) {
        QAction *action = menu->addAction(literalTitle(QString::fromStdString(name)));
        connect(action, &QAction::triggered, this, [weak, name] {
            if (auto model = weak.lock()) model->repository().showScope(RepositoryScope::ref(name));
        });
    }
}

void RepositoryView::refreshScopeBar()
{
    const RepositoryState &state = m_model->repository();
    const RepositoryScope &scope = state.scope();
    const std::string title = scope.kind == RepositoryScope::Kind::Ref       ? scope.name
                              : scope.kind == RepositoryScope::Kind::Compare ? "Working Copy vs " + scope.name
                                                                             : std::string("Working Copy");
    // Plain text with a chevron: a ref's name is never read as markup or
    // as a mnemonic.
    m_scopeMenuButton->setText(literalTitle(QString::fromStdString(title)) + QStringLiteral(" \u25BE"));
    m_scopeMenuButton->setToolTip(plainToolTip(QString::fromStdString(title)));
    m_listCount->setText(QString::fromStdString(
        listCountText(scope, state.shownChanges(m_model->gitPane()).size(), state.commits().size(), state.commitsHaveMore())));
}

void RepositoryView::applyFocus()
{
    const RepositoryState &state = m_model->repository();
    const std::optional<int> navigator = state.focusToken(RepositoryState::Column::Navigator);
    const std::optional<int> list = state.focusToken(RepositoryState::Column::List);
    m_changes->applyFocusRequest(list && m_middle->currentWidget() == m_changes ? *list : 0);
    if (list && m_middle->currentWidget() != m_list && m_middle->currentWidget() != m_changes) {
        // An empty list: the keyboard waits on the list column itself.
        m_middle->setFocus(Qt::OtherFocusReason);
    }
    QPointer<QWidget> target;
    if (navigator) target = m_navigator;
    else if (state.focusToken(RepositoryState::Column::Detail)) target = m_files && m_files->isVisible() && m_files->shownRowCount() > 0 ? static_cast<QWidget *>(m_files) : m_diff;
    if (!target) return;
    // After the rung's layout settles, so that a column just shown takes it.
    QTimer::singleShot(0, this, [target] {
        if (target && target->isVisible()) target->setFocus(Qt::OtherFocusReason);
    });
}

FadingBlur RepositoryView::filterBandBlur()
{
    FadingBlur blur;
    blur.maxRadius = 1;
    blur.flipped = true;
    blur.ramp = FadingBlur::Ramp::fraction(0);
    return blur;
}

double RepositoryView::columnTitleCapTop(const QFont &base)
{
    // The column titles: the system font at 14 points, semibold, centred
    // in a 40-point bar below 8 points.
    QFont title = base;
    title.setPointSizeF(14 * 0.75);
    title.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(title);
    return metrics.ascent() - metrics.capHeight() +
           ((40 - (std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()) + 8)) * 0.5 + 8);
}

double RepositoryView::commitHeaderTopInset(const QFont &base)
{
    // The Details row's text sits on the column titles' cap line.
    QFont details = base;
    details.setPointSizeF(12 * 0.75);
    return std::max(0.0, columnTitleCapTop(base) + QFontMetricsF(base).capHeight() - QFontMetricsF(details).ascent());
}

} // namespace tamb
