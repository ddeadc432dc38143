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

#include <utility>

#include "editor/model/EditorTab.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/PerfLog.h"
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
#include "look/fades/FadingBandEffect.h"
#include "foundation/view/PlainText.h"
#include "look/glyphs/SymbolImages.h"
#include "git/RepositoryWindowControl.h"
#include "repository/view/RepositoryColumnsView.h"
#include "sidebar/SidebarFoldHold.h"
#include "sidebar/view/SidebarFilterField.h"
#include "foundation/Clock.h"
#include "look/lists/SidebarStyle.h"
#include "repository/view/RepositoryNavigatorOutlineView.h"
#include "git/diff/DiffBase.h"
#include "workspace/AppModel.h"
#include "workspace-tools/FileNode.h"

namespace tamb {

using NavigatorItem = RepositoryView::NavigatorItem;

namespace {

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

} // namespace

RepositoryView::RepositoryView(std::shared_ptr<AppModel> model, QWidget *parent, AvatarStore *avatars, DefaultsStore *defaults)
    : QWidget(parent), m_model(std::move(model)), m_avatars(avatars), m_defaults(defaults ? defaults : &appDefaults())
{
    setObjectName(QStringLiteral("repositoryHosted"));
    // A held arrow key steps through commits at the desktop's repeat rate.
    m_model->git().repository().keyRepeatInterval = 1.0 / std::max(1, QGuiApplication::styleHints()->keyboardAutoRepeatRate());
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
    m_foldHold = std::make_unique<SidebarFoldHold>(m_model->git().repository().clock ? *m_model->git().repository().clock : Clock::system(),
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
    m_commitsEmpty->installEventFilter(this);
    middleLayout->addWidget(m_middle, 1);
    m_columns = new RepositoryColumnsView(m_model->git().repository(), navigatorColumn, m_scopeBar, middle, buildDetailColumn(), hosted);
    layout->addWidget(m_columns, 1);

    std::weak_ptr<AppModel> weak = m_model;
    m_list->onLoadMore = [weak] {
        if (auto model = weak.lock()) model->git().repository().loadMoreCommits();
    };
    m_list->onSelect = [weak](const GitCommit &commit) {
        if (auto model = weak.lock()) model->git().repository().selectCommit(commit);
    };
    m_list->onOpen = [weak](const GitCommit &commit, bool) {
        auto model = weak.lock();
        if (!model || !model->git().repository().root()) return;
        BlameCommit shown;
        shown.sha = commit.hash;
        shown.author = commit.author;
        shown.authorEmail = commit.authorEmail;
        shown.date = commit.authorDate.value_or(commit.date);
        shown.summary = commit.summary;
        shown.body = commit.body;
        model->showCommit(shown, *model->git().repository().root());
    };
    applyNewRefActions();
    m_list->onEscape = [weak] {
        if (auto model = weak.lock()) model->git().repository().closeWindow(true);
    };
    // ← steps back a shown column, → into the detail.
    m_list->onBack = [weak] {
        if (auto model = weak.lock()) model->git().repository().moveFocus(true);
    };
    m_list->onStepIn = [weak] {
        if (auto model = weak.lock()) model->git().repository().focus(RepositoryState::Column::Detail);
    };

    // A row with a scope that takes the selection shows that scope; the
    // selection the panel makes itself in reply reports nothing.
    connect(m_navigator->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        m_navigator->viewport()->update();
        if (m_refreshing) return;
        const RepositoryNode *node = nodeOf(m_navigator->currentItem());
        if (node && node->scope) m_model->git().repository().showScope(*node->scope);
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
        if (!m_refreshing) m_model->git().repository().setFilter(text.toStdString());
    });
    m_changes->onSelectionChange = [this](const std::optional<GitChange> &change) {
        if (m_refreshing) return;
        m_model->git().repository().selectChange(change ? std::optional(change->relPath) : std::nullopt, m_model->gitPane());
    };
    // The selection shows the change's diff in the detail: opening adds
    // nothing, and → moves the keyboard into that diff, ← back to the
    // navigator.
    m_changes->onOpen = [](const GitChange &, bool) {};
    m_changes->onStepIn = [weak] {
        if (auto model = weak.lock()) model->git().repository().focus(RepositoryState::Column::Detail);
    };
    m_changes->onStepBack = [weak] {
        if (auto model = weak.lock()) model->git().repository().moveFocus(true);
    };
    m_changes->onEscape = [weak] {
        if (auto model = weak.lock()) model->git().repository().closeWindow(true);
    };
    // The keyboard moved by a click or Tab: the state learns its column.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now || now->window() != window()) return;
        const QWidget *navigatorColumn = m_navigator->parentWidget();
        if (navigatorColumn->isAncestorOf(now)) m_model->git().repository().noteFocusedColumn(RepositoryState::Column::Navigator);
        else if (m_middle->isAncestorOf(now) || m_scopeBar->isAncestorOf(now)) m_model->git().repository().noteFocusedColumn(RepositoryState::Column::List);
        else if (m_columns->isAncestorOf(now)) m_model->git().repository().noteFocusedColumn(RepositoryState::Column::Detail);
    });
    m_stateChanged = m_model->git().repository().changed.connect([this](RepositoryState::Property property) {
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
            m_filter->setFocusRequest(m_model->git().repository().filterFocusRequest());
            if (m_filterField->hasFocus()) m_filterField->selectAll();
            break;
        case RepositoryState::Property::Refs: refreshNavigator(); break;
        case RepositoryState::Property::Compare:
            refreshChip();
            refreshChanges();
            break;
        case RepositoryState::Property::SelectedChange: refreshChanges(); break;
        case RepositoryState::Property::SelectedCommit: {
            refreshHeader();
            // The list holds the state's commits already (each change of
            // them is announced, and applied, at once): only the
            // selection is given, without copying and comparing them all.
            const std::optional<GitCommit> &selected = m_model->git().repository().selectedCommit();
            m_list->applySelected(selected ? std::optional<std::string>(selected->hash) : std::nullopt);
            refreshDetail();
            break;
        }
        case RepositoryState::Property::Files:
            refreshHeader();
            refreshFiles();
            break;
        case RepositoryState::Property::SelectedFile: refreshFiles(); break;
        case RepositoryState::Property::Detail: refreshDetail(); break;
        case RepositoryState::Property::PendingDelete: refreshConfirmation(); break;
        case RepositoryState::Property::NewRefRequest: beginNaming(); break;
        case RepositoryState::Property::Filter:
            if (m_filterField->text().toStdString() != m_model->git().repository().filter()) {
                m_refreshing = true;
                m_filter->setText(QString::fromStdString(m_model->git().repository().filter()));
                m_refreshing = false;
            }
            refreshNavigator();
            break;
        case RepositoryState::Property::CollapsedNodes: applyFolds(); break;
        case RepositoryState::Property::CommitQuery:
            if (RepositoryWindowControl *window = m_model->git().repositoryWindow()) window->syncSearchField();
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

bool RepositoryView::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_navigator) return QWidget::eventFilter(watched, event);
    if (watched == m_commitsEmpty && event->type() == QEvent::Paint && std::exchange(m_emptyUnlogged, false))
        // The developer log says when the list's text in place of rows is
        // drawn, as the list says when its rows are (the final screen of a
        // search that found nothing).
        perfLog([&] {
            return "[history] drawn 0 rows, loading " + std::string(m_model->git().repository().isLoadingCommits() ? "1" : "0") +
                   " (\"" + m_commitsEmpty->text().toStdString() + "\") @" + PerfLog::fixed(PerfLog::now(), 4);
        });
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

void RepositoryView::refreshChanges()
{
    const RepositoryState &state = m_model->git().repository();
    // A ref's column shows its commits, whatever the working copy does.
    if (state.scope().kind == RepositoryState::Scope::Kind::Ref) {
        showCommitsOrWhyNone();
        return;
    }
    m_middle->setCurrentWidget(m_changes);
    const bool compare = state.scope().kind == RepositoryState::Scope::Kind::Compare;
    std::optional<QString> empty;
    if (state.shownChanges(m_model->gitPane()).empty()) {
        if (!compare) {
            if (m_model->gitPane().hasLoaded()) empty = QStringLiteral("No changes");
        } else if (!state.isLoadingCompare()) {
            empty = state.compareBase() ? QStringLiteral("No changes vs ") + visibleBidiControls(QString::fromStdString(*state.compareBase()))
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
    m_settingsChanged = Connection();
}

void RepositoryView::refreshChip()
{
    const RepositoryState::Scope &scope = m_model->git().repository().scope();
    std::weak_ptr<AppModel> weak = m_model;
    const std::string text = scope.kind == RepositoryState::Scope::Kind::WorkingCopy ? "Working Tree"
                             : scope.kind == RepositoryState::Scope::Kind::Compare
                                 ? "vs " + m_model->git().repository().compareBase().value_or(scope.name)
                                 : scope.name;
    m_chip->configure({"arrow.triangle.branch", text, std::nullopt, "Back to the working tree", [weak] {
                           if (auto model = weak.lock()) model->git().repository().showScope(RepositoryState::Scope::workingCopy());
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
    if (RepositoryWindowControl *window = m_model->git().repositoryWindow()) window->refreshChrome();
}



void RepositoryView::applyNewRefActions()
{
    // A new branch or tag is named in the navigator: only the wide rung,
    // which shows it, offers them on a commit.
    if (m_model->git().repository().rung() != RepositoryState::Rung::Wide) {
        m_list->onBranchFrom = nullptr;
        m_list->onTagAt = nullptr;
        return;
    }
    std::weak_ptr<AppModel> weak = m_model;
    m_list->onBranchFrom = [weak](const GitCommit &commit) {
        if (auto model = weak.lock()) model->git().repository().requestNewRef(RepositoryState::NewRefKind::Branch, commit.hash);
    };
    m_list->onTagAt = [weak](const GitCommit &commit) {
        if (auto model = weak.lock()) model->git().repository().requestNewRef(RepositoryState::NewRefKind::Tag, commit.hash);
    };
}

void RepositoryView::applyList()
{
    const RepositoryState &state = m_model->git().repository();
    GitHistoryListView::Inputs inputs;
    inputs.commits = state.commits();
    inputs.hasMore = state.commitsHaveMore();
    inputs.isLoading = state.isLoadingCommits();
    inputs.focusRequest = m_model->git().repository().focusToken(RepositoryState::Column::List).value_or(0);
    inputs.topInset = 8;
    inputs.bottomInset = 8;
    inputs.firstRowInkTop = columnTitleCapTop(font());
    if (const std::optional<GitCommit> &selected = m_model->git().repository().selectedCommit()) inputs.selected = selected->hash;
    const bool refScope = m_model->git().repository().scope().kind == RepositoryScope::Kind::Ref;
    m_list->apply(std::move(inputs));
    if (refScope) showCommitsOrWhyNone();
    refreshScopeBar();
}

void RepositoryView::showCommitsOrWhyNone()
{
    const RepositoryState &state = m_model->git().repository();
    const std::optional<std::string> empty =
        commitListEmptyText(state.commits().size(), state.isLoadingCommits(), state.isSearchingCommits(), state.commitsFailed());
    const QString text = QString::fromStdString(empty.value_or(""));
    if (empty && text != m_commitsEmpty->text()) m_emptyUnlogged = perfLogEnabled();
    m_commitsEmpty->setText(text);
    m_middle->setCurrentWidget(empty ? static_cast<QWidget *>(m_commitsEmpty) : m_list);
}

std::optional<std::string> RepositoryView::commitListEmptyText(size_t loaded, bool loading, bool searching, bool failed)
{
    if (loaded > 0) return std::nullopt;
    // A search shows it is at work until its first commit comes.
    if (searching) return loading ? "Searching\u2026" : "No matching commits";
    if (loading) return std::nullopt;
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
        if (auto model = weak.lock()) model->git().repository().showScope(RepositoryScope::workingCopy());
    });
    menu->addSeparator();
    for (const std::string &name : scopeMenuRefNames(m_model->gitPane(), m_model->git().repository().tags())) {
        QAction *action = menu->addAction(literalTitle(QString::fromStdString(name)));
        connect(action, &QAction::triggered, this, [weak, name] {
            if (auto model = weak.lock()) model->git().repository().showScope(RepositoryScope::ref(name));
        });
    }
}

void RepositoryView::refreshScopeBar()
{
    const RepositoryState &state = m_model->git().repository();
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
    const RepositoryState &state = m_model->git().repository();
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
    // A column on screen takes it at once: keys typed right after the one
    // that moved it (queued while the app was busy) go there, and a later
    // move (Find into the navigator's filter) is not undone a turn later.
    if (target->isVisible()) {
        target->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Else after the rung's layout settles, so that a column just shown
    // takes it.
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
