/*
 * Lists a workspace's files with ripgrep on a scan queue and serves the result as an immutable
 * set, for ranking and for turning partial paths into real ones. setRoot, resolve and scanIfNeeded
 * may start a scan; the file set is built on the scan queue, and applyScanTo installs it on the
 * main queue and then calls the observers. All of this shares one State without a lock, so the
 * index belongs to the main queue. Queued closures hold that State weakly, and a result that
 * arrives after the index is gone is dropped.
 */
#include "workspace-tools/file-index/WorkspaceFileIndex.h"

#include <QString>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "foundation/Graphemes.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/FuzzyMatcher.h"
#include "foundation/Spawn.h"
#include "foundation/Utf8.h"
#include "workspace-tools/mcp/RipgrepRun.h"

namespace tamb {

namespace {

uint64_t fingerprintOf(std::string_view blob)
{
    if (blob.empty()) return 0;
    // FNV-1a over the length, then the bytes; compared only within one run.
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    const uint64_t length = blob.size();
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(length >> (8 * i)));
    for (const char byte : blob) mix(static_cast<unsigned char>(byte));
    // Zero stands for an empty blob alone, so a real hash of zero becomes 1.
    return hash == 0 ? 1 : hash;
}

std::string joined(const std::string &root, const std::string &relative)
{
    // A root of "/" gives "/a" and not "//a"; an empty root leaves the relative path as it is.
    return root.empty() || root.back() == '/' ? root + relative : root + "/" + relative;
}

} // namespace

std::optional<std::string> WorkspaceFileIndex::Item::directory() const
{
    const size_t slash = relativePath.rfind('/');
    // A file directly in the root has no directory, which is reported as nothing and not as an
    // empty string.
    if (slash == std::string::npos) return std::nullopt;
    return relativePath.substr(0, slash);
}

std::vector<int> WorkspaceFileIndex::Item::nameMatchedIndices() const
{
    const size_t slash = relativePath.rfind('/');
    if (slash == std::string::npos) return matchedIndices;
    // Matched offsets count characters as the matcher does: grapheme clusters.
    const int nameStart = (int)graphemeCount(std::string_view(relativePath).substr(0, slash + 1));
    std::vector<int> out;
    // In "src/main.cpp" the name starts at 4, so matches {0, 4, 5} become {0, 1}, counted from the
    // start of the name.
    for (const int index : matchedIndices)
        if (index >= nameStart) out.push_back(index - nameStart);
    return out;
}

std::vector<int> WorkspaceFileIndex::Item::directoryMatchedIndices() const
{
    const size_t slash = relativePath.rfind('/');
    if (slash == std::string::npos) return {};
    // The count stops before the last slash, so a match on that slash itself is in neither the
    // directory's nor the name's indices.
    const int slashIndex = (int)graphemeCount(std::string_view(relativePath).substr(0, slash));
    std::vector<int> out;
    for (const int index : matchedIndices)
        if (index < slashIndex) out.push_back(index);
    return out;
}

WorkspaceFileIndex::FileSet::FileSet(const std::string &root, const std::vector<std::string> &relativePaths)
{
    // Paths lie back to back in one string: "a/b" and "c" fill bytes 0 to 3 and 3 to 4. Adding up
    // the sizes first lets the string be filled without growing. Items and entries keep the same
    // order, so one index serves both.
    size_t total = 0;
    for (const auto &path : relativePaths) total += path.size();
    pathBlob.reserve(total);
    items.reserve(relativePaths.size());
    entries.reserve(relativePaths.size());
    for (const auto &path : relativePaths) {
        items.push_back(Item{joined(root, path), path, {}});
        const size_t start = pathBlob.size();
        pathBlob += path;
        entries.push_back(fuzzyPathEntry(pathBlob, start, pathBlob.size()));
    }
    fingerprint = fingerprintOf(pathBlob);
}

struct WorkspaceFileIndex::State {
    Clock *clock = nullptr;
    DispatchQueue *scanQueue = nullptr;
    DispatchQueue *mainQueue = nullptr;
    Lister lister;

