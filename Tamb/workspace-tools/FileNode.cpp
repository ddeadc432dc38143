/*
 * Keeps a lazily loaded tree of a workspace folder in step with the disk. A load has three steps:
 * readInput copies what is needed from the node, readFolder lists and classifies the entries
 * without touching any node, and applyFolderRead merges the result into the children. loadChildren
 * runs them in a row, while loadChildrenInBackground moves the middle one to a worker queue. After
 * a merge, files that are new to the tree go to icon-language and licence detection, which reads
 * their first bytes on a worker and looks the nodes up again by URL before storing a result.
 */
#include "workspace-tools/FileNode.h"
#include "foundation/ChangedField.h"
#include "foundation/VisibleEscapes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>
#include <unordered_map>

#include <QString>

#include "WordloomLanguages/CodeLanguage.h"
#include "foundation/Dispatch.h"
#include "foundation/LicenceDetection.h"
#include "foundation/NaturalOrder.h"
#include "foundation/PerfLog.h"
#include "foundation/Utf8.h"
#include "look/glyphs/FileIcon.h"

namespace tamb {

namespace {

// Null means the default queue; setDetectionQueues overrides either one. Both are plain pointers,
// so a queue set here must outlive the detection work posted to it.
DispatchQueue *g_detectionWorker = nullptr;
DispatchQueue *g_detectionMain = nullptr;

DispatchQueue &detectionWorker() { return g_detectionWorker ? *g_detectionWorker : computeQueue(); }
DispatchQueue &detectionMain() { return g_detectionMain ? *g_detectionMain : mainQueue(); }


// The target is returned as stored in the link, possibly relative. readlink writes no terminating
// zero, so the buffer is cut to the count it returns.
std::optional<std::string> readLinkTarget(const std::string &path)
{
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    buffer.resize(size_t(n));
    return buffer;
}

// None when a component of the path is missing or cannot be searched. Given a null buffer,
// realpath allocates the result, which has to be released with free.
std::optional<std::string> resolvedPath(const std::string &path)
{
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// Returns at most `limit` bytes from the start of a file, and an empty string when it cannot be
// opened. O_NOFOLLOW makes the open fail on a symbolic link, so links are never judged by their
// target's content. O_NONBLOCK keeps the open from hanging on a named pipe that has no writer.
std::string readHead(const std::string &path, size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    std::string buffer(limit, '\0');
    size_t filled = 0;
    // One read may deliver fewer bytes than asked for, so the loop goes on until the limit, the
    // end of the file or an error; what was read before an error is kept.
    while (filled < limit) {
        const ssize_t n = ::read(fd, buffer.data() + filled, limit - filled);
        if (n <= 0) break;
        filled += size_t(n);
    }
    ::close(fd);
    buffer.resize(filled);
    return buffer;
}

} // namespace

std::shared_ptr<FileNode> FileNode::makeRoot(const std::string &path, bool showIgnored)
{
    auto node = std::make_shared<FileNode>();
    node->url = path;
    const size_t slash = path.find_last_of('/');
    node->name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path ending in "/" has nothing after its last slash, so the whole path serves as the name:
    // "/" is named "/".
    if (node->name.empty()) node->name = path;
    node->isDirectory = true;
    node->showIgnored = showIgnored;
    return node;
}

void FileNode::setExpanded(bool expanded)
{
    // A bool that really changed had the opposite value before, so `!expanded` is the previous
    // value the signal carries.
    if (storeIfChanged(m_expanded, expanded)) if (m_signals) m_signals->expanded(expanded, !expanded);
}

std::string FileNode::displayName() const { return visiblePath(name); }

void FileNode::setLicenseType(std::optional<std::string> value)
{
    if (value == licenseType) return;
    licenseType = std::move(value);
    notify(&Signals::licenseType);
}

void FileNode::setIconLanguage(std::optional<std::string> value)
{
    if (value == iconLanguage) return;
    iconLanguage = std::move(value);
    notify(&Signals::iconLanguage);
}

std::shared_ptr<FileNode> FileNode::child(const std::string &childName) const
{
    if (!children) return nullptr;
    for (const auto &node : *children)
        if (node->name == childName) return node;
    return nullptr;
}

std::shared_ptr<FileNode> FileNode::childByURL(const std::string &childURL) const
{
    if (!children) return nullptr;
    for (const auto &node : *children)
        if (node->url == childURL) return node;
    return nullptr;
}

int FileNode::compareNames(const std::string &a, const std::string &b)
{
    return localizedStandardCompare(a, b);
}

// Also the ordering that mergeChildren's binary search relies on, so a change here must remain a
// strict weak ordering.
bool FileNode::sortsBefore(const FileNode &a, const FileNode &b)
{
    if (a.isDirectory != b.isDirectory) return a.isDirectory;
    return compareNames(a.name, b.name) < 0;
}

FileNode::Listing FileNode::listEntries(const std::string &folder)
{
    Listing listing;
    DIR *directory = ::opendir(folder.c_str());
    if (!directory) return listing;
    while (const dirent *entry = ::readdir(directory)) {
        const char *entryName = entry->d_name;
        // Drops exactly "." and ".."; other dot names such as ".env" or "..." are kept.
        if (entryName[0] == '.' && (entryName[1] == 0 || (entryName[1] == '.' && entryName[2] == 0))) continue;
        // Names and types grow together, so one index fits both. The cap applies to the raw
        // listing: ".git" and ignored entries, filtered later, use up places too.
        if (listing.names.size() < kListingCap) {
            listing.names.emplace_back(entryName);
            listing.types.push_back(entry->d_type);
        } else {
            ++listing.cutOff;
        }
    }
    ::closedir(directory);
    return listing;
}

// A folder's entries as read from disk, each classified: made on any
// thread, applied on the main one.
struct FileNode::FolderRead {
    struct Entry {
        std::string name;
        bool folder = false;
        bool link = false;
        bool ignored = false;
        bool known = false; // a child already listed: only its ignore state is new
        std::optional<std::string> symlinkTarget;
        std::optional<bool> singleEntry; // read ahead for a new folder
    };
    std::shared_ptr<const IgnoreChain> chain;
    std::vector<Entry> entries;
    int cutOff = 0;
};

// What a read needs of the node, copied on the main thread.
struct FileNode::FolderReadInput {
    std::string url;
    std::shared_ptr<const IgnoreChain> parentIgnore;
    bool isGitIgnored = false;
    bool showIgnored = false;
    // Lets the read skip classifying entries that already have a node.
    std::unordered_map<std::string, bool> known; // listed child names, to whether each is a folder
    bool readAhead = false;
};

namespace {

// Whether a folder holds exactly one entry (".git" not counted).
bool holdsSingleEntry(const std::string &folder)
{
    DIR *directory = ::opendir(folder.c_str());
    if (!directory) return false;
    int count = 0;
    while (const dirent *entry = ::readdir(directory)) {
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == ".." || entryName == ".git") continue;
        // The second counted entry settles the answer, so a huge folder is not read to its end.
        if (++count > 1) break;
    }
    ::closedir(directory);
    return count == 1;
}

} // namespace

// Takes copies, so that the read can run on another thread while the node goes on changing.
FileNode::FolderReadInput FileNode::readInput(bool readAhead) const
{
    FolderReadInput input;
    input.url = url;
    input.parentIgnore = parentIgnore;
    input.isGitIgnored = isGitIgnored;
    input.showIgnored = showIgnored;
    input.readAhead = readAhead;
    if (children)
        for (const auto &node : *children) input.known.emplace(node->name, node->isDirectory);
    return input;
}

// Works from `input` alone and reaches no node, which is what allows it to run off the main
// thread. Entries come back in file-system order; sorting is left to the merge.
FileNode::FolderRead FileNode::readFolder(const FolderReadInput &input)
{
    FolderRead read;
    const IgnoreChain &inherited = input.parentIgnore ? *input.parentIgnore : IgnoreChain::empty();
    // A single chain object is made for each read and shared by all the children, each of which
    // later passes it on as the inherited part when it is read itself.
    read.chain = std::make_shared<const IgnoreChain>(inherited.appending(".gitignore", input.url));
    const IgnoreChain &chain = *read.chain;

    Listing listing = listEntries(input.url);
    read.cutOff = listing.cutOff;
    // The root folder already ends in a slash; adding another would give "//etc" instead of
    // "/etc".
    const std::string prefix = input.url == "/" ? input.url : input.url + "/";
    std::optional<std::string> folderResolved; // worked out when the first link needs it
    bool folderResolvedKnown = false;
    read.entries.reserve(listing.names.size());
    for (size_t index = 0; index < listing.names.size(); ++index) {
        std::string &entryName = listing.names[index];
        if (entryName == ".git") continue;
        FolderRead::Entry entry;
        // A known entry keeps the folder flag of its node and costs no stat. It is returned even
        // when ignored, since applyFolderRead must see it to decide whether the node stays.
        if (auto found = input.known.find(entryName); found != input.known.end()) {
            entry.known = true;
            entry.folder = found->second;
            // Everything inside an ignored folder counts as ignored, whatever the rules say about
            // the entry itself.
            entry.ignored = input.isGitIgnored || chain.isIgnored(prefix + entryName, entry.folder);
            entry.name = std::move(entryName);
            read.entries.push_back(std::move(entry));
            continue;
        }
        const std::string path = prefix + entryName;
        // The listing's own entry type saves a stat; a file system that
        // does not give it costs one lstat.
        const unsigned char type = listing.types[index];
        bool link = type == DT_LNK, folder = type == DT_DIR;
        // If the lstat fails as well, both flags stay false and the entry is listed as a plain
        // file.
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::lstat(path.c_str(), &info) == 0) {
                link = S_ISLNK(info.st_mode);
                folder = S_ISDIR(info.st_mode);
            }
        }
        entry.ignored = input.isGitIgnored || chain.isIgnored(path, folder);
        // Done before the link and look-ahead work, so hidden entries cost no further disk access.
        if (!input.showIgnored && entry.ignored) continue;
        if (link) {
            entry.symlinkTarget = readLinkTarget(path);
            struct stat targetInfo {};
            // stat follows the link, so a dangling link, or one to a file, stays a non-folder
            // entry.
            if (::stat(path.c_str(), &targetInfo) == 0 && S_ISDIR(targetInfo.st_mode)) {
                if (!folderResolvedKnown) {
                    folderResolved = resolvedPath(input.url);
                    folderResolvedKnown = true;
                }
                const auto linkResolved = resolvedPath(path);
                // The link counts as a folder only if it leads neither to this folder nor above
                // it. While listing "/w/a", a link to "/w" fails because "/w/a" starts with "/w/".
                // The added slash keeps a link to "/w/a" usable while listing "/w/ab". "/" needs
                // its own test, as "/" plus a slash would match no resolved path.
                folder = linkResolved && folderResolved && *linkResolved != *folderResolved &&
                         !folderResolved->starts_with(*linkResolved + "/") &&
                         !(*linkResolved == "/");
            }
        }
        entry.folder = folder;
        entry.link = link;
        // Costs one more directory read for each new folder, so it is done only for background
        // loads.
        if (folder && input.readAhead) entry.singleEntry = holdsSingleEntry(path);
        entry.name = std::move(entryName);
        read.entries.push_back(std::move(entry));
    }
    return read;
}

