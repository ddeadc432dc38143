#include "shell/LaunchOptions.h"

#include "workspace/LaunchInputs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#ifndef TAMB_VERSION
#define TAMB_VERSION "0.0.0"
#endif

namespace tamb::shell {

namespace {

constexpr std::array<std::string_view, 4> ourValuedOptions = {"--root", "--folder", "--open", "--file"};
constexpr std::array<std::string_view, 7> ourFlags = {"--help", "-h", "--version", "--no-restore", "--perf", "--install-command", "--system"};
// The toolkit's options (it accepts them with one or two dashes).
constexpr std::array<std::string_view, 16> toolkitValuedOptions = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "session", "display", "name", "style", "stylesheet", "geometry", "title", "visual", "graphicssystem"};
constexpr std::array<std::string_view, 6> toolkitFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync", "qmljsdebugger"};

template<size_t N>
bool among(const std::array<std::string_view, N> &names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The toolkit option's bare name, "=value" cut off.
std::string_view toolkitName(std::string_view argument)
{
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    return argument.substr(0, argument.find('='));
}

bool hasInlineValue(std::string_view argument) { return argument.find('=') != std::string_view::npos; }

// Whether the option takes the next argument as its value.
bool consumesNext(const std::string &argument)
{
    if (among(ourValuedOptions, argument) || argument == "--perf-parse") return true;
    return among(toolkitValuedOptions, toolkitName(argument)) && !hasInlineValue(argument);
}

bool isKnownOption(const std::string &argument)
{
    if (among(ourFlags, argument) || argument == "--perf-parse" || argument.starts_with("--perf-parse=")) return true;
    for (std::string_view name : ourValuedOptions)
        if (argument == name || argument.starts_with(std::string(name) + "=")) return true;
    const std::string_view name = toolkitName(argument);
    return among(toolkitValuedOptions, name) || among(toolkitFlags, name);
}

bool existsOnDisk(const std::string &path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool isDirectoryOnDisk(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isURL(const std::string &argument) { return argument.starts_with("tamb:"); }

} // namespace

std::optional<std::string> launchPathArgument(const std::vector<std::string> &arguments, std::vector<std::string> *skipped,
                                              const std::function<bool(const std::string &)> &exists)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument.starts_with("-")) {
            // "--perf-parse" last launches normally and takes nothing.
            if (consumesNext(argument)) ++i;
            continue;
        }
        if (isURL(argument)) continue;
        if (exists ? exists(argument) : existsOnDisk(argument)) return argument;
        if (skipped) skipped->push_back(argument);
    }
    return std::nullopt;
}

Result<LaunchOptions> parseLaunchOptions(const std::vector<std::string> &arguments,
                                         const std::function<const char *(const char *)> &variable,
                                         const std::function<bool(const std::string &)> &exists)
{
    LaunchOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument == "--help" || argument == "-h") options.showHelp = true;
        else if (argument == "--version") options.showVersion = true;
        else if (argument == "--install-command") options.installCommand = true;
        else if (argument == "--system") options.systemWide = true;
        if (!argument.starts_with("-")) {
            if (isURL(argument)) options.urls.push_back(argument);
            continue;
        }
        if (!isKnownOption(argument)) {
            options.warnings.push_back("tamb: ignoring unknown option " + argument);
            continue;
        }
        for (std::string_view name : ourValuedOptions) {
            const bool joined = argument.starts_with(std::string(name) + "=");
            if (argument != name && !joined) continue;
            if ((!joined && i + 1 >= arguments.size()) || (joined && argument.size() == name.size() + 1))
                return Error("Tamb: " + std::string(name) + " needs a " + (name == "--file" ? "file" : "folder") + " path.", 2);
        }
        if (consumesNext(argument) && i + 1 < arguments.size()) ++i;
    }
    const auto read = [&](const char *name) -> const char * { return variable ? variable(name) : nullptr; };
    options.folder = resolveLaunchInputs(arguments, read, isDirectoryOnDisk).folder;
    std::vector<std::string> skipped;
    options.positionalPath = launchPathArgument(arguments, &skipped, exists);
    for (const auto &path : skipped) options.warnings.push_back("tamb: ignoring " + path + ": no such file or folder");
    return options;
}

Result<LaunchOptions> parseLaunchOptions(const std::vector<std::string> &arguments, const char *rootVariable)
{
    return parseLaunchOptions(arguments, [rootVariable](const char *name) -> const char * {
        return std::string_view(name) == "TAMB_ROOT" ? rootVariable : nullptr;
    });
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
    return "Usage: tamb [options] [path | tamb-URL]\n"
           "\n"
           "Tamb is a code editor built around command-line AI coding agents.\n"
           "A running Tamb takes over the paths of a later `tamb`.\n"
           "\n"
           "Options:\n"
           "  --folder <path>   open the folder <path> (also --root, or TAMB_ROOT)\n"
           "  --file <path>     open the file <path> (also TAMB_FILE)\n"
           "  --open <path>     open <path>, a folder or a file\n"
           "  --no-restore      do not reopen the previous session's windows (also TAMB_NO_RESTORE=1)\n"
           "  --perf            write the timing log\n"
           "  --install-command install the `tamb` shell command in ~/.local/bin and register\n"
           "                    Tamb for tamb: links (--system: in /usr/local/bin, via pkexec)\n"
           "  --help            show this text and exit\n"
           "  --version         show the version and exit\n";
}

std::string versionText() { return std::string("Tamb ") + TAMB_VERSION + "\n"; }

} // namespace tamb::shell
