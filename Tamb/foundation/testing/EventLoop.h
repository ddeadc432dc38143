#pragma once

#include <chrono>
#include <functional>

namespace tamb::testing {

// Waits until `done` holds or `timeout` passes, turning the application's
// event loop meanwhile when called on its thread (else sleeping briefly);
// the result of `done` at the end. For waiting on real processes, sockets
// and files, never for timer rules (those take an injected clock).
bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(15));
// The same, asking `done` after each single pass of the event loop (on its
// thread): true at the first pass that makes it hold, before anything that
// pass queued for the next has run, as an input event waiting behind that
// pass meets it.
bool runPassesUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(15));

} // namespace tamb::testing
