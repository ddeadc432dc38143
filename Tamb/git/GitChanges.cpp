/*
 * Turns git's NUL-separated output into sorted lists of the changed paths below one folder. scan()
 * and scanWithFileStatus() take the same path: find the enclosing repository, wait on its index
 * lock, run `git status` at the root, keep what lies below the folder, put files in place of
 * untracked folders, sort. compare() reads tracked changes from a diff against a merge base and
 * adds the untracked entries of a status run. Parsing turns root-relative paths into
 * folder-relative ones, and the prefix goes back on when a path is handed to git again.
 */
#include "git/GitChanges.h"

#include "foundation/LineUtilities.h"
#include "git/GitRepository.h"
#include "git/GitStatusKind.h"
#include "git/GitText.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tamb {

namespace {

// Counted for each folder on its own: one with 200 files becomes 200 entries, one with 201 stays a
// single entry.
constexpr size_t kMaximumExpandedFiles = 200;

// Shared by each status run here, so that parseStatus() meets one format. With --no-renames a
// rename arrives as a deletion and an addition, so an entry has one path. "normal" gives an
// untracked folder as one entry, and -z leaves paths unquoted.
const std::vector<std::string> &statusArguments()
{
    static const std::vector<std::string> arguments{"status", "--porcelain=v1", "-z", "--no-renames",
                                                    "--untracked-files=normal"};
    return arguments;
}

StagedState stagingOf(char x, char y)
{
    if (x == ' ' || x == '?') return StagedState::Unstaged;
    if (y == ' ') return StagedState::Staged;
    return StagedState::Partial;
}

void classify(char x, char y, GitChange &change)
{
    change.status = gitStatusKindOf(x, y);
    // In these two kinds the columns do not tell staged from unstaged. Passed to stagingOf(), a
    // conflict such as "UU" would come out as Partial.
    const bool unstagedKind = change.status == GitStatusKind::Unmerged || change.status == GitStatusKind::Untracked;
    change.staged = unstagedKind ? StagedState::Unstaged : stagingOf(x, y);
}


// The path of a piece below `prefix`, as git wrote it: a name need not be
// UTF-8, and only its own bytes name the file to git and to the file
// system again. Nothing when it is outside the prefix or empty.
std::optional<std::string> relativeBelow(std::string_view bytes, std::string_view prefix)
{
    std::string path(bytes);
    if (!prefix.empty()) {
        // The prefix must carry its closing "/": "sub/" turns "sub/a.txt" into "a.txt" and leaves
        // out "subway/a.txt".
        if (!path.starts_with(prefix)) return std::nullopt;
        path.erase(0, prefix.size());
    }
    if (path.empty()) return std::nullopt;
    return path;
}

// "/a/b//" becomes "/a/b", while "/" alone keeps its slash.
std::string folderWithoutTrailingSlash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

} // namespace

std::vector<GitChange> GitChanges::parseStatus(std::string_view porcelain, const std::string &folder,
                                               std::string_view prefix, bool untrackedOnly)
{
    std::vector<GitChange> changes;
    // A rough guess of 48 bytes an entry that only saves reallocations; a wrong one changes no
    // result.
    changes.reserve(porcelain.size() / 48);
    forEachGitStatusEntry(porcelain, [&](const GitStatusEntry &entry) {
        // compare() already has the tracked paths from its diff, so letting them through here
        // would list them twice.
        if (untrackedOnly && entry.x != '?') return;
        std::optional<std::string> path = relativeBelow(entry.path, prefix);
        if (!path) return;
        GitChange change;
        // git marks an untracked folder by a trailing "/". It becomes the flag, since relPath
        // carries none and expandUntrackedFolders() looks folders up without it. back() needs a
        // path that is not empty, which relativeBelow() ensures.
        if (path->back() == '/') {
            change.isDirectory = true;
            path->pop_back();
            if (path->empty()) return;
        }
        classify(entry.x, entry.y, change);
        change.url = joinedPath(folder, *path);
        // Moved only after joinedPath() has read it.
        change.relPath = std::move(*path);
        changes.push_back(std::move(change));
    });
    return changes;
}

