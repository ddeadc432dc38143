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

constexpr int unset = INT_MIN;

bool isSeparatorKey(char32_t key)
{
    return key == U'/' || key == U'\\' || key == U'_' || key == U'-' || key == U'.' || key == U' ';
}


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

// Folder names of installed dependencies, lower case.
constexpr std::array<std::string_view, 7> installedDependencyBytes{
    "node_modules", "bower_components", "site-packages", "pods", ".yarn", ".venv", "venv"};

// Characters of a query or candidate, split into extended grapheme clusters.
// A cluster of one scalar is keyed by that scalar; longer clusters get keys
// above the Unicode range from a table shared by the query and the candidate
// of one call, so equal clusters compare equal as integers.
class ClusterKeys {
public:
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
    if (start < text.size()) clusters.push_back(text.mid(start));
    return clusters;
}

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
        split.lowered.push_back(keys.keyOf(cluster.toLower()));
    }
    return split;
}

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

bool keysStartWithAscii(const std::vector<char32_t> &keys, int from, std::string_view text)
{
    const int n = static_cast<int>(keys.size());
    if (n - from < static_cast<int>(text.size())) return false;
    return keysEqualAscii(keys, from, from + static_cast<int>(text.size()), text);
}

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

bool queryIsPrefixAt(const std::vector<char32_t> &query, const std::vector<char32_t> &lowered, int position)
{
    if (position < 0) return false;
    const std::size_t start = static_cast<std::size_t>(position);
    if (start > lowered.size() || lowered.size() - start < query.size()) return false;
    return std::equal(query.begin(), query.end(), lowered.begin() + static_cast<std::ptrdiff_t>(start));
}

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
    auto isHump = [&](int j) {
        if (j <= 0) return false;
        const FuzzyCharacter &before = original[static_cast<std::size_t>(j - 1)];
        return (before.isLower || before.isNumber) && original[static_cast<std::size_t>(j)].isUpper;
    };
    auto isBoundary = [&](int j) { return followsSeparator(j) || isHump(j); };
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
        score[at(0, j)] = bonus(j) - leadingPenalty * std::min(std::max(j - rs, 0), 10);
        back[at(0, j)] = -1;
        run[at(0, j)] = 1;
    }
    for (int k = 1; k < c; ++k) {
        int best = unset;
        int bestColumn = -1;
        for (int j = 0; j < n; ++j) {
            if (j > 0) {
                const int previous = score[at(k - 1, j - 1)];
                if (previous != unset && (bestColumn < 0 || previous > best)) {
                    best = previous;
                    bestColumn = j - 1;
                }
            }
            if (lowered[static_cast<std::size_t>(j)] != query[static_cast<std::size_t>(k)] || bestColumn < 0) continue;
            const int gap = j - bestColumn - 1;
            const int price = (j >= rs && bestColumn >= rs && isBoundary(j)) ? intraNameGap : gapPenalty;
            const int jump = best + bonus(j) - gap * price;
            const int diagonal = j > 0 ? score[at(k - 1, j - 1)] : unset;
            if (diagonal != unset) {
                const int diagonalRun = run[at(k - 1, j - 1)];
                const int stay = diagonal + (j >= rs ? filename : 0) + consecutive + streak * std::max(diagonalRun - 1, 0);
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
    if (bestColumn < 0) return std::nullopt;

    std::vector<int> positions(static_cast<std::size_t>(c));
    for (int k = c - 1, j = bestColumn; k >= 0; --k) {
        positions[static_cast<std::size_t>(k)] = j;
        j = back[at(k, j)];
    }

    int insideRegion = 0;
    for (int position : positions)
        if (position >= rs && position < re) ++insideRegion;
    const int unmatched = std::min(std::max(regionLength - insideRegion, 0), nameLengthReach * c);
    int slashes = 0;
    for (int j = bestColumn + 1; j < std::min(re, n); ++j)
        if (original[static_cast<std::size_t>(j)].isSlash) ++slashes;
    const int total = bestScore - nameLengthPenalty * unmatched - depthPenalty * slashes + extensionWeight;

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
    for (int t = n - 1; t > nameStart; --t) {
        if (l[static_cast<std::size_t>(t)] == U'.') {
            stemEnd = t;
            weight = extensionWeightOfKeys(l, t + 1);
            break;
        }
    }

    auto r1 = detail::fuzzyScore(q, split.original, l, nameStart, stemEnd - nameStart, weight);
    if (nameStart == 0) return r1;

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
    auto r2 = detail::fuzzyScore(q, split.original, l, parentStart, lastSlash - parentStart, weight);
    if (!r1) return r2;
    if (!r2) return r1;
    return r2->score > r1->score ? r2 : r1;
}

namespace {

// Byte tables for the hot loops of the byte matcher.
struct ByteTables {
    unsigned char fold[256];
    bool separator[256];
    constexpr ByteTables() : fold(), separator()
    {
        for (int b = 0; b < 256; ++b) {
            fold[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
            separator[b] = b == '/' || b == '\\' || b == '_' || b == '-' || b == '.' || b == ' ';
        }
    }
};
constexpr ByteTables bytes;

// A path being scored: its bytes in place, with its name start and stem
// end clamped to it.
struct BytePath {
    const unsigned char *data;
    int length;
    int nameStart;
    int stemEnd;
};

// First position in [from, end) whose folded byte is `wanted` (a lower-cased
// query byte), found with memchr so that rejecting a path, the common case,
// runs at memory speed. An upper-case query byte matches nothing, since path
// bytes are folded before comparing.
const unsigned char *findFolded(const unsigned char *from, const unsigned char *end, unsigned char wanted)
{
    if (wanted >= 'A' && wanted <= 'Z') return nullptr;
    // Hits are often near: look at a few bytes before paying for memchr.
    for (const unsigned char *near = std::min(end, from + 16); from < near; ++from)
        if (bytes.fold[*from] == wanted) return from;
    if (from >= end) return nullptr;
    const auto *lower = static_cast<const unsigned char *>(std::memchr(from, wanted, static_cast<std::size_t>(end - from)));
    if (wanted >= 'a' && wanted <= 'z') {
        const unsigned char *limit = lower ? lower : end;
        const auto *upper = static_cast<const unsigned char *>(
            std::memchr(from, wanted - ('a' - 'A'), static_cast<std::size_t>(limit - from)));
        if (upper) return upper;
    }
    return lower;
}

// Counts "/" eight bytes at a time: a byte equal to "/" becomes zero after
// the XOR; each zero byte leaves its high bit in `zero`, and the multiply
// sums those bits into the top byte.
int countSlashes(const unsigned char *from, const unsigned char *end)
{
    constexpr std::uint64_t slashes = 0x2F2F2F2F2F2F2F2Full;
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    int count = 0;
    for (; end - from >= 8; from += 8) {
        std::uint64_t word;
        std::memcpy(&word, from, 8);
        word ^= slashes;
        const std::uint64_t zero = ~(((word & low7) + low7) | word | low7);
        count += static_cast<int>(((zero >> 7) * 0x0101010101010101ull) >> 56);
    }
    for (; from < end; ++from) count += *from == '/';
    return count;
}

// One left-to-right greedy pass from `from`; nothing when the path runs out
// before the query does. The word-start flag of a byte is whether the byte
// before it (inside the pass) is a separator.
std::optional<int> greedyScan(const unsigned char *query, int queryLength, const BytePath &path, int from)
{
    const unsigned char *s = path.data;
    const unsigned char *const end = s + path.length;
    int total = 0;
    int previous = -1;
    int runLength = 0;
    int first = -1;
    int p = from;
    for (int k = 0; k < queryLength; ++k) {
        const unsigned char *hit = findFolded(s + p, end, query[k]);
        if (!hit) return std::nullopt;
        p = static_cast<int>(hit - s);
        const bool wordStart = p == from || bytes.separator[s[p - 1]];
        if (wordStart) total += (p >= path.nameStart && p < path.stemEnd) ? boundary + nameBoundary : boundary;
        if (p >= path.nameStart) total += filename;
        if (previous >= 0 && p == previous + 1) {
            total += consecutive + streak * std::max(runLength - 1, 0);
            ++runLength;
        } else {
            if (previous >= 0) total -= gapPenalty * (p - previous - 1);
            runLength = 1;
        }
        if (first < 0) first = p;
        previous = p;
        ++p;
    }
    total -= leadingPenalty * std::min(std::max(first - path.nameStart, 0), 10);
    if (previous + 1 < path.nameStart) total -= depthPenalty * countSlashes(s + previous + 1, s + path.nameStart);
    return total;
}

bool isWordStartByte(const unsigned char *path, int r, int nameStart)
{
    if (r == nameStart) return true;
    const unsigned char before = path[r - 1];
    if (bytes.separator[before]) return true;
    const unsigned char byte = path[r];
    return ((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9')) && byte >= 'A' && byte <= 'Z';
}

std::optional<BytePath> bytePath(std::string_view buffer, std::size_t pathStart, std::size_t pathEnd,
                                 std::size_t nameStart, std::size_t stemEnd)
{
    pathEnd = std::min(pathEnd, buffer.size());
    if (pathStart >= pathEnd) return std::nullopt;
    BytePath path{};
    path.data = reinterpret_cast<const unsigned char *>(buffer.data() + pathStart);
    path.length = static_cast<int>(std::min<std::size_t>(pathEnd - pathStart, INT_MAX));
    path.nameStart = static_cast<int>(std::min<std::size_t>(nameStart, static_cast<std::size_t>(path.length)));
    path.stemEnd = static_cast<int>(std::min<std::size_t>(stemEnd, static_cast<std::size_t>(path.length)));
    return path;
}

// A one-byte query, the first keystroke, when every file is scored. With one
// byte the greedy passes land on occurrences and score no more than them,
// so the result is the best occurrence or the first word start in the name.
// An occurrence in the folders scores at most 30 (a separator before it, a
// "/" still to come), so they are read only when the name offers less.
std::optional<int> scoreSingleByte(unsigned char wanted, const BytePath &path)
{
    const unsigned char *s = path.data;
    const unsigned char *const end = s + path.length;
    const int ns = path.nameStart;
    const int se = path.stemEnd;
    std::optional<int> best;
    const auto consider = [&](int score) { best = best ? std::max(*best, score) : score; };

    bool wordStartScored = false;
    for (const unsigned char *hit = findFolded(s + ns, end, wanted); hit; hit = findFolded(hit + 1, end, wanted)) {
        const int p = static_cast<int>(hit - s);
        if (!best && ns > 0) {
            // The pass from the name start counts the name start itself as a
            // word start even when no separator precedes it.
            const bool wordStart = p == ns || bytes.separator[s[p - 1]];
            consider((wordStart ? (p < se ? boundary + nameBoundary : boundary) : 0) + filename
                     - leadingPenalty * std::min(p - ns, 10));
        }
        int occurrence = filename - leadingPenalty * std::min(p - ns, 10);
        if (p == 0 || bytes.separator[s[p - 1]]) occurrence += p < se ? boundary + nameBoundary : boundary;
        if (p == ns) occurrence += namePrefix;
        consider(occurrence);
        if (!wordStartScored && isWordStartByte(s, p, ns)) {
            wordStartScored = true;
            consider(p < se ? boundary + nameBoundary + filename : filename);
        }
    }
    if (best && *best >= boundary) return best;

    int slashesAfter = -1; // "/" in [p + 1, ns), counted once then kept up to date
    int counted = 0;       // position up to which slashesAfter has been lowered
    for (const unsigned char *hit = findFolded(s, s + ns, wanted); hit; hit = findFolded(hit + 1, s + ns, wanted)) {
        const int p = static_cast<int>(hit - s);
        int occurrence = (p == 0 || bytes.separator[s[p - 1]]) ? boundary : 0;
        if (p + 1 < ns) {
            if (slashesAfter < 0) {
                slashesAfter = countSlashes(s + p + 1, s + ns);
            } else {
                slashesAfter -= countSlashes(s + counted, s + p + 1);
            }
            counted = p + 1;
            occurrence -= depthPenalty * slashesAfter;
        }
        consider(occurrence);
    }
    return best;
}

// Every step of the byte match, for any query length.
std::optional<int> scoreBytes(const unsigned char *query, int queryLength, const BytePath &path)
{
    const unsigned char *s = path.data;
    const unsigned char *const end = s + path.length;
    const int ns = path.nameStart;
    const int se = path.stemEnd;
    const int length = path.length;

    if (queryLength > length) return std::nullopt;
    std::optional<int> greedy = greedyScan(query, queryLength, path, 0);
    if (!greedy) return std::nullopt;
    int result = *greedy;

    if (ns > 0 && ns < length) {
        if (std::optional<int> fromName = greedyScan(query, queryLength, path, ns))
            result = std::max(result, *fromName);
    }

    if (ns < length) {
        int wordScore = 0;
        int matched = 0;
        int r = ns;
        while (r < length && matched < queryLength) {
            const unsigned char *hit = findFolded(s + r, end, query[matched]);
            if (!hit) break;
            r = static_cast<int>(hit - s);
            if (!isWordStartByte(s, r, ns)) {
                ++r;
                continue;
            }
            wordScore += r < se ? boundary + nameBoundary + filename : filename;
            ++matched;
            ++r;
            for (int t = 1; r < length && matched < queryLength && bytes.fold[s[r]] == query[matched]; ++t, ++r, ++matched)
                wordScore += filename + consecutive + streak * (t - 1);
        }
        if (matched == queryLength) result = std::max(result, wordScore);
    }

    // Exact occurrences, left to right, not overlapping. The "/" between an
    // occurrence and the name are counted with a cursor that only moves
    // forward: slashesToCursor counts "/" in [0, cursor).
    int slashesBeforeName = -1;
    int cursor = 0;
    int slashesToCursor = 0;
    for (int p = 0; p + queryLength <= length;) {
        const unsigned char *hit = findFolded(s + p, s + (length - queryLength + 1), query[0]);
        if (!hit) break;
        p = static_cast<int>(hit - s);
        int t = 1;
        while (t < queryLength && bytes.fold[s[p + t]] == query[t]) ++t;
        if (t < queryLength) {
            ++p;
            continue;
        }
        int occurrence = 0;
        if (p == 0 || bytes.separator[s[p - 1]]) occurrence += (p >= ns && p < se) ? boundary + nameBoundary : boundary;
        if (p == ns) occurrence += namePrefix;
        for (t = 0; t < queryLength; ++t) {
            if (t >= 1) occurrence += consecutive + streak * (t - 1);
            if (p + t >= ns) occurrence += filename;
        }
        occurrence -= leadingPenalty * std::min(std::max(p - ns, 0), 10);
        if (p + queryLength < ns) {
            if (slashesBeforeName < 0) slashesBeforeName = countSlashes(s, s + ns);
            slashesToCursor += countSlashes(s + cursor, s + p + queryLength);
            cursor = p + queryLength;
            occurrence -= depthPenalty * (slashesBeforeName - slashesToCursor);
        }
        result = std::max(result, occurrence);
        p += queryLength;
    }
    return result;
}

} // namespace

std::optional<int> fuzzyMatchBytes(std::string_view lowercasedQuery, std::string_view buffer,
                                   std::size_t pathStart, std::size_t pathEnd,
                                   std::size_t nameStart, std::size_t stemEnd)
{
    if (lowercasedQuery.empty()) return 0;
    const std::optional<BytePath> path = bytePath(buffer, pathStart, pathEnd, nameStart, stemEnd);
    if (!path) return std::nullopt;
    const auto *query = reinterpret_cast<const unsigned char *>(lowercasedQuery.data());
    if (lowercasedQuery.size() == 1) return scoreSingleByte(query[0], *path);
    if (lowercasedQuery.size() > static_cast<std::size_t>(path->length)) return std::nullopt;
    return scoreBytes(query, static_cast<int>(lowercasedQuery.size()), *path);
}

namespace detail {

std::optional<int> fuzzyMatchBytesAllSteps(std::string_view lowercasedQuery, std::string_view buffer,
                                           std::size_t pathStart, std::size_t pathEnd,
                                           std::size_t nameStart, std::size_t stemEnd)
{
    if (lowercasedQuery.empty()) return 0;
    const std::optional<BytePath> path = bytePath(buffer, pathStart, pathEnd, nameStart, stemEnd);
    if (!path || lowercasedQuery.size() > static_cast<std::size_t>(path->length)) return std::nullopt;
    return scoreBytes(reinterpret_cast<const unsigned char *>(lowercasedQuery.data()),
                      static_cast<int>(lowercasedQuery.size()), *path);
}

} // namespace detail

int pathPenalty(std::string_view path)
{
    int slashes = 0;
    int dependencies = 0;
    const char *segment = path.data();
    const char *const end = path.data() + path.size();
    while (segment < end) {
        const auto *slash = static_cast<const char *>(std::memchr(segment, '/', static_cast<std::size_t>(end - segment)));
        if (!slash) break; // the file name is never compared
        ++slashes;
        const auto segmentLength = static_cast<std::size_t>(slash - segment);
        // Only these lengths can name a dependency folder.
        const bool candidate = segmentLength == 4 || segmentLength == 5 || segmentLength == 12 || segmentLength == 13 || segmentLength == 16;
        for (std::string_view name : installedDependencyBytes) {
            if (!candidate) break;
            if (name.size() != segmentLength) continue;
            std::size_t k = 0;
            while (k < segmentLength && foldByte(static_cast<unsigned char>(segment[k])) == static_cast<unsigned char>(name[k])) ++k;
            if (k == segmentLength) {
                ++dependencies;
                break;
            }
        }
        segment = slash + 1;
    }
    return dependencyPenalty * dependencies + std::min(slashes, maxDepthPenalty);
}

} // namespace tamb