// Main thread only, as it changes nodes and emits signals. The merge works by difference: entries
// found again are taken out of `existing`, so what remains there at the end is gone from disk or
// now hidden.
bool FileNode::applyFolderRead(FolderRead read)
{
    // didLoad is announced before the children are merged, so a listener that reads `children` at
    // this point still sees the previous listing.
    if (!didLoad) {
        didLoad = true;
        notify(&Signals::didLoad);
    }
    needsReload = false;
    // The look-ahead made with the parent's listing is outdated once the folder itself has been
    // read.
    m_singleEntry.reset();
    const int previousTruncated = truncatedCount;
    if (read.cutOff != truncatedCount) {
        truncatedCount = read.cutOff;
        notify(&Signals::truncatedCount);
    }

    // Keyed by views of the nodes' own names: the nodes outlive the map.
    std::unordered_map<std::string_view, std::shared_ptr<FileNode>> existing;
    if (children) {
        existing.reserve(children->size());
        for (const auto &node : *children) existing.emplace(std::string_view(node->name), node);
    }
    const std::string prefix = url == "/" ? url : url + "/";
    std::vector<std::shared_ptr<FileNode>> newNodes;
    const auto self = weak_from_this();
    for (FolderRead::Entry &entry : read.entries) {
        if (entry.known) {
            auto found = existing.find(entry.name);
            if (found == existing.end()) continue; // gone from the tree since the read began
            auto node = found->second;
            existing.erase(found);
            if (showIgnored || !entry.ignored) {
                // The node object survives with its expansion and loaded subtree; just the ignore
                // state is renewed, as a ".gitignore" may have changed since the last read.
                node->parentIgnore = read.chain;
                node->showIgnored = showIgnored;
                node->isGitIgnored = entry.ignored;
                node->parent = self;
            } else {
                // Put back among the leftovers, so that it is removed below together with the
                // vanished entries. The key views the node's name, which the map's own pointer
                // keeps alive.
                existing.emplace(std::string_view(node->name), node); // dropped, as if gone from disk
            }
            continue;
        }
        if (existing.contains(entry.name)) continue; // listed since the read began
        auto node = std::make_shared<FileNode>();
        // The URL is built before the name is moved out of the entry on the next line.
        node->url = prefix + entry.name;
        node->name = std::move(entry.name);
        node->isDirectory = entry.folder;
        node->isSymlink = entry.link;
        node->symlinkTarget = std::move(entry.symlinkTarget);
        node->m_singleEntry = entry.singleEntry;
        node->parent = self;
        node->parentIgnore = read.chain;
        node->showIgnored = showIgnored;
        node->isGitIgnored = entry.ignored;
        newNodes.push_back(std::move(node));
    }

    bool changed = false;
    // With nothing added or removed, `children` is left alone and no signal is sent. An empty
    // folder read for the first time therefore keeps `children` at none, though didLoad is true.
    if (!newNodes.empty() || !existing.empty()) {
        std::vector<std::string> gone;
        gone.reserve(existing.size());
        for (auto &[goneName, node] : existing) gone.push_back(node->name);
        // mergeChildren takes over `newNodes`, so detection needs its own copy of the pointers.
        const std::vector<std::shared_ptr<FileNode>> created = newNodes;
        mergeChildren(gone, std::move(newNodes));
        notify(&Signals::children);
        changed = true;
        // Detection must come after the merge: its results are matched against `children` by URL,
        // and with queues that run work inline this happens within the call.
        detectIconLanguages(created);
        detectLicenseTypes(created);
    }
    if (truncatedCount != previousTruncated) changed = true;
    return changed;
}

