/*
 * Keeps a list of stops and an index into it, which back and forward move and record refines or
 * extends. Back and forward also leave the stop they chose as the pending target, so the caller is
 * expected to go there and then record the arrival. That record consumes the target and updates
 * the current stop instead of cutting off the forward ones.
 */
#include "editor/model/NavigationHistory.h"

namespace tamb {

std::optional<NavigationHistory::Location> NavigationHistory::current() const
{
    if (m_index < 0 || m_index >= static_cast<int>(m_entries.size())) return std::nullopt;
    return m_entries[static_cast<size_t>(m_index)];
}

bool NavigationHistory::samePlace(const Location &a, const Location &b)
{
    if (a.isDocument != b.isDocument) return false;
    // When just one side has a file, the last line yields false, even for the same tab.
    if (a.url && b.url) return *a.url == *b.url;
    return !a.url && !b.url && a.tabID == b.tabID;
}

void NavigationHistory::record(Location location, Cause cause)
{
    const auto replaceCurrent = [&] {
        Location &here = m_entries[size_t(m_index)];
        if (here == location) return;
        here = std::move(location);
        changed.emit();
    };
    // The exchange clears the target whether or not it matches, so only the first record after a
    // move can count as its arrival. A match ignores the line distance and the cause.
    if (const std::optional<Location> target = std::exchange(m_pendingTarget, std::nullopt)) {
        if (samePlace(location, *target)) {
            if (m_index >= 0) replaceCurrent();
            else changed.emit();
            return;
        }
    }
    if (m_index < 0) {
        m_entries = {std::move(location)};
        m_index = 0;
        changed.emit();
        return;
    }
    const Location &here = m_entries[size_t(m_index)];
    if (samePlace(location, here)) {
        const int apart = location.line > here.line ? location.line - here.line : here.line - location.line;
        if ((cause == Cause::caretMove && apart <= 9) || (cause != Cause::caretMove && apart == 0)) {
            replaceCurrent();
            return;
        }
    }
    m_entries.resize(size_t(m_index + 1));
    m_entries.push_back(std::move(location));
    if (m_entries.size() > maxEntries) m_entries.erase(m_entries.begin(), m_entries.end() - std::ptrdiff_t(maxEntries));
    // Taken from the size after trimming, since erasing at the front shifts the positions.
    m_index = int(m_entries.size()) - 1;
    changed.emit();
}

std::optional<NavigationHistory::Location> NavigationHistory::back(const StopExists &exists)
{
    bool dropped = false;
    std::optional<Location> found;
    while (m_index > 0) {
        // With stops A, B and the index at 1, a vanished A is erased at 0, which leaves B at 0 as
        // the current stop.
        --m_index;
        if (!exists || exists(m_entries[size_t(m_index)])) {
            found = m_entries[size_t(m_index)];
            m_pendingTarget = found;
            break;
        }
        // Gone: the stop the user came from now sits at the index.
        m_entries.erase(m_entries.begin() + m_index);
        dropped = true;
        if (m_index < 1) break;
    }
    if (found || dropped) changed.emit();
    return found;
}

std::optional<NavigationHistory::Location> NavigationHistory::forward(const StopExists &exists)
{
    bool dropped = false;
    std::optional<Location> found;
    while (m_index < int(m_entries.size()) - 1) {
        ++m_index;
        if (!exists || exists(m_entries[size_t(m_index)])) {
            found = m_entries[size_t(m_index)];
            m_pendingTarget = found;
            break;
        }
        m_entries.erase(m_entries.begin() + m_index);
        // Returns to the stop the user stands on; the next pass then tests the entry that slid
        // into the gap.
        --m_index;
        dropped = true;
    }
    if (found || dropped) changed.emit();
    return found;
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
