/*
 * Narrows a rebuild by a set of changed ids and a full flag, both cleared by pictured().
 */
#include "assistant/ui/transcript/view/FeedDemand.h"

#include <algorithm>
#include <utility>

namespace tamb {

bool FeedDemand::onlyChanged(const std::string &lastID) const
{
    // Also true for an empty set, so only onlyMessagesChanged() tells that something did change.
    return std::all_of(m_dirty.begin(), m_dirty.end(), [&](const std::string &id) { return id == lastID; });
}

void FeedDemand::pictured(Settings settings)
{
    m_settings = std::move(settings);
    m_full = false;
    m_dirty.clear();
}

bool FeedDemand::schedule()
{
    if (m_scheduled) return false;
    m_scheduled = true;
    return true;
}

} // namespace tamb
