/*
 * Keeps the state of a find: the query, the matches its target answered with and the index of the
 * current one. A search stores the query and asks the target; the answer comes through a callback,
 * replaces the matches, picks a current one close to the previous and goes to the find state as a
 * count. Each refresh or clear raises a generation number, by which late answers are told apart
 * and dropped. Target and find state are held weakly, so either may be gone at any step. Painting
 * runs the same matcher again over one segment's text.
 */
#include "assistant/ui/transcript/ProseFindEngine.h"

#include "foundation/ChangedField.h"
#include "foundation/find/FindState.h"
#include "foundation/Dispatch.h"

#include <chrono>

namespace tamb {

void ProseFindTarget::matches(const ProseQuery &, std::function<void(ProseFindAnswer)> done) { done({}); }

ProseFindEngine::ProseFindEngine() : m_matcher(std::make_unique<ProseMatcher>(ProseQuery{})) {}

ProseFindEngine::~ProseFindEngine()
{
    if (m_scheduled) m_scheduled->cancel();
}

void ProseFindEngine::setTarget(std::weak_ptr<ProseFindTarget> target)
{
    const auto now = target.lock();
    if (now == m_target.lock()) return;
    m_target = std::move(target);
    // A null target asks for nothing, so the old matches stay until the next refresh.
    if (now) refresh(false);
}

std::optional<ProseMatch> ProseFindEngine::currentMatch() const
{
    // The index can outlast its list: while an answer is being stored, `changed` runs with new
    // matches and the old index.
    if (m_currentIndex < 0 || size_t(m_currentIndex) >= m_matches.size()) return std::nullopt;
    return m_matches[size_t(m_currentIndex)];
}

bool ProseFindEngine::highlightsShown() const
{
    if (m_query.text.empty()) return false;
    const auto find = m_find.lock();
    return !find || find->highlightsVisible();
}

void ProseFindEngine::setOpensOnLastMatch(bool last)
{
    if (storeIfChanged(m_opensOnLastMatch, last)) changed();
}

void ProseFindEngine::setQuery(ProseQuery query)
{
    if (!storeIfChanged(m_query, std::move(query))) return;
    // Rebuilt before `changed`, so whoever repaints on it gets a matcher for the new query.
    m_matcher = std::make_unique<ProseMatcher>(m_query);
    changed();
}

void ProseFindEngine::setCurrentIndex(int index)
{
    if (storeIfChanged(m_currentIndex, index)) changed();
}

void ProseFindEngine::search(const std::string &text)
{
    // The caller's case flag and the bar's regular-expression setting.
    const auto find = m_find.lock();
    if (find) find->setCountPending(true);
    setQuery({text, find && find->caseSensitive(), find && find->regex()});
    // Runs even for an unchanged query, so searching again reveals the current match again.
    refresh(true);
}

// Tries the same match, then the first in the same row, then the first at or after the old row,
// then the last. With matches in rows 2, 5 and 9, a lost match in row 6 gives row 9, and one in
// row 12 also gives row 9.
std::optional<std::size_t> ProseFindEngine::chooseCurrentMatch(const std::vector<ProseMatch> &matches, const std::optional<ProseMatch> &previous,
                                                               bool opensOnLast)
{
    if (matches.empty()) return std::nullopt;
    if (!previous) return opensOnLast ? matches.size() - 1 : 0;
    const auto first = [&](const auto &test) -> std::optional<std::size_t> {
        for (std::size_t index = 0; index < matches.size(); ++index)
            if (test(matches[index])) return index;
        return std::nullopt;
    };
    if (auto same = first([&](const ProseMatch &match) {
            return match.rowKey == previous->rowKey && match.segment == previous->segment && match.range == previous->range;
        }))
        return same;
    if (auto row = first([&](const ProseMatch &match) { return match.rowKey == previous->rowKey; })) return row;
    if (auto after = first([&](const ProseMatch &match) { return match.rowIndex >= previous->rowIndex; })) return after;
    return matches.size() - 1;
}

void ProseFindEngine::refresh(bool reveal)
{
    // Raised before the empty check, so emptying the query also drops an answer still under way.
    const int generation = ++m_generation;
    if (m_query.text.empty()) {
        const bool had = !m_matches.empty();
        m_matches.clear();
        m_capped = false;
        if (had) changed();
        setCurrentIndex(-1);
        report();
        return;
    }
    // Copied now, because the answer replaces the list before the choice is made.
    const std::optional<ProseMatch> previous = currentMatch();
    const auto answered = [weak = weak_from_this(), generation, previous, reveal](ProseFindAnswer answer) {
        const auto self = weak.lock();
        // A later refresh (or a new query) has taken over.
        if (!self || self->m_generation != generation) return;
        if (answer.matches != self->m_matches) {
            self->m_matches = std::move(answer.matches);
            self->changed();
        }
        self->m_capped = answer.capped;
        const auto chosen = chooseCurrentMatch(self->m_matches, previous, self->m_opensOnLastMatch);
        self->setCurrentIndex(chosen ? int(*chosen) : -1);
        if (const auto target = self->m_target.lock()) {
            if (reveal)
                if (const auto current = self->currentMatch()) target->reveal(*current);
            target->repaintFindHighlights();
        }
        self->report();
    };
    if (const auto target = m_target.lock()) target->matches(m_query, answered);
    else answered({});
}

void ProseFindEngine::scheduleRefresh()
{
    // Calls during the wait join the first and do not restart it: calls at 0, 50 and 190 ms give
    // one refresh at 200 ms.
    if (m_query.text.empty() || m_refreshScheduled) return;
    m_refreshScheduled = true;
    m_scheduled = mainQueue().asyncAfter(
        std::chrono::milliseconds(200),
        [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self) return;
            self->m_refreshScheduled = false;
            self->m_scheduled.reset();
            self->refresh(false);
        },
        m_clock);
}

