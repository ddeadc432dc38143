/*
 * Scores a query against a candidate path character by character and returns the best score with
 * the matched positions. Query and candidate are first turned into integer keys, one per grapheme
 * cluster, drawn from one key table per call so that they can be compared. fuzzyMatch then finds
 * the file name, its stem and its extension weight, and hands fuzzyScore the region that counts as
 * the name. fuzzyScore fills a table of query characters against candidate characters and walks it
 * back to recover the positions. Index-like file names are scored a second time with the parent
 * folder as the region, and the better result is returned.
 */
#include "foundation/FuzzyMatcher.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace tamb {

using namespace FuzzyScoring;
using detail::FuzzyCharacter;

namespace {

// Marks a table cell that no alignment reaches. It must be tested for before any arithmetic, since
// subtracting from INT_MIN overflows.
constexpr int unset = INT_MIN;

// Works on keys, so a separator with a combining mark attached has a table key and does not count
// as a separator.
bool isSeparatorKey(char32_t key)
{
    return key == U'/' || key == U'\\' || key == U'_' || key == U'-' || key == U'.' || key == U' ';
}


// Folds ASCII letters only; every other byte comes back unchanged.
unsigned char foldByte(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

struct ExtensionWeight {
    std::string_view extension;
    int weight;
};

// Lower-cased extension → score adjustment; anything else adds 0.
constexpr std::array<ExtensionWeight, 19> extensionRank{{
    {"gjs", 4}, {"gts", 4},
    {"ts", 3}, {"tsx", 3},
    {"js", 2}, {"jsx", 2}, {"mjs", 2}, {"cjs", 2}, {"html", 2}, {"htm", 2}, {"scss", 2}, {"sass", 2}, {"less", 2},
    {"css", 1},
    {"plist", -4}, {"lock", -4}, {"map", -4}, {"sum", -4}, {"pbxproj", -4},
}};

// Characters of a query or candidate, split into extended grapheme clusters.
// A cluster of one scalar is keyed by that scalar; longer clusters get keys
// above the Unicode range from a table shared by the query and the candidate
// of one call, so equal clusters compare equal as integers.
class ClusterKeys {
public:
    // The same ClusterKeys object must serve both query and candidate, because table keys are
    // handed out in order of first appearance: the first longer cluster gets 0x110000, the next
    // distinct one 0x110001.
    char32_t keyOf(const QString &cluster)
    {
        if (cluster.size() == 1) return cluster.at(0).unicode();
        if (cluster.size() == 2 && cluster.at(0).isHighSurrogate() && cluster.at(1).isLowSurrogate())
            return QChar::surrogateToUcs4(cluster.at(0), cluster.at(1));
        std::u16string text(reinterpret_cast<const char16_t *>(cluster.utf16()), static_cast<std::size_t>(cluster.size()));
        auto [it, inserted] = m_table.try_emplace(std::move(text), m_next);
        if (inserted) ++m_next;
        return it->second;
    }

private:
    std::map<std::u16string, char32_t> m_table;
    char32_t m_next = 0x110000;
};

// True for empty text. A true result lets callers treat each byte as one character and skip the
// Unicode splitting.
bool isPlainAscii(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) return false;
        // CR LF is one cluster; leave it to the Unicode path.
        if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return false;
    }
    return true;
}

std::vector<QString> splitClusters(const QString &text)
{
    std::vector<QString> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) clusters.push_back(text.mid(start, end - start));
        start = end;
    }
    // Keeps any text left after the last reported boundary, so no character is dropped.
    if (start < text.size()) clusters.push_back(text.mid(start));
    return clusters;
}

// The separator flags come from the key, the case and number flags from the cluster's first
// scalar, since a table key is no code point. An "e" followed by a combining accent is therefore
// still lower case. `cluster` may be null when the key is itself the character.
FuzzyCharacter describe(char32_t key, const QString *cluster)
{
    FuzzyCharacter character;
    character.key = key;
    character.isSeparator = isSeparatorKey(key);
    character.isSlash = key == U'/';
    char32_t first = key;
    if (cluster && !cluster->isEmpty()) {
        first = cluster->at(0).unicode();
        if (cluster->size() >= 2 && cluster->at(0).isHighSurrogate() && cluster->at(1).isLowSurrogate())
            first = QChar::surrogateToUcs4(cluster->at(0), cluster->at(1));
    }
    if (first < 0x80) {
        character.isLower = first >= 'a' && first <= 'z';
        character.isUpper = first >= 'A' && first <= 'Z';
        character.isNumber = first >= '0' && first <= '9';
    } else if (first <= 0x10FFFF) {
        character.isLower = QChar::isLower(first);
        character.isUpper = QChar::isUpper(first);
        character.isNumber = QChar::isNumber(first);
    }
    return character;
}

