/*
 * Lists the files one commit changed by running a single git log and splitting its NUL-separated
 * output. The listing function checks the hash, finds the enclosing repository and hands git's
 * bytes to parse, which runs no command itself. In parse the raw records give paths and status
 * letters, while the numstat records only tell which paths are binary, so the two are joined by
 * path once all output has been read. A refused hash, a missing repository, a git failure or a
 * blank header comes back as a Listing with failed set.
 */
#include "git/GitCommitFiles.h"

#include "foundation/LineUtilities.h"
#include "foundation/Utf8.h"
#include "git/GitCommand.h"
#include "git/GitRepository.h"
#include "git/GitText.h"

#include <algorithm>
#include <set>

namespace tamb {

namespace {

// The result is a view into the same buffer, so it must not outlive git's output; an entry of
// nothing but line ends comes back empty.
std::string_view withoutLeadingLineEnds(std::string_view entry)
{
    while (!entry.empty() && (entry.front() == '\n' || entry.front() == '\r')) entry.remove_prefix(1);
    return entry;
}


} // namespace

std::ostream &operator<<(std::ostream &stream, const GitCommitFile &file)
{
    return stream << file.relPath << " [" << gitStatusKindName(file.status) << (file.isBinary ? ", binary" : "")
                  << "]";
}

namespace GitCommitFiles {

Listing Listing::unreadable()
{
    Listing listing;
    listing.failed = true;
    return listing;
}

Listing parse(std::string_view output, const std::string &root)
{
    std::vector<std::string_view> entries;
    size_t start = 0;
    while (true) {
        const size_t end = output.find('\0', start);
        if (end == std::string_view::npos) {
            // The piece after the last NUL is kept even when empty, so entries[0] exists for empty
            // output too.
            entries.push_back(output.substr(start));
            break;
        }
        entries.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    const std::string header = decodeUtf8Lossy(withoutLeadingLineEnds(entries[0]));
    // The header is the commit's hash followed by its parents: one piece means a root commit, two
    // an ordinary one, three or more a merge. The base is pieces[1], the first parent.
    const std::vector<std::string_view> pieces = nonEmptyParts(header, ' ');
    if (pieces.empty()) return Listing::unreadable();
    Listing listing;
    if (pieces.size() == 1) {
        listing.baseLabel = "the empty tree";
    } else {
        listing.isMerge = pieces.size() > 2;
        listing.baseLabel = std::string(pieces[1].substr(0, 7));
    }

    std::set<std::string> binaryPaths;
    // A raw record spans two entries, the colon-led data and then the path, so it advances the
    // index by two; a numstat record is one entry and advances it by one.
    for (size_t index = 1; index < entries.size();) {
        const std::string_view entry = withoutLeadingLineEnds(entries[index]);
        if (entry.starts_with(':')) {
            if (index + 1 >= entries.size()) break;
            const std::string_view rawPath = entries[index + 1];
            // The status letter ends the entry, as in ":100644 100644 1a2b 3c4d M"; a type change
            // (T) falls through to Modified.
            const char letter = entry.back();
            GitCommitFile file;
            file.status = (letter == 'A' || letter == 'C') ? GitStatusKind::Added
                          : letter == 'D'                  ? GitStatusKind::Deleted
                                                           : GitStatusKind::Modified;
            file.relPath = std::string(rawPath);
            if (!file.relPath.empty()) {
                file.url = joinedPath(root, rawPath);
                listing.files.push_back(std::move(file));
            }
            index += 2;
            continue;
        }
        // Numstat writes "-", tab, "-", tab, path for a binary file, and numbers for text. Cutting
        // after the second tab keeps tabs inside the path.
        const size_t firstTab = entry.find('\t');
        const size_t secondTab = firstTab == std::string_view::npos ? firstTab : entry.find('\t', firstTab + 1);
        if (secondTab != std::string_view::npos && entry.substr(0, firstTab) == "-"
            && entry.substr(firstTab + 1, secondTab - firstTab - 1) == "-") {
            std::string path(entry.substr(secondTab + 1));
            if (!path.empty()) binaryPaths.insert(std::move(path));
        }
        ++index;
    }
    for (GitCommitFile &file : listing.files) file.isBinary = binaryPaths.contains(file.relPath);
    // Byte order of UTF-8 is the order of the scalar values.
    std::stable_sort(listing.files.begin(), listing.files.end(),
                     [](const GitCommitFile &a, const GitCommitFile &b) { return a.relPath < b.relPath; });
    // Built after the sort, so both lists share one order.
    listing.changes.reserve(listing.files.size());
    for (const GitCommitFile &file : listing.files)
        listing.changes.push_back(GitChange{file.url, file.relPath, file.status, StagedState::Staged, false});
    return listing;
}

Listing listing(const std::string &hash, const std::string &root)
{
    // Only an object name reaches git, after --end-of-options, so no hash
    // from outside can be read as an option such as --output.
    if (hash.empty() || !isHexObjectName(hash)) return Listing::unreadable();
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return Listing::unreadable();
    // Without --no-renames a record could carry two paths, which parse does not expect;
    // --first-parent gives a merge one diff, against its first parent.
    GitResult<std::string> output = GitCommand::runData(
        {"log", "-1", "--first-parent", "--format=%H %P", "--raw", "--numstat", "-z", "--no-renames",
         "--end-of-options", hash},
        location->root, std::nullopt, GitCommand::kHistoryTimeout);
    if (!output) return Listing::unreadable();
    return parse(*output, location->root);
}

} // namespace GitCommitFiles

} // namespace tamb
