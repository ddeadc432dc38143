/*
 * Condenses a repository's state into one line of text. GitContext::load runs git status, lets
 * parse fill a fresh context from the output, and then adds what status does not print: the
 * operation in progress and the tags at a detached HEAD. Only a missing repository or a failed
 * status makes load return nothing; the later lookups just leave their fields unset. The line
 * methods read the fields without changing them, and summary joins their pieces.
 */
#include "git/GitContext.h"

#include "foundation/JoinedText.h"
#include "foundation/LineUtilities.h"
#include "foundation/Utf8.h"
#include "git/GitCommand.h"
#include "git/GitOperation.h"
#include "git/GitRepository.h"
#include "git/GitText.h"

#include <charconv>

namespace tamb {

namespace {

std::optional<int> signedDecimal(std::string_view text)
{
    // std::from_chars accepts a leading minus but not a plus, so the plus is dropped first. The
    // whole text must be a number that fits an int: "+3" gives 3, while "3x" and "" give nothing.
    if (text.starts_with('+')) text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

} // namespace

std::optional<GitContext> GitContext::load(const std::string &root)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return std::nullopt;
    waitForIndexLock(location->root, kIndexLockWait);
    GitResult<std::string> output = GitCommand::runData(
        {"status", "--porcelain=v2", "--branch", "--untracked-files=normal"}, location->root, std::nullopt,
        GitCommand::kQueryTimeout);
    if (!output) return std::nullopt;
    GitContext context = parse(*output);

    if (const std::optional<std::string> directory = gitDirectory(location->root)) {
        // This has to come before the tag query: during an operation that detaches HEAD, such as a
        // rebase, the branch is taken from the operation, and a known branch then suppresses the
        // tags.
        if (const std::optional<GitOperation> operation = GitOperation::readGitDir(*directory)) {
            context.operation = operation->headLabel();
            if (!context.branch) context.branch = operation->branch;
        }
    }
    // Without a ref there is no commit for HEAD to name, so git is not asked. If the query fails,
    // the context is still returned, with no tags.
    if (!context.branch && context.ref) {
        GitResult<std::string> tags = GitCommand::runData({"tag", "--points-at", "HEAD"}, location->root,
                                                          std::nullopt, GitCommand::kQueryTimeout);
        if (tags) {
            for (const std::string_view tag : nonEmptyParts(*tags, '\n')) context.tags.emplace_back(tag);
        }
    }
    return context;
}

GitContext GitContext::parse(std::string_view text)
{
    // Only the names are shown; the rest is counted ASCII, so the names
    // alone are decoded rather than a copy of the whole listing.
    GitContext context;
    for (const std::string_view line : nonEmptyParts(text, '\n')) {
        if (line.starts_with("# branch.oid ")) {
            // Before the first commit git prints "(initial)" here, which is not hexadecimal, so
            // ref stays unset.
            const std::string_view value = line.substr(13);
            // Git names the commit in hex; anything else is damaged output,
            // and no commit is named.
            if (isHexObjectName(value)) context.ref = std::string(value.substr(0, 8));
            else context.ref.reset();
        } else if (line.starts_with("# branch.head ")) {
            const std::string_view value = line.substr(14);
            if (value == "(detached)") context.branch.reset();
            else context.branch = decodeUtf8Lossy(value);
        } else if (line.starts_with("# branch.upstream ")) {
            context.upstream = decodeUtf8Lossy(line.substr(18));
        } else if (line.starts_with("# branch.ab ")) {
            for (const std::string_view piece : nonEmptyParts(line.substr(12), ' ')) {
                // The sign is cut off before parsing and only selects the field, so both counts
                // are stored as positive numbers: "+2 -5" gives ahead 2 and behind 5.
                const std::optional<int> count = signedDecimal(piece.substr(1));
                if (!count) continue;
                if (piece.front() == '+') context.ahead = *count;
                else if (piece.front() == '-') context.behind = *count;
            }
        } else if (line.starts_with("? ")) {
            // With --untracked-files=normal a wholly untracked folder is one line, so it counts
            // once however many files it holds.
            ++context.untracked;
        } else if (line.starts_with("1 ") || line.starts_with("2 ")) {
            // The second field is a two-letter code, index state first and working tree state
            // second, with "." for unchanged. "M." counts as staged, ".M" as modified, and "MM"
            // adds to both counters although it is one path.
            const size_t first = line.find(' ');
            const size_t second = line.find(' ', first + 1);
            if (second == std::string_view::npos) continue;
            const std::string_view code = line.substr(first + 1, second - first - 1);
            if (code.empty() || code.front() != '.') ++context.staged;
            if (code.empty() || code.back() != '.') ++context.modified;
        } else if (line.starts_with("u ")) {
            ++context.conflicted;
        }
    }
    return context;
}

std::string GitContext::branchLine() const
{
    // Gives "main @ 1a2b3c4d" on a branch, or "detached @ 1a2b3c4d (tag: v1, v2)" at a tagged
    // commit.
    std::string line = branch.value_or("detached");
    line += " @ ";
    line += ref.value_or("(no commits yet)");
    if (!branch && !tags.empty()) line += " (tag: " + joined(tags, ", ") + ")";
    return line;
}

std::optional<std::string> GitContext::aheadBehindLine() const
{
    std::vector<std::string> pieces;
    if (ahead >= 1) pieces.push_back("ahead " + std::to_string(ahead));
    if (behind >= 1) pieces.push_back("behind " + std::to_string(behind));
    // A branch level with its upstream yields nothing, so the upstream's name appears only next to
    // a distance, as in "ahead 2, behind 1 vs origin/main".
    if (pieces.empty()) return std::nullopt;
    std::string line = joined(pieces, ", ");
    if (upstream) line += " vs " + *upstream;
    return line;
}

std::string GitContext::countsLine() const
{
    std::vector<std::string> pieces;
    // Zero counts are left out, and "clean" stands for all four being zero.
    const auto add = [&](int count, const char *word) {
        if (count >= 1) pieces.push_back(std::to_string(count) + " " + word);
    };
    add(modified, "modified");
    add(staged, "staged");
    add(conflicted, "conflicted");
    add(untracked, "untracked");
    return pieces.empty() ? "clean" : joined(pieces, ", ");
}

std::string GitContext::summary() const
{
    // The branch and the counts are present in every summary, the operation and the distance only
    // when known: "Git: main @ 1a2b3c4d | ahead 2 vs origin/main | 1 modified".
    std::vector<std::string> parts{branchLine()};
    if (operation) parts.push_back(*operation);
    if (std::optional<std::string> distance = aheadBehindLine()) parts.push_back(*distance);
    parts.push_back(countsLine());
    return "Git: " + joined(parts, " | ");
}

std::ostream &operator<<(std::ostream &stream, const GitContext &context)
{
    return stream << context.summary();
}

} // namespace tamb
