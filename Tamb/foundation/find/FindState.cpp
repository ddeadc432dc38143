/*
 * Holds what the find bar shows and drives the engine behind it, if there is one. Setters go
 * through assign, which calls changed only when a value differs; the query and its two options go
 * through assignOption, which also stores them and searches again. Searches reach the engine only
 * while the bar is presented, and counts come back through reportCount.
 */
#include "foundation/find/FindState.h"

#include "foundation/find/FindEngine.h"
#include "foundation/DefaultsStore.h"

namespace tamb {

template<class T>
void FindState::assign(T &field, const T &value)
{
    if (field == value) return;
    field = value;
    changed();
}

namespace {

constexpr const char *findQueryKey = "find.query";
constexpr const char *findCaseSensitiveKey = "find.caseSensitive";
constexpr const char *findRegexKey = "find.regex";

} // namespace

FindState::FindState()
{
    // Set while the stored values are read, so that the setters below neither write them back nor
    // start a search.
    m_loading = true;
    const DefaultsStore &defaults = appDefaults();
    setQuery(defaults.string(findQueryKey).value_or(std::string()));
    setCaseSensitive(defaults.boolean(findCaseSensitiveKey, false));
    setRegex(defaults.boolean(findRegexKey, false));
    m_loading = false;
}

template<class T>
void FindState::assignOption(T &field, const T &value)
{
    if (field == value) return;
    assign(field, value);
    if (m_loading) return;
    DefaultsStore &defaults = appDefaults();
    // All three are written whichever one changed, so the stored search is always a complete set.
    defaults.setString(findQueryKey, m_query);
    defaults.setBool(findCaseSensitiveKey, m_caseSensitive);
    defaults.setBool(findRegexKey, m_regex);
    search();
}

void FindState::setPresented(bool presented, bool replace)
{
    // The replace row follows the argument even when the bar is being hidden, unlike in open,
    // which can only turn it on.
    assign(m_showReplace, replace);
    assign(m_presented, presented);
    assign(m_highlightsVisible, true);
    if (presented) return;
    if (m_engine) m_engine->clear();
    assign(m_matchCount, 0);
    assign(m_current, 0);
}

void FindState::open(bool replace)
{
    // A plain Find never takes away a replace row already shown.
    if (replace && m_allowsReplace) assign(m_showReplace, true);
    // An empty or missing selection leaves the last query in place. While the bar is still hidden,
    // the search that setQuery asks for returns at once, and the one at the end of this method
    // does the work.
    if (m_engine)
        if (std::optional<std::string> selected = m_engine->selectedText(); selected && !selected->empty()) setQuery(*selected);
    assign(m_presented, true);
    // The counter is raised directly, not through assign, so changed is called by hand. A bar that
    // is already open thus still hears of each new request.
    ++m_focusRequest;
    changed();
    search();
}

void FindState::useSelectionForFind()
{
    if (!m_engine) return;
    std::optional<std::string> text = m_engine->selectedText();
    if (!text) text = m_engine->wordAtCaret();
    if (!text || text->empty()) return;
    // With the bar hidden this only stores the query, ready for the next open; with it shown, a
    // new query is searched at once.
    setQuery(*text);
}

void FindState::close()
{
    assign(m_presented, false);
    assign(m_highlightsVisible, true);
    if (m_engine) {
        m_engine->clear();
        m_engine->focusText();
    }
    assign(m_matchCount, 0);
    assign(m_current, 0);
}

void FindState::setReplacement(const std::string &replacement) { assign(m_replacement, replacement); }
void FindState::setQuery(const std::string &query) { assignOption(m_query, query); }
void FindState::setCaseSensitive(bool on) { assignOption(m_caseSensitive, on); }
void FindState::setRegex(bool on) { assignOption(m_regex, on); }
void FindState::setHighlightsVisible(bool on) { assign(m_highlightsVisible, on); }
void FindState::setShowReplace(bool show) { assign(m_showReplace, show); }
void FindState::setAllowsReplace(bool allows) { assign(m_allowsReplace, allows); }
void FindState::setCountAvailable(bool available) { assign(m_countAvailable, available); }
void FindState::setCountCapped(bool capped) { assign(m_countCapped, capped); }
void FindState::setCountPending(bool pending) { assign(m_countPending, pending); }

void FindState::reportCount(int count, int current)
{
    assign(m_matchCount, count);
    assign(m_current, current);
    assign(m_countPending, false);
}

void FindState::hideHighlights()
{
    // Returning early when they are already hidden spares the engine a repeated update.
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

namespace tamb {

void FindState::step(int direction)
{
    assign(m_highlightsVisible, true);
    // Both are read before the engine steps, because it may report a new place and count during
    // the call. With 5 matches, going forward from 5 to 1 is a wrap, and so is going backward from
    // 1 to 5. A place reported only after step returns is not seen here.
    const int before = m_current;
    const int count = m_matchCount;
    if (m_engine) m_engine->step(direction);
    const bool forwardWrap = direction >= 1 && before == count && m_current == 1;
    const bool backwardWrap = direction < 1 && before == 1 && m_current == m_matchCount;
    if (before >= 1 && count >= 1 && m_matchCount >= 1 && (forwardWrap || backwardWrap)) {
        ++m_wrapCount;
        // The running count is part of the pulse, so two wraps in the same direction give
        // different values and assign, which skips equal ones, passes on both.
        assign(m_wrapPulse, std::optional<WrapPulse>(WrapPulse{m_wrapCount, direction < 0}));
    }
}

void FindState::replace()
{
    if (m_engine) m_engine->replace();
}

} // namespace tamb
