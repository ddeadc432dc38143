/*
 * Finds out which commit last changed each line of a document's current text. load() feeds the
 * text to git blame, and parsePorcelain() turns the output into one hash per line and one commit
 * per hash, which commitForLine() later joins. Blame output carries no message bodies, so a second
 * git run fetches them and fills them into the same data. A caller can have the lines before that
 * run, and if it fails the commits just stay without bodies.
 */
#include "git/GitBlame.h"

#include "foundation/LineUtilities.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "git/GitCommand.h"
#include "git/GitRepository.h"
#include "git/GitText.h"

#include <charconv>

namespace tamb {

namespace {

// A text has at most one line more than it has newlines: three newlines make four lines. load()
// refuses texts above `maxChars`, which gives this bound.
constexpr long long kMaximumLineNumber = static_cast<long long>(GitBlame::maxChars) + 1;

bool isFullHexHash(std::string_view text)
{
    return text.size() == 40 && isHexObjectName(text, 40);
}

// Whole means read to the end, not an integer: "12x" is refused and "1.5" passes. std::from_chars
// takes no leading plus, so one is removed by hand: "+5" gives 5, "++5" nothing.
std::optional<double> wholeNumber(std::string_view text)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.starts_with('+')) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The lines' pieces at single spaces, at most four, empty pieces kept.
size_t splitHeader(std::string_view line, std::string_view (&pieces)[4])
{
    size_t count = 0;
    size_t start = 0;
    // Stops after three cuts, so the fourth piece keeps its spaces: "a b c d e" gives "a", "b",
    // "c" and "d e". An empty line gives one empty piece.
    while (count < 3) {
        const size_t end = line.find(' ', start);
        if (end == std::string_view::npos) break;
        pieces[count++] = line.substr(start, end - start);
        start = end + 1;
    }
    pieces[count++] = line.substr(start);
    return count;
}

std::string_view strippedOfAngles(std::string_view text)
{
    while (!text.empty() && (text.front() == '<' || text.front() == '>')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '<' || text.back() == '>')) text.remove_suffix(1);
    return text;
}

} // namespace

bool BlameCommit::isUncommitted() const
{
    // Git blames lines that are not committed yet on a hash of zeros. An empty hash counts as
    // uncommitted too.
    return sha.find_first_not_of('0') == std::string::npos;
}

std::ostream &operator<<(std::ostream &stream, const BlameCommit &commit)
{
    return stream << commit.sha.substr(0, 8) << " " << commit.author << " <" << commit.authorEmail << "> "
                  << commit.date.unixTime() << " " << commit.summary;
}

// The index counts from 0, while git's line numbers count from 1. A line whose hash has no entry
// in `commits` gives none.
std::optional<BlameCommit> BlameData::commitForLine(long long index) const
{
    if (index < 0 || index >= static_cast<long long>(lines.size()) || commits.empty()) return std::nullopt;
    const auto found = commits.find(lines[static_cast<size_t>(index)]);
    if (found == commits.end()) return std::nullopt;
    return found->second;
}

