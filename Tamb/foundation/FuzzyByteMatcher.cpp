// The byte-level matcher of the file index, kept apart from the character
// matcher so that a program ranking paths links no text library.

#include "foundation/FuzzyMatcher.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamb {

using namespace FuzzyScoring;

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

// Folder names of installed dependencies, lower case.
constexpr std::array<std::string_view, 7> installedDependencyBytes{
    "node_modules", "bower_components", "site-packages", "pods", ".yarn", ".venv", "venv"};

// A path being scored: its bytes in place, with its name start and stem
// end clamped to it.
struct BytePath {
    const unsigned char *data;
    int length;
    int nameStart;
    int stemEnd;
};

#if defined(__SSE2__)
// Which of the sixteen bytes at a place, folded, are `wanted`: a bit a
// byte. A letter matches either case when the block's bytes get the 0x20
// bit set; any other byte only itself.
struct FoldedBlock {
    __m128i fold;
    __m128i target;
    explicit FoldedBlock(unsigned char wanted)
        : fold(_mm_set1_epi8(wanted >= 'a' && wanted <= 'z' ? 0x20 : 0)), target(_mm_set1_epi8(static_cast<char>(wanted)))
    {
    }
    __attribute__((always_inline)) unsigned operator()(const unsigned char *at) const
    {
        const __m128i block = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), fold);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, target)));
    }
};
#endif

// First position in [from, end) whose folded byte is `wanted` (a lower-cased
// query byte); `floor` is the start of the path, at or before `from`. An
// upper-case query byte matches nothing, since path bytes are folded before
// comparing. Sixteen bytes are compared at a time: a letter matches either
// case when the block's bytes get the 0x20 bit set, any other byte only
// itself. Rejecting a path, the common case, is a few loads; a tail shorter
// than a block is read as the path's last sixteen bytes when the path is
// that long, so no byte outside the path is ever read.
__attribute__((always_inline)) inline const unsigned char *findFolded(const unsigned char *floor, const unsigned char *from, const unsigned char *end,
                                unsigned char wanted)
{
    if (wanted >= 'A' && wanted <= 'Z') return nullptr;
#if defined(__SSE2__)
    const FoldedBlock hits(wanted);
    for (; end - from >= 16; from += 16) {
        if (const unsigned found = hits(from)) return from + __builtin_ctz(found);
    }
    if (from >= end) return nullptr;
    if (end - floor >= 16) {
        const unsigned char *const at = end - 16;
        const unsigned found = hits(at) >> (from - at);
        return found ? from + __builtin_ctz(found) : nullptr;
    }
#else
    (void)floor;
#endif
    for (; from < end; ++from)
        if (bytes.fold[*from] == wanted) return from;
    return nullptr;
}

// The last position in [from, end) whose folded byte is `wanted`, as
// findFolded finds the first, reading nothing outside the path.
__attribute__((always_inline)) inline const unsigned char *findFoldedLast(const unsigned char *floor, const unsigned char *from,
                                                                          const unsigned char *end, unsigned char wanted)
{
    if (wanted >= 'A' && wanted <= 'Z') return nullptr;
#if defined(__SSE2__)
    const FoldedBlock hits(wanted);
    for (; end - from >= 16; end -= 16) {
        if (const unsigned found = hits(end - 16)) return end - 16 + (31 - __builtin_clz(found));
    }
    if (from >= end) return nullptr;
    if (end - floor >= 16) {
        const unsigned char *const at = end - 16;
        const unsigned found = hits(at) & ~((1u << (from - at)) - 1u);
        return found ? at + (31 - __builtin_clz(found)) : nullptr;
    }
#else
    (void)floor;
#endif
    while (end > from) {
        --end;
        if (bytes.fold[*end] == wanted) return end;
    }
    return nullptr;
}

int bitCount(unsigned bits)
{
    bits = bits - ((bits >> 1) & 0x55555555u);
    bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int>((bits * 0x01010101u) >> 24);
}

// Counts "/" in [from, end), sixteen bytes at a time; `floor` is the start
// of the path, and a short tail is read as the last sixteen bytes of the
// path, as findFolded does.
__attribute__((always_inline)) inline int countSlashes(const unsigned char *floor, const unsigned char *from, const unsigned char *end)
{
    int count = 0;
#if defined(__SSE2__)
    const __m128i slash = _mm_set1_epi8('/');
    const auto slashes = [&](const unsigned char *at) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, slash)));
    };
    for (; end - from >= 16; from += 16)
        count += bitCount(slashes(from));
    if (from < end && end - floor >= 16) {
        const unsigned char *const at = end - 16;
        return count + bitCount(slashes(at) >> (from - at));
    }