// Two parallel arrays: `original` keeps the case information needed to find word starts, `lowered`
// is what the query is compared with.
struct SplitCandidate {
    std::vector<FuzzyCharacter> original;
    std::vector<char32_t> lowered;
};

// Splits the candidate and lower-cases it cluster by cluster, so the original
// and the lower-cased form always have the same number of characters and one
// index addresses both.
SplitCandidate splitCandidate(std::string_view candidate, ClusterKeys &keys)
{
    SplitCandidate split;
    if (isPlainAscii(candidate)) {
        split.original.reserve(candidate.size());
        split.lowered.reserve(candidate.size());
        for (char c : candidate) {
            const auto byte = static_cast<unsigned char>(c);
            split.original.push_back(describe(byte, nullptr));
            split.lowered.push_back(foldByte(byte));
        }
        return split;
    }
    const QString text = QString::fromUtf8(candidate.data(), static_cast<qsizetype>(candidate.size()));
    for (const QString &cluster : splitClusters(text)) {
        split.original.push_back(describe(keys.keyOf(cluster), &cluster));
        // Pushes exactly one key even when the lower-case form has more scalars than the original,
        // which keeps both arrays the same length.
        split.lowered.push_back(keys.keyOf(cluster.toLower()));
    }
    return split;
}

// Lower-cases the query itself, so callers may pass any case. On the Unicode path the whole text
// is lowered before it is split.
std::vector<char32_t> splitQuery(std::string_view query, ClusterKeys &keys)
{
    std::vector<char32_t> result;
    if (isPlainAscii(query)) {
        result.reserve(query.size());
        for (char c : query) result.push_back(foldByte(static_cast<unsigned char>(c)));
        return result;
    }
    const QString lowered = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())).toLower();
    for (const QString &cluster : splitClusters(lowered)) result.push_back(keys.keyOf(cluster));
    return result;
}

bool keysEqualAscii(const std::vector<char32_t> &keys, int from, int to, std::string_view text)
{
    if (to - from != static_cast<int>(text.size())) return false;
    for (int i = 0; i < to - from; ++i)
        if (keys[static_cast<std::size_t>(from + i)] != static_cast<unsigned char>(text[static_cast<std::size_t>(i)])) return false;
    return true;
}

// The length check comes first so that the comparison cannot read past the end of `keys`.
bool keysStartWithAscii(const std::vector<char32_t> &keys, int from, std::string_view text)
{
    const int n = static_cast<int>(keys.size());
    if (n - from < static_cast<int>(text.size())) return false;
    return keysEqualAscii(keys, from, from + static_cast<int>(text.size()), text);
}

// A non-ASCII character ends the lookup with 0, as no entry in the table contains one. A name
// ending in a dot gives an empty extension, which also weighs 0.
int extensionWeightOfKeys(const std::vector<char32_t> &keys, int from)
{
    std::string extension;
    for (std::size_t i = static_cast<std::size_t>(from); i < keys.size(); ++i) {
        if (keys[i] >= 0x80) return 0;
        extension.push_back(static_cast<char>(keys[i]));
    }
    return fuzzyExtensionWeight(extension);
}

} // namespace

int fuzzyExtensionWeight(std::string_view lowercasedExtension)
{
    for (const ExtensionWeight &entry : extensionRank)
        if (entry.extension == lowercasedExtension) return entry.weight;
    return 0;
}

