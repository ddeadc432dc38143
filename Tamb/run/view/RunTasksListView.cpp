/*
 * Shows tasks and skills as one hand-painted outline and turns clicks, keys, menus and drags into
 * calls on `callbacks`. New rows enter through applyRows, which swaps the whole tree (reload) or,
 * when only states changed, updates the nodes in place. refreshVisibleRows then flattens the rows
 * that are not folded away into m_rows; painting, hit testing and menus use row numbers in that
 * flat list, so it has to be rebuilt after a fold or a change. A task's look comes from taskLook,
 * repainted by a timer while a run or a fade goes on. The form and the output are popovers the
 * list opens and closes.
 */
#include "run/view/RunTasksListView.h"

#include "foundation/ChangedField.h"
#include "foundation/view/PopoverAdjusters.h"
#include "foundation/view/ColourAlpha.h"
#include "foundation/view/PlainText.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QDrag>
#include <QtGui/QGuiApplication>
#include <QtGui/QFontDatabase>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtCore/QAbstractItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolTip>

#include <cmath>

#include "assistant/config/AssistantSettings.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/DragToken.h"
#include "foundation/VisibleEscapes.h"
#include "foundation/view/KeyboardReturn.h"
#include "foundation/view/SpokeSpinner.h"
#include "run/view/RunOutputPopover.h"
#include "run/view/RunTaskEditor.h"
#include "sidebar/SidebarItemDrag.h"
#include "sidebar/SidebarRowGlide.h"
#include "look/lists/SidebarStyle.h"
#include "look/glyphs/FileGlyphs.h"

namespace tamb {

// Static, so it is shared between lists of this class rather than kept per list. toggleOutput
// therefore also looks at its own m_output->popover() before it takes a matching id to mean that
// the output is open here.
std::optional<Uuid> RunTasksListView::openOutputTaskID;

namespace {

// dragData puts this process's token under this type, and reorderForDrop takes a drag only when
// the token matches, so rows dragged from another running copy of the program are refused.
constexpr const char *tokenMimeType = "application/x-tamb-drag-token";
const QColor systemRed(0xff, 0x3b, 0x30);
const QColor systemGreen(0x34, 0xc7, 0x59);

// The heading's cell: its title lines up with the task rows' symbols.
QRectF headingCell(const QRectF &row)
{
    // The 8 points after the band's inset are the ones paintRow and paintSkillRow add for their
    // left edge; a change here has to be made there too.
    return row.adjusted(SidebarSelectionBand::sideInset + 8, 0, -SidebarSelectionBand::sideInset, 0);
}

// Paints every row through the list, which knows the rows.
class RunRowDelegate final : public QStyledItemDelegate {
public:
    explicit RunRowDelegate(RunTasksListView *list) : QStyledItemDelegate(list), m_list(list) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The index gives the row's id, and the flat row number is looked up at each paint. An id
        // that is not among the visible rows gives -1 and nothing is painted.
        const int row = m_list->rowOfID(index.data(Qt::UserRole).toString().toStdString());
        if (row < 0) return;
        // The rectangle runs over the whole viewport from x 0, since paintRow measures the
        // selection band and the name's right edge from the full width. Only the top and the
        // height come from the view.
        m_list->paintRow(*painter, QRectF(0, option.rect.top(), m_list->viewport()->width(), option.rect.height()), row);
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // Qt::UserRole + 1 is the outline's heading flag. RunPaneOutline::data answers
        // Qt::SizeHintRole with the same two heights, so both places have to agree.
        return QSize(0, index.data(Qt::UserRole + 1).toBool() ? RunTasksListView::headingHeight : RunTasksListView::rowHeight);
    }

private:
    RunTasksListView *m_list;
};

} // namespace

// The outline's items are the tree's nodes themselves: an index points at
// its node, whose row it shows. The rows are painted, so what a screen
// reader says of each comes from the list: its title, and what its
// controls say (a chevron its title, the output button its verdict, the
// heading's plus "Add Task").
class RunPaneOutline final : public QAbstractItemModel {
public:
    // Keeps a reference to the list's own node vector, so the list and the outline read one tree.
    // The rows inside the nodes may be changed from outside (takeRows does), but adding, removing
    // or moving nodes has to go through replace(), because indexes and m_places hold node
    // addresses.
    RunPaneOutline(RunTasksListView *list, std::vector<RunPaneNode> &nodes) : QAbstractItemModel(list), m_list(list), m_nodes(nodes) {}

    // Holds only for a valid index made by this model, as the pointer is cast unchecked;
    // RunTasksListView::rowOf tests both before it calls this.
    static const RunPaneNode *nodeOf(const QModelIndex &index) { return static_cast<const RunPaneNode *>(index.internalPointer()); }

    // Takes a new tree: the view lets go of every old node first.
    void replace(std::vector<RunPaneNode> nodes)
    {
        // The places are rebuilt between the two reset calls: views may ask for parents as soon as
        // endResetModel() runs, and the keys of the old tree are addresses of nodes that are gone.
        beginResetModel();
        m_nodes = std::move(nodes);
        m_places.clear();
        place(m_nodes, nullptr);
        endResetModel();
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        const std::vector<RunPaneNode> &children = parent.isValid() ? nodeOf(parent)->children : m_nodes;
        // A row out of range gives an invalid index. This is how the walk in refreshVisibleRows
        // ends at once on an empty outline.
        if (column != 0 || row < 0 || row >= int(children.size())) return {};
        return createIndex(row, 0, const_cast<RunPaneNode *>(&children[size_t(row)]));
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        if (!child.isValid()) return {};
        // A node has no link to its parent, so the answer comes from m_places. A top-level node is
        // stored with a null parent and gives an invalid index; for others a second lookup finds
        // the parent's own row among its siblings, which its index needs.
        const auto found = m_places.find(nodeOf(child));
        if (found == m_places.end() || !found->second.parent) return {};
        return createIndex(m_places.at(found->second.parent).row, 0, const_cast<RunPaneNode *>(found->second.parent));
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // Only column 0 has children, as Qt expects of a tree model.
        if (parent.column() > 0) return 0;
        return int(parent.isValid() ? nodeOf(parent)->children.size() : m_nodes.size());
    }
    int columnCount(const QModelIndex &) const override { return 1; }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Headings get the same flags as tasks and skills; the narrower rule for what can be
        // selected is RunTasksListView::canSelect.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const RunPaneNode *node = index.isValid() ? nodeOf(index) : nullptr;
        if (!node) return {};
        switch (role) {
        case Qt::UserRole: return QString::fromStdString(node->row.id());
        case Qt::UserRole + 1: return node->row.isHeading();
        case Qt::SizeHintRole: return QSize(0, node->row.isHeading() ? RunTasksListView::headingHeight : RunTasksListView::rowHeight);
        case Qt::AccessibleTextRole:
        case Qt::AccessibleDescriptionRole:
            // One call serves both roles: the flag is true for the description (what the row's
            // control says) and false for the title.
            return QString::fromStdString(m_list->spokenText(node->row.id(), role == Qt::AccessibleDescriptionRole));
        default: return {};
        }
    }

private:
    struct Place {
        const RunPaneNode *parent = nullptr;
        int row = 0;
    };
    void place(const std::vector<RunPaneNode> &nodes, const RunPaneNode *parent)
    {
        for (size_t i = 0; i < nodes.size(); ++i) {
            // For a section at the top with providers P and Q, the entries are section {null, 0},
            // P {section, 0} and Q {section, 1}. Element addresses can serve as keys because the
            // vectors are not resized before the next replace().
            m_places[&nodes[i]] = Place{parent, int(i)};
            place(nodes[i].children, &nodes[i]);
        }
    }

    RunTasksListView *m_list;
    std::vector<RunPaneNode> &m_nodes;
    std::map<const RunPaneNode *, Place> m_places;
};

