/*
 * Stores each distinct attribute set once under a small id, and keeps the ids of a text as runs in
 * a tree ordered by offset. An edit first splits the runs at the ends of its range, so that it
 * handles whole runs only, then removes, inserts or remaps them. Splitting leaves equal neighbours
 * side by side, so each edit ends by joining them again.
 */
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
    // The added 1 keeps a colour of value 0 apart from no colour, which hashes as 0.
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
    // The first set interned gets id 0, which makes kPlainAttributes stand for the default
    // attributes.
    intern(TextAttributes{});
}

AttributeId AttributeTable::intern(const TextAttributes &attributes)
{
    const auto found = m_ids.find(attributes);
    if (found != m_ids.end())
        return found->second;
    // The id is the index the set is about to take in m_sets. Sets are never removed, so an id
    // stays valid as long as the table.
    const auto id = AttributeId(m_sets.size());
    m_sets.push_back(attributes);
    m_ids.emplace(attributes, id);
    return id;
}

void AttributeRuns::reset(TextOffset length)
{
    m_runs.removeAll();
    if (length > 0)
        m_runs.insert(kPlainAttributes, 0, length, 0);
}

void AttributeRuns::splitAt(TextOffset offset)
{
    const auto run = m_runs.getLine(offset);
    if (!run || run->range.location == offset)
        return;
    // Splitting a run 0–10 at 4 shrinks it to 0–4 and inserts 4–10 with the same id.
    const TextOffset tail = run->range.end() - offset;
    m_runs.update(run->range.location, -tail, 0);
    m_runs.insert(run->data, offset, tail, 0);
}

void AttributeRuns::removeRuns(TextRange range)
{
    TextOffset remaining = range.length;
    while (remaining > 0) {
        // Each deletion moves the later runs back, so the next run to remove again starts at
        // range.location.
        const auto run = m_runs.getLine(range.location);
        if (!run)
            break;
        remaining -= run->range.length;
        m_runs.deleteLine(range.location);
    }
}

void AttributeRuns::mergeAround(TextOffset offset)
{
    auto run = m_runs.getLine(offset);
    if (!run)
        return;
    // With the following run.
    if (const auto next = m_runs.getLineAtIndex(run->index + 1); next && next->data == run->data) {
        // Deleting comes before growing: growing first would shift the next run, and its old
        // location would then fall inside the grown run.
        m_runs.deleteLine(next->range.location);
        m_runs.update(run->range.location, next->range.length, 0);
        run->range.length += next->range.length;
    }
    // With the preceding run.
    if (run->index > 0) {
        const auto previous = m_runs.getLineAtIndex(run->index - 1);
        if (previous && previous->data == run->data) {
            m_runs.deleteLine(run->range.location);
            m_runs.update(previous->range.location, run->range.length, 0);
        }
    }
}

void AttributeRuns::mergeWithin(TextRange range)
{
    // Starts one unit early so that the run ending where the range begins is compared too.
    auto run = m_runs.getLine(std::max<TextOffset>(range.location - 1, 0));
    while (run && run->range.location <= range.end()) {
        const auto next = m_runs.getLineAtIndex(run->index + 1);
        if (!next)
            break;
        if (next->data == run->data) {
            m_runs.deleteLine(next->range.location);
            m_runs.update(run->range.location, next->range.length, 0);
            run->range.length += next->range.length;
        } else {
            run = next;
        }
    }
}

void AttributeRuns::replace(TextRange range, TextOffset newLength)
{
    // The id is read before any run is removed, since the removal may take its run away.
    AttributeId id = kPlainAttributes;
    if (range.length > 0)
        id = at(range.location);
    else if (range.location > 0)
        id = at(range.location - 1);
    else if (length() > 0)
        id = at(0);

    if (range.length > 0) {
        splitAt(range.location);
        splitAt(range.end());
        removeRuns(range);
    }
    if (newLength > 0) {
        // Inserting 3 units at 4 in a run 0–10 gives runs of 4, 3 and 6, which mergeAround joins
        // into one of 13.
        splitAt(range.location);
        m_runs.insert(id, range.location, newLength, 0);
        mergeAround(range.location);
    } else if (length() > 0) {
        // After a pure deletion, the runs on either side of the gap now touch and may be equal.
        mergeWithin({range.location, 0});
    }
}

void AttributeRuns::set(TextRange range, AttributeId id)
{
    if (range.length <= 0)
        return;
    splitAt(range.location);
    splitAt(range.end());
    removeRuns(range);
    m_runs.insert(id, range.location, range.length, 0);
    mergeAround(range.location);
}

void AttributeRuns::modify(TextRange range, const std::function<AttributeId(AttributeId)> &map)
{
    if (range.length <= 0)
        return;
    splitAt(range.location);
    splitAt(range.end());
    auto run = m_runs.getLine(range.location);
    while (run && run->range.location < range.end()) {
        *m_runs.mutableDataAtIndex(run->index) = map(run->data);
        run = m_runs.getLineAtIndex(run->index + 1);
    }
    // The map can make several neighbouring runs equal, so the whole range is checked, not just
    // one run.
    mergeWithin(range);
}

AttributeId AttributeRuns::at(TextOffset offset, TextRange *effectiveRange) const
{
    // An offset outside the text yields the plain id; only the effective range tells it from plain
    // text.
    const auto run = offset >= 0 && offset < length() ? m_runs.getLine(offset) : std::nullopt;
    if (!run) {
        if (effectiveRange)
            *effectiveRange = TextRange::none();
        return kPlainAttributes;
    }
    if (effectiveRange)
        *effectiveRange = run->range;
    return run->data;
}

void AttributeRuns::enumerate(TextRange range, const std::function<void(TextRange, AttributeId)> &visit) const
{
    const TextOffset end = std::min(range.end(), length());
    if (range.location < 0 || range.location >= end)
        return;
    const TextRange clipped = TextRange::fromBounds(range.location, end);
    auto run = m_runs.getLine(range.location);
    while (run && run->range.location < end) {
        visit(run->range.intersection(clipped), run->data);
        run = m_runs.getLineAtIndex(run->index + 1);
    }
}

} // namespace wordloom::detail
