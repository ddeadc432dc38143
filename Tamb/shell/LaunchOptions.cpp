#include "shell/LaunchOptions.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#ifndef TAMB_VERSION
#define TAMB_VERSION "0.0.0"
#endif

namespace tamb::shell {

Result<LaunchOptions> parseLaunchOptions(const std::vector<std::string> &arguments, const char *rootVariable)
{
    LaunchOptions options;
    std::optional<std::string> root;
    std::optional<std::string> folder;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.showHelp = true;
            continue;
        }
        if (argument == "--version") {
            options.showVersion = true;
            continue;
        }
        for (const char *name : {"--root", "--folder"}) {
            std::optional<std::string> value;
            const std::string prefix = std::string(name) + "=";
            if (argument == name) {
                if (i + 1 >= arguments.size()) return Error(std::string("Tamb: ") + name + " needs a folder path.", 2);
                value = arguments[++i];
            } else if (argument.starts_with(prefix)) {
                value = argument.substr(prefix.size());
            }
            if (!value) continue;
            if (value->empty()) return Error(std::string("Tamb: ") + name + " needs a folder path.", 2);
            (std::strcmp(name, "--root") == 0 ? root : folder) = value;
            break;
        }
    }
    if (rootVariable && *rootVariable)
        options.folder = rootVariable;
    else if (root)
        options.folder = root;
    else
        options.folder = folder;
    return options;
}

Result<void> checkLaunchFolder(const std::string &folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Error("Tamb: the folder " + folder + " does not exist.", ENOENT);
        return Error("Tamb: cannot open the folder " + folder + ": " + std::strerror(errno) + ".", errno);
    }
    if (!S_ISDIR(info.st_mode)) return Error("Tamb: " + folder + " is not a folder.", ENOTDIR);
    return success();
}

std::string usageText()
{
    return "Usage: tamb [options]\n"
           "\n"
           "Tamb is a code editor built around command-line AI coding agents.\n"
           "\n"
           "Options:\n"
           "  --folder <path>   open the folder <path> (also --root, or TAMB_ROOT)\n"
           "  --help            show this text and exit\n"
           "  --version         show the version and exit\n";
}

std::string versionText() { return std::string("Tamb ") + TAMB_VERSION + "\n"; }

} // namespace tamb::shell