bool FileNode::loadChildren()
{
    if (!isDirectory) return false;
    const bool timing = perfLogEnabled();
    const double started = timing ? PerfLog::now() : 0;
    // No look-ahead here: it would add a directory read per new folder on the calling thread, and
    // isCompactable can read on demand.
    const bool changed = applyFolderRead(readFolder(readInput(false)));
    if (timing) addFolderLoad((PerfLog::now() - started) * 1000);
    return changed;
}

void FileNode::loadChildrenInBackground(DispatchQueue &worker, DispatchQueue &main, std::function<void(bool changed)> done)
{
    // The flag blocks a second read until the first one has been applied; like the node's other
    // fields it is touched on the main thread only.
    if (!isDirectory || didLoad || m_backgroundLoad) return;
    m_backgroundLoad = true;
    // A weak pointer, so a pending read does not keep a removed folder alive. `main` is captured
    // by address and has to outlive the read.
    std::weak_ptr<FileNode> weak = weak_from_this();
    DispatchQueue *back = &main;
    // The input is captured here, on the calling thread, before the worker starts. The lambda is
    // mutable so that `done` can be moved on to the second one.
    worker.async([weak, back, input = readInput(true), done = std::move(done)]() mutable {
        // Held through a pointer because the inner lambda is not mutable: its captures are const
        // there, but the pointed-to read can still be moved out.
        auto read = std::make_shared<FolderRead>(readFolder(input));
        back->async([weak, read, done = std::move(done)] {
            const std::shared_ptr<FileNode> node = weak.lock();
            if (!node) return;
            node->m_backgroundLoad = false;
            // Loaded on the main thread meanwhile: that listing is newer.
            const bool changed = !node->didLoad && node->applyFolderRead(std::move(*read));
            if (done) done(changed);
        });
    });
}

