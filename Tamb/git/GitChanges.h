#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/GitChange.h"
#include "git/GitCommand.h"
#include "git/GitRepository.h"

namespace tamb {

// The changed paths of a folder inside a repository: against the index
// and HEAD (scan), or against where the branch left a base (compare).
// Untracked folders are expanded into their files; lists are sorted by
// path. All members block; callers run them off the main thread.
class GitChanges final {
public:
    GitChanges() = delete;

    struct ScanResult {
        enum class Kind { Changes, CommandFailed, NotRepository };
        Kind kind = Kind::NotRepository;
        std::vector<GitChange> changes; // Changes
        GitFailure failure;             // CommandFailed

        static ScanResult ofChanges(std::vector<GitChange> changes) { return {Kind::Changes, std::move(changes), {}}; }
        static ScanResult commandFailed(GitFailure failure) { return {Kind::CommandFailed, {}, failure}; }
        static ScanResult notRepository() { return {Kind::NotRepository, {}, {}}; }
        friend bool operator==(const ScanResult &a, const ScanResult &b)
        {
            if (a.kind != b.kind) return false;
            if (a.kind == Kind::Changes) return a.changes == b.changes;
            if (a.kind == Kind::CommandFailed) return a.failure == b.failure;
            return true;
        }
    };

    struct Comparison {
        std::optional<std::string> base; // the base used; none when none was found
        std::vector<GitChange> changes;
        friend bool operator==(const Comparison &, const Comparison &) = default;
    };

    static ScanResult scan(const std::string &folder);
    // The changes scan() gives and the statuses scanFileStatus() gives, of
    // one folder, from one `git status` (and, when it lists untracked
    // folders, the one listing of their files scan() reads too): the file
    // tree and the pane read the same scan.
    struct ScanWithFileStatus {
        ScanResult changes;
        GitFileStatusScan files;
    };
    static ScanWithFileStatus scanWithFileStatus(const std::string &folder);
    // Nothing outside a repository. A given base that is not a valid branch
    // name, or that git does not know, falls back to defaultBase().
    static std::optional<Comparison> compare(const std::string &folder, const std::optional<std::string> &base);
    // The upstream, the remote's default branch, "main" or "master".
    static std::optional<std::string> defaultBase(const std::string &root);

    // The changes of `git status --porcelain=v1 -z --no-renames` output below
    // `prefix` ("sub/" or empty), unsorted and unexpanded. With
    // `untrackedOnly`, only untracked entries are taken.
    static std::vector<GitChange> parseStatus(std::string_view porcelain, const std::string &folder,
                                              std::string_view prefix, bool untrackedOnly = false);
    // Untracked folders holding 1 to 200 files are replaced by their files
    // (one ls-files run for all of them); others stay single entries.
    // `listed`, when given, gets every file of those folders, as git wrote
    // it (relative to the root), however many a folder holds.
    static std::vector<GitChange> expandUntrackedFolders(std::vector<GitChange> changes, const std::string &root,
                                                         const std::string &folder, std::string_view prefix,
                                                         std::vector<std::string> *listed = nullptr);
    // Stable, ascending by relPath in Unicode scalar order.
    static void sortByPath(std::vector<GitChange> &changes);
};

std::ostream &operator<<(std::ostream &stream, const GitChanges::ScanResult &result);

} // namespace tamb
