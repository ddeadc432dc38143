/*
 * Folds put-off reloads into one debt, which take() hands over and clears, so a second take()
 * returns nothing.
 */
#include "assistant/ui/transcript/view/DeferredReload.h"

#include <utility>

namespace tamb {

void DeferredReload::putOff(bool force, const std::optional<RowPin> &pin)
{
    m_owed = true;
    m_force = m_force || force;
    // A later reload without a pin leaves the earlier pin standing.
    if (pin) m_pin = pin;
}

std::optional<DeferredReload::Owed> DeferredReload::take()
{
    if (!m_owed) return std::nullopt;
    m_owed = false;
    return Owed{std::exchange(m_force, false), std::exchange(m_pin, std::nullopt)};
}

QObject *DeferredReload::watch(QObject *window) { return std::exchange(m_watchedWindow, window); }

} // namespace tamb