// Removes children by name, which is unique within a folder, and adds the new ones in display
// order. `children` must already be sorted, which holds because every listing is built here.
void FileNode::mergeChildren(const std::vector<std::string> &goneNames, std::vector<std::shared_ptr<FileNode>> newNodes)
{
    std::vector<std::shared_ptr<FileNode>> kept;
    if (children) {
        if (goneNames.empty()) {
            kept = std::move(*children);
        } else {
            std::unordered_map<std::string, bool> gone;
            for (const auto &goneName : goneNames) gone.emplace(goneName, true);
            kept.reserve(children->size());
            for (auto &node : *children)
                if (!gone.count(node->name)) kept.push_back(std::move(node));
        }
    }
    const auto before = [](const std::shared_ptr<FileNode> &a, const std::shared_ptr<FileNode> &b) {
        return sortsBefore(*a, *b);
    };
    if (!newNodes.empty()) {
        const size_t keptCount = kept.size();
        // A few new nodes are placed one by one by binary search; many are appended and sorted
        // together, which avoids shifting the vector for each. With 100 kept nodes the sort starts
        // at 33 new ones, with 800 at 101.
        const bool resort = keptCount < 256 ? newNodes.size() > 32 : newNodes.size() > keptCount / 8;
        if (resort) {
            kept.insert(kept.end(), std::make_move_iterator(newNodes.begin()), std::make_move_iterator(newNodes.end()));
            std::sort(kept.begin(), kept.end(), before);
        } else {
            for (auto &node : newNodes) {
                auto at = std::lower_bound(kept.begin(), kept.end(), node, before);
                kept.insert(at, std::move(node));
            }
        }
    }
    children = std::move(kept);
}