void ProseFindEngine::step(int direction)
{
    if (m_matches.empty()) {
        if (beep) beep();
        return;
    }
    const long count = long(m_matches.size());
    long index = (long(m_currentIndex) + long(direction)) % count;
    // The remainder keeps the sign: of 5 matches, stepping back from 0 gives -1, then 4.
    if (index < 0) index += count;
    setCurrentIndex(int(index));
    if (const auto target = m_target.lock()) {
        target->reveal(m_matches[size_t(index)]);
        target->repaintFindHighlights();
    }
    report();
}

void ProseFindEngine::report()
{
    const auto find = m_find.lock();
    if (!find) return;
    find->setCountCapped(m_capped);
    find->reportCount(int(m_matches.size()), m_matches.empty() ? 0 : m_currentIndex + 1);
}

void ProseFindEngine::clear()
{
    // An answer under way would otherwise fill the cleared list again.
    ++m_generation;
    setQuery({});
    if (!m_matches.empty()) {
        m_matches.clear();
        changed();
    }
    m_capped = false;
    setCurrentIndex(-1);
    if (const auto target = m_target.lock()) target->repaintFindHighlights();
}

std::vector<FindChipRange> findChipRanges(const ProseFindRow &row, const std::string &segment, std::u16string_view text)
{
    std::vector<FindChipRange> chips;
    const auto engine = row.engine.lock();
    if (!engine || !engine->highlightsShown() || text.empty()) return chips;
    const std::optional<ProseMatch> current = engine->currentMatch();
    const bool currentHere = current && current->rowKey == row.rowKey && current->segment == segment;
    // The ranges are found anew in the given text, so the current chip is marked only where its
    // stored range still equals one of them.
    for (const ProseRange &range : engine->matcher().ranges(text, 0, true))
        chips.push_back({range, currentHere && current->range == range});
    return chips;
}

} // namespace tamb
