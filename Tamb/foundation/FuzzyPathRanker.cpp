#include "foundation/FuzzyPathRanker.h"

#include "foundation/FuzzyMatcher.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamb {

namespace {

// Paths, and bytes of a list, per part: small enough that a worker the
// system puts aside holds up little, large enough that claiming a part
// costs nothing next to scoring it.
constexpr std::size_t pathsPerPart = 1024;
constexpr std::size_t bytesPerPart = 64 * 1024;
constexpr std::size_t bytesPerIndexPart = 256 * 1024;
constexpr std::size_t maximumParts = 4096;

// Maps the pages of a freshly reserved buffer in one call: faulting them in
// one by one as the workers first write costs more than the writing, most
// of all on a virtual machine. A hint; nothing changes when the kernel
// cannot.
template <typename T>
void prefault(std::vector<T> &buffer, std::size_t count)
{
    if (buffer.capacity() >= count)
        return;
    buffer.reserve(count);
#if defined(MADV_POPULATE_WRITE)
    const std::size_t page = 4096;
    const auto begin = (reinterpret_cast<std::uintptr_t>(buffer.data()) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(buffer.data() + buffer.capacity())) & ~(page - 1);
    if (end > begin + 16 * page)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

struct FreeBlock {
    void operator()(void *block) const { std::free(block); }
};

struct ByteClassTable {
    std::uint32_t bit[256];
    constexpr ByteClassTable() : bit()
    {
        for (int b = 0; b < 256; ++b) {
            int at = 31;
            if (b >= 'a' && b <= 'z') at = b - 'a';
            else if (b >= 'A' && b <= 'Z') at = b - 'A';
            else if (b >= '0' && b <= '9') at = 26;
            else if (b == '/') at = 27;
            else if (b == '.') at = 28;
            else if (b == '_') at = 29;
            else if (b == '-') at = 30;
            bit[b] = 1u << at;
        }
    }
};
constexpr ByteClassTable byteClassTable;

// The entry without its byte classes: rankLines needs them for no line.
FuzzyPathEntry lineEntry(std::string_view buffer, std::size_t start, std::size_t end)
{
    const std::string_view path = buffer.substr(start, end - start);
    const detail::PathShape shape = detail::pathShape(path);
    FuzzyPathEntry entry;
    entry.start = static_cast<std::uint32_t>(start);
    entry.end = static_cast<std::uint32_t>(start + path.size());
    const std::size_t nameStart = shape.lastSlash == std::string_view::npos ? 0 : shape.lastSlash + 1;
    entry.nameStart = static_cast<std::uint32_t>(nameStart);
    entry.stemEnd = static_cast<std::uint32_t>(shape.lastDot != std::string_view::npos && shape.lastDot > nameStart ? shape.lastDot : path.size());
    entry.penalty = FuzzyScoring::dependencyPenalty * shape.dependencies + std::min(shape.slashes, FuzzyScoring::maxDepthPenalty);
    return entry;
}

} // namespace

std::uint32_t fuzzyByteClasses(std::string_view bytes)
{
    // Four accumulators, so the lookups do not wait on one another.
    std::uint32_t classes[4] = {0, 0, 0, 0};
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t at = 0;
    for (; at + 4 <= bytes.size(); at += 4) {
        classes[0] |= byteClassTable.bit[s[at]];
        classes[1] |= byteClassTable.bit[s[at + 1]];
        classes[2] |= byteClassTable.bit[s[at + 2]];
        classes[3] |= byteClassTable.bit[s[at + 3]];
    }
    for (; at < bytes.size(); ++at) classes[0] |= byteClassTable.bit[s[at]];
    return classes[0] | classes[1] | classes[2] | classes[3];
}

FuzzyPathEntry fuzzyPathEntry(std::string_view buffer, std::size_t start, std::size_t end)
{
    FuzzyPathEntry entry = lineEntry(buffer, start, end);
    entry.nameClasses = fuzzyByteClasses(buffer.substr(entry.start + entry.nameStart, entry.end - entry.start - entry.nameStart));
    entry.byteClasses = entry.nameClasses | fuzzyByteClasses(buffer.substr(entry.start, entry.nameStart));
    // The word starts as the matcher finds them; "/" before the name start
    // and the name start itself both count.
    const auto *s = reinterpret_cast<const unsigned char *>(buffer.data() + entry.start);
    const auto isSeparator = [](unsigned char b) { return b == '/' || b == '\\' || b == '_' || b == '-' || b == '.' || b == ' '; };
    const std::uint32_t length = entry.end - entry.start;
    entry.wordStartClasses = 0;
    for (std::uint32_t r = entry.nameStart; r < length; ++r) {
        const unsigned char before = r > 0 ? s[r - 1] : 0;
        const bool camel = ((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9')) && s[r] >= 'A' && s[r] <= 'Z';
        if (r == entry.nameStart || isSeparator(before) || camel)
            entry.wordStartClasses |= byteClassTable.bit[s[r]];
    }
    return entry;
}

int FuzzyScoreCeiling::operator()(const FuzzyPathEntry &entry) const
{
    const std::uint32_t lacking = m_queryClasses & ~entry.nameClasses;
    const std::size_t length = m_bytes.size();
    std::size_t first = length;
    if (lacking)
        for (first = 0; first < length && !(m_bytes[first].classes & lacking); ++first) {}
    int pass = 0;
    for (std::size_t k = 0; k < length; ++k) {
        const Byte &byte = m_bytes[k];
        if (first < length && k <= first)
            pass += byte.inFolders;
        else
            pass += byte.classes & entry.wordStartClasses ? byte.atWordStart : byte.elsewhere;
    }
    int occurrence = m_occurrenceInFolders;
    if (first == length)
        occurrence = std::max(occurrence, m_bytes[0].classes & entry.wordStartClasses ? m_occurrenceAtWordStart : m_occurrenceElsewhere);
    return std::max(pass, occurrence) - entry.penalty;
}

FuzzyScoreCeiling::FuzzyScoreCeiling(std::string_view lowercasedQuery)
{
    // Beyond this the run bonuses make every ceiling too high to skip
    // anything, and the sums could overflow.
    constexpr std::size_t longestQuery = 64;
    const std::size_t length = lowercasedQuery.size();
    if (length == 0 || length > longestQuery)
        return;
    using namespace FuzzyScoring;
    const auto *query = reinterpret_cast<const unsigned char *>(lowercasedQuery.data());
    const auto isSeparator = [](unsigned char b) { return b == '/' || b == '\\' || b == '_' || b == '-' || b == '.' || b == ' '; };
    // The most the k-th query byte adds in one pass over the path, in the
    // name or in the folders: a word start's bonus, the file name's, and the
    // run bonus, which follows a matched byte right before it, so it comes
    // with a word start only when that byte is a separator.
    const auto byteCeiling = [&](std::size_t k, bool inName, bool canStartWord = true) {
        const int wordStart = !canStartWord ? 0 : inName ? boundary + nameBoundary : boundary;
        int most = wordStart;
        if (k > 0) {
            const int run = consecutive + streak * int(k - 1);
            most = isSeparator(query[k - 1]) ? wordStart + run : std::max(wordStart, run);
        }
        return most + (inName ? filename : 0);
    };
    // An exact occurrence: its start's bonuses, the run bonuses, the file
    // name's for each byte in the name. One lacking from the name puts the
    // start in the folders and leaves at most length - 1 bytes in the name.
    int runs = 0;
    for (std::size_t t = 1; t < length; ++t)
        runs += consecutive + streak * int(t - 1);
    const int occurrenceInName = boundary + nameBoundary + namePrefix + runs + filename * int(length);
    const int occurrenceInFolders = boundary + runs + filename * int(length - 1);
    m_occurrenceInFolders = occurrenceInFolders;
    m_occurrenceAtWordStart = occurrenceInName;
    m_occurrenceElsewhere = runs + filename * int(length);

    // A byte that may sit in the name may sit in the folders as well.
    m_bytes.resize(length);
    for (std::size_t k = 0; k < length; ++k) {
        Byte &byte = m_bytes[k];
        byte.classes = byteClassTable.bit[query[k]];
        byte.inFolders = byteCeiling(k, false);
        byte.atWordStart = std::max(byte.inFolders, byteCeiling(k, true));
        byte.elsewhere = std::max(byte.inFolders, byteCeiling(k, true, false));
        m_queryClasses |= byte.classes;
    }
    // Lacking byte `first`: greedy passes from the path's start match it and
    // every byte before it in the folders; the passes from the name and the
    // word starts need every byte in the name.
    m_ceiling.resize(length + 1);
    for (std::size_t first = 0; first <= length; ++first) {
        int pass = 0;
        for (std::size_t k = 0; k < length; ++k)
            pass += byteCeiling(k, first == length || k > first);
        m_ceiling[first] = std::max(pass, first == length ? occurrenceInName : occurrenceInFolders);
    }
    m_least = *std::min_element(m_ceiling.begin(), m_ceiling.end());
}

// How many matches of each score one thread found, over a fixed window of
// scores: the counts live in zero pages until touched, and only the touched
// range is cleared. A score outside the window (a path of thousands of
// bytes with the query spread over it) sends the ranking to a plain sort.
// Each on cache lines of its own: the threads update theirs for every match.
struct alignas(64) FuzzyPathRanker::Tally {
    static constexpr int offset = 1 << 15;
    std::unique_ptr<std::uint32_t[], FreeBlock> counts{
        static_cast<std::uint32_t *>(std::calloc(std::size_t(2 * offset), sizeof(std::uint32_t)))};
    int lowest = INT_MAX;
    int highest = INT_MIN;
    bool outside = false;

    void add(int score)
    {
        if (score < -offset || score >= offset) {
            outside = true;
            return;
        }
        ++counts[std::size_t(score + offset)];
        lowest = std::min(lowest, score);
        highest = std::max(highest, score);
    }
    // The highest score that `limit` of the counted matches reach, or
    // INT_MIN when fewer were counted.
    int floorFor(std::size_t limit) const
    {
        std::size_t reached = 0;
        for (int score = highest; score >= lowest; --score) {
            reached += counts[std::size_t(score + offset)];
            if (reached >= limit)
                return score;
        }
        return INT_MIN;
    }
    std::uint32_t count(int score) const
    {
        return score >= lowest && score <= highest ? counts[std::size_t(score + offset)] : 0;
    }
    void clear()
    {
        if (lowest <= highest)
            std::memset(counts.get() + (lowest + offset), 0, std::size_t(highest - lowest + 1) * sizeof(std::uint32_t));
        lowest = INT_MAX;
        highest = INT_MIN;
        outside = false;
    }
};

FuzzyPathRanker::FuzzyPathRanker(int workers)
    : m_workerCount(workers < 0 ? std::max(1, int(std::thread::hardware_concurrency())) - 1 : workers)
{
}

void FuzzyPathRanker::startWorkers()
{
    // Started on the first list large enough to split: a short list, or a
    // program that ranks nothing, never pays for them.
    if (!m_threads.empty())
        return;
    m_threads.reserve(std::size_t(m_workerCount));
    for (int i = 0; i < m_workerCount; ++i)
        m_threads.emplace_back([this, i] { workerLoop(std::size_t(i) + 1); });
}

FuzzyPathRanker::~FuzzyPathRanker()
{
    m_stopping.store(true, std::memory_order_release);
    m_round.fetch_add(1, std::memory_order_acq_rel);
    m_round.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

namespace {

// Keystrokes come in bursts, and one ranking is a few short rounds (index,
// then score): a thread polls for a moment before it sleeps, so the next
// round does not wait for a sleeping core to be woken, which on a virtual
// machine can cost more than the round. Bounded, so an idle ranker costs
// nothing; and the poll offers the core to others between looks, so on a
// busy machine it does not take time from the threads doing the work.
constexpr auto pollBeforeSleeping = std::chrono::microseconds(100);

inline void pauseBriefly()
{
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Polls `value` until it differs from `old` or the poll time is over; true
// when it changed.
template <typename T>
bool pollForChange(const std::atomic<T> &value, T old, std::chrono::microseconds pollTime)
{
    const auto deadline = std::chrono::steady_clock::now() + pollTime;
    while (true) {
        for (int spin = 0; spin < 64; ++spin) {
            if (value.load(std::memory_order_acquire) != old)
                return true;
            pauseBriefly();
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
}

} // namespace

void FuzzyPathRanker::workerLoop(std::size_t thread)
{
    std::uint32_t seen = 0;
    while (true) {
        if (!pollForChange(m_round, seen, pollBeforeSleeping))
            m_round.wait(seen, std::memory_order_acquire);
        const std::uint32_t round = m_round.load(std::memory_order_acquire);
        if (round == seen)
            continue;
        seen = round;
        if (m_stopping.load(std::memory_order_acquire))
            return;
        const auto *work = m_work.load(std::memory_order_acquire);
        const std::size_t parts = m_partCount.load(std::memory_order_acquire);
        if (work)
            runParts(round, parts, *work, thread);
    }
}

void FuzzyPathRanker::runParts(std::uint32_t round, std::size_t parts,
                               const std::function<void(std::size_t, std::size_t)> &work, std::size_t thread)
{
    const std::uint64_t roundBits = std::uint64_t(round) << 32;
    while (true) {
        std::uint64_t claim = m_claim.load(std::memory_order_acquire);
        do {
            // A finished round, or every part taken: the work may be gone, so
            // it is only touched after a claim succeeds.
            if ((claim & ~0xFFFFFFFFull) != roundBits || (claim & 0xFFFFFFFFull) >= parts)
                return;
        } while (!m_claim.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel));
        work(std::size_t(claim & 0xFFFFFFFFull), thread);
        if (m_finishedParts.fetch_add(1, std::memory_order_acq_rel) + 1 == parts)
            m_finishedParts.notify_all();
    }
}

void FuzzyPathRanker::parallelFor(std::size_t parts, const std::function<void(std::size_t, std::size_t)> &work)
{
    if (parts == 0)
        return;
    if (parts > 1 && m_threads.empty() && m_workerCount > 0)
        startWorkers();
    if (parts == 1 || m_threads.empty()) {
        for (std::size_t part = 0; part < parts; ++part)
            work(part, 0);
        return;
    }
    // The last round is over (every part finished), so no worker can claim
    // from it while these change.
    const std::uint32_t round = m_round.load(std::memory_order_relaxed) + 1;
    m_work.store(&work, std::memory_order_relaxed);
    m_partCount.store(std::uint32_t(parts), std::memory_order_relaxed);
    m_finishedParts.store(0, std::memory_order_relaxed);
    m_claim.store(std::uint64_t(round) << 32, std::memory_order_relaxed);
    m_round.store(round, std::memory_order_release);
    m_round.notify_all();
    runParts(round, parts, work, 0);
    // What is left is the parts other threads hold, each short: poll for
    // them rather than sleep and be woken, unless one was put aside.
    while (true) {
        const std::uint32_t finished = m_finishedParts.load(std::memory_order_acquire);
        if (finished == parts)
            break;
        if (!pollForChange(m_finishedParts, finished, pollBeforeSleeping))
            m_finishedParts.wait(finished, std::memory_order_acquire);
    }
    m_work.store(nullptr, std::memory_order_relaxed);
}

void FuzzyPathRanker::prepareTallies()
{
    m_tallies.resize(std::size_t(threadCount()));
    for (std::unique_ptr<Tally> &tally : m_tallies) {
        if (!tally)
            tally = std::make_unique<Tally>();
        if (!tally->counts)
            throw std::bad_alloc();
        tally->clear();
    }
}

std::vector<std::size_t> FuzzyPathRanker::lineParts(std::string_view list, std::size_t partBytes) const
{
    const std::size_t parts = std::clamp<std::size_t>(list.size() / partBytes, 1, maximumParts);
    // Part boundaries at line starts.
    std::vector<std::size_t> bounds(parts + 1, list.size());
    bounds[0] = 0;
    for (std::size_t part = 1; part < parts; ++part) {
        std::size_t at = std::max(bounds[part - 1], list.size() * part / parts);
        if (at > bounds[part - 1] && at < list.size()) {
            const auto *newline = static_cast<const char *>(std::memchr(list.data() + at - 1, '\n', list.size() - at + 1));
            at = newline ? std::size_t(newline - list.data()) + 1 : list.size();
        }
        bounds[part] = at;
    }
    return bounds;
}

std::vector<FuzzyPathEntry> FuzzyPathRanker::indexLines(std::string_view list)
{
    const std::vector<std::size_t> bounds = lineParts(list, bytesPerIndexPart);
    const std::size_t parts = bounds.size() - 1;
    // Count the lines of each part, then fill one vector in place: no
    // per-part copies to join.
    std::vector<std::size_t> firstEntry(parts + 1, 0);
    parallelFor(parts, [&](std::size_t part, std::size_t) {
        const char *from = list.data() + bounds[part];
        const char *to = list.data() + bounds[part + 1];
        std::size_t lines = std::size_t(std::count(from, to, '\n'));
        if (to > from && to[-1] != '\n') ++lines; // a last line without LF
        firstEntry[part + 1] = lines;
    });
    for (std::size_t part = 0; part < parts; ++part)
        firstEntry[part + 1] += firstEntry[part];
    std::vector<FuzzyPathEntry> result;
    prefault(result, firstEntry[parts]);
    result.resize(firstEntry[parts]);
    parallelFor(parts, [&](std::size_t part, std::size_t) {
        FuzzyPathEntry *out = result.data() + firstEntry[part];
        for (std::size_t start = bounds[part]; start < bounds[part + 1];) {
            const auto *newline = static_cast<const char *>(std::memchr(list.data() + start, '\n', bounds[part + 1] - start));
            const std::size_t end = newline ? std::size_t(newline - list.data()) : bounds[part + 1];
            *out++ = fuzzyPathEntry(list, start, end);
            start = end + 1;
        }
    });
    return result;
}

void FuzzyPathRanker::rank(std::string_view lowercasedQuery, std::string_view buffer, const std::vector<FuzzyPathEntry> &entries,
                           std::vector<FuzzyRankedPath> &out, std::size_t limit)
{
    out.clear();
    const std::size_t count = entries.size();
    if (count == 0 || limit == 0)
        return;
    const std::size_t parts = std::clamp<std::size_t>(count / pathsPerPart, 1, maximumParts);
    if (m_parts.size() < parts)
        m_parts.resize(parts);
    prepareTallies();
    // Room for every path of a part, made here: a worker thread's first
    // allocation would set up a heap of its own.
    for (std::size_t part = 0; part < parts; ++part) {
        m_parts[part].clear();
        m_parts[part].reserve(count * (part + 1) / parts - count * part / parts);
    }

    const std::uint32_t queryClasses = fuzzyByteClasses(lowercasedQuery);
    // For the best few, paths that cannot reach the scores already found are
    // skipped: any thread's count of `limit` matches at a score or above
    // proves that score a floor for all.
    const FuzzyScoreCeiling ceiling(lowercasedQuery);
    const bool skipBelowFloor = limit < count && ceiling.isKnown();
    m_floor.store(INT_MIN, std::memory_order_relaxed);
    // Score each part, in entry order.
    parallelFor(parts, [&](std::size_t part, std::size_t thread) {
        // The part's list is held on this thread's stack while it fills:
        // the lists of neighbouring parts share cache lines, and a store to
        // one per match would pass the line back and forth between threads.
        std::vector<FuzzyRankedPath> matches = std::move(m_parts[part]);
        Tally &tally = *m_tallies[thread];
        const std::size_t first = count * part / parts;
        const std::size_t last = count * (part + 1) / parts;
        const int floor = skipBelowFloor ? m_floor.load(std::memory_order_relaxed) : INT_MIN;
        for (std::size_t i = first; i < last; ++i) {
            const FuzzyPathEntry &entry = entries[i];
            if (queryClasses & ~entry.byteClasses)
                continue;
            if (floor != INT_MIN) {
                // The score the path needs before its penalty; the bytes its
                // name lacks are looked at only when the penalty alone does
                // not settle it.
                const int needed = floor + entry.penalty;
                if (needed > ceiling.most() || (needed > ceiling.least() && ceiling(entry) < floor))
                    continue;
            }
            if (const std::optional<int> score = fuzzyMatchBytes(lowercasedQuery, buffer, entry.start, entry.end, entry.nameStart, entry.stemEnd)) {
                const int total = *score - entry.penalty;
                matches.push_back({total, static_cast<std::uint32_t>(i)});
                tally.add(total);
            }
        }
        m_parts[part] = std::move(matches);
        if (skipBelowFloor) {
            const int found = tally.floorFor(limit);
            int shared = m_floor.load(std::memory_order_relaxed);
            while (found > shared && !m_floor.compare_exchange_weak(shared, found, std::memory_order_relaxed)) {}
        }
    });
    order(parts, limit, out);
}

void FuzzyPathRanker::rankLines(std::string_view lowercasedQuery, std::string_view list, std::vector<FuzzyRankedPath> &out, std::size_t limit)
{
    out.clear();
    if (list.empty() || limit == 0)
        return;
    const std::vector<std::size_t> bounds = lineParts(list, bytesPerPart);
    const std::size_t parts = bounds.size() - 1;
    if (m_parts.size() < parts)
        m_parts.resize(parts);
    prepareTallies();
    // Room for a line in every sixteen bytes, made here rather than in the
    // workers (see rank).
    for (std::size_t part = 0; part < parts; ++part) {
        m_parts[part].clear();
        m_parts[part].reserve((bounds[part + 1] - bounds[part]) / 16 + 16);
    }
    const auto *query = reinterpret_cast<const unsigned char *>(lowercasedQuery.data());
    const std::size_t queryLength = lowercasedQuery.size();
    parallelFor(parts, [&](std::size_t part, std::size_t thread) {
        std::vector<FuzzyRankedPath> matches = std::move(m_parts[part]); // see rank
        Tally &tally = *m_tallies[thread];
        const auto *bytes = reinterpret_cast<const unsigned char *>(list.data());
        const std::size_t partEnd = bounds[part + 1];
        // One pass over the part that finds the line ends and checks that
        // the query is a subsequence of each line, ASCII letters folded. The
        // matcher finds nothing in a line that fails, so only lines that
        // pass are measured and scored.
        std::size_t lineStart = bounds[part];
        std::size_t matched = 0;
        const auto finishLine = [&](std::size_t end) {
            if (matched == queryLength) {
                const FuzzyPathEntry entry = lineEntry(list, lineStart, end);
                if (const std::optional<int> score = fuzzyMatchBytes(lowercasedQuery, list, entry.start, entry.end, entry.nameStart, entry.stemEnd)) {
                    const int total = *score - entry.penalty;
                    matches.push_back({total, static_cast<std::uint32_t>(lineStart)});
                    tally.add(total);
                }
            }
            lineStart = end + 1;
            matched = 0;
        };
        std::size_t at = lineStart;
#if defined(__SSE2__)
        // Sixteen bytes at a time: the line feeds and the places of the next
        // query byte (either case for a letter), taken in order.
        const __m128i lineFeed = _mm_set1_epi8('\n');
        for (; at + 16 <= partEnd; at += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at));
            const unsigned feeds = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lineFeed)));
            unsigned done = 0; // bits below this one are taken
            while (true) {
                unsigned wanted = 0;
                if (matched < queryLength) {
                    const unsigned char next = query[matched];
                    if (next < 'A' || next > 'Z') // an upper-case query byte matches no folded byte
                        wanted = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(char(next)))));
                    if (next >= 'a' && next <= 'z')
                        wanted |= unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(char(next - ('a' - 'A'))))));
                }
                const unsigned events = (feeds | wanted) & ~((1u << done) - 1u);
                if (events == 0)
                    break;
                const unsigned bit = unsigned(__builtin_ctz(events));
                if (feeds & (1u << bit))
                    finishLine(at + bit);
                else
                    ++matched;
                done = bit + 1;
            }
        }