bool FileNode::reloadLoadedFolders()
{
    if (!isDirectory || !didLoad) return false;
    // Children are visited after this folder's own reload, so vanished folders are skipped and new
    // ones, not loaded yet, return at once. The snapshot below holds the nodes while signals from
    // deeper reloads run.
    bool changed = loadChildren();
    if (children) {
        const auto snapshot = *children;
        for (const auto &node : snapshot)
            if (node->isDirectory && node->reloadLoadedFolders()) changed = true;
    }
    return changed;
}

void FileNode::forEachExpandedDirectory(bool startFlag, const std::function<void(FileNode &, bool)> &body)
{
    if (!isDirectory || !didLoad) return;
    body(*this, startFlag);
    if (!children) return;
    const auto snapshot = *children; // the body may reload this folder
    // The flag can only turn from true to false on the way down: below a collapsed folder
    // everything gets false, even a folder that is itself expanded. A single-folder child passes
    // it on without being expanded.
    for (const auto &node : snapshot)
        if (node->isDirectory) node->forEachExpandedDirectory(startFlag && node->listingShownWithRow(), body);
}

bool FileNode::listingShownWithRow() const
{
    return isExpanded() || (isDirectory && children && children->size() == 1 && children->front()->isDirectory);
}

void FileNode::refreshVisit(FileNode &node, bool onExpandedPath, bool &changed)
{
    if (onExpandedPath) {
        if (node.loadChildren()) changed = true;
    } else {
        // Merely marked, so a refresh does not read folders that are out of sight.
        node.needsReload = true;
    }
}

bool FileNode::isCompactable() const
{
    if (!isDirectory) return false;
    // A known listing decides alone, so an emptied folder or one holding a single file gives
    // false.
    if (children) return children->size() == 1 && children->front()->isDirectory;
    // Read ahead with the parent's listing, when that was read in the
    // background; otherwise read now.
    if (m_singleEntry) return *m_singleEntry;
    return holdsSingleEntry(url);
}

