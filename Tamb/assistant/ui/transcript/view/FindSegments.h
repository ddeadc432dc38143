#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tamb {

class ProseFindTarget;

// A transcript as the chat's find target: the target the chat's engine
// searches while the view shows the chat, which search is the current one
// (a new search cancels the one before it), and where each named segment
// of a canvas row starts in the row's text, as the last snapshot made
// them, so matches in them are drawn and revealed in the row's text.
// Main thread; a search's workers only hold its ticket.
class FindSegments {
public:
    const std::shared_ptr<ProseFindTarget> &target() const { return m_target; }
    void setTarget(std::shared_ptr<ProseFindTarget> target) { m_target = std::move(target); }

    // A search that starts: its number, and the ticket that tells whether
    // it is still the current one (`current`).
    struct Ticket {
        int generation = 0;
        std::weak_ptr<int> current;
        bool live() const;
    };
    Ticket startSearch();

    // A new snapshot places its segments anew.
    void clearStarts() { m_starts.clear(); }
    void place(const std::string &rowKey, const std::string &segment, int start) { m_starts[rowKey][segment] = start; }
    // Where a segment starts in its row's text: the empty id is a canvas
    // row's whole text; other ids of canvas rows were placed by the
    // snapshot, and the rest belong to block views (none).
    std::optional<int> start(const std::string &rowKey, const std::string &segment) const;

private:
    std::shared_ptr<ProseFindTarget> m_target;
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
    std::unordered_map<std::string, std::unordered_map<std::string, int>> m_starts;
};

} // namespace tamb
