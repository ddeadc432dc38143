/*
 * Presents a tree of FileNode objects to Qt views as rows, showing a chain of single-folder
 * folders as one row, hiding what a filter excludes and ending a cut-off folder with a count row.
 * Rows are Item objects owned by their parent row and built by populate when a view first asks for
 * them. Model indexes and three lookup maps point at Items directly, so an Item may be destroyed
 * only within a model reset or an announced removal, and its map entries must go with it. When
 * folders change, reloadDirectories finds the affected rows through the maps and resync applies
 * the difference; a new root or filter rebuilds everything.
 */
#include "sidebar/view/FileOutlineModel.h"

#include "foundation/ChangedField.h"
#include "foundation/PathComponents.h"

#include <algorithm>

#include "sidebar/FileOutlineRules.h"
#include "workspace-tools/FileNode.h"

namespace tamb {

// One row of the outline. Items are held by unique_ptr so their addresses stay fixed when siblings
// are inserted or removed, which indexes, maps and the parent pointers of child rows rely on.
struct FileOutlineModel::Item {
    std::shared_ptr<FileNode> node; // null: a truncation row, or the top without a root
    Item *parent = nullptr;
    std::vector<std::unique_ptr<Item>> children;
    // Position among the siblings, kept here because createIndex needs it. It is stale after any
    // insertion or removal until renumber runs.
    int row = 0;
    // -1 belongs to the invisible top, so the first visible rows get level 0.
    int level = -1;
    int truncated = 0;
    bool truncation = false;
    // Set as soon as the children have been asked for, even if there are none or the folder is
    // still being read.
    bool populated = false;
    bool loading = false; // the folder is being read in the background
    // Remembered so that unregisterSubtree can remove the same entries from m_chainMembers without
    // walking the nodes again.
    std::vector<std::string> chainMembers; // folders above the tail on a compact row
};

namespace {

constexpr size_t maxFilterMatches = 2000;

// Lowers ASCII letters only. Other bytes pass through unchanged, so UTF-8 text stays intact but
// accented letters match only in the same case.
std::string folded(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

} // namespace

// The top Item exists from the start, so item() has something to return for an invalid index even
// before a root is set.
FileOutlineModel::FileOutlineModel(QObject *parent) : QAbstractItemModel(parent), m_top(std::make_unique<Item>()) {}

FileOutlineModel::~FileOutlineModel() = default;

// The maps are emptied inside the reset and before the old top is replaced, because they hold raw
// pointers to the Items that go with it.
void FileOutlineModel::setRoot(std::shared_ptr<FileNode> root, bool compactFolders)
{
    beginResetModel();
    m_root = std::move(root);
    m_compactFolders = compactFolders;
    m_byNode.clear();
    m_byURL.clear();
    m_chainMembers.clear();
    m_top = std::make_unique<Item>();
    m_top->node = m_root;
    if (filtering()) computeFilter();
    endResetModel();
}

void FileOutlineModel::setFilter(const std::string &text)
{
    if (storeIfChanged(m_filter, text)) refreshFilter();
}

// A full reset invalidates every index a view holds, and rows are built again on demand. The
// visible set must be complete before endResetModel, since views may ask for rows right away and
// rowSources reads it.
void FileOutlineModel::refreshFilter()
{
    beginResetModel();
    m_byNode.clear();
    m_byURL.clear();
    m_chainMembers.clear();
    m_top = std::make_unique<Item>();
    m_top->node = m_root;
    m_filterVisible.clear();
    if (filtering()) computeFilter();
    endResetModel();
}

// Collects the matching paths together with their ancestor folders below the root, so that a match
// deep in the tree can be reached from the top. Names are matched, not whole paths: a matching
// folder appears, but its children need a match of their own.
void FileOutlineModel::computeFilter()
{
    m_filterVisible.clear();
    if (!m_root) return;
    const std::string needle = folded(m_filter);
    const std::string rootPrefix = m_root->url + "/";
    size_t matches = 0;
    auto take = [&](const std::string &url) {
        // The trailing slash in the prefix shuts out the root itself and siblings that merely
        // share its beginning.
        if (!url.starts_with(rootPrefix)) return;
        if (folded(lastPathComponent(url)).find(needle) == std::string::npos) return;
        ++matches;
        std::string path = url;
        // With root /w, a match on /w/src/a.c adds that path and then /w/src, and stops at /w. An
        // insert that finds the path already present ends the climb early, because its ancestors
        // were added along with it.
        while (path.size() > m_root->url.size() && m_filterVisible.insert(path).second) {
            const size_t slash = path.find_last_of('/');
            if (slash == std::string::npos) break;
            path.resize(slash);
        }
    };
    if (listedFiles)
        for (const std::string &url : listedFiles()) {
            if (matches >= maxFilterMatches) break;
            take(url);
        }
    // What is loaded counts too: folders, and files the listing left out.
    std::vector<std::shared_ptr<FileNode>> stack{m_root};
    while (!stack.empty() && matches < maxFilterMatches) {
        std::shared_ptr<FileNode> folder = stack.back();
        stack.pop_back();
        if (!folder->children) continue;
        for (const auto &child : *folder->children) {
            take(child->url);
            // Descends only into folders that are already loaded, so filtering does not read the
            // disk here.
            if (child->isDirectory && child->didLoad) stack.push_back(child);
        }
    }
}

// An invalid index means the top in Qt's convention. Any other index must come from this model,
// because its pointer is cast without a check.
FileOutlineModel::Item *FileOutlineModel::item(const QModelIndex &index) const
{
    if (!index.isValid()) return m_top.get();
    return static_cast<Item *>(index.internalPointer());
}

// The top has no index of its own and maps to the invalid one, which is also what parent() must
// return for first-level rows.
QModelIndex FileOutlineModel::indexOfItem(const Item *target) const
{
    if (!target || target == m_top.get()) return {};
    return createIndex(target->row, 0, const_cast<Item *>(target));
}

// Works out the rows a parent should have now, without touching the Items. A source without a node
// is the truncation row; it comes last and is left out while filtering.
std::vector<FileOutlineModel::RowSource> FileOutlineModel::rowSources(const Item &parent) const
{
    std::vector<RowSource> out;
    if (!parent.node || !parent.node->children) {
        if (parent.node && parent.node->truncatedCount > 0 && !filtering()) out.push_back({nullptr, parent.node->truncatedCount});
        return out;
    }
    out.reserve(parent.node->children->size() + 1);
    for (const auto &child : *parent.node->children) {
        // Tests the direct child, not the end of its chain. That is enough, because computeFilter
        // also put every ancestor of a match into the set.
        if (filtering() && !m_filterVisible.contains(child->url)) continue;
        out.push_back({FileOutlineRules::compactTail(child, m_compactFolders), 0});
    }
    if (parent.node->truncatedCount > 0 && !filtering()) out.push_back({nullptr, parent.node->truncatedCount});
    return out;
}

// The level grows by one per row, not per folder, so a joined a/b/c sits at the same depth as a
// plain sibling. The parent has to be set before registerItem, which reads it to find where the
// chain begins.
std::unique_ptr<FileOutlineModel::Item> FileOutlineModel::makeItem(const RowSource &source, Item *parent) const
{
    auto made = std::make_unique<Item>();
    made->parent = parent;
    made->level = parent->level + 1;
    if (source.node) made->node = source.node;
    else {
        made->truncation = true;
        made->truncated = source.truncated;
    }
    registerItem(*made);
    return made;
}

void FileOutlineModel::registerItem(Item &row) const
{
    if (!row.node) return;
    m_byNode[row.node.get()] = &row;
    m_byURL[row.node->url] = &row;
    if (m_compactFolders && row.node->isDirectory && row.parent) {
        // The chain runs from the parent row's node down to this tail.
        const FileNode *stop = row.parent->node.get();
        // Climbs from the tail until the parent row's node. For a row a/b/c under the root it
        // visits b and then a, so a change reported for either folder leads to this row.
        for (auto up = row.node->parent.lock(); up && up.get() != stop; up = up->parent.lock()) {
            m_chainMembers[up->url] = &row;
            row.chainMembers.push_back(up->url);
        }
    }
}

// Must run before the Items are destroyed, children included. An entry is erased only if it still
// points at this very row, so that one already taken over by another Item for the same path
// survives.
void FileOutlineModel::unregisterSubtree(Item &row) const
{
    for (auto &child : row.children) unregisterSubtree(*child);
    if (!row.node) return;
    if (auto found = m_byNode.find(row.node.get()); found != m_byNode.end() && found->second == &row) m_byNode.erase(found);
    if (auto found = m_byURL.find(row.node->url); found != m_byURL.end() && found->second == &row) m_byURL.erase(found);
    for (const std::string &member : row.chainMembers)
        if (auto found = m_chainMembers.find(member); found != m_chainMembers.end() && found->second == &row) m_chainMembers.erase(found);
}

void FileOutlineModel::renumber(Item &parent) const
{
    for (size_t index = 0; index < parent.children.size(); ++index) parent.children[index]->row = int(index);
}

// Builds the child rows once, on first request. It sends no insert signals because it runs inside
// the query that reports these rows for the first time; changes after that go through resync.
void FileOutlineModel::populate(Item &parent) const
{
    if (parent.populated) return;
    parent.populated = true;
    if (!parent.node || !parent.node->isDirectory) return;
    if (!parent.node->didLoad) {
        // A row that opens is filled when its folder's listing lands; the
        // filter and a reveal need the rows now.
        if (loadInBackground && !filtering() && m_loadsAtOnce == 0 && &parent != m_top.get()) {
            // Set before the request goes out, so the row already counts as loading if an answer
            // arrives during the call. Until the flag is cleared the row has no children, though
            // hasChildren still reports some.
            parent.loading = true;
            loadInBackground(parent.node);
            return;
        }
        // Reads the folder on the calling thread. This is the path for the top, for an active
        // filter, during a reveal and when no background loader is set.
        parent.node->loadChildren();
    }
    const std::vector<RowSource> sources = rowSources(parent);
    parent.children.reserve(sources.size());
    for (const RowSource &source : sources) parent.children.push_back(makeItem(source, &parent));
    renumber(parent);
}

// May load a folder as a side effect, since a row can only be handed out once it exists.
QModelIndex FileOutlineModel::index(int row, int column, const QModelIndex &parentIndex) const
{
    if (column != 0 || row < 0) return {};
    Item *parent = item(parentIndex);
    populate(*parent);
    if (size_t(row) >= parent->children.size()) return {};
    return createIndex(row, 0, parent->children[size_t(row)].get());
}

QModelIndex FileOutlineModel::parent(const QModelIndex &index) const
{
    if (!index.isValid()) return {};
    return indexOfItem(item(index)->parent);
}

int FileOutlineModel::rowCount(const QModelIndex &parentIndex) const
{
    // By Qt's convention only column 0 has children.
    if (parentIndex.column() > 0) return 0;
    Item *parent = item(parentIndex);
    if (parent->truncation) return 0;
    populate(*parent);
    return int(parent->children.size());
}

int FileOutlineModel::columnCount(const QModelIndex &) const { return 1; }

// Answers without reading the disk: an unread folder is assumed to have children so that it can be
// opened, and the true answer takes over once its rows have been built.
bool FileOutlineModel::hasChildren(const QModelIndex &parentIndex) const
{
    Item *parent = item(parentIndex);
    if (parent == m_top.get()) return m_root != nullptr;
    if (parent->truncation || !parent->node || !parent->node->isDirectory) return false;
    if (parent->loading) return true;
    if (parent->populated) return !parent->children.empty();
    return true;
}

bool FileOutlineModel::isLoading(const QModelIndex &index) const { return index.isValid() && item(index)->loading; }

// Makes the row ask for its children again. The next populate builds rows if the listing is there,
// or starts another read if it is not.
void FileOutlineModel::finishLoading(const QModelIndex &index)
{
    if (!index.isValid()) return;
    Item *row = item(index);
    if (!row->loading) return;
    row->loading = false;
    row->populated = false; // no rows were handed out while it was read
}

QVariant FileOutlineModel::data(const QModelIndex &index, int role) const
{
    const Item *row = item(index);
    if (!index.isValid() || !row) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        if (row->truncation) return QString::fromStdString(FileOutlineRules::truncationText(row->truncated));
        return QString::fromStdString(row->node->displayName());
    }
    if (role == Qt::ToolTipRole && row->truncation) return QString::fromStdString(FileOutlineRules::truncationToolTip());
    return {};
}

// A truncation row stands for no file, so it can be neither selected nor dragged. Only folders
// accept drops.
Qt::ItemFlags FileOutlineModel::flags(const QModelIndex &index) const
{
    const Item *row = item(index);
    if (!index.isValid() || !row) return Qt::NoItemFlags;
    if (row->truncation) return Qt::ItemIsEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (row->node->isDirectory) flags |= Qt::ItemIsDropEnabled;
    return flags;
}

// Null both for an invalid index and for a truncation row, so callers have to check the result.
std::shared_ptr<FileNode> FileOutlineModel::node(const QModelIndex &index) const
{
    if (!index.isValid()) return nullptr;
    return item(index)->node;
}

bool FileOutlineModel::isTruncation(const QModelIndex &index) const { return index.isValid() && item(index)->truncation; }

int FileOutlineModel::truncatedCount(const QModelIndex &index) const { return index.isValid() ? item(index)->truncated : 0; }

int FileOutlineModel::level(const QModelIndex &index) const { return index.isValid() ? item(index)->level : -1; }

// Finds only nodes that end a row already built. A folder in the middle of a compact chain, or
// under a parent not yet populated, gives an invalid index.
QModelIndex FileOutlineModel::indexOf(const FileNode *target) const
{
    auto found = m_byNode.find(target);
    return found == m_byNode.end() ? QModelIndex() : indexOfItem(found->second);
}

// Walks down from the top, one row per step, to the row that shows the path. Each ancestor goes to
// the expand callback before its own children are searched. The result is invalid for the root,
// for a path outside it and for one with no row, such as a filtered or cut-off entry.
QModelIndex FileOutlineModel::reveal(const std::string &url, const std::function<void(const QModelIndex &)> &expand)
{
    if (!m_root || url == m_root->url) return {};
    // The path's folders are read on the way, so the row can be shown now.
    struct AtOnce {
        // A count instead of a flag, so a nested reveal does not switch background loading back on
        // for the outer one. The destructor lowers it on every return path.
        int &count;
        explicit AtOnce(int &held) : count(held) { ++count; }
        ~AtOnce() { --count; }
    } atOnce(m_loadsAtOnce);
    Item *current = m_top.get();
    while (current) {
        // A folder still being read in the background is read now, its
        // rows brought in as any change would bring them.
        if (current->loading && current->node) {
            // This row is already marked as populated with no children, so populate would skip it.
            // resync adds the rows with proper insert signals instead.
            current->node->loadChildren();
            current->loading = false;
            resync(*current);
        }
        populate(*current);
        Item *next = nullptr;
        for (auto &child : current->children) {
            if (!child->node) continue;
            const std::string &tail = child->node->url;
            if (tail == url) return indexOfItem(child.get());
            // A folder inside a compact row's chain shows on that row.
            if (tail.starts_with(url + "/") && m_chainMembers.contains(url) && m_chainMembers.at(url) == child.get())
                return indexOfItem(child.get());
            // The added slash keeps src from being followed for a path inside srcs.
            if (child->node->isDirectory && url.starts_with(tail + "/")) {
                next = child.get();
                break;
            }
        }
        if (!next) return {};
        if (expand) expand(indexOfItem(next));
        current = next;
    }
    return {};
}

// Brings the built rows in line with rowSources through the smallest runs of removals and
// insertions, so that surviving rows keep their Items, their subtrees and the view's state. Rows
// are matched by node object, so a new FileNode for the same path counts as a new row.
void FileOutlineModel::resync(Item &parent)
{
    const std::vector<RowSource> sources = rowSources(parent);
    const QModelIndex parentIndex = indexOfItem(&parent);
    auto same = [](const Item &row, const RowSource &source) {
        return source.node ? row.node == source.node : row.truncation;
    };
    // Rows that are gone, removed in runs from the end.
    std::vector<bool> keep(parent.children.size(), false);
    {
        std::unordered_map<const FileNode *, size_t> wanted;
        for (size_t index = 0; index < sources.size(); ++index)
            if (sources[index].node) wanted[sources[index].node.get()] = index;
        const bool wantsTruncation = !sources.empty() && !sources.back().node;
        for (size_t index = 0; index < parent.children.size(); ++index) {
            const Item &row = *parent.children[index];
            keep[index] = row.truncation ? wantsTruncation : wanted.contains(row.node.get());
        }
    }
    // Working from the end keeps the smaller row numbers valid while later ones disappear.
    for (int end = int(parent.children.size()) - 1; end >= 0;) {
        if (keep[size_t(end)]) {
            --end;
            continue;
        }
        int start = end;
        while (start > 0 && !keep[size_t(start - 1)]) --start;
        beginRemoveRows(parentIndex, start, end);
        // The entries go first, because the erase below destroys the Items they point at.
        for (int index = start; index <= end; ++index) unregisterSubtree(*parent.children[size_t(index)]);
        parent.children.erase(parent.children.begin() + start, parent.children.begin() + end + 1);
        // Has to happen before endRemoveRows, since views may query the model from that signal and
        // need correct row numbers.
        renumber(parent);
        endRemoveRows();
        end = start - 1;
    }
    // Rows that are new, inserted in runs; the kept ones are in order.
    size_t position = 0;
    for (size_t index = 0; index < sources.size();) {
        if (position < parent.children.size() && same(*parent.children[position], sources[index])) {
            // A changed count updates the existing truncation row in place instead of replacing
            // it.
            if (parent.children[position]->truncation && parent.children[position]->truncated != sources[index].truncated) {
                parent.children[position]->truncated = sources[index].truncated;
                const QModelIndex changed = indexOfItem(parent.children[position].get());
                Q_EMIT dataChanged(changed, changed);
            }
            ++position;
            ++index;
            continue;
        }
        // Extends the run up to the next source that matches the current row. With rows a, d and
        // sources a, b, c, d the run is b and c, inserted as rows 1 to 2, after which position 3
        // points at d.
        size_t runEnd = index;
        while (runEnd < sources.size() &&
               !(position < parent.children.size() && same(*parent.children[position], sources[runEnd])))
            ++runEnd;
        beginInsertRows(parentIndex, int(position), int(position + (runEnd - index) - 1));
        std::vector<std::unique_ptr<Item>> made;
        for (size_t k = index; k < runEnd; ++k) made.push_back(makeItem(sources[k], &parent));
        parent.children.insert(parent.children.begin() + std::ptrdiff_t(position), std::make_move_iterator(made.begin()),
                               std::make_move_iterator(made.end()));
        renumber(parent);
        endInsertRows();
        position += runEnd - index;
        index = runEnd;
    }
}

// Takes the paths of folders whose contents changed and resyncs the rows that show them. Folders
// without built rows are skipped, because populate will use the current listing when they open.
void FileOutlineModel::reloadDirectories(const std::vector<std::string> &urls)
{
    if (!m_root) return;
    // Comes first because rowSources consults the visible set during each resync.
    if (filtering()) computeFilter();
    struct Target {
        Item *item;
        // Kept apart from the Item so that the check before each resync can look up the node
        // without following an Item pointer that may no longer be valid.
        const FileNode *key; // null for the top
        int level;
    };
    std::vector<Target> targets;
    std::unordered_set<const Item *> seen;
    auto add = [&](Item *target) {
        if (target && target->populated && seen.insert(target).second)
            targets.push_back({target, target == m_top.get() ? nullptr : target->node.get(), target->level});
    };
    for (const std::string &url : urls) {
        if (url == m_root->url) {
            add(m_top.get());
            continue;
        }
        // A change inside a chain can split or lengthen it. If b in a/b/c gains a file, the row
        // must end at b, and only a resync of the row's parent can make that exchange.
        if (auto chain = m_chainMembers.find(url); chain != m_chainMembers.end()) {
            add(chain->second->parent);
            continue;
        }
        auto found = m_byURL.find(url);
        if (found == m_byURL.end()) continue; // not shown: read afresh when its row appears
        // A row whose background read has finished is still marked as populated and has no
        // children, so add accepts it and resync announces its contents as insertions.
        Item *row = found->second;
        // A folder read in the background: its listing has landed.
        if (row->loading && row->node && row->node->didLoad) row->loading = false;
        // A compact row's tail may change, so its parent resyncs too.
        if (m_compactFolders) add(row->parent);
        add(row);
    }
    // Parents first, so a row replaced there is not resynced after.
    std::stable_sort(targets.begin(), targets.end(), [](const Target &a, const Target &b) { return a.level < b.level; });
    for (const Target &target : targets) {
        // A row removed by an earlier resync is gone with its subtree.
        bool present = !target.key;
        // The stored Item may have been destroyed by a resync of its parent. It is compared only
        // as an address here and used only once the map confirms that it is still registered.
        if (!present)
            if (auto found = m_byNode.find(target.key); found != m_byNode.end() && found->second == target.item) present = true;
        if (present) resync(*target.item);
    }
}

} // namespace tamb
