#pragma once

#include <functional>

namespace tamb::shell {

// Runs `work` once a window is on screen and `launchShown` holds (every
// window shows what its launch restores), after the frames already asked
// for have painted. Main thread.
void runOnceTheLaunchShows(std::function<void()> work, std::function<bool()> launchShown);

// Qt's raster engine hands each fill of 96 rows or more (a gradient, an
// image drawn) to its global thread pool in parts, one thread woken for
// each, and waits for them. A window's first frames hold many such fills,
// each smaller than the wakes it costs (about 1.5 ms of a 7 ms first paint,
// measured). Until `launchShown` holds, the pool keeps one thread, woken
// once a fill; then it has back as many as it had. Main thread, once the
// application is made.
void oneFillThreadUntilTheLaunchShows(std::function<bool()> launchShown);

} // namespace tamb::shell