// Climbs until a node has no living parent; a node detached from its tree is thus its own root.
// The node must be owned by a shared_ptr, or shared_from_this throws.
std::shared_ptr<FileNode> FileNode::root()
{
    auto node = shared_from_this();
    while (auto up = node->parent.lock()) node = up;
    return node;
}

void FileNode::setDetectionQueues(DispatchQueue *worker, DispatchQueue *main)
{
    g_detectionWorker = worker;
    g_detectionMain = main;
}

Signal<std::string> &FileNode::outlineRedrawRequested()
{
    static Signal<std::string> signal;
    return signal;
}

namespace {

// A leading dot does not start an extension and a trailing one does not count: ".bashrc" and
// "notes." have none, "a.tar.gz" has one.
bool hasPathExtension(const std::string &name)
{
    const size_t dot = name.find_last_of('.');
    return dot != std::string::npos && dot != 0 && dot + 1 < name.size();
}

} // namespace

// Only paths travel to the worker, and the folder is held weakly, so no node is used off the main
// thread and a file removed meanwhile is skipped.
void FileNode::detectIconLanguages(const std::vector<std::shared_ptr<FileNode>> &newNodes)
{
    std::vector<std::string> candidates;
    for (const auto &node : newNodes)
        if (!node->isDirectory && !hasPathExtension(node->name) && !node->iconLanguage) candidates.push_back(node->url);
    if (candidates.empty()) return;
    std::weak_ptr<FileNode> folder = weak_from_this();
    DispatchQueue *main = &detectionMain();
    detectionWorker().async([folder, main, candidates = std::move(candidates)] {
        // A head that is not valid UTF-8 (or that ends inside a character)
        // is not used: the name alone decides then.
        std::map<std::string, std::string> heads;
        for (const auto &path : candidates) {
            std::string head = readHead(path, 256);
            if (!head.empty() && isValidUtf8(head)) heads.emplace(path, std::move(head));
        }
        main->async([folder, candidates, heads = std::move(heads)] {
            auto node = folder.lock();
            if (!node) return;
            for (const auto &path : candidates) {
                auto child = node->childByURL(path);
                if (!child) continue;
                std::optional<std::u16string> leading;
                if (auto head = heads.find(path); head != heads.end())
                    leading = QString::fromUtf8(head->second.data(), qsizetype(head->second.size())).toStdU16String();
                // `leading` owns the text behind the view, so it must stay in scope for the call.
                // Without a usable head, as for an empty file or a link, the path alone is judged.
                const auto &language = leading ? wordloom::CodeLanguage::detect(path, std::u16string_view(*leading))
                                               : wordloom::CodeLanguage::detect(path);
                child->setIconLanguage(language.tsName);
            }
        });
    });
}

// Same path as the icon detection, but candidates are picked by name and up to 4096 bytes are
// read. When no licence is recognised, nothing is posted back and the outline is not redrawn.
void FileNode::detectLicenseTypes(const std::vector<std::shared_ptr<FileNode>> &newNodes)
{
    std::vector<std::string> candidates;
    for (const auto &node : newNodes)
        if (!node->isDirectory && !node->licenseType && FileIcon::isLicense(node->name)) candidates.push_back(node->url);
    if (candidates.empty()) return;
    std::weak_ptr<FileNode> folder = weak_from_this();
    DispatchQueue *main = &detectionMain();
    detectionWorker().async([folder, main, candidates = std::move(candidates)] {
        std::map<std::string, std::string> found;
        for (const auto &path : candidates)
            if (auto licence = detectLicenseName(decodeUtf8Lossy(readHead(path, 4096)))) found.emplace(path, *licence);
        if (found.empty()) return;
        main->async([folder, found = std::move(found)] {
            auto node = folder.lock();
            if (!node) return;
            for (const auto &[path, licence] : found)
                if (auto child = node->childByURL(path)) child->setLicenseType(licence);
            // Sent once per batch, after all its nodes are set, so that one redraw shows every
            // result.
            outlineRedrawRequested()(node->root()->url);
        });
    });
}

} // namespace tamb
