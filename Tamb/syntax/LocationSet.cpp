/*
 * Keeps a sorted list of distinct locations through single and bulk changes. Every method here
 * leaves the vector ascending and free of repeats, because the binary searches and the merge
 * depend on that order. The bulk methods sort their own copy of the argument first, then go over
 * the set in step with it.
 */
#include "syntax/LocationSet.h"

namespace tamb::syntax {

LocationSet::LocationSet(std::vector<int64_t> locations) : m_sorted(std::move(locations))
{
    std::sort(m_sorted.begin(), m_sorted.end());
    m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
}

void LocationSet::insert(int64_t location)
{
    // Most inserts come in order: the end is checked first.
    if (m_sorted.empty() || m_sorted.back() < location) {
        m_sorted.push_back(location);
        return;
    }
    const auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), location);
    // The end check above returned for an empty set or a location past the last, so the search
    // cannot give end() here.
    if (*at != location) m_sorted.insert(at, location);
}

size_t LocationSet::erase(int64_t location)
{
    const auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), location);
    if (at == m_sorted.end() || *at != location) return 0;
    m_sorted.erase(at);
    return 1;
}

void LocationSet::shiftFrom(int64_t from, int64_t delta)
{
    if (delta == 0) return;
    const auto first = std::lower_bound(m_sorted.begin(), m_sorted.end(), from);
    for (auto it = first; it != m_sorted.end(); ++it) *it += delta;
    // Moved back over locations that stayed (a removal whose text still
    // held some): sorted again, two that met made one.
    if (first != m_sorted.begin() && first != m_sorted.end() && *first <= *(first - 1)) {
        std::sort(m_sorted.begin(), m_sorted.end());
        m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
    }
}

void LocationSet::eraseAll(std::vector<int64_t> locations)
{
    if (locations.empty() || m_sorted.empty()) return;
    std::sort(locations.begin(), locations.end());
    auto gone = locations.begin();
    // Both lists ascend, so `gone` only moves forward.
    std::erase_if(m_sorted, [&](int64_t location) {
        while (gone != locations.end() && *gone < location) ++gone;
        return gone != locations.end() && *gone == location;
    });
}

void LocationSet::insertAll(std::vector<int64_t> locations)
{
    if (locations.empty()) return;
    std::sort(locations.begin(), locations.end());
    // An index, since the insert may reallocate and invalidate iterators.
    const auto middle = static_cast<std::ptrdiff_t>(m_sorted.size());
    m_sorted.insert(m_sorted.end(), locations.begin(), locations.end());
    std::inplace_merge(m_sorted.begin(), m_sorted.begin() + middle, m_sorted.end());
    m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
}

} // namespace tamb::syntax
