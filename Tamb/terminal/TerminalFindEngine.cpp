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

TerminalFindEngine::~TerminalFindEngine()
{
    if (m_pendingCount) m_pendingCount->cancel();
}

std::optional<std::string> TerminalFindEngine::searchKey() const
{
    const auto find = m_find.lock();
    if (!find || find->query().empty()) return std::nullopt;
    return std::string(find->caseSensitive() ? "true" : "false") + "|" + (find->regex() ? "true" : "false") + "|" + find->query();
}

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
    const bool found = m_anchored ? terminal.findNext(query, searchOptions()) : terminal.findPrevious(query, searchOptions());
    if (!found) {
        reset();
        if (find) find->reportCount(0, 0);
        return;
    }
    m_anchored = true;
    if (m_countedSearch && m_countedSearch == searchKey()) publish();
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
    m_anchored = true;
    if (m_countedSearch == searchKey() && !m_matches.empty() && m_index >= 1 && !m_capped) {
        const int total = int(m_matches.size());
        m_index = direction < 0 ? (m_index == 1 ? total : m_index - 1) : (m_index % total) + 1;
        publish();
    } else {
        find->setCountPending(m_countedSearch != searchKey());
    }
    scheduleCount(m_countDelay);
}

void TerminalFindEngine::scheduleCount(double delay)
{
    if (m_pendingCount) m_pendingCount->cancel();
    std::weak_ptr<bool> alive = m_alive;
    m_pendingCount = m_clock.schedule(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(delay)), mainQueue(),
                                      [this, alive] {
                                          if (alive.lock()) count();
                                      });
}

void TerminalFindEngine::count()
{
    m_pendingCount.reset();
    const auto session = m_session.lock();
    const auto find = m_find.lock();
    if (!session || !find || !find->isPresented() || find->query().empty()) return;
    const TerminalSearchResult result = session->terminal().findAll(find->query(), searchOptions(), countLimit);
    m_countedSearch = searchKey();
    m_matches = result.matches;
    m_index = result.index;
    m_capped = result.capped;
    publish();
}

void TerminalFindEngine::publish()
{
    const auto find = m_find.lock();
    if (find) {
        find->reportCount(int(m_matches.size()), m_index);
        find->setCountCapped(m_capped);
    }
    const bool shown = find && find->isPresented() && find->highlightsVisible();
    if (const auto session = m_session.lock()) session->terminal().setSearchHighlights(shown ? m_matches : std::vector<TerminalSearchMatch>{}, m_index);
}

void TerminalFindEngine::startObserving()
{
    const auto session = m_session.lock();
    if (!session) return;
    std::weak_ptr<bool> alive = m_alive;
    auto recountLater = [this, alive] {
        if (alive.lock()) recount();
    };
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
    if (find && find->isPresented()) scheduleCount(m_recountDelay);
}

void TerminalFindEngine::reset()
{
    if (m_pendingCount) m_pendingCount->cancel();
    m_pendingCount.reset();
    m_countedSearch.reset();
    m_matches.clear();
    m_index = 0;
    m_capped = false;
    m_anchored = false;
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
