#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Observable.h"
#include "git/IgnoreRules.h"

namespace tamb {

// One item of the workspace file tree. A folder's children are read from
// disk only when asked (loadChildren), with the ignore rules in force for
// the folder: its own ".gitignore" on top of the chain inherited from its
// parents (the root also reads the repository's ".git/info/exclude"). The
// ".git" folder is never listed. Children are sorted folders first, then by
// name without regard to letter case.
//
// A link is listed as what it points to (a link to a folder is a folder
// that can be expanded); `isSymlink` and `symlinkTarget` say it is one.
//
// Main thread only. Nodes are shared: the tree holds its children strongly
// and its parent weakly.
class FileNode : public std::enable_shared_from_this<FileNode> {
public:
    // The root of a workspace: a folder node with nothing inherited.
    static std::shared_ptr<FileNode> makeRoot(const std::string &path, bool showIgnored);

    std::string url;  // absolute path
    std::string name; // last path component
    bool isDirectory = false;
    bool isSymlink = false;
    std::optional<std::string> symlinkTarget;
    std::optional<std::vector<std::shared_ptr<FileNode>>> children; // none until loaded
    bool didLoad = false;
    bool needsReload = false;
    std::weak_ptr<FileNode> parent;
    IgnoreChain parentIgnore;  // the ignore files in force above this folder
    bool showIgnored = true;   // loading keeps entries the rules hide
    bool isGitIgnored = false;
    std::optional<std::string> iconLanguage;
    std::optional<std::string> licenseType;
    int truncatedCount = 0;

    bool isExpanded() const { return m_expanded.get(); }
    // Notifies `expandedChanged` only when the value changes.
    void setExpanded(bool expanded) { m_expanded.set(expanded); }
    Signal<bool, bool> &expandedChanged() { return m_expanded.changed; }

    // Reads a folder's children from disk, keeping the nodes (and their
    // expanded and loaded state) of entries that are still there; sets
    // `didLoad` and clears `needsReload`. Nothing for a file. An unreadable
    // folder loads as empty.
    void loadChildren();
    // Reloads this folder and, recursively, every child folder that was
    // loaded; nothing for a file or a folder never loaded.
    void reloadLoadedFolders();

    // The child named `name` among the loaded children.
    std::shared_ptr<FileNode> child(const std::string &childName) const;

private:
    ObservedValue<bool> m_expanded{false};
};

} // namespace tamb
