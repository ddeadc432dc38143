#pragma once

#include "window/tabs/TabBarGeometry.h"

namespace tamb {

// Seconds on the monotonic clock: the media time of glides and fades.
double mediaTimeNow();

// Per-frame callbacks on the UI thread, from a 60 Hz timer that also fires
// while a press or a drag is tracked. A link stops when it is destroyed.
FrameLinkFactory timerFrameLinks();

} // namespace tamb