// The outline, the delegate and the timer are children of the list and are deleted with it. The
// outline is handed m_nodes by reference, so it shows whatever tree the list holds.
RunTasksListView::RunTasksListView(std::shared_ptr<RunPaneWorkspace> model, QWidget *parent)
    : SidebarListView(parent), m_model(std::move(model)), m_items(new RunPaneOutline(this, m_nodes)), m_folders(appDefaults()),
      m_foldHold(Clock::system(), mainQueue()), m_timer(new QTimer(this)), m_output(std::make_unique<RunOutputPopoverPresenter>())
{
    setObjectName(QStringLiteral("runTasksList"));
    setModel(m_items);
    setItemDelegate(new RunRowDelegate(this));
    setHandler(this);
    setHeaderHidden(true);
    // With no decoration and no indentation from the view, each row is painted over its full
    // width, and paintSkillRow works out chevrons and indents itself.
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false); // folds come from clicks and keys on the rows
    setExpandsOnDoubleClick(false);
    // Folds by click and key slide (toggleExpanded); reloads restore them
    // at once.
    setAnimated(false);
    // Headings and rows have different heights, so the view has to ask for each one.
    setUniformRowHeights(false);
    setMouseTracking(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    // The view's own drop line is off; where a drop lands is worked out in reorderForDrop.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    viewport()->setAutoFillBackground(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    m_heading.columns = SidebarSectionHeaderCell::Columns::Tasks;
    m_heading.configure("Tasks", false, false,
                        SidebarSectionHeaderCell::Accessory{SidebarSectionHeaderCell::Accessory::Kind::Add, "Add Task",
                                                            [this] { showAddPopover(); }, {}});
    // 33 ms gives about 30 repaints a second for spinners, running times and fades. The timer is
    // started and stopped by updateTimer, not here.
    m_timer->setInterval(33);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    // Runs when the output goes away. The keyboard is fetched back only if it had gone into the
    // output; otherwise it is left where it is.
    m_output->onDismiss = [this] {
        openOutputTaskID.reset();
        if (!m_keyboardInOutput) return;
        m_keyboardInOutput = false;
        // On the next turn: "Open in Editor" gives the keyboard to the log
        // it opens, and that comes first.
        std::weak_ptr<bool> alive = m_alive;
        // The weak pointer expires once the list lets go of m_alive. By the time this runs, a
        // visible widget outside the output may hold the keyboard, and then it keeps it.
        QTimer::singleShot(0, this, [this, alive] {
            if (!alive.lock() || !isVisible()) return;
            const QWidget *focus = QApplication::focusWidget();
            if (focus && focus->isVisible() && focus->window() != m_output->popover()) return;
            if (window()) window()->activateWindow();
            setFocus(Qt::OtherFocusReason);
        });
    };
    // The view sends these two signals for folds made by code as well as by the user; folded()
    // tells them apart by m_applyingFolds.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) { folded(index, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) { folded(index, false); });
}

RunTasksListView::~RunTasksListView()
{
    *m_alive = false;
    closeOutput();
    // Deleted on a later turn of the event loop, so that a form whose own handler is still running
    // is not freed under it.
    if (m_editor) m_editor->deleteLater();
}

double RunTasksListView::now() const
{
    // m_now, when set, replaces the system clock. Running times, fades and the spinner all read
    // this one source, so they stay in step with each other.
    return m_now ? m_now() : Clock::system().secondsSinceReferenceDate();
}

void RunTasksListView::setTopInset(int inset)
{
    m_topInset = inset;
    setListMargins(QMargins(0, inset, 0, 0));
}

const RunPaneRow *RunTasksListView::rowAt(int row) const
{
    // Null for any number outside the list, including the -1 that rowOfID and rowOfTask return for
    // no match, so callers can pass a lookup's result straight in and test once.
    if (row < 0 || row >= int(m_rows.size())) return nullptr;
    return &m_rows[size_t(row)];
}

std::string RunTasksListView::spokenText(const std::string &id, bool description) const
{
    // Looks in m_rowByID, which also holds rows that are folded away, where m_rows has only the
    // visible ones. An unknown id gives an empty text.
    const auto found = m_rowByID.find(id);
    if (found == m_rowByID.end()) return {};
    const RunPaneRow &shown = found->second;
    switch (shown.kind) {
    case RunPaneRow::Kind::TaskSection: return description ? "Add Task" : "Tasks";
    case RunPaneRow::Kind::SkillSection:
        // The heading's chevron is described by the heading's title.
        return shown.scope == Skill::ScopeGroup::Workspace ? "Skills" : "Global Skills";
    case RunPaneRow::Kind::SkillProvider:
    case RunPaneRow::Kind::SkillGroup:
        // Only a provider row that names its provider gets the provider's title; a group, or a
        // provider row without one, shows its namespace name with escapes made visible.
        return shown.kind == RunPaneRow::Kind::SkillProvider && shown.provider ? providerTitle(*shown.provider)
                                                                               : visibleEscapes(shown.namespaceName);
    case RunPaneRow::Kind::Skill:
        if (description || !shown.skill) return {};
        return visibleEscapes(shown.skill->shortName());
    case RunPaneRow::Kind::Task: {
        if (!shown.data) return {};
        if (!description) return shown.data->title();
        // The output button, while it shows.
        const std::optional<TaskLook> look = taskLook(rowOfID(id));
        // Follows what is painted: once a successful run's button has faded out, infoShown is
        // false and the description is empty again.
        return look && look->infoShown ? runVerdictLabel(look->verdict) : std::string();
    }
    }
    return {};
}

const RunPaneRow *RunTasksListView::rowOf(const QModelIndex &index) const
{
    // The item is the node.
    const RunPaneNode *node = index.isValid() && index.model() == m_items ? RunPaneOutline::nodeOf(index) : nullptr;
    // The pointer leads into the node itself, so it holds only until the next replace(). Code that
    // goes on after a callback copies the row first, as folded() does.
    return node ? &node->row : nullptr;
}

const RunRowData *RunTasksListView::taskAt(int row) const
{
    const RunPaneRow *found = rowAt(row);
    if (!found || found->kind != RunPaneRow::Kind::Task || !found->data) return nullptr;
    // Null for headings, skills and rows out of range. The pointer leads into m_rows, which
    // refreshVisibleRows clears, so callers copy the task before calling anything that can bring
    // new rows.
    return &*found->data;
}

int RunTasksListView::rowOfTask(const Uuid &id) const
{
    // Searches the visible rows only; -1 means the task is gone or folded away.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].data && m_rows[i].data->task.id == id) return int(i);
    return -1;
}

int RunTasksListView::rowOfID(const std::string &id) const
{
    const auto found = m_rowOfID.find(id);
    return found == m_rowOfID.end() ? -1 : found->second;
}

QModelIndex RunTasksListView::indexOfRow(int row) const
{
    // An invalid index stands for no such row. level(), isExpanded() and rowRect() rely on this
    // and then give 0, false and an empty rectangle.
    if (row < 0 || row >= int(m_visible.size())) return {};
    return m_visible[size_t(row)];
}

int RunTasksListView::level(int row) const
{
    // Counts the parents: a skills heading is at 0, a provider below it at 1 and a skill in that
    // provider at 2. paintSkillRow turns this into the indent.
    int depth = 0;
    for (QModelIndex index = indexOfRow(row).parent(); index.isValid(); index = index.parent()) ++depth;
    return depth;
}

bool RunTasksListView::isExpanded(int row) const
{
    const QModelIndex index = indexOfRow(row);
    return index.isValid() && QTreeView::isExpanded(index);
}

namespace {

void shapeOf(const std::vector<RunPaneNode> &nodes, int depth, std::vector<std::pair<int, std::string>> &shape)
{
    for (const RunPaneNode &node : nodes) {
        // Lists the tree in reading order as pairs of depth and id, such as (0, section), (1,
        // provider), (2, skill). Two trees with equal lists have the same nodes in the same
        // places; states such as a started run do not show up in it.
        shape.emplace_back(depth, node.row.id());
        shapeOf(node.children, depth + 1, shape);
    }
}

void collectRows(const std::vector<RunPaneNode> &nodes, std::map<std::string, RunPaneRow> &rows)
{
    for (const RunPaneNode &node : nodes) {
        // Every node counts here, folded away or not. If two rows had one id, the later would win.
        rows.insert_or_assign(node.row.id(), node.row);
        collectRows(node.children, rows);
    }
}

// Gives each node the row of the node at its place in a tree of the same
// shape: the outline keeps its nodes, and shows the new states.
void takeRows(std::vector<RunPaneNode> &nodes, const std::vector<RunPaneNode> &from)
{
    // Only meaningful for trees whose shapeOf lists are equal; the size checks merely keep the
    // walk within both vectors. Rows are assigned in place, so node addresses, and with them the
    // view's indexes, stay good.
    for (size_t i = 0; i < nodes.size() && i < from.size(); ++i) {
        nodes[i].row = from[i].row;
        takeRows(nodes[i].children, from[i].children);
    }
}

} // namespace