GitChanges::ScanResult GitChanges::scan(const std::string &folder)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(folder);
    if (!location) return ScanResult::notRepository();
    waitForIndexLock(location->root, kIndexLockWait);
    GitResult<std::string> output = GitCommand::runData(statusArguments(), location->root);
    if (!output) return ScanResult::commandFailed(output.error());
    // Empty when the folder is the root itself, and then no path is filtered out or shortened.
    const std::string prefix = location->relativePath.empty() ? std::string() : location->relativePath + "/";
    const std::string scanned = folderWithoutTrailingSlash(folder);
    std::vector<GitChange> changes = parseStatus(*output, scanned, prefix);
    changes = expandUntrackedFolders(std::move(changes), location->root, scanned, prefix);
    // Sorting comes last, because the expansion puts a folder's files where the folder stood.
    sortByPath(changes);
    return ScanResult::ofChanges(std::move(changes));
}

GitChanges::ScanWithFileStatus GitChanges::scanWithFileStatus(const std::string &folder)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(folder);
    if (!location) return {ScanResult::notRepository(), {}};
    waitForIndexLock(location->root, kIndexLockWait);
    // One `git status`, in the pane's form (an untracked folder as one
    // entry). The files' statuses need each untracked file: those inside
    // untracked folders come from the listing of those folders the pane's
    // expansion reads anyway.
    GitResult<std::string> output = GitCommand::runData(statusArguments(), location->root, std::nullopt, GitCommand::kQueryTimeout);
    // Both halves carry the error, so a caller that reads only one of them still learns of the
    // failure.
    if (!output) return {ScanResult::commandFailed(output.error()), {GitFileStatusScan::Kind::Failed, {}, output.error()}};
    const std::string prefix = location->relativePath.empty() ? std::string() : location->relativePath + "/";
    const std::string scanned = folderWithoutTrailingSlash(folder);
    std::vector<GitChange> changes = parseStatus(*output, scanned, prefix);
    // These paths stay relative to the root, unlike those in `changes`, because they are merged
    // with git's own status entries below.
    std::vector<std::string> inFolders;
    changes = expandUntrackedFolders(std::move(changes), location->root, scanned, prefix, &inFolders);
    // A folder whose files were listed stands for them.
    std::unordered_set<std::string_view> holdingListed;
    // Each parent folder goes in with its closing slash, the form git's folder entries have:
    // "a/b/c.txt" adds "a/" and "a/b/". The set holds views into inFolders, which must not change
    // while the set is in use.
    for (const std::string &file : inFolders)
        for (size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1))
            holdingListed.insert(std::string_view(file).substr(0, slash + 1));
    std::string everyFile;
    everyFile.reserve(output->size());
    forEachGitStatusEntry(*output, [&](const GitStatusEntry &entry) {
        // Folders with no listed file keep their entry: those outside the scanned folder, and all
        // of them when the listing failed and inFolders stayed empty.
        if (entry.x == '?' && holdingListed.contains(entry.path)) return;
        // Writes the record as git does, two columns, a space, the path and a NUL, so that
        // parseFileStatus() reads the edited list like real status output.
        everyFile += std::string{entry.x, entry.y, ' '};
        everyFile += entry.path;
        everyFile += '\0';
    });
    // The limit of 200 does not apply here: a folder that stays one entry in `changes` still has
    // each of its files in this list.
    for (const std::string &file : inFolders) everyFile += "?? " + file + '\0';
    ScanWithFileStatus both;
    both.files = {GitFileStatusScan::Kind::Map, parseFileStatus(everyFile, location->relativePath), {}};
    sortByPath(changes);
    both.changes = ScanResult::ofChanges(std::move(changes));
    return both;
}

