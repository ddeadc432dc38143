#pragma once

#include <chrono>
#include <optional>

#include "foundation/Clock.h"

namespace tamb {

// The two time records every view of rendered prose keeps (system uptime,
// seconds): the link text views and the transcript canvas write them, the
// chat and its composer read and clear them. Main thread.
struct ProsePressRecords {
    // When a press last landed on a link, an image or other content that
    // took the click for itself; none from the start of every press. The
    // chat's own click within a second after it leaves the keyboard alone.
    static std::optional<double> &consumedPressTime()
    {
        static std::optional<double> stamp;
        return stamp;
    }
    // When a click gesture last left a selection behind and took the
    // keyboard; none after a plain click. A composer asked for the focus
    // within the double-click interval after it keeps away.
    static std::optional<double> &selectionClaimedAt()
    {
        static std::optional<double> stamp;
        return stamp;
    }
    static double uptime() { return std::chrono::duration<double>(Clock::system().now().time_since_epoch()).count(); }
};

} // namespace tamb