    std::optional<std::string> root;
    // Replaced as a whole and never altered in place, so a snapshot from fileSnapshot() stays
    // valid and unchanged while a newer listing is installed.
    std::shared_ptr<const FileSet> files = std::make_shared<const FileSet>();
    // The root that `files` was listed for; empty from a change of root until a scan of the new
    // one lands.
    std::optional<std::string> loadedRoot;
    bool pendingScan = false;
    std::optional<std::string> pendingRoot;
    // A watcher batch came while the pending scan ran: its listing may
    // predate the change, so it is applied without counting as fresh.
    bool staleDuringScan = false;
    std::optional<Clock::TimePoint> lastScan;
    // The number of the latest scan started; applyScanTo drops a result carrying any other.
    int64_t loadGeneration = 0;
    std::map<uint64_t, std::function<void(bool)>> scanObservers;
    uint64_t nextObserver = 1;
    // Counts scans that brought a different listing, not every scan, so an unchanged value means
    // no scan has replaced the paths with others.
    uint64_t generation = 0;
    // Relative paths by bare file name, built by the first resolve() that needs them and reset
    // when a scan brings a different listing.
    std::optional<std::map<std::string, std::vector<std::string>>> nameIndex;
    std::optional<Clock::TimePoint> lastResolveScan;
    // Not owned; while null, recentItems reads appDefaults().
    DefaultsStore *defaults = nullptr;
};

WorkspaceFileIndex::WorkspaceFileIndex(Clock &clock, DispatchQueue &scanQueue, DispatchQueue &mainQueue, Lister lister)
    : m_state(std::make_shared<State>())
{
    m_state->clock = &clock;
    m_state->scanQueue = &scanQueue;
    m_state->mainQueue = &mainQueue;
    m_state->lister = lister ? std::move(lister) : Lister(&WorkspaceFileIndex::listFiles);
}

WorkspaceFileIndex::~WorkspaceFileIndex() = default;

const std::optional<std::string> &WorkspaceFileIndex::root() const { return m_state->root; }
const WorkspaceFileIndex::FileSet &WorkspaceFileIndex::files() const { return *m_state->files; }
std::shared_ptr<const WorkspaceFileIndex::FileSet> WorkspaceFileIndex::fileSnapshot() const { return m_state->files; }
uint64_t WorkspaceFileIndex::generation() const { return m_state->generation; }
bool WorkspaceFileIndex::pendingScan() const { return m_state->pendingScan; }
void WorkspaceFileIndex::resetLastScan()
{
    // This starts no scan; it only makes the next scanIfNeeded() pass its age check.
    m_state->lastScan.reset();
    if (m_state->pendingScan) m_state->staleDuringScan = true;
}

uint64_t WorkspaceFileIndex::addScanObserver(std::function<void(bool)> observer)
{
    // Ids start at 1 and are not reused, so removing an old id cannot hit a later observer.
    const uint64_t id = m_state->nextObserver++;
    m_state->scanObservers[id] = std::move(observer);
    return id;
}

void WorkspaceFileIndex::removeScanObserver(uint64_t id) { m_state->scanObservers.erase(id); }
std::size_t WorkspaceFileIndex::scanObserverCount() const { return m_state->scanObservers.size(); }

void WorkspaceFileIndex::scanIfNeeded() { scanIfNeededIn(m_state); }

