#pragma once

#include <string>

namespace tamb::xdg {

// The user's folders as the XDG base-directory rules name them. A variable
// that is unset, empty or not an absolute path is ignored, as those rules
// require, and the folder under the home folder is used instead. Nothing is
// created here.

// $HOME, else the password database's entry for the real user id.
std::string homeFolder();
// $XDG_CONFIG_HOME or ~/.config.
std::string configHome();
// $XDG_DATA_HOME or ~/.local/share.
std::string dataHome();
// $XDG_CACHE_HOME or ~/.cache.
std::string cacheHome();
// $XDG_RUNTIME_DIR; empty when unset or not absolute.
std::string runtimeDirectory();

} // namespace tamb::xdg
