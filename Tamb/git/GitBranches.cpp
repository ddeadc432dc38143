/*
 * Runs git queries and actions on branches, tags and remotes and turns their text output into
 * plain structs. A call first finds the enclosing repository and runs git from its root; queries
 * then go through queryOutput to a parser, while checkout, create and rename go through runAction,
 * which words the failure. The format strings and the parsers are a pair: fields are tab-separated
 * and read by position, so a change to one needs the same change in the other. Merged state is
 * fetched apart from the listing, and applyMerged joins the two without running git.
 */
#include "git/GitBranches.h"

#include "foundation/LineUtilities.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "git/GitChanges.h"
#include "git/GitCommand.h"
#include "git/GitLog.h"
#include "git/GitRepository.h"
#include "git/GitText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tamb {

namespace {

// Pieces at `separator`, at most `limit`, empty pieces kept.
std::vector<std::string_view> splitAtMost(std::string_view text, char separator, size_t limit)
{
    // At least one piece comes back, even for empty text, so callers may read the first without a
    // check. The last piece keeps any further separators: "a,b,c" at a comma with limit 2 gives
    // "a" and "b,c".
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (pieces.size() + 1 < limit) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) break;
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

Date dateOf(const std::vector<std::string_view> &fields, size_t index)
{
    // A missing or unreadable time becomes Unix time 0, which sorts as the oldest.
    if (index >= fields.size()) return Date::fromUnix(0);
    return Date::fromUnix(GitLog::parseTime(fields[index]).value_or(0));
}

std::vector<std::string_view> outputLines(std::string_view output)
{
    return nonEmptyParts(output, '\n');
}

std::string trimmedName(const std::string &name)
{
    return std::string(trimmed(name, WhiteSpace::SpacesAndTabs));
}

constexpr std::string_view kNotRepository = "Not a git repository.";
constexpr std::string_view kInvalidName = "Not a valid branch name.";

GitResult<void> refused(std::string_view message) { return GitFailure::refused(std::string(message)); }

// A failed action's failure says what the user is shown: git's own error,
// else `fallback`.
GitResult<void> runAction(const std::vector<std::string> &arguments, const std::string &root, std::string_view fallback)
{
    // root may be any folder inside the repository; git is run at the top folder found from it.
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return refused(kNotRepository);
    const GitResult<GitOutput> result = GitCommand::run(arguments, location->root, GitCommand::kActionTimeout);
    const std::optional<std::string> message = GitCommand::failureMessage(result, fallback);
    // No message means the action succeeded.
    if (!message) return GitResult<void>();
    // The order of the tests matters: result may be read only when it holds a value, and a timeout
    // is reported as such before the exit status is considered. The detail set below carries the
    // text to show, whichever kind was chosen.
    GitFailure failure = !result            ? result.error()
                         : result->timedOut ? GitFailure::timedOut()
                                            : GitFailure::exited(result->status);
    failure.detail = *message;
    return failure;
}

std::optional<std::string> queryOutput(const std::vector<std::string> &arguments, const std::string &root)
{
    // An empty optional means the query failed, an empty string that it ran and found nothing;
    // mergedState depends on the difference. Bytes that are not valid UTF-8 are replaced rather
    // than failing the query.
    GitResult<std::string> output = GitCommand::runData(arguments, root, std::nullopt, GitCommand::kQueryTimeout);
    if (!output) return std::nullopt;
    return decodeUtf8Lossy(*output);
}

} // namespace

