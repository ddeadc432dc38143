#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/AtomicFile.h"
#include "git/GitCommand.h"
#include "git/GitStatusKind.h"

namespace tamb {

class DefaultsStore;

// The small repository operations every git reader uses. Paths are
// absolute file-system paths (bytes, as the kernel has them). A call that
// works on a repository takes its folder as `root`: the folder holding
// ".git", or (for a call that finds the repository holding it) a folder
// below it, as a window may have one open. `folder` is a folder scanned for
// the changes below it.

struct GitRepositoryLocation {
    std::string root;         // the folder holding ".git", symbolic links resolved
    std::string relativePath; // below `root`, no leading "/"; empty for the root itself
    friend bool operator==(const GitRepositoryLocation &, const GitRepositoryLocation &) = default;
};

// How long status readers wait for another process's index lock.
inline constexpr std::chrono::milliseconds kIndexLockWait{2000};
// How often they look whether the lock is gone: a stat, cheap beside the
// scan that waits for it.
inline constexpr std::chrono::milliseconds kIndexLockPoll{2};

// The repository that holds `path`, found without running git: the nearest
// folder at or above the resolved path that has a ".git" entry (folder or
// file). A path that does not exist yet is located through its resolved
// parent folder.
std::optional<GitRepositoryLocation> enclosingGitRepository(const std::string &path);

// The branch a branch diff compares with when none is named: the current
// branch's upstream, else the remote's default branch, else a local "main",
// else a local "master". Blocking.
std::optional<std::string> defaultBaseBranch(const std::string &root);

// The work tree's own git directory: ".git" itself when it is a folder, or
// the folder a "gitdir:" file names (a linked work tree, a submodule).
std::optional<std::string> gitDirectory(const std::string &root);

// Returns once the work tree's "index.lock" is gone or `limit` has passed.
// Blocking.
void waitForIndexLock(const std::string &root, std::chrono::milliseconds limit);

// The stamp of the work tree's index; nothing without one. Blocking.
std::optional<FileStamp> indexStamp(const std::string &root);

// Whether the work tree's index holds a conflict (an entry at a merge
// stage), read from the index file without running git; nothing when there
// is no index or it is not one read here (a split index, a version or a
// required extension not known here, a malformed file): git can tell then.
// Blocking: reads the index.
std::optional<bool> indexHoldsConflict(const std::string &root);
// The same, of the bytes of an index file.
std::optional<bool> indexBytesHoldConflict(std::string_view index);

// Path below the scanned folder -> status kind, for every changed file and
// for every folder above one.
using GitFileStatusMap = std::unordered_map<std::string, GitStatusKind>;

// One status scan of a folder: its map, no repository at all, or a git
// failure (git missing, failing, timed out), which says nothing about the
// files.
struct GitFileStatusScan {
    enum class Kind { Map, NotRepository, Failed };
    Kind kind = Kind::NotRepository;
    GitFileStatusMap map; // Map
    GitFailure failure;   // Failed
};

// The status map of `folder`. Once no git holds the index, and just before
// its own git reads it, `reading` (if any) is told the index's stamp: which
// index the scan reads. When `reading` answers false the scan ends there,
// without running git, as Failed of kind Launch. Blocking.
GitFileStatusScan scanFileStatus(const std::string &folder,
                                 const std::function<bool(const std::optional<FileStamp> &index)> &reading = {});

// The status map of `git status --porcelain=v1 -z` output, keeping only
// paths below `prefix` (relative to the repository; empty for all), keyed
// without it. Folders take the strongest kind below them.
GitFileStatusMap parseFileStatus(std::string_view porcelain, std::string_view prefix);

// Small string sets kept per repository under a defaults key.
inline constexpr std::string_view kGitConflictPathsKey = "gitConflictPaths";
inline constexpr std::string_view kRepositoryNavigatorCollapsedKey = "repositoryNavigatorCollapsed";
std::set<std::string> repoStringSet(const std::string &root, std::string_view key, const DefaultsStore &store);
// Stores `values` (sorted) for the repository; an empty set removes its
// entry. Entries of repositories whose folder has gone are dropped (see
// repositoryEntryIsGone).
void setRepoStringSet(const std::set<std::string> &values, const std::string &root, std::string_view key,
                      DefaultsStore &store);

// Whether a per-repository entry stored under `root` may be dropped: the
// folder is gone while the folder that held it is still there. An entry
// whose parent is missing too (a disk not mounted now) is kept.
bool repositoryEntryIsGone(const std::string &root);

} // namespace tamb
