/*
 * Setters store a value only when it differs and then call changed, so an observer reading back
 * sees the new value; search and hideHighlights also pass work on to the engine, if one is set.
 */
#include "editor/find/FindState.h"

#include "editor/find/FindEngine.h"

namespace tamb {

template<class T>
void FindState::assign(T &field, const T &value)
{
    if (field == value) return;
    field = value;
    changed();
}

void FindState::setPresented(bool presented) { assign(m_presented, presented); }
void FindState::setQuery(const std::string &query) { assign(m_query, query); }
void FindState::setCaseSensitive(bool on) { assign(m_caseSensitive, on); }
void FindState::setRegex(bool on) { assign(m_regex, on); }
void FindState::setHighlightsVisible(bool on) { assign(m_highlightsVisible, on); }
void FindState::setCountCapped(bool capped) { assign(m_countCapped, capped); }
void FindState::setCountPending(bool pending) { assign(m_countPending, pending); }

void FindState::reportCount(int count, int current)
{
    // If all three values differ, changed is called three times, the first while m_current and
    // m_countPending still hold their old values.
    assign(m_matchCount, count);
    assign(m_current, current);
    assign(m_countPending, false);
}

void FindState::hideHighlights()
{
    if (!m_presented || !m_highlightsVisible) return;
    assign(m_highlightsVisible, false);
    if (m_engine) m_engine->updateHighlights();
}

void FindState::search()
{
    if (!m_presented) return;
    assign(m_highlightsVisible, true);
    if (m_engine) m_engine->search(m_query);
}

} // namespace tamb
