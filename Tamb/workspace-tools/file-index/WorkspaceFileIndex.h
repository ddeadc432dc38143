#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/FuzzyPathRanker.h"

namespace tamb {

class Clock;
class DefaultsStore;
class DispatchQueue;

// Every file under the open workspace's root, listed by ripgrep and packed
// so that the ranker can score all paths on several threads without
// touching strings. Rescans when the root changes, when the listing is a
// minute old and somebody asks, and after each watcher batch. One per
// window; used on the main thread only (scans run on their own queue).
class WorkspaceFileIndex {
public:
    struct Item {
        std::string path;         // the root with relativePath appended
        std::string relativePath; // "/" separators, as listed
        std::vector<int> matchedIndices; // character offsets a query matched

        friend bool operator==(const Item &, const Item &) = default;
        // relativePath up to its last "/"; nothing without one.
        std::optional<std::string> directory() const;
        std::vector<int> nameMatchedIndices() const;
        std::vector<int> directoryMatchedIndices() const;
    };

    // The packed listing; never changed once built.
    struct FileSet {
        std::vector<Item> items;
        std::string pathBlob;                  // every relative path's bytes, back to back
        std::vector<FuzzyPathEntry> entries;   // range, name start, stem end and penalty of path i
        uint64_t fingerprint = 0;              // 0 for an empty set

        FileSet() = default;
        FileSet(const std::string &root, const std::vector<std::string> &relativePaths);
        std::size_t size() const { return items.size(); }
    };

    static constexpr std::chrono::seconds scanTTL{60};
    static constexpr std::chrono::seconds resolveScanTTL{30};
    static constexpr int maxResults = 50;
    static constexpr int refineCap = 300;
    static constexpr int suggestionCap = 5;
    static constexpr int minQueryForRepair = 8;

    using Lister = std::function<std::vector<std::string>(const std::string &root)>;

    // `scanQueue` runs the listings; `mainQueue` applies their results (the
    // thread the index is used on). The lister defaults to listFiles.
    WorkspaceFileIndex(Clock &clock, DispatchQueue &scanQueue, DispatchQueue &mainQueue, Lister lister = {});
    ~WorkspaceFileIndex();
    WorkspaceFileIndex(const WorkspaceFileIndex &) = delete;
    WorkspaceFileIndex &operator=(const WorkspaceFileIndex &) = delete;

    void setRoot(const std::string &root);
    void scanIfNeeded();
    // The watcher batch handler sets it to 0, so that the next check scans.
    void resetLastScan();

    const std::optional<std::string> &root() const;
    const FileSet &files() const;
    // The current listing, shared: it never changes, so any thread may read
    // it while a newer scan replaces the index's own.
    std::shared_ptr<const FileSet> fileSnapshot() const;
    uint64_t generation() const;
    bool pendingScan() const;

    // Called after every applied scan with whether the listing changed;
    // the returned id removes it.
    uint64_t addScanObserver(std::function<void(bool changed)> observer);
    void removeScanObserver(uint64_t id);
    std::size_t scanObserverCount() const;

    // The listed file a mentioned path names, or nothing.
    std::optional<std::string> resolve(std::string path, const std::string &root);
    Item item(const std::string &path) const;
    // Up to `limit` recently opened files of the current root (most recent
    // first, as stored under "quickOpen.recentFiles." + root), leaving out
    // `exclude`; only files that still exist. Reads the application's
    // defaults unless a store was given.
    std::vector<Item> recentItems(const std::optional<std::string> &exclude, int limit) const;
    void setDefaultsStore(DefaultsStore *store);

    // The relative paths ripgrep lists under `root`, files under linked
    // folders left out. A name that is not UTF-8 is dropped alone.
    static std::vector<std::string> listFiles(const std::string &root);
    static std::vector<std::string> dropLinkedDirectoryFiles(const std::string &root, std::vector<std::string> paths);
    static std::optional<std::string> pickCandidate(const std::string &path, const std::vector<std::string> &candidates);

private:
    struct State;
    static void scanIfNeededIn(const std::shared_ptr<State> &state);
    static void applyScanTo(const std::shared_ptr<State> &state, int64_t number, const std::string &root, FileSet files);
    std::shared_ptr<State> m_state;
};

} // namespace tamb
