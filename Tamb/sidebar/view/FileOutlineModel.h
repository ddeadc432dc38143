#pragma once

#include <QtCore/QAbstractItemModel>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tamb {

class FileNode;

// The workspace's file tree as rows for the file outline. Each row is a
// FileNode (with compact folders on, the deepest folder of a chain of
// folders that each hold one folder), plus one truncation row at the end of
// a folder cut off at the tree's cap. Folders are read only when their rows
// are first asked for: in the background when `loadInBackground` is set
// (the rows come in when the read folder is handed to reloadDirectories),
// else at once. While a filter is set, only files whose names hold
// it (letter case ignored) and the folders leading to them are listed.
//
// The model mirrors the rows it has handed out, so a folder whose listing
// changed on disk updates by removing and inserting just the rows that
// changed (the view keeps its expansion and selection); a full reset is
// left for a new root or a changed option. Main thread only.
class FileOutlineModel final : public QAbstractItemModel {
public:
    explicit FileOutlineModel(QObject *parent = nullptr);
    ~FileOutlineModel() override;

    // A new tree (or none): the whole model resets.
    void setRoot(std::shared_ptr<FileNode> root, bool compactFolders);
    const std::shared_ptr<FileNode> &root() const { return m_root; }
    bool compactFolders() const { return m_compactFolders; }

    // Reads an unloaded folder off the main thread; its caller hands the
    // folder to reloadDirectories once its listing has landed. Unset, or
    // while a filter is set or a path is revealed, folders are read at once.
    std::function<void(const std::shared_ptr<FileNode> &folder)> loadInBackground;
    // Whether a row's folder is being read in the background.
    bool isLoading(const QModelIndex &index) const;
    // The row's folder has been read: its rows are made from the listing
    // the next time they are asked for, as on a first expand, with no
    // insertion reported (a view shows them by expanding the row again,
    // which lays out only those rows; an insertion under an open row lays
    // out the whole tree). Nothing for a row that is not being read.
    void finishLoading(const QModelIndex &index);

    // Listed files whose paths the caller knows beyond the loaded tree (the
    // workspace's file index); a filter also finds those.
    std::function<std::vector<std::string>()> listedFiles;
    void setFilter(const std::string &text);
    // The filter matched again, after the listing behind `listedFiles` changed.
    void refreshFilter();
    const std::string &filter() const { return m_filter; }
    bool filtering() const { return !m_filter.empty(); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    std::shared_ptr<FileNode> node(const QModelIndex &index) const;
    bool isTruncation(const QModelIndex &index) const;
    int truncatedCount(const QModelIndex &index) const;
    // The row's depth: 0 for the root's entries.
    int level(const QModelIndex &index) const;
    // The row whose item is this node, if the model has handed it out.
    QModelIndex indexOf(const FileNode *node) const;
    // The row showing a path: its node's row, or the compact row whose chain
    // holds it. Folders on the way are read and handed to `expand`, so the
    // row becomes visible. Invalid when the path is not in the tree.
    QModelIndex reveal(const std::string &url, const std::function<void(const QModelIndex &)> &expand);
    // The folders whose listings changed: their rows are brought in step.
    void reloadDirectories(const std::vector<std::string> &urls);
    // The rows currently handed out (for checks).
    size_t mirroredRows() const { return m_byNode.size(); }

private:
    struct Item;
    Item *item(const QModelIndex &index) const;
    QModelIndex indexOfItem(const Item *item) const;
    void populate(Item &item) const;
    struct RowSource {
        std::shared_ptr<FileNode> node; // null for the truncation row
        int truncated = 0;
    };
    std::vector<RowSource> rowSources(const Item &item) const;
    std::unique_ptr<Item> makeItem(const RowSource &source, Item *parent) const;
    void registerItem(Item &item) const;
    void unregisterSubtree(Item &item) const;
    void renumber(Item &parent) const;
    void resync(Item &parent);
    void computeFilter();

    std::shared_ptr<FileNode> m_root;
    bool m_compactFolders = true;
    std::string m_filter;
    std::unordered_set<std::string> m_filterVisible;
    mutable std::unique_ptr<Item> m_top;
    mutable std::unordered_map<const FileNode *, Item *> m_byNode;
    mutable std::unordered_map<std::string, Item *> m_byURL;
    // Folders inside a compact row's chain (not its tail), to the row.
    mutable std::unordered_map<std::string, Item *> m_chainMembers;
    int m_loadsAtOnce = 0; // while positive, folders are read at once
};

} // namespace tamb
