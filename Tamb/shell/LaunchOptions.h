#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace tamb::shell {

// What the command line and environment ask of a launch. Plain C++.
struct LaunchOptions {
    // The folder of the first window (the workspace launch inputs' rule).
    std::optional<std::string> folder;
    // The first argument that is not an option and names something on disk.
    std::optional<std::string> positionalPath;
    // "tamb:" URLs given as arguments (the desktop entry passes them so).
    std::vector<std::string> urls;
    bool showHelp = false;
    bool showVersion = false;
    // Install the `tamb` shell command (for this user, or `systemWide`).
    bool installCommand = false;
    bool systemWide = false;
    // One line for each argument that is ignored: an unknown option, or a
    // path that names nothing.
    std::vector<std::string> warnings;
};

// Reads the arguments after the program name. The folder follows
// resolveLaunchInputs: TAMB_ROOT, else --root, else --folder, else --open
// naming a folder. The toolkit's own options (-platform, -style…) are
// known and left alone. An option missing its value is an error.
// `variable` reads the environment (null: unset); `exists` asks the file
// system (null: the real one).
Result<LaunchOptions> parseLaunchOptions(const std::vector<std::string> &arguments,
                                         const std::function<const char *(const char *)> &variable,
                                         const std::function<bool(const std::string &)> &exists = {});
// The same with TAMB_ROOT given directly (null: unset) and no other variable.
Result<LaunchOptions> parseLaunchOptions(const std::vector<std::string> &arguments, const char *rootVariable);

// The positional path: the first argument that is not an option and names
// something on disk. "--root", "--folder", "--open", "--file" and the
// toolkit's valued options take the next argument; other options stand
// alone. `skipped` receives the non-options that name nothing.
std::optional<std::string> launchPathArgument(const std::vector<std::string> &arguments,
                                              std::vector<std::string> *skipped = nullptr,
                                              const std::function<bool(const std::string &)> &exists = {});

// Checks that `folder` names an existing folder; the error is the message
// for the user, e.g. "Tamb: the folder /x does not exist."
Result<void> checkLaunchFolder(const std::string &folder);

std::string usageText();
std::string versionText();

} // namespace tamb::shell