// The way in for new rows. Equal rows are dropped, rows that come during a fold are put off, and
// the rest either rebuild the outline or refresh it in place, depending on whether the shape
// changed.
void RunTasksListView::applyRows(std::vector<RunPaneRow> rows)
{
    // m_built lets the very first call through even when it brings no rows and so equals the still
    // empty m_sourceRows.
    if (m_built && RunPaneRow::sameRows(rows, m_sourceRows)) return;
    if (m_foldHold.holding()) {
        // Applied once the fold has slid; of several, the last.
        m_pendingRows = std::move(rows);
        std::weak_ptr<bool> alive = m_alive;
        // Each put-off call leaves one of these waiting. The first to run takes m_pendingRows and
        // resets it, so the others find nothing and return.
        m_foldHold.applyWhenFree([this, alive] {
            if (!alive.lock() || !m_pendingRows) return;
            std::vector<RunPaneRow> pending = std::move(*m_pendingRows);
            m_pendingRows.reset();
            applyRows(std::move(pending));
        });
        return;
    }
    // The row to select after a reload: the one deleteRow asked for, else the one selected now. It
    // has to be read before the reload, because m_rows still holds the old rows here. The request
    // is used once.
    std::optional<std::string> keep = m_pendingSelectionID;
    m_pendingSelectionID.reset();
    const int selected = selectedRow();
    if (!keep && selected >= 0 && selected < int(m_rows.size())) keep = m_rows[size_t(selected)].id();
    m_built = true;
    m_sourceRows = std::move(rows);
    std::vector<RunPaneNode> nodes = RunPaneNode::tree(m_sourceRows);
    std::vector<std::pair<int, std::string>> shape;
    shapeOf(nodes, 0, shape);
    // Filled before the outline changes, since spoken texts are looked up here and may be asked
    // for as soon as the new nodes are in.
    m_rowByID.clear();
    collectRows(nodes, m_rowByID);
    // The same tree with other states (a run started or ended) repaints in
    // place: the outline keeps its nodes, and the folds and the selection
    // stand as they are.
    if (shape != m_shape) {
        m_shape = std::move(shape);
        reload(std::move(nodes), keep);
    } else {
        // The new nodes are used only as a source of rows; m_nodes keeps its own. m_rows holds
        // copies, so it has to be filled again to show the new states.
        takeRows(m_nodes, nodes);
        refreshVisibleRows();
    }
    // Forget the fades of tasks that went away.
    std::erase_if(m_fades, [&](const auto &entry) { return rowOfTask(entry.first) < 0; });
    // The two calls cover different cases: here the task itself has gone, below it still exists
    // but another row, or none, is selected.
    if (openOutputTaskID && rowOfTask(*openOutputTaskID) < 0) closeOutput();
    closeOutputIfOtherTask();
    // After the fades have been pruned and m_rows is current, as both decide whether the timer has
    // to run.
    updateTimer();
    viewport()->update();
}

void RunTasksListView::reload(std::vector<RunPaneNode> nodes, const std::optional<std::string> &keep)
{
    ++m_reloads;
    // Expanding and collapsing below send the same signals as a user's fold. While the flag is up,
    // folded() ignores them, so restoring a state is neither saved nor reported through
    // onSkillFold.
    m_applyingFolds = true;
    m_items->replace(std::move(nodes));
    for (int i = 0; i < m_items->rowCount(); ++i) {
        const QModelIndex index = m_items->index(i, 0);
        const RunPaneRow *row = rowOf(index);
        if (!row || row->kind != RunPaneRow::Kind::SkillSection || !m_items->hasChildren(index)) continue;
        // A fold remembered in this list wins over the state that came with the row; the row's own
        // state counts only the first time a scope is seen. Remembered open and row collapsed, for
        // instance, gives open.
        const auto folded = m_skillFolds.find(row->scope);
        const bool collapsed = folded != m_skillFolds.end() ? folded->second : row->collapsed;
        m_skillFolds[row->scope] = collapsed;
        if (collapsed) {
            collapse(index);
        } else {
            expand(index);
            // Needed after each opening, because the reset made the view forget which nodes below
            // were open.
            restoreExpansion(index);
        }
    }
    m_applyingFolds = false;
    refreshVisibleRows();
    if (keep) {
        const int row = rowOfID(*keep);
        // Done after refreshVisibleRows, which gives the id its new row number. A row that is now
        // folded away or gone has none, and nothing is selected.
        if (row >= 0 && m_rows[size_t(row)].isSelectable()) setCurrentIndex(indexOfRow(row));
    }
}

void RunTasksListView::restoreExpansion(const QModelIndex &parent)
{
    // Saved and put back rather than simply cleared: reload calls this with the flag already up,
    // and clearing it would let the rest of that reload count as the user's folds.
    const bool applying = m_applyingFolds;
    m_applyingFolds = true;
    for (int i = 0; i < m_items->rowCount(parent); ++i) {
        const QModelIndex child = m_items->index(i, 0, parent);
        const RunPaneRow *row = rowOf(child);
        if (!row || !m_items->hasChildren(child)) continue;
        // Only folders that are open are entered. What lies in a closed one is restored when the
        // user opens it and folded() calls this for it.
        bool open = false;
        if (row->kind == RunPaneRow::Kind::SkillProvider && row->provider) open = m_folders.providerExpanded(*row->provider);
        else if (row->kind == RunPaneRow::Kind::SkillGroup) open = m_folders.groupExpanded(row->id());
        else continue;
        if (open) {
            expand(child);
            restoreExpansion(child);
        } else {
            collapse(child);
        }
    }
    m_applyingFolds = applying;
}

void RunTasksListView::refreshVisibleRows()
{
    m_rows.clear();
    m_visible.clear();
    m_rowOfID.clear();
    // indexBelow goes down the rows the view lays out and skips what is folded away. m_rows,
    // m_visible and m_rowOfID are filled together, so one row number fits all three.
    for (QModelIndex index = m_items->index(0, 0); index.isValid(); index = indexBelow(index)) {
        const RunPaneRow *row = rowOf(index);
        if (!row) continue;
        // emplace keeps the first entry, so a repeated id would lead to its topmost row.
        m_rowOfID.emplace(row->id(), int(m_rows.size()));
        m_rows.push_back(*row);
        m_visible.emplace_back(index);
    }
}

void RunTasksListView::folded(const QModelIndex &index, bool expanded)
{
    // Past this point the fold is the user's own and has to be saved. The rows are counted again
    // at once, because closeOutputIfOtherTask below needs row numbers that fit the new layout.
    if (m_applyingFolds) return;
    refreshVisibleRows();
    viewport()->update();
    closeOutputIfOtherTask();
    const RunPaneRow *found = rowOf(index);
    if (!found) return;
    // A copy, so that the code below does not hang on the node while settings are written and the
    // callback runs.
    const RunPaneRow row = *found;
    switch (row.kind) {
    // The stores and onSkillFold take whether the node is collapsed, while this method is told
    // whether it is expanded; hence the negations.
    case RunPaneRow::Kind::SkillGroup: m_folders.setGroup(row.id(), !expanded); break;
    case RunPaneRow::Kind::SkillProvider:
        if (row.provider) m_folders.setProvider(*row.provider, !expanded);
        if (expanded) restoreExpansion(index);
        break;
    case RunPaneRow::Kind::SkillSection:
        m_skillFolds[row.scope] = !expanded;
        if (callbacks.onSkillFold) callbacks.onSkillFold(row.scope, !expanded);
        if (expanded) restoreExpansion(index);
        break;
    default: break;
    }
    // A second time, because restoreExpansion may have opened folders below the node and so added
    // rows.
    refreshVisibleRows();
}

void RunTasksListView::toggleNode(int row)
{
    const QModelIndex index = indexOfRow(row);
    // A folder without children does nothing, and neither does the -1 of a failed lookup.
    if (!index.isValid() || !m_items->hasChildren(index)) return;
    // Rows that come while the fold slides wait for its end.
    // (the tree view's own opening animation takes a quarter second).
    m_foldHold.arm(QTreeView::isExpanded(index) ? foldSeconds : std::max(foldSeconds, 0.25));
    toggleExpanded(index);
}

void RunTasksListView::performPrimaryAction(int row)
{
    const RunPaneRow *found = rowAt(row);
    if (!found) return;
    switch (found->kind) {
    case RunPaneRow::Kind::Task:
        // A task that is already running is not started again; stopping it is left to the menu.
        if (found->data && !found->data->isRunning && callbacks.onRun) callbacks.onRun(found->data->task);
        break;
    case RunPaneRow::Kind::Skill:
        if (found->skill && callbacks.onRunSkill) callbacks.onRunSkill(*found->skill, false);
        break;
    case RunPaneRow::Kind::SkillSection:
    case RunPaneRow::Kind::SkillProvider:
    case RunPaneRow::Kind::SkillGroup: toggleNode(row); break;
    case RunPaneRow::Kind::TaskSection: break;
    }
}

