/*
 * Moves a terminal's selection from match to match and keeps the match count and highlights in
 * step with it. A search or step selects a match at once and then schedules a full count, which
 * stores the matches together with the key they were made for and publishes them. Output and size
 * changes schedule the same count again. Session and find state are held weakly and locked on each
 * use, since either may be gone by then.
 */
#include "terminal/TerminalFindEngine.h"

#include "foundation/find/FindState.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "terminal/TerminalSession.h"

namespace tamb {

TerminalFindEngine::TerminalFindEngine(std::weak_ptr<TerminalSession> session, std::weak_ptr<FindState> find, double countDelay,
                                       double recountDelay, Clock *clock)
    : m_session(std::move(session)), m_find(std::move(find)), m_countDelay(countDelay), m_recountDelay(recountDelay),
      m_clock(clock ? *clock : Clock::system())
{
}

TerminalFindEngine::~TerminalFindEngine() { m_count.cancelPending(); }

std::optional<std::string> TerminalFindEngine::searchKey() const { return findSearchKey(m_find.lock().get()); }

TerminalSearchOptions TerminalFindEngine::searchOptions() const
{
    TerminalSearchOptions options;
    if (const auto find = m_find.lock()) {
        options.caseSensitive = find->caseSensitive();
        options.regularExpression = find->regex();
    }
    return options;
}

void TerminalFindEngine::search(const std::string &query)
{
    const auto session = m_session.lock();
    if (!session) return;
    const auto find = m_find.lock();
    TerminalModel &terminal = session->terminal();
    if (query.empty()) {
        terminal.clearSearch();
        stopObserving();
        reset();
        if (find) find->reportCount(0, 0);
        return;
    }
    // Until a match has anchored the search it runs backward, and without a selection that starts
    // at the buffer's end, so the match nearest the bottom is chosen. Later searches run forward
    // from the selection's start.
    const bool found = m_count.anchored ? terminal.findNext(query, searchOptions()) : terminal.findPrevious(query, searchOptions());
    if (!found) {
        reset();
        if (find) find->reportCount(0, 0);
        return;
    }
    m_count.anchored = true;
    // Matches counted under the same key still belong to this query and can be shown again at
    // once; otherwise the count is marked pending until count() has run.
    if (m_count.countedSearch && m_count.countedSearch == searchKey()) publish();
    else if (find) find->setCountPending(true);
    scheduleCount(m_countDelay);
    startObserving();
}

void TerminalFindEngine::step(int direction)
{
    const auto session = m_session.lock();
    const auto find = m_find.lock();
    if (!session || !find || find->query().empty()) {
        if (beep) beep();
        return;
    }
    TerminalModel &terminal = session->terminal();
    const bool found = direction < 0 ? terminal.findPrevious(find->query(), searchOptions())
                                     : terminal.findNext(find->query(), searchOptions());
    if (!found) {
        reset();
        find->reportCount(0, 0);
        if (beep) beep();
        return;
    }
    m_count.anchored = true;
    // The index is 1-based and can be moved without a recount only while the stored list is
    // complete and belongs to this query. With 5 matches, a forward step from 5 gives 5 % 5 + 1 =
    // 1, and a backward step from 1 gives 5. A capped list has no known last match to wrap at.
    if (m_count.countedSearch == searchKey() && !m_count.matches.empty() && m_count.index >= 1 && !m_count.capped) {
        const int total = int(m_count.matches.size());
        m_count.index = direction < 0 ? (m_count.index == 1 ? total : m_count.index - 1) : (m_count.index % total) + 1;
        publish();
    } else {
        find->setCountPending(m_count.countedSearch != searchKey());
    }
    scheduleCount(m_countDelay);
}

void TerminalFindEngine::scheduleCount(double delay)
{
    // Replacing the pending item makes quick calls share one count, run after the last of them.
    // The closure holds a plain this, so it checks m_alive, which expires with the engine.
    m_count.cancelPending();
    std::weak_ptr<bool> alive = m_alive;
    m_count.pending = m_clock.schedule(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(delay)), mainQueue(),
                                      [this, alive] {
                                          if (alive.lock()) count();
                                      });
}

void TerminalFindEngine::count()
{
    m_count.pending.reset();
    const auto session = m_session.lock();
    const auto find = m_find.lock();
    if (!session || !find || !find->isPresented() || find->query().empty()) return;
    const TerminalSearchResult result = session->terminal().findAll(find->query(), searchOptions(), countLimit);
    // The key is stored with the matches so that search() and step() can tell whether the list
    // still fits the query and its options.
    m_count.countedSearch = searchKey();
    m_count.matches = result.matches;
    m_count.index = result.index;
    m_count.capped = result.capped;
    publish();
}

void TerminalFindEngine::publish()
{
    const auto find = m_find.lock();
    if (find) m_count.report(*find);
    const bool shown = find && find->isPresented() && find->highlightsVisible();
    if (const auto session = m_session.lock()) session->terminal().setSearchHighlights(shown ? m_count.matches : std::vector<TerminalSearchMatch>{}, m_count.index);
}

void TerminalFindEngine::startObserving()
{
    const auto session = m_session.lock();
    if (!session) return;
    std::weak_ptr<bool> alive = m_alive;
    auto recountLater = [this, alive] {
        if (alive.lock()) recount();
    };
    // The key "find" makes repeated calls replace the observer instead of adding another. The
    // model calls output observers before it feeds the new bytes, so the observer only schedules a
    // count and does not search there.
    session->terminal().setOutputObserver("find", recountLater);
    session->onSizeChanged = recountLater;
}

void TerminalFindEngine::stopObserving()
{
    const auto session = m_session.lock();
    if (!session) return;
    session->terminal().removeOutputObserver("find");
    session->onSizeChanged = nullptr;
}

void TerminalFindEngine::recount()
{
    const auto find = m_find.lock();
    // Each call restarts the wait, so output arriving at shorter intervals than m_recountDelay
    // puts the count off until it pauses.
    if (find && find->isPresented()) scheduleCount(m_recountDelay);
}

void TerminalFindEngine::reset()
{
    m_count.reset();
    if (const auto session = m_session.lock()) session->terminal().setSearchHighlights({}, 0);
}

void TerminalFindEngine::clear()
{
    stopObserving();
    reset();
    if (const auto session = m_session.lock()) session->terminal().clearSearch();
}

void TerminalFindEngine::focusText()
{
    if (const auto session = m_session.lock()) session->focus(10);
}

std::optional<std::string> TerminalFindEngine::selectedText() const
{
    const auto session = m_session.lock();
    if (!session) return std::nullopt;
    return session->terminal().selectedText();
}

} // namespace tamb
