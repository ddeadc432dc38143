#pragma once

#include "foundation/Result.h"

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

class Uuid;

// The scrollback files of terminal sessions: one per session, named by its
// upper-case id + ".term", holding the terminal dump (replayable terminal
// output) and nothing else. They live in "terminal-scrollback" inside the
// per-user 0700 runtime folder; files are 0600 and written atomically.
// Blocking file work on the calling thread.
namespace TerminalScrollbackStore {

inline constexpr double sweepAgeSeconds = 1800;

// The folder (not created here); empty when no private folder can be had.
std::string folder();
std::string path(const Uuid &session);

// Failures are logged at the error level and otherwise ignored.
void write(std::string_view text, const Uuid &session);
// Reads and deletes the file; nothing when it is missing, unreadable or
// empty (an empty file is left for the sweep). Invalid UTF-8 comes back
// with U+FFFD in its place.
std::optional<std::string> take(const Uuid &session);
// An error when the file is missing.
Result<void> remove(const Uuid &session);
// Deletes every entry whose modification time is unknown or not later
// than `nowSeconds` (seconds since 1970) minus 30 minutes.
Result<void> sweep(std::optional<double> nowSeconds = std::nullopt);

} // namespace TerminalScrollbackStore
} // namespace tamb
