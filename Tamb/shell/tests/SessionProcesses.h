#pragma once

// What a test's tamb leaves running once it quits, found and ended: tamb's
// keeper holds the shells and agents for the next launch, and nothing of
// a test may outlive it.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tamb::shell::on_display {

// The processes whose environment names `runtime` as their XDG runtime
// folder: a session's tamb, its keeper and every shell and agent they
// started (the display and the test's own tools are started without it).
// Zombies are left out: they have ended.
std::vector<pid_t> processesWithRuntimeFolder(const std::string &runtime);

// One line per process: its id and command line.
std::string describeProcesses(const std::vector<pid_t> &pids);

// The keys of the sessions the keeper of a tamb of the built tree, whose
// runtime folder is `runtime`, holds after tamb quit, asked over its
// rendezvous socket as the next launch asks; none when no keeper holds
// any. The hold goes on: the question claims nothing.
std::vector<std::string> heldSessionKeys(const std::string &runtime);

// After a test's tamb quit: ends its keeper's hold at once (the "bye" of a
// launch that claims nothing) and waits for every process of the session
// to end; true when none is left. Stragglers are reported as a test
// failure and killed, so no test leaves anything behind either way.
bool endSessionProcesses(const std::string &runtime, std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace tamb::shell::on_display
