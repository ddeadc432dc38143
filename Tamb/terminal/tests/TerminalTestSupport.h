#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tamb::testing {

// Turns the event loop until `done` holds or `timeout` passes; the result
// of `done` at the end. For waiting on real shells, never for timer rules.
bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(15));

// The claude terminal integration scripts, installed once into a private folder.
const std::string &integrationFolder();

} // namespace tamb::testing