void RunTasksListView::stepOut(int row)
{
    const RunPaneRow *found = rowAt(row);
    // Works in the skills only. It folds the nearest open folder: the row itself if it is a
    // folder, else the one the skill is in. If there is none, the whole section folds. An open
    // provider thus closes on the first call, and a second call on it closes the section.
    if (!found || !found->isSkillArea()) return;
    const QModelIndex index = indexOfRow(row);
    const bool isFolder = found->kind == RunPaneRow::Kind::SkillProvider || found->kind == RunPaneRow::Kind::SkillGroup;
    const QModelIndex target = isFolder ? index : index.parent();
    const RunPaneRow *targetRow = rowOf(target);
    if (targetRow && (targetRow->kind == RunPaneRow::Kind::SkillProvider || targetRow->kind == RunPaneRow::Kind::SkillGroup) &&
        QTreeView::isExpanded(target)) {
        // The selected row may be about to disappear into the folder, so the selection goes first.
        selectionModel()->clearSelection();
        toggleNode(rowOfID(targetRow->id()));
        return;
    }
    QModelIndex heading = index;
    while (heading.parent().isValid()) heading = heading.parent();
    if (!QTreeView::isExpanded(heading)) return;
    // Moves the selection up to the nearest row that can hold one before the section folds. With
    // none above, the selection stays as it is.
    for (int above = row - 1; above >= 0; --above)
        if (m_rows[size_t(above)].isSelectable()) {
            setCurrentIndex(indexOfRow(above));
            break;
        }
    toggleNode(rowOfID(rowOf(heading) ? rowOf(heading)->id() : std::string()));
}

void RunTasksListView::closeOutputIfOtherTask()
{
    if (!openOutputTaskID) return;
    const RunRowData *data = taskAt(selectedRow());
    // Having no task selected counts as another task: the output stays open only while its own row
    // is the selected one.
    if (!data || data->task.id != *openOutputTaskID) closeOutput();
}

void RunTasksListView::applyReveal(const std::optional<RunTaskReveal> &reveal)
{
    // Each seq is honoured once, so the same reveal arriving with later updates does not pull the
    // selection back. Revealing the same task again takes a new seq.
    if (!reveal || reveal->seq == m_lastRevealSeq) return;
    m_lastRevealSeq = reveal->seq;
    // On the next turn, so that a reload of the same update comes first.
    QTimer::singleShot(0, this, [this, id = reveal->id] {
        const int row = rowOfTask(id);
        if (row < 0) return;
        setCurrentIndex(indexOfRow(row));
        scrollTo(indexOfRow(row));
    });
}

QRect RunTasksListView::rowRect(int row) const
{
    return visualRect(indexOfRow(row));
}

QRectF RunTasksListView::infoButtonRect(int row) const
{
    const QRect rect = rowRect(row);
    // The right edge is the band's inset plus 4 points from the viewport's edge, as +2 and -2
    // cancel out: in a viewport 300 wide it is at 296 less the inset, and the 17 point button
    // begins at 279 less it. Painting and hit testing both use this rectangle.
    const double right = viewport()->width() - SidebarSelectionBand::sideInset - 4 + 2 - 2;
    return QRectF(right - 17, rect.center().y() + 0.5 - 8.5, 17, 17);
}

std::optional<QRectF> RunTasksListView::addButtonRect() const
{
    // Takes the "Tasks" heading to be the first row. With no rows, or with a rectangle that is not
    // valid, there is no button, and callers have to allow for that.
    const QRect rect = rowRect(0);
    if (!rect.isValid()) return std::nullopt;
    const QRectF cell = headingCell(QRectF(0, rect.top(), viewport()->width(), rect.height()));
    // The heading gives it within its cell.
    const std::optional<QRectF> button = m_heading.accessoryRect(cell, cell.right());
    return button ? std::optional<QRectF>(button->translated(cell.topLeft())) : std::nullopt;
}

std::optional<RunTasksListView::TaskLook> RunTasksListView::taskLook(int row) const
{
    // Works out what the row shows at this moment. Painting, clicks, tool tips and spoken texts
    // all ask here, so a button that has faded out can no longer be pressed either. Although
    // const, it starts and forgets entries in m_fades.
    const RunRowData *data = taskAt(row);
    if (!data) return std::nullopt;
    TaskLook look;
    const double t = now();
    look.spinner = data->isRunning;
    // A task that has ever started shows the bolt; the terminal symbol is for terminal tasks that
    // have not.
    look.symbol = data->hasStarted() ? "bolt.fill" : data->task.showInTerminal ? "apple.terminal.fill" : "bolt.fill";
    if (data->start) {
        // While the task runs, the time counts up to now; once it has ended, it stands at the
        // length of the run. A start at 100 and an end at 165 give 65 seconds.
        const double until = data->end ? data->end->sinceReferenceDate : t;
        look.elapsed = runElapsedText(until - data->start->sinceReferenceDate);
    }
    look.verdict = data->verdict();
    look.infoShown = data->showsInfo();
    const bool succeeded = look.verdict == RunVerdict::Succeeded;
    if (!data->end) {
        // A run without an end has nothing to fade. Dropping the old entry lets the next end start
        // a fade of its own.
        m_fades.erase(data->task.id);
        return look;
    }
    auto fade = m_fades.find(data->task.id);
    // An entry with another end belongs to an earlier run and is replaced. The clock of the fade
    // is the moment of the first look (seenAt), not the end itself; the schedule is chosen from
    // how long ago the end was.
    if (fade == m_fades.end() || fade->second.end != *data->end) {
        // The first look at this run's end starts its fade, if any is left.
        const std::optional<RunFadeSchedule> schedule = runFadeSchedule(t - data->end->sinceReferenceDate);
        if (!schedule) {
            if (fade != m_fades.end()) m_fades.erase(fade);
            return look;
        }
        fade = m_fades.insert_or_assign(data->task.id, Fade{*data->end, t, *schedule}).first;
    }
    const Fade &running = fade->second;
    const double since = t - running.seenAt;
    if (succeeded && running.schedule.glyphFadeIn > 0) look.glyphAlpha = std::clamp(since / running.schedule.glyphFadeIn, 0.0, 1.0);
    const double out = since - running.schedule.delay;
    // With a delay of 2 and a fadeOut of 0.5, for example, progress is 0 until 2 seconds after the
    // first look, 0.5 at 2.25 and 1 from 2.5 on. A fadeOut of 0 jumps straight to 1 and avoids
    // dividing by it.
    const double progress = out < 0 ? 0 : running.schedule.fadeOut > 0 ? std::min(out / running.schedule.fadeOut, 1.0) : 1.0;
    look.elapsedAlpha = 1 - progress;
    // Only a successful run's button fades away with the time. After any other verdict the button
    // stays, so the output can still be opened.
    if (succeeded) {
        look.infoAlpha = 1 - progress;
        if (progress >= 1) look.infoShown = false;
    }
    return look;
}

bool RunTasksListView::animating() const
{
    return m_timer->isActive();
}

void RunTasksListView::updateTimer()
{
    bool needed = false;
    const double t = now();
    // One row that needs frames is enough, so the search stops there.
    for (size_t row = 0; row < m_rows.size() && !needed; ++row) {
        const RunRowData *data = taskAt(int(row));
        if (!data) continue;
        if (data->isRunning) needed = true;
        else if (data->end) {
            auto fade = m_fades.find(data->task.id);
            if (fade == m_fades.end()) needed = bool(runFadeSchedule(t - data->end->sinceReferenceDate));
            else needed = t - fade->second.seenAt < fade->second.schedule.delay + fade->second.schedule.fadeOut + 0.05;
        }
    }
    // A hidden list never starts the timer, and one already running is not restarted, which would
    // put off its next tick.
    if (needed && isVisible() && !m_timer->isActive()) m_timer->start();
    if (!needed && m_timer->isActive()) m_timer->stop();
}

void RunTasksListView::tick()
{
    // The repaint is asked for before the timer may stop, so the last state is still drawn.
    viewport()->update();
    updateTimer();
}

// Draws what lies under a row and returns whether the row is emphasized, that is, selected while
// the list has the keyboard in an active window. Callers choose their ink by it, white on the
// accent fill, so this has to be called before the text is painted.
bool RunTasksListView::paintSelection(QPainter &painter, const QRectF &rect, int row, const std::string &id) const
{
    const QPalette &colours = palette();
    const bool selected = row == selectedRow();
    const bool emphasized = selected && hasFocus() && isActiveWindow();
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(emphasized ? SidebarStyle::accentFill(colours) : SidebarStyle::unfocusedBand(colours));
        painter.drawRoundedRect(rect.adjusted(SidebarSelectionBand::sideInset, 0, -SidebarSelectionBand::sideInset, 0),
                                SidebarSelectionBand::corner, SidebarSelectionBand::corner);
    }
    if (m_menuTargetID == id) paintMenuTargetMarker(painter, rect, SidebarStyle::accent(colours));
    return emphasized;
}

