#pragma once

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"
#include "git/GitCommand.h"

namespace tamb {

// Local and remote-tracking branches, their merged state and the three
// branch actions. Stateless; every call that runs git blocks (queries up to
// 5 s each, actions up to 30 s) and may run on any thread.
namespace GitBranches {

struct Tracking {
    long long ahead = 0;
    long long behind = 0;
    friend bool operator==(const Tracking &, const Tracking &) = default;
};

// "↑2 ↓5"; nothing without tracking or when both counts are 0.
std::optional<std::string> trackingLabel(const std::optional<Tracking> &tracking);
// A `%(upstream:track,nobracket)` text.
std::optional<Tracking> parseTracking(std::string_view text);

struct Branch {
    std::string name;
    Date lastCommit = Date::fromUnix(0);
    std::optional<Tracking> tracking;
    std::optional<std::string> upstream;
    bool isMerged = false;
    std::optional<std::string> mergedInto;
    friend bool operator==(const Branch &, const Branch &) = default;
};

std::ostream &operator<<(std::ostream &stream, const Branch &branch);

struct MergedState {
    std::optional<std::string> base;
    std::set<std::string> locals;
    std::set<std::string> remotes;
    friend bool operator==(const MergedState &, const MergedState &) = default;
};

struct Listing {
    std::optional<std::string> currentBranch;
    std::optional<std::string> detachedAt; // abbreviated commit of a detached HEAD
    std::vector<Branch> branches;          // local, default branch first
    std::vector<Branch> remoteBranches;
    // The commit HEAD names, in full: a move to another commit shows even
    // within the second of the last one.
    std::optional<std::string> headCommit;
    friend bool operator==(const Listing &, const Listing &) = default;
};

std::optional<Listing> list(const std::string &root);
// Each action succeeds, or fails with the message to show (the failure's
// `message()`). Names and start points must be valid ref names (or, for a
// start point, object names); the rest are refused without running git.
GitResult<void> checkout(const std::string &name, const std::string &root);
GitResult<void> create(const std::string &newName, const std::string &startPoint, const std::string &root);
GitResult<void> rename(const std::string &oldName, const std::string &newName, const std::string &root);
std::optional<MergedState> mergedState(const std::string &root);
Listing applyMerged(Listing listing, const MergedState &state);
std::string signature(const std::optional<std::string> &currentBranch, const std::vector<Branch> &branches,
                      const std::vector<Branch> &remoteBranches);
bool isValidName(const std::string &name, const std::string &root);
// One trimmed line of a query run in the repository root.
std::optional<std::string> runLine(const std::vector<std::string> &arguments, const std::string &root);

// Parsers of the listing's git output, exposed for tests.
std::optional<Branch> parseLocalLine(std::string_view line);
std::optional<Branch> parseRemoteLine(std::string_view line);
std::vector<Branch> parseLocal(std::string_view output); // default branch first
std::vector<Branch> parseRemote(std::string_view output);
std::set<std::string> parseMergedSet(std::string_view output);

} // namespace GitBranches

// Remotes and tags of a repository.
namespace GitRefs {

struct Remote {
    std::string name;
    std::string url; // the fetch URL
    friend bool operator==(const Remote &, const Remote &) = default;
};

struct Tag {
    std::string name;
    Date date = Date::fromUnix(0);
    bool isAnnotated = false;
    std::string commit; // the commit it points at, peeled for annotated tags
    friend bool operator==(const Tag &, const Tag &) = default;
};

// Newest first; tags of one date keep git's order. Empty on any failure.
std::vector<Tag> tags(const std::string &root);
std::vector<Remote> remotes(const std::string &root);
bool isValidTagName(const std::string &name, const std::string &root);

std::vector<Tag> parseTags(std::string_view output);
std::vector<Remote> parseRemotes(std::string_view output);

} // namespace GitRefs

} // namespace tamb