std::vector<GitChange> GitChanges::expandUntrackedFolders(std::vector<GitChange> changes, const std::string &root,
                                                          const std::string &folder, std::string_view prefix,
                                                          std::vector<std::string> *listed)
{
    // Positions are gathered in ascending order; the rebuild at the end relies on that.
    std::vector<size_t> folders;
    for (size_t index = 0; index < changes.size(); ++index)
        if (changes[index].isDirectory) folders.push_back(index);
    if (folders.empty()) return changes;

    // Paths come from git's own listing; a name such as "*" or ":(exclude)x"
    // is taken as a name, as every path is (GitCommand's environment).
    std::vector<std::string> arguments{"ls-files", "--others", "--exclude-standard", "-z", "--"};
    // ls-files runs at the root, so the prefix that parsing cut off is put back.
    for (const size_t index : folders) arguments.push_back(std::string(prefix) + changes[index].relPath);
    GitResult<std::string> output = GitCommand::runData(arguments, root);
    // A failed listing costs only the expansion: the folders stay as single entries.
    if (!output) return changes;

    // A file goes to the first folder (in listing order) that holds it;
    // looking up each of its parent folders keeps this linear in the files.
    std::unordered_map<std::string_view, size_t> slotOfFolder;
    // The keys are views into the relPath strings of `changes`, so its elements may be moved out
    // only after the last lookup, as the rebuild does.
    slotOfFolder.reserve(folders.size());
    for (size_t slot = 0; slot < folders.size(); ++slot) slotOfFolder.emplace(changes[folders[slot]].relPath, slot);
    std::vector<std::vector<std::string>> received(folders.size());
    for (const std::string_view piece : nonEmptyParts(*output, '\0')) {
        // Taken before the prefix is cut and before the limit is looked at, so the caller gets the
        // full root-relative list.
        if (listed) listed->emplace_back(piece);
        std::optional<std::string> path = relativeBelow(piece, prefix);
        if (!path) continue;
        // folders.size() stands for "no owner". With "a" in slot 0 and "a/b" in slot 1,
        // "a/b/c.txt" finds both, and the smaller slot, 0, gets the file.
        size_t owner = folders.size();
        for (size_t slash = path->find('/'); slash != std::string::npos; slash = path->find('/', slash + 1)) {
            const auto found = slotOfFolder.find(std::string_view(*path).substr(0, slash));
            if (found != slotOfFolder.end()) owner = std::min(owner, found->second);
        }
        if (owner < folders.size()) received[owner].push_back(std::move(*path));
    }

    std::vector<GitChange> rebuilt;
    rebuilt.reserve(changes.size());
    size_t slot = 0;
    for (size_t index = 0; index < changes.size(); ++index) {
        // `folders` ascends, so one cursor keeps step with the index. The slot advances even when
        // the folder is kept, or later folders would get the wrong files.
        if (slot < folders.size() && folders[slot] == index) {
            std::vector<std::string> &files = received[slot++];
            // With no files the folder must stay, or the change would vanish from the list.
            if (!files.empty() && files.size() <= kMaximumExpandedFiles) {
                for (std::string &file : files) {
                    GitChange change;
                    change.url = joinedPath(folder, file);
                    change.relPath = std::move(file);
                    change.status = changes[index].status;
                    change.staged = changes[index].staged;
                    change.isDirectory = false;
                    rebuilt.push_back(std::move(change));
                }
                continue;
            }
        }
        rebuilt.push_back(std::move(changes[index]));
    }
    return rebuilt;
}

void GitChanges::sortByPath(std::vector<GitChange> &changes)
{
    // UTF-8 byte order is Unicode scalar order (bytes that are not UTF-8
    // sort among them by their values).
    std::stable_sort(changes.begin(), changes.end(),
                     [](const GitChange &a, const GitChange &b) { return a.relPath < b.relPath; });
}

