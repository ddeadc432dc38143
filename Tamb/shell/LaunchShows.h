#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace tamb::shell {

// Runs `work` once a window is on screen and `launchShown` holds (every
// window shows what its launch restores), after the frames already asked
// for have painted; or once `bound` has passed, when given. Main thread.
void runOnceTheLaunchShows(std::function<void()> work, std::function<bool()> launchShown,
                           std::optional<std::chrono::milliseconds> bound = std::nullopt);

// Qt's raster engine hands each fill of 96 rows or more (a gradient, an
// image drawn) to its global thread pool in parts, one thread woken for
// each, and waits for them. A window's first frames hold many such fills,
// each smaller than the wakes it costs (about 1.5 ms of a 7 ms first paint,
// measured). Until `launchShown` holds, the pool keeps one thread, woken
// once a fill; then it has back as many as it had. A launch that never
// shows it all (a restored file on a mount that does not answer) has them
// back after `bound`. Main thread, once the application is made.
void oneFillThreadUntilTheLaunchShows(std::function<bool()> launchShown,
                                      std::chrono::milliseconds bound = std::chrono::seconds(5));

} // namespace tamb::shell