void RunTasksListView::paintRow(QPainter &painter, const QRectF &rect, int row) const
{
    const QPalette &colours = palette();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const RunPaneRow *shown = rowAt(row);
    if (!shown) {
        painter.restore();
        return;
    }
    if (shown->kind == RunPaneRow::Kind::TaskSection) {
        // A copy takes the hover state, as painting is const and m_heading stays the template from
        // which addButtonRect measures.
        SidebarSectionHeaderCell heading = m_heading;
        heading.accessoryHovered = m_headingHovered;
        const QRectF cell = headingCell(rect);
        heading.paint(painter, cell, cell.right(), colours);
        if (const std::optional<QRectF> plus = addButtonRect(); plus && m_plusFocused && hasFocus()) {
            // The keyboard's ring around the plus.
            painter.setPen(QPen(colours.color(QPalette::Highlight), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(plus->adjusted(-2, -2, 2, 2), 4, 4);
        }
        painter.restore();
        return;
    }
    if (shown->kind != RunPaneRow::Kind::Task) {
        paintSkillRow(painter, rect, row, *shown);
        painter.restore();
        return;
    }
    const RunRowData *data = taskAt(row);
    const std::optional<TaskLook> look = taskLook(row);
    if (!data || !look) {
        painter.restore();
        return;
    }
    const bool emphasized = paintSelection(painter, rect, row, shown->id());
    const double left = rect.left() + SidebarSelectionBand::sideInset + 8;
    // The vertical middle of the row, on which the symbol or spinner is centred.
    const double midY = rect.center().y();
    const QColor rowColour = data->failed ? (emphasized ? QColor::fromRgbF(1.0f, 0.78f, 0.75f) : systemRed)
                                          : (emphasized ? QColor(Qt::white) : SidebarStyle::label(colours));
    // The symbol, or the spinner while the task runs.
    const QPointF iconCentre(left + 4, midY);
    if (look->spinner) {
        const double size = 13;
        const QColor ink = emphasized || SidebarStyle::isDark(colours) ? QColor(Qt::white) : QColor(Qt::black);
        painter.save();
        painter.translate(iconCentre);
        painter.rotate(SpokeSpinner::rotationAt(now()) * 180.0 / M_PI);
        painter.translate(-size / 2, -size / 2);
        painter.setPen(Qt::NoPen);
        for (const SpokeSpinner::Spoke &spoke : SpokeSpinner::spokes(size)) {
            painter.save();
            painter.translate(spoke.centre);
            painter.rotate(spoke.angle * 180.0 / M_PI);
            // Raises the spokes' contrast: an opacity of 0.25 becomes 0.55, and anything from
            // about 0.46 up becomes full.
            painter.setBrush(fadedBy(ink, std::min(1.0, spoke.opacity * 2.2)));
            painter.drawRoundedRect(spoke.bounds, spoke.radius, spoke.radius);
            painter.restore();
        }
        painter.restore();
    } else {
        const double points = look->symbol == "apple.terminal.fill" ? 12 : 13;
        FileGlyphs::paintSymbol(painter, look->symbol, iconCentre, points, FileIcon::Weight::Regular, rowColour);
    }
    // The output button and the elapsed time, from the right.
    const QRectF info = infoButtonRect(row);
    // The button's place is kept free even when it is not shown, so the name does not change its
    // width when the button comes or goes.
    double nameRight = info.left() - 4;
    if (!look->elapsed.empty()) {
        QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        digits.setPixelSize(11);
        digits.setWeight(QFont::Medium);
        painter.setFont(digits);
        const QString text = QString::fromStdString(look->elapsed);
        const double width = QFontMetricsF(digits).horizontalAdvance(text);
        // With a text 30 points wide, the box begins 33 points left of the button, and the name
        // ends another 4 points before that.
        const QRectF box(info.left() - 3 - width, rect.top(), width, rect.height());
        painter.setPen(fadedBy(emphasized ? fadedBy(Qt::white, 0.85) : SidebarStyle::secondaryLabel(colours), look->elapsedAlpha));
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
        nameRight = box.left() - 4;
    }
    if (look->infoShown) {
        const bool hovering = m_hoveredInfo == data->task.id;
        QColor tint;
        if (emphasized) tint = Qt::white;
        else if (look->verdict == RunVerdict::Succeeded) tint = fadedBy(systemGreen, hovering ? 1 : 0.75);
        else if (look->verdict == RunVerdict::Failed) tint = fadedBy(systemRed, hovering ? 1 : 0.75);
        else tint = hovering ? SidebarStyle::label(colours) : SidebarStyle::secondaryLabel(colours);
        // The opacity holds for everything painted until it is set back below, so leaving it would
        // fade the name as well.
        painter.setOpacity(look->infoAlpha);
        if (hovering) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(emphasized ? fadedBy(Qt::white, 0.22) : fadedBy(SidebarStyle::secondaryLabel(colours), 0.15));
            painter.drawRoundedRect(info, 4, 4);
        }
        // Two fades multiply here: the glyph's fading in after a success and the whole button's
        // fading out.
        painter.setOpacity(look->infoAlpha * look->glyphAlpha);
        FileGlyphs::paintSymbol(painter, runVerdictSymbol(look->verdict), info.center(), 13, FileIcon::Weight::Medium, tint);
        painter.setOpacity(1);
    }
    // The name, else the command, fading out over its last 14 points.
    QFont font = data->task.name ? this->font() : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    painter.setFont(font);
    const QRectF nameBox(left + 12, rect.top(), std::max(0.0, nameRight - left - 12), rect.height());
    // In a box 100 points wide the colour is full up to 0.86 and runs out to nothing at 1. At 14
    // points or less it fades over the whole width, which also keeps an empty box from being
    // divided by.
    QLinearGradient fade(nameBox.topLeft(), nameBox.topRight());
    fade.setColorAt(0, rowColour);
    fade.setColorAt(nameBox.width() > 14 ? (nameBox.width() - 14) / nameBox.width() : 0, rowColour);
    fade.setColorAt(1, fadedBy(rowColour, 0));
    const QString title = QString::fromStdString(data->title());
    // The gradient is used only when the title is too long; one that fits keeps its last letters
    // solid.
    if (QFontMetricsF(font).horizontalAdvance(title) > nameBox.width()) painter.setPen(QPen(QBrush(fade), 1));
    else painter.setPen(rowColour);
    painter.setClipRect(nameBox);
    painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    painter.restore();
}

void RunTasksListView::paintSkillRow(QPainter &painter, const QRectF &rect, int row, const RunPaneRow &shown) const
{
    const QPalette &colours = palette();
    const bool expanded = isExpanded(row);
    if (shown.kind == RunPaneRow::Kind::SkillSection) {
        // Built afresh for each paint, since the two skills headings differ in title and fold and
        // have no button to measure.
        SidebarSectionHeaderCell heading;
        heading.columns = SidebarSectionHeaderCell::Columns::Tasks;
        heading.configure(shown.scope == Skill::ScopeGroup::Workspace ? "Skills" : "Global Skills", !expanded, true, {});
        const QRectF cell = headingCell(rect);
        heading.paint(painter, cell, cell.right(), colours);
        return;
    }
    // The first level below the heading is not indented: level 1 gives 0 points, level 2 gives 14
    // and level 3 gives 28.
    const double indent = std::max(level(row) - 1, 0) * 14.0;
    const double left = rect.left() + SidebarSelectionBand::sideInset + 8 + indent;
    QFont font = this->font();
    font.setPixelSize(13);
    painter.setFont(font);
    // Folders get no selection band; pressing one folds it instead of selecting it.
    if (shown.kind == RunPaneRow::Kind::SkillProvider || shown.kind == RunPaneRow::Kind::SkillGroup) {
        const std::string title = shown.kind == RunPaneRow::Kind::SkillProvider && shown.provider ? providerTitle(*shown.provider)
                                                                                                   : visibleEscapes(shown.namespaceName);
        FileGlyphs::paintSymbol(painter, expanded ? "chevron.down" : "chevron.right", QPointF(left + 3, rect.center().y()), 10,
                                FileIcon::Weight::Semibold, SidebarStyle::secondaryLabel(colours));
        const QRectF nameBox(left + 16, rect.top(), std::max(0.0, rect.right() - SidebarSelectionBand::sideInset - 4 - left - 16),
                             rect.height());
        painter.setPen(SidebarStyle::label(colours));
        painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(font).elidedText(QString::fromStdString(title), Qt::ElideRight, nameBox.width()));
        return;
    }
    if (!shown.skill) return;
    const bool emphasized = paintSelection(painter, rect, row, shown.id());
    const QColor ink = emphasized ? QColor(Qt::white) : SidebarStyle::label(colours);
    FileGlyphs::paintSymbol(painter, "sparkles", QPointF(left + 4, rect.center().y()), 13, FileIcon::Weight::Regular, ink);
    const QRectF nameBox(left + 16, rect.top(), std::max(0.0, rect.right() - SidebarSelectionBand::sideInset - 4 - left - 16),
                         rect.height());
    painter.setPen(ink);
    painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(font).elidedText(QString::fromStdString(visibleEscapes(shown.skill->shortName())), Qt::ElideRight,
                                                    nameBox.width()));
}

