#pragma once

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

    const std::vector<Location> &entries() const { return m_entries; }
    // The current stop; negative when there is none.
    int index() const { return m_index; }
    const std::optional<Location> &pendingTarget() const { return m_pendingTarget; }
    // The stop at `index`, when it names one.
    std::optional<Location> current() const;

    // Records a new stop after the current one: the forward stops go.
    void record(Location location);
    // Drops every entry (index -1, no pending target).
    void clear();

    Signal<> changed;

private:
    std::vector<Location> m_entries;
    int m_index = -1;
    std::optional<Location> m_pendingTarget;
};

} // namespace tamb