#else
    (void)floor;
#endif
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
        const unsigned char *hit = findFolded(s, s + p, end, query[k]);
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
    if (previous + 1 < path.nameStart) total -= depthPenalty * countSlashes(s, s + previous + 1, s + path.nameStart);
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
    for (const unsigned char *hit = findFolded(s, s + ns, end, wanted); hit; hit = findFolded(s, hit + 1, end, wanted)) {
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

    // The folders, from the last occurrence back: an occurrence scores at
    // most 30 less 4 per "/" after it, and an earlier one has at least as
    // many after it, so the walk stops once that bound cannot beat the best.
    int slashesAfter = 0;    // "/" in [counted, ns)
    int counted = ns;
    for (const unsigned char *hit = findFoldedLast(s, s, s + ns, wanted); hit; hit = findFoldedLast(s, s, hit, wanted)) {
        const int p = static_cast<int>(hit - s);
        int occurrence = (p == 0 || bytes.separator[s[p - 1]]) ? boundary : 0;
        if (p + 1 < ns) {
            slashesAfter += countSlashes(s, s + p + 1, s + counted);
            counted = p + 1;
            occurrence -= depthPenalty * slashesAfter;
        }
        consider(occurrence);
        if (*best >= boundary - depthPenalty * slashesAfter) break;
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
            const unsigned char *hit = findFolded(s, s + r, end, query[matched]);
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
        const unsigned char *hit = findFolded(s, s + p, s + (length - queryLength + 1), query[0]);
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
            if (slashesBeforeName < 0) slashesBeforeName = countSlashes(s, s, s + ns);
            slashesToCursor += countSlashes(s, s + cursor, s + p + queryLength);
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

std::size_t findFoldedByte(std::string_view path, std::size_t from, std::size_t end, unsigned char wanted)
{
    const auto *s = reinterpret_cast<const unsigned char *>(path.data());
    end = std::min(end, path.size());
    if (from >= end) return std::string_view::npos;
    const unsigned char *hit = findFolded(s, s + from, s + end, wanted);
    return hit ? static_cast<std::size_t>(hit - s) : std::string_view::npos;
}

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

namespace detail {

PathShape pathShape(std::string_view path)
{
    PathShape shape;
    const auto *s = reinterpret_cast<const unsigned char *>(path.data());
    const std::size_t length = path.size();
    std::size_t segment = 0;
    // Paths have many short segments, too short for a search per segment
    // to pay: the "/" of a block are found at once, and only segments of a
    // dependency folder's length are compared. The file name (after the
    // last "/") is never compared.
    const auto slashAt = [&](std::size_t at) {
        ++shape.slashes;
        shape.lastSlash = at;
        const std::size_t segmentLength = at - segment;
        const bool candidate = segmentLength == 4 || segmentLength == 5 || segmentLength == 12 || segmentLength == 13 || segmentLength == 16;
        for (std::string_view name : installedDependencyBytes) {
            if (!candidate) break;
            if (name.size() != segmentLength) continue;
            std::size_t k = 0;
            while (k < segmentLength && bytes.fold[s[segment + k]] == static_cast<unsigned char>(name[k])) ++k;
            if (k == segmentLength) {
                ++shape.dependencies;
                break;
            }
        }
        segment = at + 1;
    };
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i dot = _mm_set1_epi8('.');
    // `skip` bytes at the block's start were seen already.
    const auto block = [&](std::size_t from, unsigned skip) {
        const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + from));
        unsigned slashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(data, slash))) >> skip << skip;
        const unsigned dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(data, dot))) >> skip << skip;
        if (dots) shape.lastDot = from + static_cast<std::size_t>(31 - __builtin_clz(dots));
        for (; slashes; slashes &= slashes - 1) slashAt(from + static_cast<std::size_t>(__builtin_ctz(slashes)));
    };
    for (; at + 16 <= length; at += 16) block(at, 0);
    if (at < length && length >= 16) {
        block(length - 16, static_cast<unsigned>(at - (length - 16)));
        at = length;
    }
#endif
    for (; at < length; ++at) {
        if (s[at] == '/') slashAt(at);
        else if (s[at] == '.') shape.lastDot = at;
    }
    return shape;
}

} // namespace detail

int pathPenalty(std::string_view path)
{
    const detail::PathShape shape = detail::pathShape(path);
    return dependencyPenalty * shape.dependencies + std::min(shape.slashes, maxDepthPenalty);
}

} // namespace tamb
