#pragma once

#include "foundation/Observable.h"

#include <memory>
#include <string>

namespace tamb {

class FindEngine;

// The find bar's state for one pane: what is asked, with which options,
// and what the active engine reported. Each property notifies only when
// its value changes. Main thread only.
class FindState {
public:
    bool isPresented() const { return m_presented; }
    void setPresented(bool presented);
    const std::string &query() const { return m_query; }
    void setQuery(const std::string &query);
    bool caseSensitive() const { return m_caseSensitive; }
    void setCaseSensitive(bool on);
    bool regex() const { return m_regex; }
    void setRegex(bool on);
    bool highlightsVisible() const { return m_highlightsVisible; }
    void setHighlightsVisible(bool on);

    int matchCount() const { return m_matchCount; }
    int current() const { return m_current; } // 1-based, 0 for none
    bool countCapped() const { return m_countCapped; }
    void setCountCapped(bool capped);
    bool countPending() const { return m_countPending; }
    void setCountPending(bool pending);

    // The engine behind the bar (the active tab's); not owned.
    FindEngine *engine() const { return m_engine; }
    void setEngine(FindEngine *engine) { m_engine = engine; }

    // Sets the count and the current match, each only when it changed, and
    // ends the pending state.
    void reportCount(int count, int current);
    // While the bar is presented with highlights on: turns them off and has
    // the engine update its highlights.
    void hideHighlights();
    // While the bar is presented: turns highlights on and has the engine
    // search for the query (it reads the options here). Hidden, it does
    // nothing at all.
    void search();

    Signal<> changed;

private:
    template<class T>
    void assign(T &field, const T &value);

    bool m_presented = false;
    std::string m_query;
    bool m_caseSensitive = false;
    bool m_regex = false;
    bool m_highlightsVisible = true;
    int m_matchCount = 0;
    int m_current = 0;
    bool m_countCapped = false;
    bool m_countPending = false;
    FindEngine *m_engine = nullptr;
};

} // namespace tamb
