#include "workspace/LaunchInputs.h"

#include <algorithm>
#include <sys/stat.h>

namespace tamb {

std::optional<std::string> launchArgumentValue(std::string_view flag, const std::vector<std::string> &arguments)
{
    const std::string joined = std::string(flag) + "=";
    // After "--" every argument is a path, never an option.
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    for (auto argument = arguments.begin(); argument != end; ++argument)
        if (argument->starts_with(joined)) return argument->substr(joined.size());
    for (size_t i = 0; i < size_t(end - arguments.begin()); ++i) {
        if (arguments[i] != flag) continue;
        if (i + 1 < arguments.size()) return arguments[i + 1];
        return std::nullopt;
    }
    return std::nullopt;
}

bool isExistingDirectory(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRestoreDisabled(const std::vector<std::string> &arguments, const char *noRestoreVariable)
{
    for (const auto &argument : arguments)
        if (argument == "--no-restore") return true;
    return noRestoreVariable && std::string_view(noRestoreVariable) == "1";
}

LaunchInputs resolveLaunchInputs(const std::vector<std::string> &arguments,
                                 const std::function<const char *(const char *)> &variable,
                                 const std::function<bool(const std::string &)> &isDirectory)
{
    const auto open = launchArgumentValue("--open", arguments);
    const bool openIsFolder = open && isDirectory(*open);
    LaunchInputs inputs;
    if (const char *root = variable("TAMB_ROOT")) inputs.folder = root;
    else if (auto value = launchArgumentValue("--root", arguments)) inputs.folder = value;
    else if (auto value = launchArgumentValue("--folder", arguments)) inputs.folder = value;
    else if (openIsFolder) inputs.folder = open;

    if (const char *file = variable("TAMB_FILE")) inputs.file = file;
    else if (auto value = launchArgumentValue("--file", arguments)) inputs.file = value;
    else if (open && !openIsFolder) inputs.file = open;
    inputs.restoreDisabled = isRestoreDisabled(arguments, variable("TAMB_NO_RESTORE"));
    return inputs;
}

} // namespace tamb
