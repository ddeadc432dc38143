#pragma once

#include <functional>
#include <utility>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Observable.h"
#include "foundation/Uuid.h"

namespace tamb {

// A window's back/forward history: the stops the user jumped between, and
// where in that list they stand. Main thread only; `changed` fires when the
// entries, the index or the pending target change.
class NavigationHistory {
public:
    struct Location {
        Location(std::optional<std::string> url = std::nullopt, int line = 1, bool isDocument = true)
            : url(std::move(url)), line(line), isDocument(isDocument)
        {
        }

        std::optional<std::string> url; // none: an untitled buffer
        int line = 1;                   // 1-based
        bool isDocument = true;         // false: a stop in a non-document tab
        std::optional<Uuid> tabID;
        std::optional<Uuid> paneID;
        int column = 0;                 // 0-based, UTF-16 units
        friend bool operator==(const Location &, const Location &) = default;
    };

    // Why the place changed: a caret moved by keys (or anything but a
    // click), a click, or an explicit move (a reveal, a restore, a switch to
    // a non-document tab).
    enum class Cause { caretMove = 0, click = 1, jump = 2 };
    static constexpr size_t maxEntries = 100;
    // A document by its file; otherwise (no file) the same tab.
    static bool samePlace(const Location &a, const Location &b);

    const std::vector<Location> &entries() const { return m_entries; }
    // The current stop; negative when there is none.
    int index() const { return m_index; }
    const std::optional<Location> &pendingTarget() const { return m_pendingTarget; }
    // The stop at `index`, when it names one.
    std::optional<Location> current() const;

    // Refines the current stop when the place is the same one (on the same
    // line for a click or a jump, fewer than 10 lines away for a caret
    // move, or the arrival at the stop Back or Forward chose); otherwise
    // adds a stop after it, the forward stops going and the oldest beyond
    // `maxEntries` too.
    void record(Location location, Cause cause = Cause::jump);
    // Whether a stop still leads somewhere: a tab that holds it, or its file.
    using StopExists = std::function<bool(const Location &)>;
    // The previous (next) stop that still exists, now the target whose
    // arrival the next record recognises; stops that lead nowhere are
    // dropped on the way. None when there is none.
    std::optional<Location> back(const StopExists &exists);
    std::optional<Location> forward(const StopExists &exists);
    bool canGoForward() const { return m_index >= 0 && m_index < int(m_entries.size()) - 1; }
    // Drops every entry (index -1, no pending target).
    void clear();

    Signal<> changed;

private:
    std::vector<Location> m_entries;
    int m_index = -1;
    std::optional<Location> m_pendingTarget;
};

} // namespace tamb
