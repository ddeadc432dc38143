#include "foundation/FuzzyPathRanker.h"

#include "foundation/FuzzyMatcher.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamb {

namespace {

// Paths per part below which splitting costs more than it saves.
constexpr std::size_t minimumPartSize = 4096;

// Maps the pages of a freshly reserved buffer in one call: faulting them in
// one by one as the workers first write costs more than the writing, most
// of all on a virtual machine. A hint; nothing changes when the kernel
// cannot.
template <typename T>
void prefault(std::vector<T> &buffer, std::size_t count)
{
    buffer.reserve(count);
#if defined(MADV_POPULATE_WRITE)
    const std::size_t page = 4096;
    const auto begin = (reinterpret_cast<std::uintptr_t>(buffer.data()) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(buffer.data() + buffer.capacity())) & ~(page - 1);
    if (end > begin + 16 * page)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

} // namespace

FuzzyPathEntry fuzzyPathEntry(std::string_view buffer, std::size_t start, std::size_t end)
{
    const std::string_view path = buffer.substr(start, end - start);
    FuzzyPathEntry entry;
    entry.start = static_cast<std::uint32_t>(start);
    entry.end = static_cast<std::uint32_t>(start + path.size());
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    entry.nameStart = static_cast<std::uint32_t>(nameStart);
    entry.stemEnd = static_cast<std::uint32_t>(dot != std::string_view::npos && dot > nameStart ? dot : path.size());
    entry.penalty = pathPenalty(path);
    return entry;
}

FuzzyPathRanker::FuzzyPathRanker(int workers)
    : m_workerCount(workers < 0 ? std::max(1, int(std::thread::hardware_concurrency())) - 1 : workers)
{
}

void FuzzyPathRanker::startWorkers()
{
    // Started on the first list large enough to split: a short list, or a
    // program that ranks nothing, never pays for them.
    m_threads.reserve(std::size_t(m_workerCount));
    for (int i = 0; i < m_workerCount; ++i)
        m_threads.emplace_back([this] { workerLoop(); });
}

FuzzyPathRanker::~FuzzyPathRanker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void FuzzyPathRanker::workerLoop()
{
    std::uint64_t seen = 0;
    while (true) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
            if (m_stopping)
                return;
            seen = m_generation;
        }
        runParts();
    }
}

void FuzzyPathRanker::runParts()
{
    std::unique_lock lock(m_mutex);
    while (m_nextPart < m_partCount) {
        const std::size_t part = m_nextPart++;
        const auto *work = m_work;
        lock.unlock();
        (*work)(part);
        lock.lock();
        if (++m_finishedParts == m_partCount)
            m_done.notify_all();
    }
}

void FuzzyPathRanker::parallelFor(std::size_t parts, const std::function<void(std::size_t)> &work)
{
    if (parts == 0)
        return;
    if (parts > 1 && m_threads.empty() && m_workerCount > 0)
        startWorkers();
    if (parts == 1 || m_threads.empty()) {
        for (std::size_t part = 0; part < parts; ++part)
            work(part);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_work = &work;
        m_partCount = parts;
        m_nextPart = 0;
        m_finishedParts = 0;
        ++m_generation;
    }
    m_wake.notify_all();
    runParts();
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_finishedParts == m_partCount; });
    m_work = nullptr;
    m_partCount = 0;
}

