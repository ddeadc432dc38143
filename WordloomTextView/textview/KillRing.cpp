/*
 * Keeps kills in a fixed circular buffer whose single index is advanced by both kill and
 * yankAndSelect.
 */
#include "WordloomTextView/textview/KillRing.h"

#include "WordloomTextView/settings/EngineDefaults.h"

#include <algorithm>
#include <cmath>

namespace wordloom {

KillRing::KillRing(std::optional<int> size)
{
    int count = size.value_or(1);
    if (!size) {
        // Clamped while still a double, because converting an out-of-range double to int is
        // undefined.
        if (const auto configured = EngineDefaults::number("NSTextKillRingSize"); configured && std::isfinite(*configured))
            count = int(std::clamp(*configured, -1.0, 1000000.0));
        else
            count = 0;
    }
    // At least one entry keeps the modulo below from dividing by zero.
    m_buffer.assign(std::size_t(std::max(count, 1)), std::vector<std::u16string>{std::u16string()});
}

KillRing &KillRing::shared()
{
    static KillRing ring;
    return ring;
}

void KillRing::kill(const std::vector<std::u16string> &strings)
{
    // Advances before writing, so with three entries the first kill lands in slot 1.
    m_index = (m_index + 1) % m_buffer.size();
    m_buffer[m_index] = strings;
}

std::vector<std::u16string> KillRing::yank() const
{
    return m_buffer[m_index];
}

std::vector<std::u16string> KillRing::yankAndSelect()
{
    std::vector<std::u16string> entry = m_buffer[m_index];
    incrementIndex();
    return entry;
}

void KillRing::incrementIndex()
{
    m_index = (m_index + 1) % m_buffer.size();
}

} // namespace wordloom