namespace GitBranches {

std::optional<std::string> trackingLabel(const std::optional<Tracking> &tracking)
{
    if (!tracking || (tracking->ahead == 0 && tracking->behind == 0)) return std::nullopt;
    std::string label;
    if (tracking->ahead >= 1) label += "\xE2\x86\x91" + std::to_string(tracking->ahead);
    if (tracking->behind >= 1) {
        if (!label.empty()) label += ' ';
        label += "\xE2\x86\x93" + std::to_string(tracking->behind);
    }
    // Reached with an empty label when neither count is positive but one is negative, as with -1
    // and 0, which the first test lets through.
    if (label.empty()) return std::nullopt;
    return label;
}

std::optional<Tracking> parseTracking(std::string_view text)
{
    text = trimmed(text, WhiteSpace::SpacesAndTabs);
    // Git writes nothing here when the branch is level with its upstream or has none, and "gone"
    // when the upstream ref no longer exists. None of these gives a tracking value.
    if (text.empty() || text == "gone") return std::nullopt;
    std::optional<long long> ahead;
    std::optional<long long> behind;
    // "ahead 2, behind 5" splits into "ahead 2" and " behind 5"; dropping empty parts removes the
    // blank after the comma, so both yield two words. Pieces of another shape are skipped, and
    // "ahead 3" alone gives {3, 0}.
    for (const std::string_view piece : nonEmptyParts(text, ',')) {
        const std::vector<std::string_view> words = nonEmptyParts(piece, ' ');
        if (words.size() != 2) continue;
        const std::optional<long long> count = decimalNumber(words[1]);
        if (!count) continue;
        if (words[0] == "ahead") ahead = count;
        else if (words[0] == "behind") behind = count;
    }
    if (!ahead && !behind) return std::nullopt;
    return Tracking{ahead.value_or(0), behind.value_or(0)};
}

std::ostream &operator<<(std::ostream &stream, const Branch &branch)
{
    stream << branch.name << " @" << branch.lastCommit.unixTime();
    if (branch.upstream) stream << " -> " << *branch.upstream;
    if (branch.tracking) stream << " +" << branch.tracking->ahead << "/-" << branch.tracking->behind;
    if (branch.isMerged) stream << " merged into " << branch.mergedInto.value_or("?");
    return stream;
}

std::optional<Branch> parseLocalLine(std::string_view line)
{
    // The fields are name, commit time, tracking and upstream, as asked for in list. "dev", "100",
    // "ahead 1", "origin/dev" gives a branch one commit ahead of origin/dev; trailing fields may
    // be absent, but an empty name drops the line.
    const std::vector<std::string_view> fields = splitAtMost(line, '\t', 4);
    if (fields[0].empty()) return std::nullopt;
    Branch branch;
    branch.name = std::string(fields[0]);
    branch.lastCommit = dateOf(fields, 1);
    if (fields.size() > 2) branch.tracking = parseTracking(fields[2]);
    if (fields.size() > 3 && !fields[3].empty()) branch.upstream = std::string(fields[3]);
    return branch;
}

std::vector<Branch> parseLocal(std::string_view output)
{
    std::vector<Branch> branches;
    for (const std::string_view line : outputLines(output))
        if (std::optional<Branch> branch = parseLocalLine(line)) branches.push_back(std::move(*branch));
    std::string defaultName;
    // The first candidate that exists wins, so with both present only "main" is moved and "master"
    // stays among the others.
    for (const char *candidate : {"main", "master"}) {
        if (std::any_of(branches.begin(), branches.end(), [&](const Branch &b) { return b.name == candidate; })) {
            defaultName = candidate;
            break;
        }
    }
    if (!defaultName.empty())
        std::stable_partition(branches.begin(), branches.end(),
                              [&](const Branch &branch) { return branch.name == defaultName; });
    return branches;
}

std::optional<Branch> parseRemoteLine(std::string_view line)
{
    const std::vector<std::string_view> fields = splitAtMost(line, '\t', 3);
    // The full ref name is tested because refs/remotes/origin/HEAD, the pointer to the remote's
    // default branch, can be shortened to just "origin" and would then pass for a branch.
    if (fields.size() < 2 || fields[0].ends_with("/HEAD") || fields[1].empty()) return std::nullopt;
    Branch branch;
    branch.name = std::string(fields[1]);
    branch.lastCommit = dateOf(fields, 2);
    return branch;
}

std::vector<Branch> parseRemote(std::string_view output)
{
    std::vector<Branch> branches;
    for (const std::string_view line : outputLines(output))
        if (std::optional<Branch> branch = parseRemoteLine(line)) branches.push_back(std::move(*branch));
    return branches;
}

std::set<std::string> parseMergedSet(std::string_view output)
{
    std::set<std::string> names;
    for (const std::string_view line : outputLines(output)) {
        // A line of blanks only is not dropped by outputLines, hence the test after trimming.
        const std::string_view name = trimmed(line, WhiteSpace::SpacesAndTabs);
        if (!name.empty()) names.emplace(name);
    }
    return names;
}

std::optional<std::string> runLine(const std::vector<std::string> &arguments, const std::string &root)
{
    return GitCommand::runLine(arguments, root);
}

std::optional<Listing> list(const std::string &root)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return std::nullopt;
    const std::string &top = location->root;
    Listing listing;
    // symbolic-ref fails on a detached HEAD, and only then is the abbreviated commit asked for. In
    // a repository without commits it still names the branch, while the headCommit query below
    // fails and leaves that field empty.
    listing.currentBranch = runLine({"symbolic-ref", "-q", "--short", "HEAD"}, top);
    if (!listing.currentBranch) listing.detachedAt = runLine({"rev-parse", "--short", "HEAD"}, top);
    listing.headCommit = runLine({"rev-parse", "-q", "--verify", "HEAD"}, top);
    const std::optional<std::string> local = queryOutput(
        {"for-each-ref",
         "--format=%(refname:short)%09%(committerdate:unix)%09%(upstream:track,nobracket)%09%(upstream:short)",
         "refs/heads"},
        top);
    // From here on a failure costs only part of the listing: without local branches the HEAD
    // fields are still returned, and a failed remote query leaves remoteBranches empty.
    if (!local) return listing;
    listing.branches = parseLocal(*local);
    if (const std::optional<std::string> remote =
            queryOutput({"for-each-ref", "--format=%(refname)%09%(refname:short)%09%(committerdate:unix)",
                         "refs/remotes"},
                        top))
        listing.remoteBranches = parseRemote(*remote);
    return listing;
}

