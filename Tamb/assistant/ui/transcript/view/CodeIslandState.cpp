/*
 * Tracks one live code row and a scroll offset per row key that counts only for the same text
 * length. Activating a row, even the same one again, forgets the kept code, so setActiveCode() has
 * to come after activate().
 */
#include "assistant/ui/transcript/view/CodeIslandState.h"

#include <utility>

namespace tamb {

std::optional<std::string> CodeIslandState::activate(const std::optional<std::string> &key)
{
    std::optional<std::string> old = std::exchange(m_activeKey, key);
    m_activeCode.reset();
    return old;
}

std::optional<CanvasRow::Code> CodeIslandState::activeCode(const std::string &rowKey) const
{
    if (m_activeCode && m_activeKey == rowKey) return m_activeCode;
    return std::nullopt;
}

double CodeIslandState::storedOffset(const std::string &key, size_t length) const
{
    const auto found = m_offsets.find(key);
    if (found == m_offsets.end() || found->second.length != length) return 0;
    return found->second.x;
}

void CodeIslandState::keepOffset(const std::string &key, double offset, size_t length)
{
    if (offset > 0.5) {
        // Tested before the insert, so 201 entries can exist; the next offset kept empties the map
        // first, whichever key it is for.
        if (m_offsets.size() > offsetCap) m_offsets.clear();
        m_offsets[key] = {offset, length};
    } else {
        m_offsets.erase(key);
    }
}

} // namespace tamb
