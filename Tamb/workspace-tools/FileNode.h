#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Observable.h"
#include "git/IgnoreRules.h"

namespace tamb {

class DispatchQueue;

// One item of the workspace file tree. A folder's children are read from
// disk only when asked (loadChildren), with the ignore rules in force for
// the folder: its own ".gitignore" on top of the chain inherited from its
// parents. Only ".gitignore" files from the workspace root downwards count.
// The ".git" folder is never listed. Children are sorted folders first,
// then by name in the file manager's order (letter case ignored, runs of
// digits by value).
//
// `name` and `url` keep the bytes the file system gave, so an entry whose
// name is not valid UTF-8 is still listed and can be opened, renamed or
// trashed; displayName() is what a view shows.
//
// A link to a folder is listed as a folder that can be expanded, unless it
// leads to the folder being listed or one of its ancestors (then it is a
// file, so a cycle cannot make the tree infinite). `isSymlink` and
// `symlinkTarget` say it is a link.
//
// Main thread only. Nodes are shared: the tree holds its children strongly
// and its parent weakly. The observed fields (`children`, `didLoad`,
// `truncatedCount`, `licenseType`, `iconLanguage`, expansion) are written
// only by the node itself or through their setters, which notify only on a
// real change.
class FileNode : public std::enable_shared_from_this<FileNode> {
public:
    // Entries read from a folder beyond this many are cut off (counted in
    // `truncatedCount`).
    static constexpr size_t kListingCap = 10000;

    // The root of a workspace: a folder node with nothing inherited.
    static std::shared_ptr<FileNode> makeRoot(const std::string &path, bool showIgnored);

    std::string url;  // absolute path, as bytes
    std::string name; // last path component of `url`, as bytes
    bool isDirectory = false;
    bool isSymlink = false;
    std::optional<std::string> symlinkTarget;
    // Listed entries in display order; none until a load finds an entry.
    std::optional<std::vector<std::shared_ptr<FileNode>>> children;
    bool didLoad = false;
    bool needsReload = false;
    std::weak_ptr<FileNode> parent;
    // The ignore files in force for the entries of the folder that holds
    // this node; shared by all of that folder's children. Null for the root.
    std::shared_ptr<const IgnoreChain> parentIgnore;
    bool showIgnored = false;  // loading keeps entries the rules hide
    bool isGitIgnored = false;
    // The language (its tree-sitter name) found from the content of a file
    // without an extension, for its icon; none until detection has run.
    std::optional<std::string> iconLanguage;
    std::optional<std::string> licenseType;
    int truncatedCount = 0;

    // `name` as text: bytes that are not UTF-8 as visible escapes, the
    // bidirectional controls too (visiblePath).
    std::string displayName() const;

    bool isExpanded() const { return m_expanded; }
    // Notifies `expandedChanged` (new value, previous value) only when the
    // value changes.
    void setExpanded(bool expanded);
    Signal<bool, bool> &expandedChanged() { return signals().expanded; }

    // Change notifications of the observed fields. A tree holds many nodes
    // and few are observed, so the signals are made on first use.
    Signal<> &childrenChanged() { return signals().children; }
    Signal<> &didLoadChanged() { return signals().didLoad; }
    Signal<> &truncatedCountChanged() { return signals().truncatedCount; }
    Signal<> &licenseTypeChanged() { return signals().licenseType; }
    Signal<> &iconLanguageChanged() { return signals().iconLanguage; }
    void setLicenseType(std::optional<std::string> value);
    void setIconLanguage(std::optional<std::string> value);

