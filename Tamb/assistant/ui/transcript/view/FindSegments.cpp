/*
 * Numbers searches through a shared counter that tickets hold weakly, and looks up where segments
 * start in a row's text.
 */
#include "assistant/ui/transcript/view/FindSegments.h"

namespace tamb {

bool FindSegments::Ticket::live() const
{
    const auto now = current.lock();
    // A ticket dies when a later search raises the counter, or when the counter itself is gone.
    return now && *now == generation;
}

FindSegments::Ticket FindSegments::startSearch() { return {++*m_generation, m_generation}; }

std::optional<int> FindSegments::start(const std::string &rowKey, const std::string &segment) const
{
    if (segment.empty()) return 0;
    const auto row = m_starts.find(rowKey);
    if (row == m_starts.end()) return std::nullopt;
    const auto found = row->second.find(segment);
    if (found == row->second.end()) return std::nullopt;
    return found->second;
}

} // namespace tamb