GitResult<void> checkout(const std::string &name, const std::string &root)
{
    if (!isValidRefName(name)) return refused(kInvalidName);
    // The closing "--" makes git read the name as a branch only: a branch
    // named like a tracked file never restores that file over the user's
    // changes.
    return runAction({"checkout", name, "--"}, root, "git checkout failed.");
}

GitResult<void> create(const std::string &newName, const std::string &startPoint, const std::string &root)
{
    if (!isValidRefName(newName)) return refused(kInvalidName);
    std::vector<std::string> arguments{"checkout", "-b", newName};
    // With an empty startPoint git starts the branch at the current HEAD. A given one must pass as
    // a ref name or a hexadecimal object name before it is added.
    if (!startPoint.empty()) {
        if (!isValidRefName(startPoint) && !isHexObjectName(startPoint)) return refused(kInvalidName);
        arguments.push_back(startPoint);
    }
    // Ends the revision part of the command, so startPoint is not taken for a file path.
    arguments.push_back("--");
    return runAction(arguments, root, "git checkout -b failed.");
}

GitResult<void> rename(const std::string &oldName, const std::string &newName, const std::string &root)
{
    if (!isValidRefName(oldName) || !isValidRefName(newName)) return refused(kInvalidName);
    // Both names are operands after --end-of-options, never switches. Git itself refuses -m when
    // newName already exists, and its error then becomes the message.
    return runAction({"branch", "-m", "--end-of-options", oldName, newName}, root, "git branch -m failed.");
}

std::optional<MergedState> mergedState(const std::string &root)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return std::nullopt;
    // Both queries below use this one base, so the local and remote sets describe the same
    // comparison.
    const std::optional<std::string> base = GitChanges::defaultBase(location->root);
    if (!base || !isValidRefName(*base)) return std::nullopt;
    // A query that failed says nothing of what is merged: no state, not an
    // empty one.
    const std::optional<std::string> locals = queryOutput({"branch", "--merged", *base, "--format=%(refname:short)"}, location->root);
    if (!locals) return std::nullopt;
    const std::optional<std::string> remotes =
        queryOutput({"branch", "-r", "--merged", *base, "--format=%(refname:short)"}, location->root);
    if (!remotes) return std::nullopt;
    MergedState state;
    state.base = base;
    state.locals = parseMergedSet(*locals);
    state.remotes = parseMergedSet(*remotes);
    return state;
}

Listing applyMerged(Listing listing, const MergedState &state)
{
    // Without a base the listing comes back as it was, including marks it already had.
    if (!state.base || state.base->empty()) return listing;
    // These branches are not marked even though git lists them as merged: the base, the same name
    // without its remote, and the current branch. With base "origin/main" and "dev" checked out,
    // the set is origin/main, main and dev.
    std::set<std::string> excluded{*state.base};
    const size_t slash = state.base->rfind('/');
    if (slash != std::string::npos) excluded.insert(state.base->substr(slash + 1));
    if (listing.currentBranch) excluded.insert(*listing.currentBranch);
    // A base ending in a slash would have added an empty name.
    excluded.erase(std::string());
    const auto mark = [&](std::vector<Branch> &branches, const std::set<std::string> &merged) {
        for (Branch &branch : branches) {
            // Both fields are written for each branch, so marks from an earlier state are cleared
            // and mergedInto is set exactly when isMerged is.
            branch.isMerged = merged.contains(branch.name) && !excluded.contains(branch.name);
            branch.mergedInto = branch.isMerged ? state.base : std::nullopt;
        }
    };
    mark(listing.branches, state.locals);
    mark(listing.remoteBranches, state.remotes);
    return listing;
}

