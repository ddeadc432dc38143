#pragma once

#include <optional>

#include "foundation/Clock.h"

namespace tamb {

// When a click or drag in a transcript last took the keyboard to select
// text; none until then. A composer asked to take the focus right after
// reads and clears it and leaves the focus where the reader just put it.
// Main thread.
inline std::optional<Clock::TimePoint> &transcriptSelectionUptime()
{
    static std::optional<Clock::TimePoint> stamp;
    return stamp;
}

} // namespace tamb
