#pragma once

#include <functional>
#include <string_view>

namespace wlsupervisor {

// Every line the keeper logs goes through here: one write of
// "[wl-supervisor] " + text + "\n" to standard error, so lines of the
// keeper and of the application never interleave mid-line.
void supervisorLog(std::string_view text);

// Tests that drive the keeper's parts in-process see each text here as
// well (nullptr removes the observer). Not thread-safe: the keeper has one
// thread.
void setSupervisorLogObserver(std::function<void(std::string_view)> observer);

} // namespace wlsupervisor