std::string signature(const std::optional<std::string> &currentBranch, const std::vector<Branch> &branches,
                      const std::vector<Branch> &remoteBranches)
{
    // A text to compare for changes: the current branch, then name and commit time of each branch
    // in list order. With "main" current and its commit at 100.7 the entry reads "main@100".
    // Tracking counts, merge marks and headCommit do not enter, so a change in those alone leaves
    // the signature equal.
    std::string text = currentBranch.value_or("");
    for (const std::vector<Branch> *list : {&branches, &remoteBranches})
        for (const Branch &branch : *list) {
            text += '\x1f';
            text += branch.name + "@" + std::to_string(static_cast<long long>(std::trunc(branch.lastCommit.unixTime())));
        }
    return text;
}

bool isValidName(const std::string &name, const std::string &root)
{
    // The check is made on the trimmed copy; the caller's string keeps its outer blanks.
    const std::string candidate = trimmedName(name);
    // A leading "-" would be read as an option of check-ref-format.
    if (candidate.empty() || candidate.front() == '-') return false;
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return false;
    // Only git's success counts, its output is dropped. A run that fails for another reason, such
    // as a timeout, also makes the name invalid.
    return GitCommand::runData({"check-ref-format", "--branch", candidate}, location->root, std::nullopt,
                               GitCommand::kQueryTimeout)
        .hasValue();
}

} // namespace GitBranches

namespace GitRefs {

std::vector<Tag> parseTags(std::string_view output)
{
    std::vector<Tag> tags;
    for (const std::string_view line : outputLines(output)) {
        const std::vector<std::string_view> fields = splitAtMost(line, '\t', 5);
        if (fields[0].empty()) continue;
        Tag tag;
        tag.name = std::string(fields[0]);
        tag.date = dateOf(fields, 1);
        // The third field is the type of the object the ref points at: "tag" for an annotated tag,
        // and usually "commit" for a lightweight one.
        tag.isAnnotated = fields.size() > 2 && fields[2] == "tag";
        // The fifth field is the object behind an annotated tag and is empty for a lightweight
        // one, whose fourth field already names the target. Using the fourth for an annotated tag
        // would give the id of the tag object instead.
        if (fields.size() > 4 && !fields[4].empty()) tag.commit = std::string(fields[4]);
        else if (fields.size() > 3) tag.commit = std::string(fields[3]);
        tags.push_back(std::move(tag));
    }
    std::stable_sort(tags.begin(), tags.end(), [](const Tag &a, const Tag &b) { return a.date > b.date; });
    return tags;
}

std::vector<Remote> parseRemotes(std::string_view output)
{
    std::vector<Remote> remotes;
    for (const std::string_view line : outputLines(output)) {
        // Git prints a fetch and a push line per remote; keeping only the first kind gives one
        // entry per remote and the fetch URL.
        if (!line.ends_with("(fetch)")) continue;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab == 0) continue;
        std::string url(line.substr(tab + 1));
        // 8 is the length of " (fetch)" with its leading blank. "origin", a tab and "../lib.git
        // (fetch)" gives the URL "../lib.git".
        for (size_t found; (found = url.find(" (fetch)")) != std::string::npos;) url.erase(found, 8);
        remotes.push_back(Remote{std::string(line.substr(0, tab)), std::string(trimmed(url, WhiteSpace::SpacesAndTabs))});
    }
    return remotes;
}

std::vector<Tag> tags(const std::string &root)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return {};
    // creatordate is the tagger's date for an annotated tag and the commit's date for a
    // lightweight one, so both kinds can be sorted together.
    const std::optional<std::string> output = queryOutput(
        {"for-each-ref",
         "--format=%(refname:short)%09%(creatordate:unix)%09%(objecttype)%09%(objectname)%09%(*objectname)",
         "refs/tags"},
        location->root);
    return output ? parseTags(*output) : std::vector<Tag>{};
}

std::vector<Remote> remotes(const std::string &root)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return {};
    const std::optional<std::string> output = queryOutput({"remote", "-v"}, location->root);
    return output ? parseRemotes(*output) : std::vector<Remote>{};
}

bool isValidTagName(const std::string &name, const std::string &root)
{
    const std::string candidate = trimmedName(name);
    // The dash must be refused here: behind the prefix added below it is no longer at the front,
    // and check-ref-format would accept it.
    if (candidate.empty() || candidate.front() == '-') return false;
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return false;
    // Without --branch, check-ref-format wants a name with at least one slash, so the full ref is
    // passed; a bare "v1" would fail.
    return GitCommand::runData({"check-ref-format", "refs/tags/" + candidate}, location->root, std::nullopt,
                               GitCommand::kQueryTimeout)
        .hasValue();
}

} // namespace GitRefs

} // namespace tamb
