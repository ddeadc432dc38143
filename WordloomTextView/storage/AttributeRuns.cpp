#include "WordloomTextView/storage/AttributeRuns.h"

#include <algorithm>

namespace wordloom::detail {

namespace {
void combine(std::size_t &seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}
} // namespace

std::size_t AttributeTable::Hash::operator()(const TextAttributes &a) const
{
    std::size_t seed = 0;
    combine(seed, a.foreground ? *a.foreground + 1 : 0);
    combine(seed, a.background ? *a.background + 1 : 0);
    if (a.font) {
        combine(seed, std::hash<std::string>()(a.font->family));
        combine(seed, std::hash<double>()(a.font->pointSize));
        combine(seed, std::size_t(a.font->bold) * 2 + std::size_t(a.font->italic) + 1);
    }
    combine(seed, std::size_t(a.underline));
    return seed;
}

AttributeTable::AttributeTable()
{
    intern(TextAttributes{});
}

AttributeId AttributeTable::intern(const TextAttributes &attributes)
{
    const auto found = m_ids.find(attributes);
    if (found != m_ids.end())
        return found->second;
    const auto id = AttributeId(m_sets.size());
    m_sets.push_back(attributes);
    m_ids.emplace(attributes, id);
    return id;
}

void AttributeRuns::reset(TextOffset length)
{
    m_runs.clear();
    if (length > 0)
        m_runs.push_back({0, length, kPlainAttributes});
}

std::size_t AttributeRuns::indexAt(TextOffset offset) const
{
    const auto it = std::upper_bound(m_runs.begin(), m_runs.end(), offset,
                                     [](TextOffset value, const Run &run) { return value < run.start; });
    return std::size_t(it - m_runs.begin()) - 1;
}

std::size_t AttributeRuns::splitAt(TextOffset offset)
{
    if (offset >= length())
        return m_runs.size();
    const std::size_t index = indexAt(offset);
    Run &run = m_runs[index];
    if (run.start == offset)
        return index;
    const Run tail{offset, run.start + run.length - offset, run.id};
    run.length = offset - run.start;
    m_runs.insert(m_runs.begin() + std::ptrdiff_t(index) + 1, tail);
    return index + 1;
}

void AttributeRuns::shiftFrom(std::size_t index, TextOffset delta)
{
    for (std::size_t i = index; i < m_runs.size(); ++i)
        m_runs[i].start += delta;
}

void AttributeRuns::mergeAround(std::size_t index)
{
    // Merge index with its right neighbour, then its left neighbour with it.
    if (index + 1 < m_runs.size() && m_runs[index].id == m_runs[index + 1].id) {
        m_runs[index].length += m_runs[index + 1].length;
        m_runs.erase(m_runs.begin() + std::ptrdiff_t(index) + 1);
    }
    if (index > 0 && index < m_runs.size() && m_runs[index - 1].id == m_runs[index].id) {
        m_runs[index - 1].length += m_runs[index].length;
        m_runs.erase(m_runs.begin() + std::ptrdiff_t(index));
    }
}

void AttributeRuns::replace(TextRange range, TextOffset newLength)
{
    const TextOffset total = length();
    AttributeId id = kPlainAttributes;
    if (range.length > 0)
        id = at(range.location);
    else if (range.location > 0)
        id = at(range.location - 1);
    else if (total > 0)
        id = at(0);

    std::size_t first = splitAt(range.location);
    if (range.length > 0) {
        const std::size_t last = splitAt(range.end());
        m_runs.erase(m_runs.begin() + std::ptrdiff_t(first), m_runs.begin() + std::ptrdiff_t(last));
        shiftFrom(first, -range.length);
    }
    if (newLength > 0) {
        m_runs.insert(m_runs.begin() + std::ptrdiff_t(first), Run{range.location, newLength, id});
        shiftFrom(first + 1, newLength);
        mergeAround(first);
    } else if (first < m_runs.size()) {
        mergeAround(first);
    } else if (first > 0) {
        mergeAround(first - 1);
    }
}

void AttributeRuns::set(TextRange range, AttributeId id)
{
    if (range.length <= 0)
        return;
    const std::size_t first = splitAt(range.location);
    const std::size_t last = splitAt(range.end());
    m_runs.erase(m_runs.begin() + std::ptrdiff_t(first) + 1, m_runs.begin() + std::ptrdiff_t(last));
    m_runs[first] = Run{range.location, range.length, id};
    mergeAround(first);
}

void AttributeRuns::modify(TextRange range, const std::function<AttributeId(AttributeId)> &map)
{
    if (range.length <= 0)
        return;
    std::size_t first = splitAt(range.location);
    const std::size_t last = splitAt(range.end());
    for (std::size_t i = first; i < last; ++i)
        m_runs[i].id = map(m_runs[i].id);
    // Collapse equal neighbours in and around the range.
    std::size_t from = first > 0 ? first - 1 : 0;
    std::size_t to = std::min(last + 1, m_runs.size());
    std::vector<Run> merged;
    merged.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
        if (!merged.empty() && merged.back().id == m_runs[i].id)
            merged.back().length += m_runs[i].length;
        else
            merged.push_back(m_runs[i]);
    }
    m_runs.erase(m_runs.begin() + std::ptrdiff_t(from), m_runs.begin() + std::ptrdiff_t(to));
    m_runs.insert(m_runs.begin() + std::ptrdiff_t(from), merged.begin(), merged.end());
}

AttributeId AttributeRuns::at(TextOffset offset, TextRange *effectiveRange) const
{
    if (offset < 0 || offset >= length()) {
        if (effectiveRange)
            *effectiveRange = TextRange::none();
        return kPlainAttributes;
    }
    const Run &run = m_runs[indexAt(offset)];
    if (effectiveRange)
        *effectiveRange = {run.start, run.length};
    return run.id;
}

void AttributeRuns::enumerate(TextRange range, const std::function<void(TextRange, AttributeId)> &visit) const
{
    const TextOffset end = std::min(range.end(), length());
    if (range.location < 0 || range.location >= end)
        return;
    for (std::size_t i = indexAt(range.location); i < m_runs.size() && m_runs[i].start < end; ++i) {
        const Run &run = m_runs[i];
        visit(TextRange{run.start, run.length}.intersection({range.location, end - range.location}), run.id);
    }
}

} // namespace wordloom::detail