bool RunTasksListView::canSelect(int row)
{
    const RunPaneRow *found = rowAt(row);
    return found && found->isSelectable();
}

ProviderKind RunTasksListView::effectiveProvider()
{
    return AssistantSettings::shared().accounts().activeAccount().providerKind();
}

bool RunTasksListView::showMenuTarget(int row)
{
    const RunPaneRow *found = rowAt(row);
    if (!found) return false;
    // A row already painted as emphasized needs no marker. The result tells openMenu whether there
    // is anything to clear afterwards.
    if (row == selectedRow() && hasFocus() && isActiveWindow()) return false;
    m_menuTargetID = found->id();
    viewport()->update();
    return true;
}

void RunTasksListView::clearMenuTarget()
{
    if (!m_menuTargetID) return;
    m_menuTargetID.reset();
    viewport()->update();
}

void RunTasksListView::deleteRow(int row, bool confirm)
{
    const RunRowData *data = taskAt(row);
    if (!data) return;
    // The row to select once it is gone: the next task or skill, else the
    // nearest one above.
    m_pendingSelectionID.reset();
    // Both loops skip headings and folders. With tasks A and B and nothing below, deleting A asks
    // for B and deleting B asks for A. applyRows picks up the wish when the rows without the task
    // arrive.
    for (int below = row + 1; below < int(m_rows.size()) && !m_pendingSelectionID; ++below)
        if (m_rows[size_t(below)].isSelectable()) m_pendingSelectionID = m_rows[size_t(below)].id();
    for (int above = row - 1; above >= 0 && !m_pendingSelectionID; --above)
        if (m_rows[size_t(above)].isSelectable()) m_pendingSelectionID = m_rows[size_t(above)].id();
    // A copy, because the callback may bring new rows, and those free the one `data` points into.
    const RunTask task = data->task;
    if (callbacks.onDelete) callbacks.onDelete(task, confirm);
}

void RunTasksListView::escape()
{
    // An open output goes first; the keyboard then leaves the list.
    closeOutput();
    if (callbacks.onEscape) callbacks.onEscape();
}

void RunTasksListView::closeEditor(bool giveKeyboardBack)
{
    if (!m_editor) return;
    // The member is cleared first, so a call that comes back here while the form hides finds no
    // form and returns.
    RunTaskEditor *editor = m_editor;
    m_editor.clear();
    // The keyboard comes back to the list, in its window, unless a press
    // elsewhere in the window that closed it gave it to another view.
    QWidget *focus = QApplication::focusWidget();
    // Read before hide(), which can move the focus itself. No focus widget at all also counts as
    // the keyboard having been in the form.
    const bool keyboardInEditor = !focus || focus->window() == editor || focus == this;
    editor->hide();
    editor->deleteLater();
    clearMenuTarget();
    if (giveKeyboardBack && isVisible() && keyboardInEditor) {
        if (window()) window()->activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
}

void RunTasksListView::showAddPopover()
{
    // The keyboard is not fetched back here, because the new form takes it into its command field
    // a moment later.
    closeEditor(false);
    closeOutput();
    auto *editor = makeEditor(std::nullopt, [this](const std::string &command, const std::optional<std::string> &name, bool terminal) {
        if (callbacks.onAdd) callbacks.onAdd(command, name, terminal);
    });
    const std::optional<QRectF> button = addButtonRect();
    // If the heading cannot say where its plus is, the form opens below the first row.
    editor->presentAt(viewport(), button ? button->toAlignedRect() : rowRect(0), RunTaskEditor::Side::Below);
}

void RunTasksListView::edit(int row)
{
    const RunRowData *data = taskAt(row);
    if (!data) return;
    closeEditor(false);
    closeOutput();
    // The copy is captured by the save callback, so what is saved goes to the task this form was
    // opened for, even if rows have moved or changed meanwhile.
    const RunTask task = data->task;
    auto *editor = makeEditor(task, [this, task](const std::string &command, const std::optional<std::string> &name, bool terminal) {
        if (callbacks.onSave) callbacks.onSave(task, command, name, terminal);
    });
    // After closeEditor, which clears the mark. The mark then stays until this form closes.
    showMenuTarget(row);
    editor->presentAt(viewport(), rowRect(row), RunTaskEditor::Side::Right);
}

RunTaskEditor *RunTasksListView::makeEditor(const std::optional<RunTask> &initial, RunTaskEditor::Save save)
{
    // Each form closes only itself: one that went away (a press on the plus
    // again, say) never closes the form that replaced it.
    std::weak_ptr<bool> alive = m_alive;
    // Shared with closeThis and filled in only after the form exists, since the form's constructor
    // already needs the callbacks.
    auto shown = std::make_shared<QPointer<RunTaskEditor>>();
    const auto closeThis = [this, alive, shown] {
        if (!alive.lock()) return;
        // On the next turn, so that the form's own handler, which called this, has finished before
        // the form is hidden.
        QTimer::singleShot(0, this, [this, shown] {
            if (*shown && m_editor == *shown) closeEditor();
        });
    };
    auto *editor = new RunTaskEditor(
        initial,
        [alive, save = std::move(save), closeThis](const std::string &command, const std::optional<std::string> &name, bool terminal) {
            if (!alive.lock()) return;
            // Saved before the form goes. closeThis checks `alive` again, so it does no harm if
            // saving took the list away.
            save(command, name, terminal);
            closeThis();
        },
        closeThis, window());
    *shown = editor;
    m_editor = editor;
    return editor;
}

void RunTasksListView::showOutput(int row)
{
    const RunRowData *data = taskAt(row);
    // A terminal task has no output here, so it opens nothing; nor does a list that is not in a
    // window.
    if (!data || data->task.showInTerminal || !window()) return;
    closeEditor();
    const RunTask task = data->task;
    // Weak, so that this callback does not itself keep the model alive.
    const std::weak_ptr<RunPaneWorkspace> weak = m_model;
    // A press elsewhere in the window closes it; one on this row's output
    // button is the list's own (it toggles the output closed).
    QPointer<RunTasksListView> self(this);
    // The row is looked up again at each press, since it can move while the output is open. It
    // counts as the button only where the button is showing and inside the visible part of the
    // list.
    const auto onOwnButton = [self, id = task.id](const QPoint &global) {
        if (!self) return false;
        const int shown = self->rowOfTask(id);
        const std::optional<TaskLook> look = self->taskLook(shown);
        const QPoint point = self->viewport()->mapFromGlobal(global);
        return look && look->infoShown && self->viewport()->rect().contains(point) && self->infoButtonRect(shown).contains(point);
    };
    m_output->present(
        m_model, task, viewport(), rowRect(row),
        [weak, task] {
            if (auto model = weak.lock()) model->runPaneTask(task);
        },
        onOwnButton);
    // Set after present(), because onDismiss clears it: if showing this output dismisses an
    // earlier one, an id set before would be lost.
    openOutputTaskID = task.id;
    m_keyboardInOutput = false;
    // The keyboard stays with the list (unless Tab or a click took it to
    // the output meanwhile).
    QTimer::singleShot(0, this, [this] {
        if (m_keyboardInOutput || pressedInPopover(m_output->popover())) return;
        if (window()) window()->activateWindow();
        setFocus(Qt::OtherFocusReason);
    });
}

void RunTasksListView::toggleOutput(const Uuid &taskID)
{
    if (openOutputTaskID == taskID && m_output->popover()) {
        closeOutput();
        return;
    }
    const int row = rowOfTask(taskID);
    if (row < 0) return;
    // Selected before the output opens. The change of selection closes another task's output, and
    // the new one may stay only while its row is the selected one.
    setCurrentIndex(indexOfRow(row));
    if (openOutputTaskID != taskID) showOutput(row);
}

void RunTasksListView::closeOutput()
{
    m_output->close();
}

QMenu *RunTasksListView::menuForRow(int row)
{
    const RunPaneRow *shown = rowAt(row);
    if (shown && shown->kind == RunPaneRow::Kind::Skill && shown->skill) {
        auto *menu = new QMenu(this);
        // The menu outlives this call and the rows may be replaced while it is open, so its
        // actions hold copies, and the list only through a guarded pointer.
        const Skill skill = *shown->skill;
        QPointer<RunTasksListView> self(this);
        menu->addAction(QStringLiteral("Run in New Chat"), this, [self, skill] {
            if (self && self->callbacks.onRunSkill) self->callbacks.onRunSkill(skill, false);
        });
        menu->addAction(QStringLiteral("Run with Arguments…"), this, [self, skill] {
            if (self && self->callbacks.onRunSkill) self->callbacks.onRunSkill(skill, true);
        });
        if (skill.url)
            menu->addAction(QStringLiteral("Open SKILL.md"), this, [self, skill] {
                if (self && self->callbacks.onOpenSkill) self->callbacks.onOpenSkill(skill);
            });
        menu->addAction(QStringLiteral("Copy Command"), this, [skill] {
            // A skill without a provider of its own is written the way the active account's
            // provider expects it, as of the moment of copying.
            QGuiApplication::clipboard()->setText(QString::fromStdString(skill.invocation(skill.provider.value_or(effectiveProvider()))));
        });
        return menu;
    }
    const RunRowData *data = taskAt(row);
    // Headings and folders have no menu; openMenu then does nothing.
    if (!data) return nullptr;
    auto *menu = new QMenu(this);
    const RunTask task = data->task;
    QPointer<RunTasksListView> self(this);
    if (data->isRunning)
        menu->addAction(QStringLiteral("Stop"), this, [self, task] {
            if (self && self->callbacks.onStop) self->callbacks.onStop(task.id);
        });
    else
        menu->addAction(QStringLiteral("Run"), this, [self, task] {
            if (self && self->callbacks.onRun) self->callbacks.onRun(task);
        });
    // Offered only when the runner has an output for this task, so that the popover never opens on
    // nothing.
    if (!task.showInTerminal && m_model->runPaneRunner().output(task.id))
        menu->addAction(QStringLiteral("Show Output"), this, [self, task] {
            if (self) self->showOutput(self->rowOfTask(task.id));
        });
    menu->addAction(QStringLiteral("Edit…"), this, [self, task] {
        // Here and in the entries beside it the row is found again by id when the entry is chosen.
        // If the task has gone, the lookup gives -1, and edit, showOutput and deleteRow all return
        // at once.
        if (self) self->edit(self->rowOfTask(task.id));
    });
    menu->addAction(QStringLiteral("Delete"), this, [self, task] {
        if (self) self->deleteRow(self->rowOfTask(task.id), true);
    });
    return menu;
}

QMimeData *RunTasksListView::dragData(int row) const
{
    const RunPaneRow *shown = rowAt(row);
    if (shown && shown->kind == RunPaneRow::Kind::Skill && shown->skill) {
        // A skill runs in a new chat where it lands; it never reorders.
        auto *mime = new QMimeData;
        // There is no rowMimeType in a skill's data, which is why reorderForDrop refuses it.
        mime->setData(QString::fromLatin1(SkillDrag::mimeType),
                      QByteArray::fromStdString(SidebarItemDrag::encode(SidebarItemDrag{SkillDrag::of(*shown->skill)})));
        mime->setData(QString::fromLatin1(tokenMimeType), QByteArray::fromStdString(dragProcessToken()));
        return mime;
    }
    const RunRowData *data = taskAt(row);
    if (!data) return nullptr;
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(rowMimeType), QByteArray::fromStdString(data->task.id.toString()));
    mime->setData(QString::fromLatin1(tokenMimeType), QByteArray::fromStdString(dragProcessToken()));
    // Only a terminal task can run in a pane.
    if (data->task.showInTerminal)
        mime->setData(QStringLiteral("org.tamb.run-task"), QByteArray::fromStdString(runTaskDragPayload(data->task)));
    return mime;
}

