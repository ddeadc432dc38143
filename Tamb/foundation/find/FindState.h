#pragma once

#include "foundation/Observable.h"

#include <memory>
#include <optional>
#include <string>

namespace tamb {

class FindEngine;

// The find bar's state for one pane: what is asked, with which options,
// and what the active engine reported. Each property notifies only when
// its value changes. Main thread only.
class FindState {
public:
    // Starts from the query and options last used anywhere (the defaults
    // store's "find.query", "find.caseSensitive" and "find.regex").
    FindState();

    bool isPresented() const { return m_presented; }
    // Shows or hides the bar (with its replace row as asked), highlights
    // on. Hiding clears the engine and zeroes the counts. Starts no search
    // and moves no focus: the pane uses it when a tab's find presentation
    // comes back.
    void setPresented(bool presented, bool replace = false);
    // Shows the bar for a menu command: the replace row when asked and the
    // content can be replaced (never hidden here), the engine's selection
    // as the query when it has one, a focus request for the query field,
    // then a search.
    void open(bool replace);
    // The engine's selected text, else its word at the caret, becomes the
    // query (stored and searched as any query change); the bar is not
    // opened. Nothing happens when there is neither.
    void useSelectionForFind();
    // Hides the bar from the bar itself: as hiding above, and the searched
    // view takes the keyboard focus back.
    void close();
    const std::string &query() const { return m_query; }
    // The query and the two options: a change is stored for every pane and
    // searched for (a hidden bar only stores it).
    void setQuery(const std::string &query);
    // Not stored and never searched for.
    const std::string &replacement() const { return m_replacement; }
    void setReplacement(const std::string &replacement);
    bool caseSensitive() const { return m_caseSensitive; }
    void setCaseSensitive(bool on);
    bool regex() const { return m_regex; }
    void setRegex(bool on);
    bool highlightsVisible() const { return m_highlightsVisible; }
    void setHighlightsVisible(bool on);
    bool showReplace() const { return m_showReplace; }
    void setShowReplace(bool show);
    // What the active content allows; the pane sets both when it routes
    // find to a tab.
    bool allowsReplace() const { return m_allowsReplace; }
    void setAllowsReplace(bool allows);
    bool countAvailable() const { return m_countAvailable; }
    void setCountAvailable(bool available);
    // Raised by one each time the query field should take the keyboard;
    // the bar acts on a change on the next turn of the main queue.
    int focusRequest() const { return m_focusRequest; }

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
    // Highlights on, then the engine steps (+1 next, −1 previous); a step
    // from the last match to the first, or back from the first to the
    // last, raises a new wrap pulse.
    void step(int direction);
    void replace();

    struct WrapPulse {
        int id = 0;
        bool backwards = false;
        friend bool operator==(const WrapPulse &, const WrapPulse &) = default;
    };
    const std::optional<WrapPulse> &wrapPulse() const { return m_wrapPulse; }
    int wrapCount() const { return m_wrapCount; }

    Signal<> changed;

private:
    template<class T>
    void assign(T &field, const T &value);
    template<class T>
    void assignOption(T &field, const T &value);

    bool m_presented = false;
    bool m_showReplace = false;
    std::string m_query;
    std::string m_replacement;
    bool m_caseSensitive = false;
    bool m_regex = false;
    bool m_highlightsVisible = true;
    int m_matchCount = 0;
    int m_current = 0;
    bool m_countCapped = false;
    bool m_countPending = false;
    bool m_allowsReplace = true;
    bool m_countAvailable = true;
    int m_focusRequest = 0;
    std::optional<WrapPulse> m_wrapPulse;
    int m_wrapCount = 0;
    FindEngine *m_engine = nullptr;
    bool m_loading = false;
};

} // namespace tamb
