#pragma once

#include <set>
#include <string>
#include <string_view>

namespace tamb {

// The window chrome's workarounds the user can switch off by naming them in
// the defaults value "tambQuiet": words split at commas and spaces, matched
// exactly. Read once per process. "appearance" stops the late repair of a
// window that comes back after a flip between light and dark (the passes
// at the flip still run), "keyrepair" the launch's keyboard repair, and
// "blur" the softening of what passes under a pane's top band (its colour
// ramp still shows); the others name macOS title-bar repairs this platform
// does not run.
namespace QuietSwitches {

std::set<std::string> parse(std::string_view value);
// Whether the word is in the stored value (read on the first question).
bool isQuiet(std::string_view word);
inline bool quietTitlebar() { return isQuiet("titlebar"); }
inline bool quietAppearance() { return isQuiet("appearance"); }
inline bool quietPocket() { return isQuiet("pocket"); }
inline bool quietKeyRepair() { return isQuiet("keyrepair"); }
inline bool quietBlur() { return isQuiet("blur"); }

} // namespace QuietSwitches

} // namespace tamb
