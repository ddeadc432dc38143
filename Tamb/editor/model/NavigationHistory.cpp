#include "editor/model/NavigationHistory.h"

namespace tamb {

std::optional<NavigationHistory::Location> NavigationHistory::current() const
{
    if (m_index < 0 || m_index >= static_cast<int>(m_entries.size())) return std::nullopt;
    return m_entries[static_cast<size_t>(m_index)];
}

void NavigationHistory::record(Location location)
{
    if (m_index + 1 < static_cast<int>(m_entries.size())) m_entries.resize(static_cast<size_t>(m_index + 1));
    if (auto here = current(); here && *here == location) return;
    m_entries.push_back(std::move(location));
    m_index = static_cast<int>(m_entries.size()) - 1;
    changed.emit();
}

void NavigationHistory::clear()
{
    if (m_entries.empty() && m_index == -1 && !m_pendingTarget) return;
    m_entries.clear();
    m_index = -1;
    m_pendingTarget.reset();
    changed.emit();
}

} // namespace tamb
