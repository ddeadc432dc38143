/*
 * Builds and drives the tree of branches, remotes and tags in the repository browser. Repository
 * state supplies a forest of nodes; refreshNavigator turns it into rows only when its signature
 * changes, then applyFolds and selectScopeInNavigator bring folds and selection in line with that
 * state. Keyboard steps and menu actions mostly go the other way: they change the state or ask for
 * a git operation. Rows and nodes are matched by id, since a reload replaces the rows.
 * m_refreshing marks folds and selections made by the code itself, and while m_naming is set a row
 * being named holds back reloads until endNaming.
 */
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
#include "foundation/ChangedField.h"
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

// Checking out a local branch shows the source-control sidebar, runs the
// checkout unless the branch is already the current one, and closes the
// browser, giving the keyboard back.
void checkOut(AppModel &model, const std::string &branch)
{
    model.sidebar().showSourceControl();
    const std::optional<std::string> &current = model.gitPane().currentBranch();
    // With no current branch the optional is empty and the switch is made; only a match with the
    // named branch skips it. The window closes either way.
    if (!current || *current != branch) model.git().switchBranch(branch);
    model.git().repository().closeWindow(true);
}

RepositoryView::NodeKind kindOfNode(RepositoryNode::Kind kind)
{
    using Kind = RepositoryNode::Kind;
    // The switch has no default, so a compiler that warns about unhandled enum values can point
    // out a newly added kind. WorkingCopy maps to WorkingTree, the one pair whose names differ.
    // NodeKind::Naming is not produced here, as it belongs to the row added by openNamingRow.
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

// Both kind and name have to match, because a branch and a tag may share a name. The name compared
// is the one makeNavigatorRows stored in nameRole, not the text shown, so a branch inside a folder
// is found by its full scope name. This walks over all rows and gives the first match or null.
NavigatorItem *RepositoryView::navigatorItem(NodeKind kind, const std::string &name) const
{
    for (NavigatorItem *item : m_navigator->allItems())
        if (NodeKind(item->data(kindRole).toInt()) == kind && item->data(nameRole).toString().toStdString() == name) return item;
    return nullptr;
}

NavigatorItem *RepositoryView::navigatorItemWithID(const std::string &id) const
{
    // The table holds plain pointers to rows and is refilled on every rebuild. Code that runs
    // later should keep the id and look the row up again, as the menu actions do, instead of
    // keeping the row pointer.
    const auto found = m_itemsByID.find(id);
    if (found != m_itemsByID.end()) return found->second;
    // Rows the naming adds for a moment are not in the table.
    for (NavigatorItem *item : m_navigator->allItems())
        if (item->data(idRole).toString().toStdString() == id) return item;
    return nullptr;
}

namespace {

// Finds a node depth first and goes down only where the id can be. Below a folder or remote, ids
// extend the parent's id: looking for "x/ab/c" enters "x/ab" but not "x/a", because the slash is
// part of the prefix tested. Sections are searched whatever the id, as their children need not
// carry the section's id as a prefix.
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

// The result points into the vector that nodes() gives, so it must not be kept across a reload. A
// null item gives null, which lets callers pass the result of itemAtFlatRow straight in and test
// only the node.
const RepositoryNode *RepositoryView::nodeOf(NavigatorItem *item) const
{
    if (!item) return nullptr;
    return findNode(nodes(), item->data(idRole).toString().toStdString());
}

// Makes the rows for one level and calls itself for the children, so the top call returns only
// top-level rows with their subtrees already attached. Each row is also entered in m_itemsByID,
// which is why the caller must empty that table first.
QList<NavigatorItem *> RepositoryView::makeNavigatorRows(const std::vector<RepositoryNode> &nodes)
{
    // Made apart from the tree and added to it at once: an item in the
    // tree tells the view of every field set on it.
    QList<NavigatorItem *> items;
    items.reserve(qsizetype(nodes.size()));
    const QFont base = m_navigator->font();
    QFont section = base;
    // 11 * 0.75 gives 8.25 points, set for section titles whatever the size of the base font.
    section.setPointSizeF(11 * 0.75);
    section.setWeight(QFont::DemiBold);
    QFont current = base;
    current.setWeight(QFont::DemiBold);
    for (const RepositoryNode &node : nodes) {
        auto *item = new NavigatorItem;
        m_itemsByID[node.id] = item;
        item->setText(QString::fromStdString(node.name));
        item->setData(int(kindOfNode(node.kind)), kindRole);
        // nameRole carries what later code acts on: the scope's name for a node that has a scope,
        // and the node's id for one without, such as a folder. The working copy is tested first
        // because it gets an empty name even if it has a scope.
        const std::string name = node.kind == RepositoryNode::Kind::WorkingCopy ? std::string()
                                 : node.scope                                    ? node.scope->name
                                                                                 : node.id;
        item->setData(QString::fromStdString(name), nameRole);
        item->setData(QString::fromStdString(node.id), idRole);
        if (node.trailing) item->setData(QString::fromStdString(*node.trailing), trailingRole);
        if (node.kind == RepositoryNode::Kind::Section) item->setFont(section);
        else if (node.isCurrent) item->setFont(current);
        // Merged and detached rows are drawn in the normal text colour with less opacity: 0.7 for
        // the outdated bucket, 0.5 for the others. Sections are left out, so they keep their full
        // colour.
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

// Brings the rows up to date at the least cost that will do. The same forest pointer, or a new
// forest with an equal signature, only has its selection matched again; anything else is a full
// rebuild. The test on the row count makes an empty tree go on to the rebuild even when nothing
// else differs.
void RepositoryView::refreshNavigator()
{
    if (m_naming) return; // the naming row stays as it is until it ends
    RepositoryState &state = m_model->git().repository();
    std::shared_ptr<const std::vector<RepositoryNode>> forest = state.navigatorNodes(m_model->gitPane(), m_model->compactFolders());
    if (forest == m_forest && m_navigator->topLevelItemCount() > 0) {
        selectScopeInNavigator();
        return;
    }
    std::vector<std::string> signature = RepositoryNavigatorTree::signature(*forest);
    // New rows wait for a fold that animates, then come in one reload.
    if (signature != m_navigatorSignature && m_navigator->topLevelItemCount() > 0 && m_foldHold->holding()) {
        std::weak_ptr<bool> alive = m_alive;
        // m_forest and the signature are not yet replaced here, so the repeated call still sees a
        // difference. It also fetches the forest again, and so shows the state as it is when the
        // fold ends, not as it was when the wait began.
        m_foldHold->applyWhenFree([this, alive] {
            if (!alive.expired() && *alive.lock()) refreshNavigator();
        });
        return;
    }
    // The new forest is kept even when the rows stay, so nodeOf reads current data and the next
    // call can stop at the pointer comparison. It also has to be set before the rebuild below,
    // which reads it through nodes().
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
    // The table is emptied before the tree, so that it holds no pointers to rows that clear()
    // removes.
    m_itemsByID.clear();
    m_navigator->clear();
    m_navigator->insertTopLevelItems(0, makeNavigatorRows(nodes()));
    m_refreshing = false;
    applyFolds();
    selectScopeInNavigator();
}

void RepositoryView::applyFolds()
{
    // Despite its name, collapsedNodes holds the ids whose fold differs from their default, as
    // recordFold writes them. A node that is open by default is listed when folded, and one that
    // is folded by default is listed when open.
    const std::set<std::string> &toggled = m_model->git().repository().collapsedNodes();
    // The earlier value is put back at the end instead of false, so a caller that has already set
    // the flag keeps it.
    const bool wasRefreshing = m_refreshing;
    m_refreshing = true;
    for (const RepositoryNode *node : RepositoryNavigatorTree::expandableNodes(nodes()))
        if (NavigatorItem *item = navigatorItemWithID(node->id)) {
            const bool open = RepositoryNavigatorTree::isOpen(*node, toggled);
            if (item->isExpanded() != open) item->setExpanded(open);
        }
    m_refreshing = wasRefreshing;
}

// Stores a fold made by the user. Only departures from the default are kept: folding a node that
// is open by default inserts its id, and opening it again erases it. While m_refreshing is set the
// change came from the code itself and is not stored.
void RepositoryView::recordFold(NavigatorItem *item, bool open)
{
    if (m_refreshing) return;
    const RepositoryNode *node = nodeOf(item);
    if (!node) return;
    std::set<std::string> toggled = m_model->git().repository().collapsedNodes();
    if (RepositoryNavigatorTree::foldDiffersFromDefault(*node, open)) toggled.insert(node->id);
    else toggled.erase(node->id);
    m_model->git().repository().setCollapsedNodes(toggled);
}

// The hold is given in seconds, so the division is by 1000.0: 200 ms would give 0.2, where
// whole-number division would give 0. Callers arm it before they change a fold, so that a reload
// arriving during the animation waits in refreshNavigator.
void RepositoryView::armFoldHold() { m_foldHold->arm(RepositoryNavigatorOutlineView::foldMilliseconds / 1000.0); }

// Sets the folds of everything below the item but not of the item itself, which the caller
// handles. Rows without children are skipped, as they have nothing to fold.
void RepositoryView::setExpandedRecursively(NavigatorItem *item, bool open)
{
    for (int index = 0; index < item->childCount(); ++index) {
        NavigatorItem *child = item->child(index);
        if (child->childCount() == 0) continue;
        child->setExpanded(open);
        setExpandedRecursively(child, open);
    }
}

// Makes the selected row follow the scope. If the scope's row sits in closed folders, the first
// call only schedules their opening and returns; the second call, on a later turn of the event
// loop, finds nothing folded and selects the row. A scope with no row clears the selection.
void RepositoryView::selectScopeInNavigator()
{
    const RepositoryState::Scope &scope = m_model->git().repository().scope();
    // Comparing keeps the working copy's row selected.
    const RepositoryScope sought = scope.kind == RepositoryScope::Kind::Compare ? RepositoryScope::workingCopy() : scope;
    const std::vector<const RepositoryNode *> path = RepositoryNavigatorTree::findScopePath(nodes(), sought);
    NavigatorItem *current = path.empty() ? nullptr : navigatorItemWithID(path.back()->id);
    if (current) {
        std::vector<std::string> folded;
        // The walk goes from the row outwards and puts each id at the front, so the list ends up
        // outermost first: with "a" and "a/b" both closed, "a/b" goes in first and then "a" before
        // it.
        for (NavigatorItem *parent = current->parent(); parent; parent = parent->parent())
            if (!parent->isExpanded()) folded.insert(folded.begin(), parent->data(idRole).toString().toStdString());
        if (!folded.empty()) {
            // Revealed once per scope: folded away again, it stays hidden.
            if (!storeIfChanged(m_revealedScope, scope)) return;
            // The folders open on the next turn, outermost first, and the
            // row is selected then.
            std::weak_ptr<bool> alive = m_alive;
            QTimer::singleShot(0, this, [this, alive, folded] {
                if (alive.expired()) return;
                // Ids are used instead of row pointers because a reload may have replaced the rows
                // before this runs. A folder that has gone or is already open is skipped.
                for (const std::string &id : folded)
                    if (NavigatorItem *folder = navigatorItemWithID(id); folder && !folder->isExpanded()) folder->setExpanded(true);
                selectScopeInNavigator();
            });
            return;
        }
        // A row found in open folders counts as revealed too, so closing its folder afterwards
        // does not open it again.
        m_revealedScope = scope;
    }
    m_refreshing = true;
    // The tree scrolls only when the selected row changes. A refresh that keeps the selection
    // leaves the user's scroll position alone.
    if (current != m_navigator->currentItem()) {
        m_navigator->setCurrentItem(current);
        if (current) m_navigator->scrollToItem(current);
    }
    if (!current) m_navigator->setCurrentItem(nullptr);
    m_refreshing = false;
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

// A node with a scope is shown and the keyboard moves on to the list column, even if the node also
// has children. Only a node without a scope is unfolded, and one that is already open stays as it
// is.
void RepositoryView::stepIn(int row)
{
    NavigatorItem *item = m_navigator->itemAtFlatRow(row);
    const RepositoryNode *node = nodeOf(item);
    if (!node) return;
    RepositoryState &state = m_model->git().repository();
    if (node->scope) {
        state.showScope(*node->scope);
        state.focus(RepositoryState::Column::List);
    } else if (!item->isExpanded()) {
        armFoldHold();
        item->setExpanded(true);
    }
}

// The first step out of an open folder closes it; from a closed folder or a leaf, the step closes
// the parent and moves the selection there. A section as parent still closes, but cannot take the
// selection.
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
            // The flag marks this selection as made by the code, in the same way as in
            // selectScopeInNavigator.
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

void RepositoryView::escape() { m_model->git().repository().closeWindow(true); }

// True from openNamingRow until endNaming, for a rename as well as for a new branch or tag.
bool RepositoryView::isEditing() const { return m_naming != nullptr; }

std::string RepositoryView::filterText() const { return m_model->git().repository().filter(); }

void RepositoryView::setFilterText(const std::string &text) { m_model->git().repository().setFilter(text); }

// Builds the menu for a row, or returns null for rows that have none: sections, the working copy,
// a detached head, the naming row and folders without children. The menu deletes itself on
// closing. Its actions hold copies of names and ids and weak references to the model, not the node
// or the row, as either may be replaced while the menu is open.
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
            // Opening starts at the target and works down, and closing starts below and ends with
            // the target. The recursive call does not touch the target, so it is set separately in
            // both cases.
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
            if (auto model = weak.lock()) model->git().runGitSync(AppModelGit::GitSyncAction::Fetch, remote);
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
            model->git().switchBranch(local);
            model->git().repository().closeWindow(true);
        });
        menu->addAction(QStringLiteral("Compare with Working Tree"), this, [weak, name] {
            if (auto model = weak.lock()) model->git().repository().showScope(RepositoryState::Scope::compare(name));
        });
        menu->addAction(QStringLiteral("New Branch from Here\u2026"), this, [alive, weak, name] {
            if (auto model = weak.lock(); model && !alive.expired())
                model->git().repository().requestNewRef(RepositoryState::NewRefKind::Branch, name);
        });
        menu->addSeparator();
        menu->addAction(QStringLiteral("Copy Branch Name"), this,
                        [name] { QGuiApplication::clipboard()->setText(QString::fromStdString(name)); });
        return menu;
    }
    // A tag named like an option starts a new ref by its full name, which
    // git reads as a ref whatever it looks like.
    const std::string source = kind == NodeKind::Tag && name.starts_with('-') ? "refs/tags/" + name : name;
    // Returns a handler for a given kind of ref, so that a tag's menu can offer both a new tag and
    // a new branch from the same source.
    const auto newRef = [alive, weak, source](RepositoryState::NewRefKind refKind) {
        return [alive, weak, source, refKind] {
            if (auto model = weak.lock(); model && !alive.expired()) model->git().repository().requestNewRef(refKind, source);
        };
    };
    const auto copy = [](const std::string &text) {
        return [text] { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); };
    };
    if (kind == NodeKind::Branch) {
        // The branch is looked up for its merged flag, which the Delete action hands on and which
        // picks the wording in deleteMessage. If the name is not in the list, the entry made here
        // with just the name is used.
        GitBranches::Branch branch;
        branch.name = name;
        for (const GitBranches::Branch &each : m_model->gitPane().branches())
            if (each.name == name) branch = each;
        // An empty optional is not equal to a string, so with no current branch each branch can be
        // checked out, compared and deleted.
        const bool current = name == m_model->gitPane().currentBranch();
        if (!current) {
            menu->addAction(QStringLiteral("Check Out"), this, [weak, name] {
                if (auto model = weak.lock()) checkOut(*model, name);
            });
            menu->addAction(QStringLiteral("Compare with Working Tree"), this, [weak, name] {
                if (auto model = weak.lock()) model->git().repository().showScope(RepositoryState::Scope::compare(name));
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
                if (auto model = weak.lock()) model->git().repository().setPendingDelete(RepositoryState::RefDelete::branch(name, merged));
            });
        }
        return menu;
    }
    // The commit is taken while the menu is built. If no tag has this name, the string stays empty
    // and the item for copying the commit is left out.
    std::string tagged;
    for (const GitRefs::Tag &tag : m_model->git().repository().tags())
        if (tag.name == name) tagged = tag.commit;
    menu->addAction(QStringLiteral("New Tag Here\u2026"), this, newRef(RepositoryState::NewRefKind::Tag));
    menu->addAction(QStringLiteral("New Branch from Here\u2026"), this, newRef(RepositoryState::NewRefKind::Branch));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Copy Tag Name"), this, copy(name));
    if (!tagged.empty()) menu->addAction(QStringLiteral("Copy Tagged Commit"), this, copy(tagged));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete Tag\u2026"), this, [weak, name] {
        if (auto model = weak.lock()) model->git().repository().setPendingDelete(RepositoryState::RefDelete::tag(name));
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

// Makes the alert match the pending delete: none pending closes the alert, and a pending one
// closes the old alert and opens a new one.
void RepositoryView::refreshConfirmation()
{
    const std::optional<RepositoryState::RefDelete> &pending = m_model->git().repository().pendingDelete();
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
    setPlainAlertText(alert, QString::fromStdString(pending->prompt()), QString::fromStdString(deleteMessage(*pending)));
    alert->setWindowTitle(visibleBidiControls(QString::fromStdString(pending->prompt())));
    QPushButton *remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    m_confirm = alert;
    m_confirmDelete = remove;
    m_cancelDelete = cancel;
    std::weak_ptr<AppModel> weak = m_model;
    // A copy, because the state's own value may have changed by the time the alert finishes.
    const RepositoryState::RefDelete asked = *pending;
    // buttonClicked is sent before finished. confirmRefDelete takes no argument, so it has to be
    // called while the delete is still pending, before the handler below clears it.
    connect(alert, &QMessageBox::buttonClicked, this, [weak, remove](QAbstractButton *button) {
        auto model = weak.lock();
        if (model && button == remove) model->git().confirmRefDelete();
    });
    connect(alert, &QDialog::finished, this, [this, weak, asked] {
        auto model = weak.lock();
        if (!model) return;
        // Dismissed without Delete: nothing is deleted.
        if (model->git().repository().pendingDelete() == asked) model->git().repository().setPendingDelete(std::nullopt);
        // The keyboard goes back to the navigator the menu was opened on.
        if (model->git().repository().host() == RepositoryState::Host::Window && isVisible()) {
            activateWindow();
            m_navigator->setFocus(Qt::OtherFocusReason);
        }
    });
    alert->open();
    cancel->setFocus();
}

void RepositoryView::beginNaming()
{
    const RepositoryState &state = m_model->git().repository();
    const bool tag = state.newRefKind() == RepositoryState::NewRefKind::Tag;
    const std::string source = state.newRefSource();
    openNamingRow(tag ? NodeKind::Tag : NodeKind::Branch, std::nullopt, QString::fromStdString(namingHint(tag, source)));
}

// Says beside the field what the new ref starts from. A source of 40 hex digits starting with
// 1a2b3c4d gives "from 1a2b3c4" for a branch; "refs/tags/-v1" gives "at -v1" for a tag, which
// undoes the full name menuForItem may have put in. Without a source there is no hint.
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

// Puts an editable row into the tree, for a rename when renaming is set and for a new ref
// otherwise. Any earlier naming ends first, and since that may rebuild the rows, each row is
// looked up only after it. A rename of a branch that has no row does nothing more.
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
        // Looks for the first section, past rows such as the working copy. With the rows working
        // copy, Branches, Remotes, the search stops at 1; a new Tags section then steps past
        // Branches and goes in at 2. A new Branches section goes in where the search stops.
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
    // The section is opened to show the field, not by the user, so recordFold must not store it as
    // a fold.
    m_refreshing = true;
    section->setExpanded(true);
    m_refreshing = false;
    m_naming = new GitBranchNamingCell(tag ? QStringLiteral("Tag name") : QStringLiteral("Branch name"));
    // Lined up with the rows around it: a row at outline level n starts
    // where the cell's depth n - 1 does.
    m_naming->depth = RepositoryNavigatorOutlineView::depthOf(section);
    m_naming->symbol = tag ? "tag" : "arrow.trianglehead.branch";
    // The first test matters: two empty optionals are equal, so without it a new ref would count
    // as current whenever there is no current branch.
    m_naming->current = renaming && renaming == m_model->gitPane().currentBranch();
    m_naming->field()->setFont(m_naming->current ? m_navigator->fonts().currentRow : m_navigator->fonts().row);
    m_naming->hint()->setText(hint);
    if (renaming) m_naming->field()->setText(QString::fromStdString(*renaming));
    std::weak_ptr<bool> alive = m_alive;
    m_naming->commit = [this, alive](const std::string &name) {
        if (!alive.expired()) commitName(name);
    };
    // The generation is captured by value. Both opening and ending a naming raise the counter, so
    // if this one was 5 and another has begun since, the counter is at least 7 and the delayed
    // call does nothing.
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

// Handles the name typed, with spaces and tabs trimmed from its ends. An unchanged name in a
// rename just closes the row. An invalid name, or no repository root, flashes the field and leaves
// the row open for another try.
void RepositoryView::commitName(const std::string &typed)
{
    if (!m_naming) return;
    const RepositoryState &state = m_model->git().repository();
    const std::string name(trimmed(typed, WhiteSpace::SpacesAndTabs));
    const std::optional<std::string> &root = state.root();
    if (m_renaming) {
        if (name == *m_renaming) {
            endNaming();
            return;
        }
        if (!root || !GitBranches::isValidName(name, *root)) {
            m_naming->flashFieldError();
            return;
        }
        // The old name is copied out because endNaming resets m_renaming. The tag flag and the
        // source below are read before endNaming for the same reason: the naming is over by the
        // time git is asked.
        const std::string old = *m_renaming;
        endNaming();
        m_model->git().renameBranch(old, name);
        return;
    }
    const bool tag = m_namingTag;
    const std::string source = state.newRefSource();
    // Only a name git takes for a branch (or a tag), from a source that is
    // a commit or a ref; anything else keeps the row open and flashes.
    const bool validSource = isHexObjectName(source) || isValidRefName(source);
    // root is tested first because the name checks dereference it.
    const bool valid = root && validSource && (tag ? GitRefs::isValidTagName(name, *root) : GitBranches::isValidName(name, *root));
    if (!valid) {
        m_naming->flashFieldError();
        return;
    }
    endNaming();
    if (tag) m_model->git().createTag(name, source);
    else m_model->git().createBranch(name, source);
}

// Removes the naming row, has the rows rebuilt and gives the keyboard back to the tree. Calling it
// with no naming under way does nothing.
void RepositoryView::endNaming()
{
    if (!m_naming) return;
    GitBranchNamingCell *cell = m_naming;
    // Cleared before the refresh below, which returns at once while m_naming is set. A nested call
    // to endNaming also stops at its first test.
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

} // namespace tamb
