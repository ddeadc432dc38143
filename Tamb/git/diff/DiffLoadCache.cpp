/*
 * Keeps diffs in one map, with a running byte total and a counter that stands in for time. Storing
 * or looking up an entry stamps it with the next counter value, and storing then drops the lowest
 * stamps until the total fits the budget again. The byte total has to move with each insert,
 * replacement and removal, since eviction goes by it.
 */
#include "git/diff/DiffLoadCache.h"

#include <algorithm>
#include <vector>

namespace tamb {

namespace {

// A document without sides weighs 0, so storing one cannot by itself push the total over the
// budget.
int64_t sizeOf(const DiffDocument &document)
{
    if (!document.sides) return 0;
    return int64_t(document.sides->oldText.size() + document.sides->newText.size());
}

} // namespace

DiffLoadCache &DiffLoadCache::shared()
{
    static DiffLoadCache cache;
    return cache;
}

std::optional<DiffLoadCache::Hit> DiffLoadCache::lookup(const std::string &key, const std::string &themeToken, bool dark)
{
    std::lock_guard guard(m_lock);
    auto found = m_entries.find(key);
    if (found == m_entries.end()) return std::nullopt;
    found->second.used = ++m_clock;
    Hit hit{found->second.document, std::nullopt};
    const auto &spans = found->second.spans;
    // On a mismatch the document still comes back without colours, so the caller has just the
    // colouring left to make.
    if (spans && spans->dark == dark && spans->themeToken == themeToken) hit.spans = spans;
    return hit;
}

bool DiffLoadCache::contains(const std::string &key) const
{
    std::lock_guard guard(m_lock);
    return m_entries.contains(key);
}

void DiffLoadCache::store(const std::string &key, DiffDocument document,
                          std::optional<DiffSyntaxColoring::Precomputed> spans)
{
    std::lock_guard guard(m_lock);
    const int64_t size = sizeOf(document);
    if (auto old = m_entries.find(key); old != m_entries.end()) {
        // The old bytes must leave the total first: replacing 3 MiB with 5 MiB raises it by 2, not
        // 5.
        m_bytes -= old->second.bytes;
        // A document larger than the whole budget is not kept: storing it
        // would push out every other entry and then itself.
        if (size > kBudget) {
            m_entries.erase(old);
            return;
        }
    }
    if (size > kBudget) return;
    m_entries[key] = Entry{std::move(document), std::move(spans), size, ++m_clock};
    m_bytes += size;
    evictOverBudget();
}

void DiffLoadCache::updateSpans(DiffSyntaxColoring::Precomputed spans, const std::string &key)
{
    std::lock_guard guard(m_lock);
    if (auto found = m_entries.find(key); found != m_entries.end()) found->second.spans = std::move(spans);
}

int64_t DiffLoadCache::bytes() const
{
    std::lock_guard guard(m_lock);
    return m_bytes;
}

size_t DiffLoadCache::count() const
{
    std::lock_guard guard(m_lock);
    return m_entries.size();
}

// The caller must hold m_lock, which is not recursive. Stamps are unique, and the entry just
// stored has the highest one and fits the budget alone, so it survives.
void DiffLoadCache::evictOverBudget()
{
    if (m_bytes <= kBudget) return;
    std::vector<std::pair<uint64_t, std::string>> byAge;
    byAge.reserve(m_entries.size());
    for (const auto &[key, entry] : m_entries) byAge.emplace_back(entry.used, key);
    std::sort(byAge.begin(), byAge.end());
    for (const auto &[used, key] : byAge) {
        if (m_bytes <= kBudget) break;
        auto found = m_entries.find(key);
        m_bytes -= found->second.bytes;
        m_entries.erase(found);
    }
}

} // namespace tamb