std::optional<std::string> GitChanges::defaultBase(const std::string &root) { return defaultBaseBranch(root); }

std::optional<GitChanges::Comparison> GitChanges::compare(const std::string &folder,
                                                          const std::optional<std::string> &base)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(folder);
    if (!location) return std::nullopt;
    const std::string &root = location->root;
    waitForIndexLock(root, kIndexLockWait);

    Comparison comparison;
    // A base can come from a stored tab or a typed name: only a valid ref
    // name is handed to git, and always after --end-of-options.
    if (base && isValidRefName(*base)
        && GitCommand::runLine({"rev-parse", "--verify", "--quiet", "--end-of-options", *base}, root))
        comparison.base = *base;
    else
        comparison.base = defaultBase(root);
    // A result with neither base nor changes says that no base was found; nullopt is kept for a
    // folder outside a repository.
    if (!comparison.base) return comparison;

    // Diffing from the point where HEAD left the base keeps later commits on the base out of the
    // list. Where git finds no common commit, the base itself is compared.
    const std::string mergeBase =
        GitCommand::runLine({"merge-base", "--end-of-options", *comparison.base, "HEAD"}, root)
            .value_or(*comparison.base);
    // With one commit given, the diff runs up to the work tree, so uncommitted edits of tracked
    // files count as well.
    GitResult<std::string> diff = GitCommand::runData(
        {"diff", "--name-status", "-z", "--no-renames", "--end-of-options", mergeBase, "--"}, root);
    if (!diff) return comparison;

    const std::string prefix = location->relativePath.empty() ? std::string() : location->relativePath + "/";
    const std::string scanned = folderWithoutTrailingSlash(folder);
    const std::vector<std::string_view> pieces = nonEmptyParts(*diff, '\0');
    // Pieces come in pairs, a status and then its path: "M", "a.txt", "D", "b.txt". The bound
    // keeps a last status without a path from being read as a pair.
    for (size_t index = 0; index + 1 < pieces.size(); index += 2) {
        std::optional<std::string> path = relativeBelow(pieces[index + 1], prefix);
        if (!path) continue;
        GitChange change;
        const char letter = pieces[index].front();
        // Other letters, such as 'T' for a changed file type, count as Modified.
        change.status = letter == 'A' ? GitStatusKind::Added
                        : letter == 'D' ? GitStatusKind::Deleted
                                        : GitStatusKind::Modified;
        change.staged = StagedState::Unstaged;
        change.url = joinedPath(scanned, *path);
        change.relPath = std::move(*path);
        comparison.changes.push_back(std::move(change));
    }

    // The diff does not report untracked files, so they come from a status run. If that fails, the
    // tracked changes are still returned.
    GitResult<std::string> status = GitCommand::runData(statusArguments(), root);
    if (status) {
        std::vector<GitChange> untracked = parseStatus(*status, scanned, prefix, true);
        comparison.changes.insert(comparison.changes.end(), std::make_move_iterator(untracked.begin()),
                                  std::make_move_iterator(untracked.end()));
        // Entries from the diff have isDirectory false, so the expansion passes them through as
        // they are.
        comparison.changes = expandUntrackedFolders(std::move(comparison.changes), root, scanned, prefix);
    }
    sortByPath(comparison.changes);
    return comparison;
}

std::ostream &operator<<(std::ostream &stream, const GitChanges::ScanResult &result)
{
    switch (result.kind) {
    case GitChanges::ScanResult::Kind::NotRepository: return stream << "notRepository";
    case GitChanges::ScanResult::Kind::CommandFailed: return stream << "commandFailed(" << result.failure << ")";
    case GitChanges::ScanResult::Kind::Changes:
        stream << "changes{";
        for (const GitChange &change : result.changes) stream << "\n  " << change;
        return stream << "}";
    }
    return stream;
}

} // namespace tamb