// Gives the whole new order of tasks for a drop at this point, or nothing when the drag is not one
// of this list's tasks from this process. It changes nothing, so the drag events can use it as a
// test. An order that comes out unchanged is still an answer.
std::optional<std::vector<RunTask>> RunTasksListView::reorderForDrop(const QMimeData &data, QPoint point) const
{
    if (!data.hasFormat(QString::fromLatin1(rowMimeType))) return std::nullopt;
    if (data.data(QString::fromLatin1(tokenMimeType)).toStdString() != dragProcessToken()) return std::nullopt;
    const std::optional<Uuid> id = Uuid::parse(data.data(QString::fromLatin1(rowMimeType)).toStdString());
    if (!id) return std::nullopt;
    std::vector<RunTask> tasks;
    for (const RunPaneRow &row : m_rows)
        if (row.data) tasks.push_back(row.data->task);
    auto dragged = std::find_if(tasks.begin(), tasks.end(), [&](const RunTask &task) { return task.id == *id; });
    if (dragged == tasks.end()) return std::nullopt;
    // Where among the tasks it lands: before the row under the pointer (after
    // it in the row's lower half); on the "Tasks" heading, first; on the
    // skills or below the rows, last.
    const QModelIndex index = indexAt(point);
    size_t target = tasks.size();
    const int row = index.isValid() ? rowOfID(index.data(Qt::UserRole).toString().toStdString()) : -1;
    if (const RunPaneRow *under = rowAt(row)) {
        if (under->kind == RunPaneRow::Kind::TaskSection) {
            target = 0;
        } else if (under->kind == RunPaneRow::Kind::Task) {
            size_t position = 0;
            // Row numbers also count headings, so the place among the tasks is found by counting
            // the task rows above.
            for (int i = 0; i < row; ++i)
                if (m_rows[size_t(i)].kind == RunPaneRow::Kind::Task) ++position;
            target = position + (point.y() >= rowRect(row).center().y() ? 1 : 0);
        }
    }
    const size_t from = size_t(dragged - tasks.begin());
    const RunTask moved = *dragged;
    tasks.erase(dragged);
    // Taking the task out moves later ones up by one. With A, B, C and A dropped on the lower half
    // of B, the target is 2, becomes 1 after A is taken out, and the result is B, A, C. Dropping C
    // on the upper half of A gives target 0 and C, A, B.
    if (from < target) --target;
    target = std::min(target, tasks.size());
    tasks.insert(tasks.begin() + long(target), moved);
    return tasks;
}

void RunTasksListView::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    const int row = index.isValid() ? rowOfID(index.data(Qt::UserRole).toString().toStdString()) : -1;
    const RunPaneRow *shown = rowAt(row);
    if (event->button() == Qt::LeftButton && shown && (event->modifiers() & Qt::ControlModifier)) {
        // Control-click: the row's menu, as a right click gives it.
        openMenu(row, event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton && shown) {
        if (shown->kind == RunPaneRow::Kind::TaskSection) {
            if (const auto button = addButtonRect(); button && button->contains(event->position())) showAddPopover();
            return; // a heading is never selected
        }
        if (!shown->isSelectable()) {
            // A skills heading, provider or namespace folds or opens.
            toggleNode(row);
            return;
        }
        if (const RunRowData *data = taskAt(row)) {
            const std::optional<TaskLook> look = taskLook(row);
            if (look && look->infoShown && infoButtonRect(row).contains(event->position())) {
                // The press ends here and never reaches the view; toggleOutput selects the row
                // itself.
                toggleOutput(data->task.id);
                return;
            }
        }
    }
    SidebarListView::mousePressEvent(event);
}

void RunTasksListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const int row = index.isValid() ? rowOfID(index.data(Qt::UserRole).toString().toStdString()) : -1;
    const RunPaneRow *shown = rowAt(row);
    if (shown && event->button() == Qt::LeftButton) {
        // The second press of a quick pair on a button or a heading is a
        // press on it again, never a run.
        const std::optional<TaskLook> look = taskLook(row);
        // Tested in the same way as in mousePressEvent, so both agree on what a button press is.
        // taskLook gives nothing for headings and skills.
        const bool onButton = (shown->kind == RunPaneRow::Kind::TaskSection && addButtonRect() && addButtonRect()->contains(event->position())) ||
                              (look && look->infoShown && infoButtonRect(row).contains(event->position()));
        if (onButton || !shown->isSelectable()) {
            mousePressEvent(event);
            return;
        }
        performPrimaryAction(row);
        return;
    }
    SidebarListView::mouseDoubleClickEvent(event);
}

void RunTasksListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    std::optional<Uuid> hovered;
    if (index.isValid()) {
        const int row = rowOfID(index.data(Qt::UserRole).toString().toStdString());
        const RunRowData *data = taskAt(row);
        const std::optional<TaskLook> look = taskLook(row);
        if (data && look && look->infoShown && infoButtonRect(row).contains(event->position())) hovered = data->task.id;
    }
    const std::optional<QRectF> button = addButtonRect();
    const bool onAdd = button && button->contains(event->position());
    // Repaints only when the pointer enters or leaves a button, not with each move.
    if (hovered != m_hoveredInfo || onAdd != m_headingHovered) {
        m_hoveredInfo = hovered;
        m_headingHovered = onAdd;
        viewport()->update();
    }
    SidebarListView::mouseMoveEvent(event);
}

void RunTasksListView::leaveEvent(QEvent *event)
{
    m_hoveredInfo.reset();
    m_headingHovered = false;
    viewport()->update();
    SidebarListView::leaveEvent(event);
}