// Works on the state instead of the index because applyScanTo calls it from a queued closure that
// has no index object.
void WorkspaceFileIndex::scanIfNeededIn(const std::shared_ptr<State> &statePointer)
{
    State &state = *statePointer;
    if (!state.root) return;
    // A running scan of the same root is enough. One of another root does not hold this one back;
    // the higher number below makes its result void.
    if (state.pendingScan && state.pendingRoot == state.root) return;
    if (state.loadedRoot == state.root && state.lastScan && state.clock->now() - *state.lastScan < scanTTL) return;
    const int64_t number = ++state.loadGeneration;
    state.pendingScan = true;
    state.pendingRoot = state.root;
    state.staleDuringScan = false; // this listing comes after every batch so far
    // The scan queue works on these copies and never touches the State, which the main queue may
    // be changing meanwhile.
    const std::string root = *state.root;
    const std::weak_ptr<State> weak = statePointer;
    const Lister lister = state.lister;
    DispatchQueue *main = state.mainQueue;
    state.scanQueue->async([weak, lister, root, number, main] {
        // Building the set here keeps the fingerprint and the match entries of a large tree off
        // the main queue.
        FileSet files(root, lister(root));
        // The closure is mutable so that the captured set can be moved on and not copied.
        main->async([weak, root, number, files = std::move(files)]() mutable {
            // The lock is taken only here, so the scan queue never owns the State and cannot be
            // the one to destroy it.
            const auto alive = weak.lock();
            if (!alive) return; // the index went away meanwhile
            WorkspaceFileIndex::applyScanTo(alive, number, root, std::move(files));
        });
    });
}

void WorkspaceFileIndex::applyScanTo(const std::shared_ptr<State> &statePointer, int64_t number, const std::string &root,
                                     FileSet files)
{
    State &state = *statePointer;
    // If scan 1 lists A and a switch to B starts scan 2, the result of 1 ends here; pendingScan
    // stays set because it now speaks for scan 2.
    if (number != state.loadGeneration) return; // a newer scan runs; its result wins
    state.pendingScan = false;
    // Compared before the next line moves the new set away and replaces the old one.
    const bool changed = files.fingerprint != state.files->fingerprint;
    state.files = std::make_shared<const FileSet>(std::move(files));
    state.loadedRoot = root;
    // A batch that came during the scan may name files the listing missed
    // (the first batch of a burst starts the scan, the files land after):
    // the listing is kept, but it is not fresh, so the next use lists again.
    const bool stale = std::exchange(state.staleDuringScan, false);
    if (stale) state.lastScan.reset();
    else state.lastScan = state.clock->now();
    if (changed) {
        state.nameIndex.reset();
        ++state.generation;
    }
    const auto observers = state.scanObservers; // an observer may remove itself
    // An observer removed by an earlier one in this round is still called, since the copy holds
    // it. The caller's shared pointer keeps the State alive even if an observer destroys the
    // index.
    for (const auto &[id, observer] : observers) observer(changed);
    // Someone is waiting on the listing (as the batch handler would have
    // scanned for them): list the folder again now.
    if (stale && !state.scanObservers.empty()) scanIfNeededIn(statePointer);
}

void WorkspaceFileIndex::setRoot(const std::string &root)
{
    State &state = *m_state;
    // Setting the same root again keeps the listing and refreshes it only when it is too old.
    if (state.root == root) {
        scanIfNeeded();
        return;
    }
    state.root = root;
    if (state.loadedRoot != root) {
        // The emptied listing no longer describes the old root either, so
        // coming back to it scans again instead of keeping nothing.
        state.files = std::make_shared<const FileSet>();
        state.loadedRoot.reset();
    }
    scanIfNeeded();
}

