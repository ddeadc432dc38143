#pragma once

#include <optional>
#include <string>

namespace tamb {

// True when `path` names a directory (following links).
bool isExistingDirectory(const std::string &path);

// What the first window is asked to open at launch, as the launch's one
// read of the command line and the environment found it; the window is
// handed this, never the raw arguments.
struct LaunchInputs {
    std::optional<std::string> folder;
    std::optional<std::string> file;
    // The folder opens without its remembered tabs, and no earlier session
    // comes back.
    bool restoreDisabled = false;
    friend bool operator==(const LaunchInputs &, const LaunchInputs &) = default;
};

} // namespace tamb