void RunTasksListView::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu key: the selected row's menu, below its title; with no
        // row selected, the "Tasks" heading's plus, so that the keyboard
        // adds tasks too.
        const int row = selectedRow();
        if (rowAt(row)) openMenu(row, viewport()->mapToGlobal(rowRect(row).bottomLeft() + QPoint(24, 0)));
        else showAddPopover();
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    openMenu(rowOfID(index.data(Qt::UserRole).toString().toStdString()), event->globalPos());
}

void RunTasksListView::openMenu(int row, const QPoint &global)
{
    QMenu *menu = menuForRow(row);
    // Also the way out for rows without a menu and for a row number of -1.
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Closed, the menu gives the rows the keyboard back (see the changes
    // list's menu).
    giveKeyboardBackOnClose(menu, this);
    // The row is marked while its menu is open.
    if (showMenuTarget(row)) {
        QPointer<RunTasksListView> self(this);
        // popup() returns while the menu is still open, so the mark cannot be cleared below it and
        // has to wait for this signal.
        connect(menu, &QMenu::aboutToHide, this, [self] {
            if (self) self->clearMenuTarget();
        });
    }
    menu->popup(global);
}

void RunTasksListView::startDrag(Qt::DropActions)
{
    // The drag takes the selected row, which the press that began it has selected.
    const int row = selectedRow();
    const RunPaneRow *shown = rowAt(row);
    QMimeData *data = dragData(row);
    if (!data || !shown) return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    if (const RunRowData *task = taskAt(row)) {
        const std::string symbol = task->task.showInTerminal ? "apple.terminal.fill" : "bolt.fill";
        drag->setPixmap(SidebarStyle::dragImage(QString::fromStdString(task->title()), SidebarStyle::symbolImage(symbol, palette()), palette()));
    } else if (shown->skill) {
        drag->setPixmap(SidebarStyle::dragImage(QString::fromStdString(visibleEscapes(shown->skill->shortName())),
                                                SidebarStyle::symbolImage("sparkles", palette()), palette()));
    }
    // The picture is centred on the pointer, as the sidebar's other lists hold theirs.
    const QSizeF picture = drag->pixmap().deviceIndependentSize();
    drag->setHotSpot(QPoint(int(picture.width() / 2), int(picture.height() / 2)));
    SidebarItemDrag::dragActive = true;
    // exec() returns only when the drag is over, so dragActive is true for exactly as long as it
    // lasts.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    SidebarItemDrag::dragActive = false;
}

void RunTasksListView::dragEnterEvent(QDragEnterEvent *event)
{
    // The new order is thrown away here; only whether there is one matters.
    if (reorderForDrop(*event->mimeData(), event->position().toPoint())) event->acceptProposedAction();
    else event->ignore();
}

void RunTasksListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (reorderForDrop(*event->mimeData(), event->position().toPoint())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void RunTasksListView::dropEvent(QDropEvent *event)
{
    // Worked out again from the drop's own position, as nothing was kept from the moves before it.
    const std::optional<std::vector<RunTask>> tasks = reorderForDrop(*event->mimeData(), event->position().toPoint());
    if (!tasks) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The list moves nothing itself: the new order comes back as rows.
    if (callbacks.onReorder) callbacks.onReorder(*tasks);
}

void RunTasksListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // The base goes first, so that selectedRow() already gives the new row when the output is
    // checked.
    SidebarListView::selectionChanged(selected, deselected);
    // The output of another task than the selected one closes.
    closeOutputIfOtherTask();
    viewport()->update();
}

// Reached by Tab with no row selected, the first task is, so the list
// shows it holds the keyboard and ↓ goes on from there; a click selects
// what it hits.
void RunTasksListView::focusInEvent(QFocusEvent *event)
{
    SidebarListView::focusInEvent(event);
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason) return;
    if (selectedRow() >= 0) return;
    const int rows = rowCountFlat();
    for (int row = 0; row < rows; ++row)
        if (canSelect(row)) {
            selectRow(row);
            return;
        }
}

void RunTasksListView::paintEvent(QPaintEvent *event)
{
    SidebarListView::paintEvent(event);
    // An empty list, or one with no task chosen, still shows that it holds
    // the keyboard; the heading's plus, when it is the stop, has its own ring.
    if (!m_plusFocused) paintRingWhileNothingIsSelected();
}

void RunTasksListView::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    // The output and the form are shown apart from the list and would otherwise stay on the screen
    // without it.
    closeOutput();
    closeEditor();
    SidebarListView::hideEvent(event);
}

bool RunTasksListView::event(QEvent *event)
{
    // Tab takes the keyboard into the open output, to its buttons and its
    // text; Escape there closes it and gives the keyboard back.
    if (event->type() == QEvent::KeyPress) {
        // Caught here and not in a key handler, because QWidget::event uses Tab to move the focus
        // before keyPressEvent would see it.
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        RunOutputPopover *shown = m_output->popover();
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && shown && shown->isVisible()) {
            m_keyboardInOutput = true;
            shown->activateWindow();
            // Shift+Tab enters the output from its far end, at the open button; if that is
            // disabled, it goes to the run button as Tab does.
            QWidget *first = key->key() == Qt::Key_Backtab && shown->openButton()->isEnabled() ? static_cast<QWidget *>(shown->openButton())
                                                                                                 : shown->runButton();
            first->setFocus(Qt::TabFocusReason);
            return true;
        }
        // The "Tasks" heading's plus is the list's next stop: Tab gives it
        // the keyboard's ring, Space or Return presses it, Shift+Tab goes
        // back to the rows and Tab on it leaves the list. Any other key
        // lets it go and goes to the rows.
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (tab && plain) {
            if (key->key() == Qt::Key_Tab && !m_plusFocused && addButtonRect()) {
                setPlusFocused(true);
                return true;
            }
            if (key->key() == Qt::Key_Backtab && m_plusFocused) {
                setPlusFocused(false);
                return true;
            }
            // Reached by Tab on the plus, Shift+Tab on the rows, or when there is no plus. The key
            // then goes on to the base, which moves the keyboard out of the list.
            setPlusFocused(false);
        } else if (m_plusFocused) {
            setPlusFocused(false);
            const bool press = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (press && key->modifiers() == Qt::NoModifier) {
                showAddPopover();
                return true;
            }
        }
    }
    // The ring must not outlast the keyboard, or it would be shown again when the list next gets
    // it.
    if (event->type() == QEvent::FocusOut) setPlusFocused(false);
    return SidebarListView::event(event);
}

void RunTasksListView::setPlusFocused(bool focused)
{
    // Repaints only on a real change, as this is also called when the ring is already off.
    if (storeIfChanged(m_plusFocused, focused)) viewport()->update();
}

bool RunTasksListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const int row = index.isValid() ? rowOfID(index.data(Qt::UserRole).toString().toStdString()) : -1;
        const RunPaneRow *shown = rowAt(row);
        QString tip;
        if (shown && shown->kind == RunPaneRow::Kind::TaskSection) {
            if (const auto button = addButtonRect(); button && button->contains(help->pos())) tip = QStringLiteral("Add Task");
        } else if (shown && shown->kind == RunPaneRow::Kind::SkillSection) {
            tip = QString::fromStdString(std::string(isExpanded(row) ? "Hide " : "Show ") +
                                         (shown->scope == Skill::ScopeGroup::Workspace ? "Skills" : "Global Skills"));
        } else if (shown && (shown->kind == RunPaneRow::Kind::SkillProvider || shown->kind == RunPaneRow::Kind::SkillGroup)) {
            const std::string title = shown->kind == RunPaneRow::Kind::SkillProvider && shown->provider ? providerTitle(*shown->provider)
                                                                                                         : visibleEscapes(shown->namespaceName);
            tip = QString::fromStdString(skillGroupToolTip(title, !isExpanded(row)));
        } else if (shown && shown->kind == RunPaneRow::Kind::Skill && shown->skill) {
            // A copy, so that names and descriptions can have their escapes made visible without
            // touching the row.
            Skill shownSkill = *shown->skill;
            shownSkill.name = visibleEscapes(shownSkill.name);
            if (shownSkill.description) shownSkill.description = visibleEscapes(*shownSkill.description);
            tip = QString::fromStdString(skillToolTip(shownSkill, effectiveProvider()));
        } else if (const RunRowData *data = taskAt(row)) {
            const std::optional<TaskLook> look = taskLook(row);
            if (look && look->infoShown && infoButtonRect(row).contains(help->pos()))
                tip = QString::fromUtf8(runVerdictLabel(look->verdict));
            else
                tip = QString::fromStdString(data->task.name ? *data->task.name + "\n" + data->task.command : data->task.command);
        }
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), plainToolTip(tip), this);
        // Tool tips end here even when there is none to show, so the view does not look for one of
        // its own.
        return true;
    }
    return SidebarListView::viewportEvent(event);
}

} // namespace tamb