namespace detail {

// The start is checked against the size before subtracting, because the unsigned difference would
// otherwise wrap around.
bool queryIsPrefixAt(const std::vector<char32_t> &query, const std::vector<char32_t> &lowered, int position)
{
    if (position < 0) return false;
    const std::size_t start = static_cast<std::size_t>(position);
    if (start > lowered.size() || lowered.size() - start < query.size()) return false;
    return std::equal(query.begin(), query.end(), lowered.begin() + static_cast<std::ptrdiff_t>(start));
}

// Cell (k, j) holds the best score found with query character k placed on candidate character j.
// Each row is built from the one before, so the time and the three tables grow with query length
// times candidate length. `original` and `lowered` must share indices, and the region is the
// half-open range from `rs` to `re`.
std::optional<FuzzyMatchResult> fuzzyScore(const std::vector<char32_t> &query,
                                           const std::vector<FuzzyCharacter> &original,
                                           const std::vector<char32_t> &lowered,
                                           int regionStart, int regionLength, int extensionWeight)
{
    const int c = static_cast<int>(query.size());
    const int n = static_cast<int>(std::min(original.size(), lowered.size()));
    if (c == 0) return FuzzyMatchResult{};
    if (n < c) return std::nullopt;
    const int rs = regionStart;
    const int re = regionStart + regionLength;

    auto followsSeparator = [&](int j) { return j == 0 || original[static_cast<std::size_t>(j - 1)].isSeparator; };
    // A capital after a lower-case letter or digit starts a word: the "M" in "fuzzyMatch" or the
    // "B" in "v2Beta".
    auto isHump = [&](int j) {
        if (j <= 0) return false;
        const FuzzyCharacter &before = original[static_cast<std::size_t>(j - 1)];
        return (before.isLower || before.isNumber) && original[static_cast<std::size_t>(j)].isUpper;
    };
    auto isBoundary = [&](int j) { return followsSeparator(j) || isHump(j); };
    // The `filename` part applies to everything from `rs` on, including what follows the region,
    // while `nameBoundary` needs a word start inside it.
    auto bonus = [&](int j) {
        const bool separated = followsSeparator(j);
        const bool hump = !separated && isHump(j);
        int value = separated ? boundary : (hump ? camel : 0);
        if (j >= rs) value += filename;
        if (j >= rs && j < re && (separated || hump)) value += nameBoundary;
        return value;
    };

    const std::size_t cells = static_cast<std::size_t>(c) * static_cast<std::size_t>(n);
    std::vector<int> score(cells, unset);
    std::vector<int> back(cells, -1);
    std::vector<int> run(cells, 0);
    auto at = [n](int k, int j) { return static_cast<std::size_t>(k) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j); };

    for (int j = 0; j < n; ++j) {
        if (lowered[static_cast<std::size_t>(j)] != query[0]) continue;
        // Starting late in the name costs up to ten steps: with `rs` 4, a start at 7 pays three. A
        // start before `rs` pays nothing here.
        score[at(0, j)] = bonus(j) - leadingPenalty * std::min(std::max(j - rs, 0), 10);
        back[at(0, j)] = -1;
        run[at(0, j)] = 1;
    }
    for (int k = 1; k < c; ++k) {
        int best = unset;
        int bestColumn = -1;
        for (int j = 0; j < n; ++j) {
            // `best` is the highest score of the previous row in columns left of j; equal scores
            // keep the leftmost. It is updated before the mismatch test below, so columns that do
            // not match still pass their predecessors on.
            if (j > 0) {
                const int previous = score[at(k - 1, j - 1)];
                if (previous != unset && (bestColumn < 0 || previous > best)) {
                    best = previous;
                    bestColumn = j - 1;
                }
            }
            if (lowered[static_cast<std::size_t>(j)] != query[static_cast<std::size_t>(k)] || bestColumn < 0) continue;
            const int gap = j - bestColumn - 1;
            // Skipping to a word start within the name has its own price; every other gap pays the
            // general one.
            const int price = (j >= rs && bestColumn >= rs && isBoundary(j)) ? intraNameGap : gapPenalty;
            const int jump = best + bonus(j) - gap * price;
            const int diagonal = j > 0 ? score[at(k - 1, j - 1)] : unset;
            if (diagonal != unset) {
                const int diagonalRun = run[at(k - 1, j - 1)];
                // Extending a run earns no word-start bonus, but the streak grows: a run of one
                // adds none, a run of three adds two streaks.
                const int stay = diagonal + (j >= rs ? filename : 0) + consecutive + streak * std::max(diagonalRun - 1, 0);
                // On a tie the run is kept. A jump may also land on the adjacent column with gap
                // 0, which wins when the word-start bonus is worth more than the run.
                if (stay >= jump) {
                    score[at(k, j)] = stay;
                    back[at(k, j)] = j - 1;
                    run[at(k, j)] = diagonalRun + 1;
                    continue;
                }
            }
            score[at(k, j)] = jump;
            back[at(k, j)] = bestColumn;
            run[at(k, j)] = 1;
        }
    }

    int bestScore = unset;
    int bestColumn = -1;
    for (int j = 0; j < n; ++j) {
        const int value = score[at(c - 1, j)];
        if (value != unset && (bestColumn < 0 || value > bestScore)) {
            bestScore = value;
            bestColumn = j;
        }
    }
    // No cell in the last row was reached, so the query is not a subsequence of the candidate.
    if (bestColumn < 0) return std::nullopt;