    // Reads a folder's children from disk, keeping the nodes (and their
    // expanded and loaded state) of entries that are still there; sets
    // `didLoad` and clears `needsReload`. Returns whether the listing (or
    // the cut-off count) changed. False and nothing done for a file. An
    // unreadable folder lists as empty.
    bool loadChildren();
    // Reads a folder that was never loaded on `worker` and applies the
    // listing on `main` as loadChildren would, then calls `done` with
    // whether anything changed: the disk is never touched on the main
    // thread. The read also looks one level ahead, so that whether a new
    // child folder holds a single entry (a compact row) is known without a
    // read on the main thread. Nothing for a file, a loaded folder or while
    // a read is under way; a listing that lands after a load on the main
    // thread, or once the node is gone, is dropped (`done` with false).
    void loadChildrenInBackground(DispatchQueue &worker, DispatchQueue &main, std::function<void(bool changed)> done);
    bool isLoadingInBackground() const { return m_backgroundLoad; }
    // Reloads this folder, if loaded, and then every loaded folder below it.
    bool reloadLoadedFolders();

    // Visits every loaded folder from this node down; `onExpandedPath` is
    // true for folders whose own listing and every ancestor's (below the
    // start) are on screen (`listingShownWithRow`), given `startFlag` true.
    void forEachExpandedDirectory(bool startFlag, const std::function<void(FileNode &, bool onExpandedPath)> &body);
    // Whether this folder's listing is on screen while its row is: it is
    // expanded, or it holds a single folder, which a compacted row ("src /
    // app") names on the folder's own row.
    bool listingShownWithRow() const;
    // The refresh visit: a folder on an expanded path reloads now (setting
    // `changed` when something changed), any other loaded folder is marked
    // `needsReload`.
    static void refreshVisit(FileNode &node, bool onExpandedPath, bool &changed);

    // Whether a folder holds exactly one entry, a folder (for compact rows).
    // An unloaded folder is read directly: one entry of any kind answers
    // true.
    bool isCompactable() const;
    // The top of the tree this node belongs to.
    std::shared_ptr<FileNode> root();

    struct Listing {
        std::vector<std::string> names; // file-system order, "." and ".." left out
        std::vector<unsigned char> types; // the listing's entry type (DT_*) per name
        int cutOff = 0;                 // entries beyond the cap
    };
    static Listing listEntries(const std::string &folder);

    // The child named `name` among the loaded children.
    std::shared_ptr<FileNode> child(const std::string &childName) const;
    std::shared_ptr<FileNode> childByURL(const std::string &childURL) const;

    // The display order: folders first, then names compared as the file
    // manager does (letter case ignored, digits by numeric value).
    static bool sortsBefore(const FileNode &a, const FileNode &b);
    static int compareNames(const std::string &a, const std::string &b);

    // Where icon-language and licence detection read files (a utility queue by default);
    // results come back on `mainQueue()`. Tests pass an ImmediateQueue to
    // run detection inline.
    static void setDetectionQueues(DispatchQueue *worker, DispatchQueue *main);
    // Posted (with the root's URL) after detection named a licence, so the
    // outline redraws its rows.
    static Signal<std::string> &outlineRedrawRequested();

private:
    struct FolderRead;
    struct FolderReadInput;
    FolderReadInput readInput(bool readAhead) const;
    static FolderRead readFolder(const FolderReadInput &input);
    bool applyFolderRead(FolderRead read);
    void mergeChildren(const std::vector<std::string> &goneNames, std::vector<std::shared_ptr<FileNode>> newNodes);
    void detectIconLanguages(const std::vector<std::shared_ptr<FileNode>> &newNodes);
    void detectLicenseTypes(const std::vector<std::shared_ptr<FileNode>> &newNodes);

    struct Signals {
        Signal<bool, bool> expanded;
        Signal<> children, didLoad, truncatedCount, licenseType, iconLanguage;
    };
    Signals &signals()
    {
        if (!m_signals) m_signals = std::make_unique<Signals>();
        return *m_signals;
    }
    // Emits only when someone has asked for the signals.
    void notify(Signal<> Signals::*which)
    {
        if (m_signals) ((*m_signals).*which)();
    }

    bool m_expanded = false;
    bool m_backgroundLoad = false;
    // Whether this unloaded folder held exactly one entry when its parent
    // was read in the background; none: not known.
    std::optional<bool> m_singleEntry;
    std::unique_ptr<Signals> m_signals;
};

} // namespace tamb