std::vector<std::size_t> FuzzyPathRanker::lineParts(std::string_view list) const
{
    const std::size_t parts = std::clamp<std::size_t>(list.size() / (minimumPartSize * 64), 1, std::size_t(threadCount()) * 2);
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
    const std::vector<std::size_t> bounds = lineParts(list);
    const std::size_t parts = bounds.size() - 1;
    // Count the lines of each part, then fill one vector in place: no
    // per-part copies to join.
    std::vector<std::size_t> firstEntry(parts + 1, 0);
    parallelFor(parts, [&](std::size_t part) {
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
    parallelFor(parts, [&](std::size_t part) {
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
    const std::size_t parts = std::clamp<std::size_t>(count / minimumPartSize, 1, std::size_t(threadCount()) * 4);
    if (m_parts.size() < parts)
        m_parts.resize(parts);

    // Score each part, in entry order.
    parallelFor(parts, [&](std::size_t part) {
        Part &state = m_parts[part];
        state.matches.clear();
        prefault(state.matches, count / parts + 1);
        state.lowest = INT_MAX;
        state.highest = INT_MIN;
        const std::size_t first = count * part / parts;
        const std::size_t last = count * (part + 1) / parts;
        for (std::size_t i = first; i < last; ++i) {
            const FuzzyPathEntry &entry = entries[i];
            if (const std::optional<int> score = fuzzyMatchBytes(lowercasedQuery, buffer, entry.start, entry.end, entry.nameStart, entry.stemEnd)) {
                const int total = *score - entry.penalty;
                state.matches.push_back({total, static_cast<std::uint32_t>(i)});
                state.lowest = std::min(state.lowest, total);
                state.highest = std::max(state.highest, total);
            }
        }
    });
    order(parts, limit, out);
}

void FuzzyPathRanker::rankLines(std::string_view lowercasedQuery, std::string_view list, std::vector<FuzzyRankedPath> &out, std::size_t limit)
{
    out.clear();
    if (list.empty() || limit == 0)
        return;
    const std::vector<std::size_t> bounds = lineParts(list);
    const std::size_t parts = bounds.size() - 1;
    if (m_parts.size() < parts)
        m_parts.resize(parts);
    const auto *query = reinterpret_cast<const unsigned char *>(lowercasedQuery.data());
    const std::size_t queryLength = lowercasedQuery.size();
    parallelFor(parts, [&](std::size_t part) {
        Part &state = m_parts[part];
        state.matches.clear();
        state.lowest = INT_MAX;
        state.highest = INT_MIN;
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
                const FuzzyPathEntry entry = fuzzyPathEntry(list, lineStart, end);
                if (const std::optional<int> score = fuzzyMatchBytes(lowercasedQuery, list, entry.start, entry.end, entry.nameStart, entry.stemEnd)) {
                    const int total = *score - entry.penalty;
                    state.matches.push_back({total, static_cast<std::uint32_t>(lineStart)});
                    state.lowest = std::min(state.lowest, total);
                    state.highest = std::max(state.highest, total);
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
    });
    order(parts, limit, out);
}

void FuzzyPathRanker::order(std::size_t parts, std::size_t limit, std::vector<FuzzyRankedPath> &out)
{
    std::size_t total = 0;
    long long lowest = INT_MAX;
    long long highest = INT_MIN;
    for (std::size_t part = 0; part < parts; ++part) {
        total += m_parts[part].matches.size();
        if (!m_parts[part].matches.empty()) {
            lowest = std::min<long long>(lowest, m_parts[part].lowest);
            highest = std::max<long long>(highest, m_parts[part].highest);
        }
    }
    if (total == 0)
        return;
    prefault(out, std::min(total, limit));
    out.resize(std::min(total, limit));

    // Scores span a few hundred values: a counting sort puts every match in
    // its place directly. Higher scores first; within a score, parts in order
    // and each part's matches in entry order, which is entry order overall.
    const long long span = highest - lowest + 1;
    if (span > 1 << 16) {
        // Not met by real paths; kept correct all the same.
        for (std::size_t part = 0; part < parts; ++part)
            m_fallback.insert(m_fallback.end(), m_parts[part].matches.begin(), m_parts[part].matches.end());
        const std::size_t keep = std::min(limit, m_fallback.size());
        std::partial_sort(m_fallback.begin(), m_fallback.begin() + std::ptrdiff_t(keep), m_fallback.end(), isRankedBefore);
        std::copy_n(m_fallback.begin(), keep, out.begin());
        m_fallback.clear();
        return;
    }
    const auto bucketOf = [&](int score) { return std::size_t(highest - score); };
    parallelFor(parts, [&](std::size_t part) {
        std::vector<std::uint32_t> &counts = m_parts[part].counts;
        counts.assign(std::size_t(span), 0);
        for (const FuzzyRankedPath &match : m_parts[part].matches)
            ++counts[bucketOf(match.score)];
    });
    // Each part's counts become its first slot for each score.
    std::uint64_t running = 0;
    for (std::size_t bucket = 0; bucket < std::size_t(span); ++bucket) {
        for (std::size_t part = 0; part < parts; ++part) {
            std::uint32_t &slot = m_parts[part].counts[bucket];
            const std::uint32_t here = slot;
            slot = static_cast<std::uint32_t>(std::min<std::uint64_t>(running, UINT32_MAX));
            running += here;
        }
    }
    const std::size_t kept = out.size();
    parallelFor(parts, [&](std::size_t part) {
        std::vector<std::uint32_t> &next = m_parts[part].counts;
        for (const FuzzyRankedPath &match : m_parts[part].matches) {
            const std::uint32_t position = next[bucketOf(match.score)]++;
            if (position < kept)
                out[position] = match;
        }
    });
}

} // namespace tamb