std::optional<std::string> WorkspaceFileIndex::resolve(std::string path, const std::string &root)
{
    State &state = *m_state;
    if (state.root != root) {
        // The first call for another root only starts its listing and returns nothing; a later
        // call can answer. The time stamp keeps those calls from asking for one more scan at once.
        state.lastResolveScan = state.clock->now();
        setRoot(root);
        return std::nullopt;
    }
    while (path.rfind("./", 0) == 0) path.erase(0, 2);
    // Together with the loop above, "././src/a.cpp" and "/src/a.cpp" both become "src/a.cpp",
    // taken as relative to the root.
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    // A trailing slash names a folder, and the index holds only files.
    if (path.empty() || path.back() == '/') return std::nullopt;

    if (state.loadedRoot == root) {
        if (!state.nameIndex) {
            state.nameIndex.emplace();
            for (const auto &item : state.files->items) {
                const size_t slash = item.relativePath.rfind('/');
                const std::string name = slash == std::string::npos ? item.relativePath : item.relativePath.substr(slash + 1);
                (*state.nameIndex)[name].push_back(item.relativePath);
            }
        }
        // Takes the last component: for "src/a.cpp" the slash is at 3, so the name runs from 4 to
        // 9, "a.cpp".
        std::string name;
        size_t end = path.size();
        while (name.empty() && end > 0) {
            const size_t slash = path.rfind('/', end - 1);
            const size_t start = slash == std::string::npos ? 0 : slash + 1;
            name = path.substr(start, end - start);
            if (slash == std::string::npos) break;
            end = slash;
        }
        const auto found = state.nameIndex->find(name);
        if (found != state.nameIndex->end()) {
            const auto picked = pickCandidate(path, found->second);
            // The name is listed but no candidate fits or the choice is open, so no new scan is
            // asked for.
            if (!picked) return std::nullopt;
            return joined(root, *picked);
        }
    }
    // An unlisted name may belong to a new file, so a scan is asked for, at most once per
    // resolveScanTTL however many unknown names come in. scanIfNeeded still applies its own age
    // check.
    const auto now = state.clock->now();
    if (!state.lastResolveScan || now - *state.lastResolveScan > resolveScanTTL) {
        state.lastResolveScan = now;
        scanIfNeeded();
    }
    return std::nullopt;
}

std::optional<std::string> WorkspaceFileIndex::pickCandidate(const std::string &path, const std::vector<std::string> &candidates)
{
    std::vector<std::string> kept;
    if (path.find('/') != std::string::npos) {
        for (const auto &candidate : candidates) {
            // The slash before the match keeps whole components: "a/b.cpp" fits "src/a/b.cpp" but
            // not "src/aa/b.cpp".
            const bool endsWith = candidate.size() > path.size() &&
                                  candidate.compare(candidate.size() - path.size(), path.size(), path) == 0 &&
                                  candidate[candidate.size() - path.size() - 1] == '/';
            if (candidate == path || endsWith) kept.push_back(candidate);
        }
    } else if (candidates.size() == 1) {
        // A bare name counts only when a single file bears it; with two files named "main.cpp"
        // nothing is picked.
        kept = candidates;
    }
    if (kept.empty()) return std::nullopt;
    const auto slashes = [](const std::string &text) { return std::count(text.begin(), text.end(), '/'); };
    // The path nearest the root wins, so an exact match beats longer paths that end in it. Ties go
    // by byte order, which makes the pick independent of the listing's order.
    return *std::min_element(kept.begin(), kept.end(), [&](const std::string &a, const std::string &b) {
        const auto sa = slashes(a), sb = slashes(b);
        return sa != sb ? sa < sb : a < b;
    });
}

WorkspaceFileIndex::Item WorkspaceFileIndex::item(const std::string &path) const
{
    std::string relative = path;
    if (m_state->root) {
        const std::string prefix = m_state->root->back() == '/' ? *m_state->root : *m_state->root + "/";
        // The slash in the prefix keeps "/work2/a" from counting as inside "/work". A path outside
        // the root keeps its full form as the relative path.
        if (path.rfind(prefix, 0) == 0) relative = path.substr(prefix.size());
    }
    return Item{path, relative, {}};
}

void WorkspaceFileIndex::setDefaultsStore(DefaultsStore *store)
{
    m_state->defaults = store;
}

std::vector<WorkspaceFileIndex::Item> WorkspaceFileIndex::recentItems(const std::optional<std::string> &exclude, int limit) const
{
    if (!m_state->root || limit <= 0) return {};
    const DefaultsStore &store = m_state->defaults ? *m_state->defaults : appDefaults();
    // This must stay the key that RecentLists::recentFilesKey builds, or the recorded files are
    // not found.
    const auto stored = store.stringArray("quickOpen.recentFiles." + *m_state->root);
    if (!stored) return {};
    const auto standard = [](const std::string &path) { return std::filesystem::path(path).lexically_normal().string(); };
    std::vector<Item> out;
    for (const auto &path : *stored) {
        // The limit counts kept items, so missing files and the excluded one do not use up places.
        if (static_cast<int>(out.size()) >= limit) break;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        // The comparison is by text alone: "/w/./a" equals "/w/a", but links are not resolved.
        if (exclude && standard(path) == standard(*exclude)) continue;
        out.push_back(item(path));
    }
    return out;
}