    std::vector<int> positions(static_cast<std::size_t>(c));
    // Follows the back links from the last query character to the first, so the positions come out
    // in ascending order.
    for (int k = c - 1, j = bestColumn; k >= 0; --k) {
        positions[static_cast<std::size_t>(k)] = j;
        j = back[at(k, j)];
    }

    int insideRegion = 0;
    for (int position : positions)
        if (position >= rs && position < re) ++insideRegion;
    // Name characters left unmatched cost points, up to a cap that grows with the query: a region
    // of 10 with 3 matched inside counts 7, or the cap if that is lower.
    const int unmatched = std::min(std::max(regionLength - insideRegion, 0), nameLengthReach * c);
    int slashes = 0;
    for (int j = bestColumn + 1; j < std::min(re, n); ++j)
        if (original[static_cast<std::size_t>(j)].isSlash) ++slashes;
    const int total = bestScore - nameLengthPenalty * unmatched - depthPenalty * slashes + extensionWeight;

    // A name that begins with the query is scored separately as one unbroken run from `rs`, with
    // `namePrefix` on top. It replaces the table's result only when strictly higher, and then the
    // positions are simply the first characters of the region.
    if (rs < n && queryIsPrefixAt(query, lowered, rs)) {
        int prefix = bonus(rs);
        for (int u = 0; u <= c - 2; ++u) prefix += filename + consecutive + streak * u;
        prefix -= nameLengthPenalty * std::min(regionLength - std::min(regionLength, c), nameLengthReach * c);
        prefix += extensionWeight + namePrefix;
        if (total < prefix) {
            FuzzyMatchResult result{prefix, {}};
            result.positions.reserve(static_cast<std::size_t>(c));
            for (int u = 0; u < c; ++u) result.positions.push_back(rs + u);
            return result;
        }
    }
    return FuzzyMatchResult{total, std::move(positions)};
}

} // namespace detail

// An empty query matches everything with a default result; a candidate with fewer characters than
// the query never matches.
std::optional<FuzzyMatchResult> fuzzyMatch(std::string_view query, std::string_view candidate)
{
    ClusterKeys keys;
    const std::vector<char32_t> q = splitQuery(query, keys);
    if (q.empty()) return FuzzyMatchResult{};
    const SplitCandidate split = splitCandidate(candidate, keys);
    const std::vector<char32_t> &l = split.lowered;
    const int n = static_cast<int>(l.size());
    if (n == 0 || n < static_cast<int>(q.size())) return std::nullopt;

    int lastSlash = -1;
    for (int j = n - 1; j >= 0; --j) {
        if (l[static_cast<std::size_t>(j)] == U'/') {
            lastSlash = j;
            break;
        }
    }
    const int nameStart = lastSlash + 1;

    int stemEnd = n;
    int weight = 0;
    // Stops short of the name's first character, so ".gitignore" has no extension and is all stem.
    // For "src/app.test.ts" the name starts at 4 and the stem ends at 12, leaving "ts" to be
    // weighed.
    for (int t = n - 1; t > nameStart; --t) {
        if (l[static_cast<std::size_t>(t)] == U'.') {
            stemEnd = t;
            weight = extensionWeightOfKeys(l, t + 1);
            break;
        }
    }

    auto r1 = detail::fuzzyScore(q, split.original, l, nameStart, stemEnd - nameStart, weight);
    if (nameStart == 0) return r1;

    // Such names say little about the file, so the folder holding it may stand in as the name.
    const bool indexLike = keysEqualAscii(l, nameStart, n, "index") || keysStartWithAscii(l, nameStart, "index.")
                           || keysStartWithAscii(l, nameStart, "__init__.");
    if (!indexLike) return r1;

    int parentStart = 0;
    for (int j = lastSlash - 1; j >= 0; --j) {
        if (l[static_cast<std::size_t>(j)] == U'/') {
            parentStart = j + 1;
            break;
        }
    }
    // For "button/index.ts" the region is "button", from 0 with length 6. The extension weight
    // stays that of the file.
    auto r2 = detail::fuzzyScore(q, split.original, l, parentStart, lastSlash - parentStart, weight);
    if (!r1) return r2;
    if (!r2) return r1;
    // A tie keeps the match scored against the file name.
    return r2->score > r1->score ? r2 : r1;
}

} // namespace tamb
