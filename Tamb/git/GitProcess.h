#pragma once

// Internal to the git library: one bounded run of a child process.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamb::detail {

struct BoundedRunRequest {
    std::string executable;
    std::vector<std::string> arguments;
    std::string directory;
    std::map<std::string, std::string> environment;
    std::optional<std::string> input; // nothing: standard input is /dev/null
    std::chrono::milliseconds timeout{5000};
    std::chrono::milliseconds killGrace{500};
    std::chrono::milliseconds drainGrace{200};
    size_t keptErrorBytes = 0; // standard error beyond this is read and dropped
    // Given the standard output read so far, each time more of it is read
    // (on the running thread).
    std::function<void(std::string_view)> onOutput;
    // When given, standard output is not kept: each piece read is handed
    // over as it comes (on the running thread), and a false return ends the
    // run there, its process group signalled as at the time-out. `onOutput`
    // is then not called.
    std::function<bool(std::string_view)> consume;
    // When above zero, `consume` is also handed an empty piece once this
    // long has passed with nothing read, so that a reader that no longer
    // wants what git would write can end a run that writes nothing yet.
    std::chrono::milliseconds consumeWhenIdle{0};
};

struct BoundedRunResult {
    bool exited = false; // normal exit with `code`
    int code = 0;
    int signal = 0;      // the signal that ended it, when not exited
    bool timedOut = false;
    bool stoppedByReader = false; // `consume` asked for the end
    std::string standardOutput;
    std::string standardError;
};

// Starts the child as the leader of a new process group, registers it as
// an application child, and collects its output until it has exited and
// its pipes are closed (or `drainGrace` has passed after its exit). At the
// time-out the group gets SIGTERM, then SIGKILL after `killGrace`; the
// leader is reaped only after the last signal, so the group's id cannot be
// reused while we signal it. Nothing when the child could not be started.
// Blocking.
std::optional<BoundedRunResult> runBounded(const BoundedRunRequest &request);

} // namespace tamb::detail
