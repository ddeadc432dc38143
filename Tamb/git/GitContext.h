#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// Where a repository stands, in one line: branch and short commit,
// upstream distance, counts of changed paths, the operation in progress,
// and the tags at a detached HEAD. The line goes into the editor context
// that accompanies a prompt to the assistant.
struct GitContext {
    std::optional<std::string> branch;   // none at a detached HEAD
    std::optional<std::string> ref;      // first 8 characters of HEAD's hash; none before the first commit
    std::optional<std::string> upstream;
    int ahead = 0;
    int behind = 0;
    int staged = 0;
    int modified = 0;
    int conflicted = 0;
    int untracked = 0;
    std::optional<std::string> operation; // the operation's head label
    std::vector<std::string> tags;        // filled only at a detached HEAD

    // The context of the repository that holds `root`, or nothing outside a
    // repository or when git fails. Blocking.
    static std::optional<GitContext> load(const std::string &root);
    // From `git status --porcelain=v2 --branch` output as git wrote it;
    // branch names come out as UTF-8 with faults replaced.
    static GitContext parse(std::string_view text);

    // "Git: " and the pieces below joined with " | ".
    std::string summary() const;
    std::string branchLine() const;
    std::optional<std::string> aheadBehindLine() const;
    std::string countsLine() const;

    friend bool operator==(const GitContext &, const GitContext &) = default;
};

std::ostream &operator<<(std::ostream &stream, const GitContext &context);

} // namespace tamb
