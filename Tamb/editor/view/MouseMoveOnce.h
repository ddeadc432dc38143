#pragma once

#include <QtCore/QPointF>

#include <optional>
#include <utility>

namespace tamb {

// Filters out a repeated pointer move: the same timestamp at the same
// place as the move before it.
struct MouseMoveOnce {
    std::optional<std::pair<qulonglong, QPointF>> last;

    // True when the move is new (and remembers it); false for a repeat.
    bool admit(qulonglong timestamp, QPointF windowPoint)
    {
        if (last && last->first == timestamp && last->second == windowPoint) return false;
        last = std::make_pair(timestamp, windowPoint);
        return true;
    }
};

} // namespace tamb
