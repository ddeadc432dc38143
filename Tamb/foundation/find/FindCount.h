#pragma once

#include "foundation/find/FindState.h"
#include "foundation/Dispatch.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

// The count an engine keeps of its search's matches, made a pause after
// the search moves: which search it counted, the matches (up to a cap),
// the 1-based place of the current one (0 for none), whether the cap cut
// the list, whether later searches go on from the selection, and the count
// on its way. Main thread only.
template<class Match>
struct FindCount {
    std::optional<std::string> countedSearch;
    std::vector<Match> matches;
    int index = 0;
    bool capped = false;
    bool anchored = false;
    std::shared_ptr<WorkItem> pending;

    void cancelPending()
    {
        if (pending) pending->cancel();
        pending.reset();
    }
    // Forgets the count and the anchor; a count on its way is cancelled.
    void reset()
    {
        cancelPending();
        countedSearch.reset();
        matches.clear();
        index = 0;
        capped = false;
        anchored = false;
    }
    // Shows the count in the find bar.
    void report(FindState &find) const
    {
        find.reportCount(int(matches.size()), index);
        find.setCountCapped(capped);
    }
};

// What names a search for its count: "caseSensitive|regex|query" of the
// find bar; nothing without a bar or with an empty query.
inline std::optional<std::string> findSearchKey(const FindState *find)
{
    if (!find || find->query().empty()) return std::nullopt;
    return std::string(find->caseSensitive() ? "true" : "false") + "|" + (find->regex() ? "true" : "false") + "|" +
           find->query();
}

} // namespace tamb
