/*
 * Runs find over a diff's text: it selects matches, counts them and has them highlighted. A search
 * or step selects a match at once, while the full count runs later on a queue and is cached with
 * the search it belongs to. Later steps reuse that cache to number the current match. The find
 * state is held weakly and locked at each use, and the text may be absent, so methods check for
 * both.
 */
#include "editor/find/DiffFindEngine.h"

#include "foundation/ChangedField.h"
#include "foundation/find/FindState.h"
#include "editor/find/ProseMatching.h"
#include "foundation/Dispatch.h"
#include "foundation/Utf8.h"

#include <algorithm>

namespace tamb {

namespace {

TextRange textRange(const ProseRange &range) { return {std::ptrdiff_t(range.location), std::ptrdiff_t(range.length)}; }

} // namespace

// m_alive is the handle for delayed work: callbacks keep a weak copy, which expires together with
// the engine.
DiffFindEngine::DiffFindEngine(Clock *clock, DispatchQueue *queue)
    : m_clock(clock)
    , m_queue(queue)
    , m_alive(std::make_shared<DiffFindEngine *>(this))
{
}

DiffFindEngine::~DiffFindEngine()
{
    m_count.cancelPending();
    // The find state points at its engine without owning it.
    if (auto find = m_find.lock(); find && find->engine() == this) find->setEngine(nullptr);
}

void DiffFindEngine::setTextView(DiffFindText *text)
{
    if (storeIfChanged(m_text, text)) m_count.reset();
}

bool DiffFindEngine::isCountPending() const { return m_count.pending && !m_count.pending->isCancelled(); }

std::optional<std::string> DiffFindEngine::searchKey() const { return findSearchKey(m_find.lock().get()); }

ProseQuery DiffFindEngine::queryOptions(const std::string &query) const
{
    // Without a find state the comparison is literal and ignores case.
    auto find = m_find.lock();
    return {query, find && find->caseSensitive(), find && find->regex()};
}

// Offsets are in UTF-16 units. The start is clamped into the text, so an offset beyond either end
// is still usable.
std::optional<TextRange> DiffFindEngine::findNext(const ProseQuery &query, std::u16string_view text, std::ptrdiff_t from, bool forward)
{
    if (query.text.empty()) return std::nullopt;
    const std::size_t start = std::size_t(std::clamp<std::ptrdiff_t>(from, 0, std::ptrdiff_t(text.size())));
    const std::optional<ProseRange> found = ProseMatcher(query).next(text, start, forward);
    if (!found) return std::nullopt;
    return textRange(*found);
}

void DiffFindEngine::textDidReload()
{
    auto find = m_find.lock();
    if (!find || !find->isPresented() || find->engine() != this) return;
    // The cached ranges belong to the old text. Dropping the counted search forces a recount even
    // though the query is the same, and dropping the anchor restarts from the top.
    m_count.anchored = false;
    m_count.countedSearch.reset();
    search(find->query());
}

void DiffFindEngine::search(const std::string &query)
{
    if (!m_text) return;
    if (!query.empty()) {
        // From the selection's start once anchored: typing more of the
        // same word keeps the occurrence selected while it still matches.
        const std::ptrdiff_t from = m_count.anchored ? m_text->findSelection().location : 0;
        if (const auto found = findNext(queryOptions(query), m_text->findText(), from, true)) {
            select(*found);
            return;
        }
    }
    // An empty query and a query without a match both end here, with the count reported as zero.
    clear();
    if (auto find = m_find.lock()) find->reportCount(0, 0);
}

void DiffFindEngine::step(int direction)
{
    auto find = m_find.lock();
    if (!m_text || !find || find->query().empty()) {
        sound();
        return;
    }
    const TextRange selection = m_text->findSelection();
    const bool forward = direction >= 0;
    // Going forward starts after the selection so that the current match is passed. With a
    // selection at 10 of length 3, forward starts at 13 and backward at 10.
    const std::ptrdiff_t from = forward ? selection.location + selection.length : selection.location;
    const auto found = findNext(queryOptions(find->query()), m_text->findText(), from, forward);
    if (!found) {
        clear();
        find->reportCount(0, 0);
        sound();
        return;
    }
    select(*found);
}

void DiffFindEngine::select(TextRange match)
{
    m_text->selectFindMatch(match);
    m_count.anchored = true;
    noteCurrent(match);
}

// Numbers the selected match from the cached list when that list was made for the same search.
// Otherwise, or when the match is not in the list, as happens beyond the count limit, a new count
// is scheduled.
void DiffFindEngine::noteCurrent(TextRange match)
{
    const std::optional<std::string> key = searchKey();
    if (m_count.countedSearch == key) {
        const auto at = std::find(m_count.matches.begin(), m_count.matches.end(), match);
        if (at != m_count.matches.end()) {
            m_count.index = int(at - m_count.matches.begin()) + 1;
            publishCount();
            // A step shows the marks again after a click hid them.
            paintMatches();
            return;
        }
    }
    // A changed search shows as pending until its count; a recount of the
    // same one keeps the numbers shown meanwhile.
    if (auto find = m_find.lock()) find->setCountPending(m_count.countedSearch != key);
    scheduleCount();
}

void DiffFindEngine::scheduleCount()
{
    // Replacing the waiting count means a burst of typing leads to one count, for the latest
    // search.
    m_count.cancelPending();
    std::weak_ptr<DiffFindEngine *> alive = m_alive;
    m_count.pending = (m_queue ? *m_queue : mainQueue()).asyncAfter(
        countDelay,
        [alive] {
            if (auto engine = alive.lock()) (*engine)->countMatches();
        },
        m_clock);
}

void DiffFindEngine::countMatches()
{
    // Cleared before any early return, so the engine does not go on reporting a count as pending
    // once it has run.
    m_count.pending.reset();
    auto find = m_find.lock();
    const std::optional<std::string> key = searchKey();
    if (!m_text || !find || !find->isPresented() || !key) return;
    const std::u16string_view text = m_text->findText();
    // One match more than the limit is requested to tell a list that is exactly full from one that
    // was cut short; the extra match is not stored.
    const std::vector<ProseRange> all = findMatchRanges(text, queryOptions(find->query()), countLimit + 1, false);
    m_count.capped = all.size() > countLimit;
    m_count.countedSearch = key;
    m_count.matches.clear();
    m_count.matches.reserve(std::min(all.size(), countLimit));
    for (std::size_t i = 0; i < all.size() && i < countLimit; ++i) m_count.matches.push_back(textRange(all[i]));
    const TextRange selection = m_text->findSelection();
    if (const auto at = std::find(m_count.matches.begin(), m_count.matches.end(), selection); at != m_count.matches.end()) {
        m_count.index = int(at - m_count.matches.begin()) + 1;
    } else {
        // When the selection is not itself a match, the index is the number of matches starting at
        // or before it. With matches at 5, 20 and 40, a selection at 25 gives 2 and one at 0 gives
        // 0.
        m_count.index = int(std::count_if(m_count.matches.begin(), m_count.matches.end(),
                                    [&](const TextRange &each) { return each.location <= selection.location; }));
    }
    publishCount();
    paintMatches();
}

void DiffFindEngine::publishCount()
{
    if (auto find = m_find.lock()) m_count.report(*find);
}

void DiffFindEngine::clear()
{
    m_count.reset();
    // Painting follows the reset so that the marks of the dropped search do not stay on screen.
    paintMatches();
}

void DiffFindEngine::updateHighlights() { paintMatches(); }

void DiffFindEngine::paintMatches()
{
    if (!m_text) return;
    auto find = m_find.lock();
    const bool shown = find && find->isPresented() && find->highlightsVisible();
    // Hidden highlights are sent as an empty list, which replaces marks shown earlier, while the
    // cached matches stay for numbering and for showing them again.
    m_text->showFindMatches(shown ? m_count.matches : std::vector<TextRange>());
}

void DiffFindEngine::focusText()
{
    if (m_text) m_text->focusFindText();
}

std::optional<std::string> DiffFindEngine::selectedText() const
{
    if (!m_text) return std::nullopt;
    const TextRange selection = m_text->findSelection();
    if (selection.empty()) return std::nullopt;
    const std::u16string_view text = m_text->findText();
    // The range is checked against the current text first, because substr throws when its start
    // lies beyond the end.
    if (selection.location < 0 || selection.end() > std::ptrdiff_t(text.size())) return std::nullopt;
    return utf8FromUtf16(text.substr(size_t(selection.location), size_t(selection.length)));
}

void DiffFindEngine::sound() const
{
    if (beep) beep();
}

} // namespace tamb