#endif
        for (; at < partEnd; ++at) {
            unsigned char byte = bytes[at];
            if (byte == '\n') {
                finishLine(at);
                continue;
            }
            byte = static_cast<unsigned char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
            matched += matched < queryLength && byte == query[matched];
        }
        if (lineStart < partEnd)
            finishLine(partEnd);
        m_parts[part] = std::move(matches);
    });
    order(parts, limit, out);
}

void FuzzyPathRanker::order(std::size_t parts, std::size_t limit, std::vector<FuzzyRankedPath> &out)
{
    std::size_t total = 0;
    for (std::size_t part = 0; part < parts; ++part)
        total += m_parts[part].size();
    int lowest = INT_MAX;
    int highest = INT_MIN;
    bool outside = false;
    for (const std::unique_ptr<Tally> &tally : m_tallies) {
        lowest = std::min(lowest, tally->lowest);
        highest = std::max(highest, tally->highest);
        outside = outside || tally->outside;
    }
    const std::size_t keep = std::min(total, limit);
    if (keep == 0)
        return;
    if (outside) {
        // Not met by real paths; kept correct all the same.
        for (std::size_t part = 0; part < parts; ++part)
            m_fallback.insert(m_fallback.end(), m_parts[part].begin(), m_parts[part].end());
        std::partial_sort(m_fallback.begin(), m_fallback.begin() + std::ptrdiff_t(keep), m_fallback.end(), isRankedBefore);
        out.assign(m_fallback.begin(), m_fallback.begin() + std::ptrdiff_t(keep));
        m_fallback.clear();
        return;
    }

    // Scores span a few hundred values: a counting sort puts every match in
    // its place directly. Higher scores first; within a score, parts in
    // order and each part's matches in entry order, which is entry order
    // overall. Scores below the best `keep` land past the end and are
    // dropped.
    const std::size_t span = std::size_t(highest - lowest) + 1;
    m_next.assign(span, 0);
    std::uint32_t running = 0;
    for (std::size_t bucket = 0; bucket < span; ++bucket) {
        const int score = highest - int(bucket);
        std::uint32_t here = 0;
        for (const std::unique_ptr<Tally> &tally : m_tallies)
            here += tally->count(score);
        m_next[bucket] = running;
        running += here;
        if (running >= keep) {
            // Every lower score lands past the end.
            std::fill(m_next.begin() + std::ptrdiff_t(bucket) + 1, m_next.end(), std::uint32_t(keep));
            break;
        }
    }
    prefault(out, keep);
    out.resize(keep);
    for (std::size_t part = 0; part < parts; ++part) {
        for (const FuzzyRankedPath &match : m_parts[part]) {
            const std::uint32_t position = m_next[std::size_t(highest - match.score)]++;
            if (position < keep)
                out[position] = match;
        }
    }
}

} // namespace tamb
