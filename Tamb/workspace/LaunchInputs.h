#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// The value of an argument flag: the rest of the first argument that is the
// flag followed by "=" (possibly empty), else the argument after the first
// one equal to the flag (none when that one is last), else none.
std::optional<std::string> launchArgumentValue(std::string_view flag, const std::vector<std::string> &arguments);

// "--no-restore" among the arguments, or TAMB_NO_RESTORE exactly "1".
bool isRestoreDisabled(const std::vector<std::string> &arguments, const char *noRestoreVariable);

// True when `path` names a directory (following links).
bool isExistingDirectory(const std::string &path);

// What the first window is asked to open at launch, read once from the
// command line and the environment; the window is handed this, never the
// raw arguments.
struct LaunchInputs {
    std::optional<std::string> folder;
    std::optional<std::string> file;
    // The folder opens without its remembered tabs, and no earlier session
    // comes back.
    bool restoreDisabled = false;
    friend bool operator==(const LaunchInputs &, const LaunchInputs &) = default;
};

// The folder: TAMB_ROOT when present (even empty), else "--root", else
// "--folder", else "--open" when it names a directory. The file: TAMB_FILE
// when present, else "--file", else "--open" when it names no directory.
// Restore is off as isRestoreDisabled says, with TAMB_NO_RESTORE.
// `variable` reads the environment (null: unset); `isDirectory` asks the
// file system.
LaunchInputs resolveLaunchInputs(const std::vector<std::string> &arguments,
                                 const std::function<const char *(const char *)> &variable,
                                 const std::function<bool(const std::string &)> &isDirectory);

} // namespace tamb
