#pragma once

#include "editor/find/ProseMatching.h"
#include "foundation/find/FindEngine.h"
#include "foundation/Observable.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class Clock;
class FindState;
class WorkItem;

// One match of a find in prose: the row (by the target's own key and its
// place in the target's rows), the piece of prose inside the row, and where
// the match lies in that piece's text.
struct ProseMatch {
    std::string rowKey;
    std::size_t rowIndex = 0;
    std::string segment;
    ProseRange range;
    friend bool operator==(const ProseMatch &, const ProseMatch &) = default;
};

// A searchable piece of prose of a row, with an id stable within its row
// and the text as drawn.
struct ProseSegment {
    std::string id;
    std::u16string text;
    friend bool operator==(const ProseSegment &, const ProseSegment &) = default;
};

// What a target answers for a query: every match in reading order, and
// whether it stopped at its cap.
struct ProseFindAnswer {
    std::vector<ProseMatch> matches;
    bool capped = false;
};

// A view of many separately drawn pieces of prose that a ProseFindEngine
// searches. Main thread.
class ProseFindTarget {
public:
    virtual ~ProseFindTarget() = default;
    // Every match of the query in the target's rows. The answer may come
    // later (a long transcript is searched off the main thread), always on
    // the main thread; a later call supersedes an earlier one, whose answer
    // may never come. A target with no rows answers no matches.
    virtual void matches(const ProseQuery &query, std::function<void(ProseFindAnswer)> done);
    // Scrolls so that the match is visible.
    virtual void reveal(const ProseMatch &) {}
    // Redraws the find chips of the visible rows.
    virtual void repaintFindHighlights() {}
    virtual std::optional<std::string> selectedText() const = 0;
    virtual void focusText() {}
};

// The find bar's engine for prose that is not one text buffer (a chat's
// transcript): it asks its target for the matches, keeps them and the
// current one, steps through them with wrap-around, keeps the current
// match across refreshes by identity, then row, then position, reports the
// count to the find bar, and has the target reveal and repaint. Prose is
// read-only: replacing does nothing. Main thread only.
class ProseFindEngine final : public FindEngine, public std::enable_shared_from_this<ProseFindEngine> {
public:
    ProseFindEngine();
    ~ProseFindEngine() override;

    // The find bar the engine reports to; its options decide the query's
    // flags. Not owned.
    void setFind(std::weak_ptr<FindState> find) { m_find = std::move(find); }
    std::shared_ptr<FindState> find() const { return m_find.lock(); }
    // The view searched. A different, present target is searched at once
    // (without scrolling); the same one again, or none, changes nothing.
    void setTarget(std::weak_ptr<ProseFindTarget> target);
    std::shared_ptr<ProseFindTarget> target() const { return m_target.lock(); }

    const ProseQuery &query() const { return m_query; }
    // The compiled query the segments draw their matches with (main thread).
    const ProseMatcher &matcher() const { return *m_matcher; }
    const std::vector<ProseMatch> &matches() const { return m_matches; }
    // −1 for none.
    int currentIndex() const { return m_currentIndex; }
    std::optional<ProseMatch> currentMatch() const;
    // Whether segments draw their chips now: never for an empty query;
    // always without a find bar; else as the bar's highlights setting says.
    bool highlightsShown() const;
    // With no current match before, a new search selects the last match
    // (the newest reply) rather than the first.
    bool opensOnLastMatch() const { return m_opensOnLastMatch; }
    void setOpensOnLastMatch(bool last);

    // Searches the matches again; `reveal` scrolls to the current one.
    void refresh(bool reveal);
    // A refresh without scrolling 0.2 s from now, one for a burst of
    // calls; nothing while the query is empty.
    void scheduleRefresh();
    bool refreshScheduled() const { return m_refreshScheduled; }

    // The match that is current after the matches were found again: the
    // same match, else the first in its row, else the first at or after
    // its row's position, else the last; with none before, the last when
    // `opensOnLast`, else the first. None without matches.
    static std::optional<std::size_t> chooseCurrentMatch(const std::vector<ProseMatch> &matches, const std::optional<ProseMatch> &previous,
                                                         bool opensOnLast);

    // The system beep, sounded by a step with nothing to step to.
    std::function<void()> beep;
    // The clock of the coalesced refresh (the system clock when null).
    void setClock(Clock *clock) { m_clock = clock; }

    // Raised when the query, the matches or the current match change.
    Signal<> changed;

    // FindEngine. The case flag and the regular-expression flag come from
    // the find bar; without one the search is literal and ignores case. An
    // empty result reads as the bar's default, "No results". Highlights,
    // focus and the selection are the target's.
    void search(const std::string &text) override;
    void step(int direction) override;
    void clear() override;
    void updateHighlights() override
    {
        if (const auto target = m_target.lock()) target->repaintFindHighlights();
    }
    void focusText() override
    {
        if (const auto target = m_target.lock()) target->focusText();
    }
    std::optional<std::string> selectedText() const override
    {
        if (const auto target = m_target.lock()) return target->selectedText();
        return std::nullopt;
    }

private:
    void setQuery(ProseQuery query);
    void setCurrentIndex(int index);
    void report();

    ProseQuery m_query;
    std::unique_ptr<ProseMatcher> m_matcher;
    std::vector<ProseMatch> m_matches;
    bool m_capped = false;
    int m_currentIndex = -1;
    bool m_opensOnLastMatch = true;
    std::weak_ptr<FindState> m_find;
    std::weak_ptr<ProseFindTarget> m_target;
    bool m_refreshScheduled = false;
    std::shared_ptr<WorkItem> m_scheduled;
    // Raised by each refresh, so that an answer to an older one is dropped.
    int m_generation = 0;
    Clock *m_clock = nullptr;
};

// What the views of one row need to draw their matches: the engine (weak)
// and the row's key.
struct ProseFindRow {
    std::weak_ptr<const ProseFindEngine> engine;
    std::string rowKey;
};

// A match to draw in a segment's text, current or not.
struct FindChipRange {
    ProseRange range;
    bool isCurrent = false;
    friend bool operator==(const FindChipRange &, const FindChipRange &) = default;
};

// The matches of the engine's query in one segment's text, found again as
// the segment is drawn; the one equal to the engine's current match (same
// row, segment and range) is current. None without an engine, while its
// highlights are hidden or with an empty query.
std::vector<FindChipRange> findChipRanges(const ProseFindRow &row, const std::string &segment, std::u16string_view text);

} // namespace tamb