std::vector<std::string> WorkspaceFileIndex::dropLinkedDirectoryFiles(const std::string &root, std::vector<std::string> paths)
{
    std::map<std::string, bool> cache;
    // Asks upwards: for "link/sub" it first looks at that folder, then at "link", and a link
    // anywhere on the way settles it. The cache limits this to one lstat per directory.
    std::function<bool(const std::string &)> isUnderLink = [&](const std::string &directory) -> bool {
        if (directory.empty()) return false;
        if (const auto found = cache.find(directory); found != cache.end()) return found->second;
        struct stat info {};
        bool answer = false;
        // lstat is needed because stat would describe the link's target and never report a link.
        if (::lstat(joined(root, directory).c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            answer = true;
        } else {
            const size_t slash = directory.rfind('/');
            answer = isUnderLink(slash == std::string::npos ? std::string() : directory.substr(0, slash));
        }
        cache[directory] = answer;
        return answer;
    };
    std::vector<std::string> kept;
    kept.reserve(paths.size());
    std::string previousDirectory;
    bool previousAnswer = false;
    bool havePrevious = false;
    for (auto &path : paths) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            // A file directly in the root has no folder that could be a link, so it stays, even if
            // it is a link itself.
            kept.push_back(std::move(path));
            continue;
        }
        const std::string directory = path.substr(0, slash);
        // Neighbours in the listing often share a folder, so the previous answer saves a cache
        // lookup.
        if (!havePrevious || directory != previousDirectory) {
            previousAnswer = isUnderLink(directory);
            previousDirectory = directory;
            havePrevious = true;
        }
        if (!previousAnswer) kept.push_back(std::move(path));
    }
    return kept;
}

std::vector<std::string> WorkspaceFileIndex::listFiles(const std::string &root)
{
    const auto executable = ripgrepExecutable();
    // Without ripgrep, or when its run gives no result, the listing is empty, just as for a folder
    // without files.
    if (!executable) return {};

    // No cap a real tree reaches, and no deadline a real tree needs: the
    // listing waits as long as ripgrep runs, but never on a dead pipe.
    // One walking thread: every watcher flush lists the tree again while
    // anyone ranks it, and ripgrep's parallel walk of 20,000 files takes
    // twenty times the processor time of one thread (250 ms against 10,
    // every core busy for its 30 ms, a stage's `git add` beside it among
    // them) for no shorter wait; at 76,000 files one thread waits 0.18 s
    // against 0.13 and spends 0.17 s of processor time against 1.2.
    const auto run = runRipgrep(*executable,
                                {"--files", "--hidden", "--follow", "--no-require-git", "--glob", "!.git", "--threads", "1"},
                                root, std::size_t(1) << 31, std::chrono::hours(1));
    if (!run) return {};

    // One name that is not UTF-8 is left out by itself; the rest stands.
    std::vector<std::string> paths;
    const std::string &output = run->output;
    size_t from = 0;
    while (from < output.size()) {
        size_t end = output.find('\n', from);
        // The last line may lack its newline; the rest of the output is then taken as a line.
        if (end == std::string::npos) end = output.size();
        std::string_view line(output.data() + from, end - from);
        if (!line.empty() && isValidUtf8(line)) paths.emplace_back(line);
        from = end + 1;
    }
    // With --follow ripgrep lists linked files but also walks into linked folders, so the files
    // found through those folders are taken out here.
    return dropLinkedDirectoryFiles(root, std::move(paths));
}

} // namespace tamb
