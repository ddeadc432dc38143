#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace tamb::shell {

// What the command line and environment ask of a launch. Plain C++.
struct LaunchOptions {
    std::optional<std::string> folder;
    bool showHelp = false;
    bool showVersion = false;
};

// Reads the arguments after the program name. The folder comes from
// TAMB_ROOT (`rootVariable`), else --root, else --folder (each as
// "--folder PATH" or "--folder=PATH"). Options the shell does not know are
// left to the toolkit. An option missing its value is an error.
Result<LaunchOptions> parseLaunchOptions(const std::vector<std::string> &arguments, const char *rootVariable);

// Checks that `folder` names an existing folder; the error is the message
// for the user, e.g. "Tamb: the folder /x does not exist."
Result<void> checkLaunchFolder(const std::string &folder);

std::string usageText();
std::string versionText();

} // namespace tamb::shell