namespace GitBlame {

BlameData parsePorcelain(std::string_view text)
{
    std::map<long long, std::string> hashByLine;
    long long largest = 0;
    BlameData data;
    std::string current;
    std::string author, email, summary;
    double authorTime = 0;
    // The porcelain format gives a commit's details only where the commit first appears, so the
    // first record is kept and later calls for the same hash do nothing.
    const auto complete = [&] {
        if (current.empty() || data.commits.contains(current)) return;
        data.commits.emplace(current, BlameCommit{current, author, email, Date::fromUnix(authorTime), summary, {}});
    };

    for (const std::string_view line : allParts(text, "\n")) {
        // A tab marks the text of a blamed line. Skipping it first keeps document text that looks
        // like a header or an author line from being read as one.
        if (line.starts_with('\t')) continue;
        std::string_view pieces[4];
        const size_t count = splitHeader(line, pieces);
        // A header is the hash, the line's number in the commit, its number in the blamed text
        // and, at the start of a group, the group's size. The third piece is the one wanted.
        if (count >= 3 && isFullHexHash(pieces[0])) {
            if (const std::optional<long long> number = decimalNumber(pieces[2])) {
                const std::string hash(pieces[0]);
                // No blamed text has more lines than this; a larger number
                // from damaged output must not make us build that many.
                if (*number <= kMaximumLineNumber) {
                    hashByLine[*number] = hash;
                    largest = std::max(largest, *number);
                }
                // Details left from the previous commit must not leak into a new one that lacks
                // some of them.
                if (!data.commits.contains(hash)) {
                    author.clear();
                    email.clear();
                    summary.clear();
                    authorTime = 0;
                }
                current = hash;
                continue;
            }
        }
        const std::string_view key = pieces[0];
        // For "author Ann Lee" the value starts after the key and one space, giving "Ann Lee"; a
        // key on its own has an empty value.
        const std::string_view value = line.size() > key.size() + 1 ? line.substr(key.size() + 1) : std::string_view();
        if (key == "author") author = std::string(value);
        else if (key == "author-mail") email = std::string(strippedOfAngles(value));
        else if (key == "author-time") authorTime = wholeNumber(value).value_or(0);
        else if (key == "summary") summary = std::string(value);
        else if (key == "boundary" || key == "filename") complete();
    }
    // Covers output that ends before the line that would have completed the last commit.
    complete();

    if (largest > 0) {
        data.lines.reserve(static_cast<size_t>(largest));
        // A number without a header takes the hash of the line before it, or an empty one at the
        // start: headers for 2 and 4 only give "", h2, h2, h4.
        for (long long number = 1; number <= largest; ++number) {
            const auto found = hashByLine.find(number);
            if (found != hashByLine.end()) data.lines.push_back(found->second);
            else data.lines.push_back(data.lines.empty() ? std::string() : data.lines.back());
        }
    }
    return data;
}

void applyBodies(BlameData &data, std::string_view output)
{
    // Each record is hash, NUL, body and the end mark 0x03. Git puts a newline after each, which
    // then leads the next piece and has to go before the hash is compared.
    for (std::string_view piece : nonEmptyParts(output, '\x03')) {
        while (piece.starts_with('\n')) piece.remove_prefix(1);
        const size_t nul = piece.find('\0');
        if (nul == std::string_view::npos) continue;
        const auto found = data.commits.find(std::string(piece.substr(0, nul)));
        if (found != data.commits.end()) found->second.body = std::string(trimmed(piece.substr(nul + 1), WhiteSpace::Unicode));
    }
}

void fillBodies(BlameData &data, const std::string &root)
{
    std::vector<std::string> arguments{"show", "-s", "--format=%H%x00%b%x03", "--end-of-options"};
    // The zero hash names no object, and asking for it would make the whole run fail.
    for (const auto &[hash, commit] : data.commits)
        if (!commit.isUncommitted() && isHexObjectName(hash)) arguments.push_back(hash);
    // Four is the number of fixed arguments above, so no hash was added. Without one, git show
    // would describe HEAD. Change the number together with that list.
    if (arguments.size() == 4) return;
    GitResult<std::string> output = GitCommand::runData(arguments, root, std::nullopt, GitCommand::kBlameTimeout);
    if (!output) return;
    applyBodies(data, decodeUtf8Lossy(*output));
}

std::optional<BlameData> load(const std::string &path, std::string_view text, const std::function<void(const BlameData &)> &linesKnown)
{
    if (text.size() > maxChars) return std::nullopt;
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(path);
    if (!location || location->relativePath.empty()) return std::nullopt;
    // `--contents -` makes git blame the text given on standard input, so the line numbers match
    // the document even when it is unsaved. `-w` ignores white space changes and `-M` follows
    // lines moved within the file.
    GitResult<std::string> output =
        GitCommand::runData({"blame", "--porcelain", "-w", "-M", "--contents", "-", "--", location->relativePath},
                            location->root, std::string(text), GitCommand::kBlameTimeout);
    if (!output) return std::nullopt;
    BlameData data = parsePorcelain(decodeUtf8Lossy(*output));
    // Called before the second git run, with the bodies still empty; the returned data has them
    // where they were found.
    if (linesKnown) linesKnown(data);
    fillBodies(data, location->root);
    return data;
}

} // namespace GitBlame

} // namespace tamb
