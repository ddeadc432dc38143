/*
 * Turns the arguments after the program name and three environment variables into one
 * LaunchOptions. A single left-to-right pass sets flags, collects the values of path options in
 * NamedPaths and sorts the rest into URLs, positional paths and missing ones, while DiskChecks
 * remembers what was found for each path. The first window's folder and file are settled after the
 * pass, since a later argument can still outrank an earlier one. The list of paths is built last,
 * from those results. Separate helpers check a folder, test for existence and supply the help and
 * version texts.
 */
#include "shell/LaunchOptions.h"
#include "foundation/InfoDictionary.h"
#include "foundation/PercentEncoding.h"
#include "foundation/PerfLog.h"

#include "workspace/DocumentFiles.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>
#include <sys/stat.h>


namespace tamb::shell {

namespace {

// The parse loop matches these names with and without "=value". NamedPaths uses the views as keys,
// which is sound because they point at string literals.
constexpr std::array<std::string_view, 4> ourValuedOptions = {"--root", "--folder", "--open", "--file"};
// A flag needs an entry here as well as its branch in parseLaunchOptions: without the entry its
// field would be set, yet the argument would also be warned about as unknown.
constexpr std::array<std::string_view, 9> ourFlags = {"--help",   "-h",     "--version", "--no-restore",    "--perf",
                                                      "--install-command", "--system", "--detach", "--runtime-folder"};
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

// A bare "=" is enough: "-style=" counts as carrying its value, so the argument after it is not
// swallowed.
bool hasInlineValue(std::string_view argument) { return argument.find('=') != std::string_view::npos; }

// Whether the toolkit's option takes the next argument as its value.
bool toolkitTakesNext(const std::string &argument)
{
    return among(toolkitValuedOptions, toolkitName(argument)) && !hasInlineValue(argument);
}

// "--perf-parse" is tested by hand because it comes both alone and with "=value". Toolkit names
// are compared with the value cut off, so "-style=x" is known as "style".
bool isKnownOption(const std::string &argument)
{
    if (among(ourFlags, argument) || argument == "--perf-parse" || argument.starts_with("--perf-parse=")) return true;
    for (std::string_view name : ourValuedOptions)
        if (argument == name || argument.starts_with(std::string(name) + "=")) return true;
    const std::string_view name = toolkitName(argument);
    return among(toolkitValuedOptions, name) || among(toolkitFlags, name);
}

bool isURL(const std::string &argument) { return argument.starts_with("tamb:"); }

// With folder "/w", "a" becomes "/w/a" and "/a" stays as it is. Nothing is normalised, so "../b"
// becomes "/w/../b". An empty folder leaves a relative path to the process's own directory.
std::string inFolder(const std::string &folder, const std::string &path)
{
    if (path.starts_with("/") || folder.empty()) return path;
    return folder + "/" + path;
}

// What is on disk at each path the arguments name, in the working
// directory, looked up once however often the parse asks.
class DiskChecks {
public:
    // Keeps a reference to the folder, so the string passed in must outlive this object.
    explicit DiskChecks(const std::string &folder) : m_folder(folder) {}
    bool isDirectory(const std::string &path) { return at(path).isDirectory; }
    bool opens(const std::string &path) { return at(path).opens; }

private:
    struct Found {
        bool isDirectory = false;
        bool opens = false;
    };
    const Found &at(const std::string &path)
    {
        // The key is the path as written, so "a" and "./a" are looked up separately. An entry is
        // filled when first added, and map references stay valid as later ones are added.
        auto [entry, added] = m_found.try_emplace(path);
        if (added) {
            const std::string where = inFolder(m_folder, path);
            struct stat info {};
            // stat follows links, so a link to a folder counts as a folder, and a dangling link
            // does not exist.
            const bool exists = !where.empty() && ::stat(where.c_str(), &info) == 0;
            entry->second.isDirectory = exists && S_ISDIR(info.st_mode);
            // A path with nothing there still opens when it can name a new file, which is asked
            // only after stat has failed.
            entry->second.opens = exists || isNewFilePath(where);
        }
        return entry->second;
    }

    const std::string &m_folder;
    std::map<std::string, Found> m_found;
};

} // namespace

std::optional<std::string> localPathOfFileURI(std::string_view uri)
{
    constexpr std::string_view scheme = "file:";
    // The length test comes first so that the comparison cannot run past the end of a short
    // string. The casts matter because tolower is undefined for negative char values.
    if (uri.size() < scheme.size() || !std::equal(scheme.begin(), scheme.end(), uri.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
        return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        std::string lowered(host);
        for (char &c : lowered) c = char(std::tolower(static_cast<unsigned char>(c)));
        // Only this machine's files: no host, or "localhost".
        if (!lowered.empty() && lowered != "localhost") return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with("/")) return std::nullopt;
    // A query or fragment is not part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // A cut escape, or one that makes a NUL byte, is not a path.
    std::optional<std::string> path = strictlyPercentDecoded(rest);
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

namespace {

// The values of the options that name the first window's paths, as the
// pass over the arguments finds them: the first joined form of each, else
// the first separate one.
struct NamedPaths {
    // For "--root a --root=b --root=c", separate holds "a" and joined holds "b", so the value is
    // "b".
    struct Values {
        std::optional<std::string> joined;
        std::optional<std::string> separate;
        std::optional<std::string> value() const { return joined ? joined : separate; }
    };
    std::map<std::string_view, Values> byOption;
    std::optional<std::string> value(std::string_view option) const
    {
        const auto found = byOption.find(option);
        return found == byOption.end() ? std::nullopt : found->second.value();
    }
};

// The argument "--name=value" or "--name value" (then `next` is taken):
// the value, or an error when there is none.
Result<std::string> optionValue(const std::vector<std::string> &arguments, size_t &next, std::string_view name, bool joined)
{
    const std::string &argument = arguments[next];
    if (joined) {
        // For "--root=/a" the name has 6 characters, so the value starts at 7 and is "/a".
        // "--root=" has exactly 7 characters and falls through to the error.
        if (argument.size() > name.size() + 1) return argument.substr(name.size() + 1);
    } else if (next + 1 < arguments.size()) {
        // Moves the caller's index onto the value so the loop does not read it again. The value is
        // taken whatever it looks like, even when it begins with "-".
        return arguments[++next];
    }
    return Error("Tamb: " + std::string(name) + " needs a " + (name == "--file" ? "file" : "folder") + " path.", 2);
}

} // namespace

Result<LaunchOptions> parseLaunchOptions(const std::vector<std::string> &arguments,
                                         const std::function<const char *(const char *)> &variable,
                                         const std::string &workingDirectory)
{
    LaunchOptions options;
    NamedPaths named;
    bool noRestore = false;
    // What names nothing here is named after the options' warnings.
    std::vector<std::string> missing;
    DiskChecks disk(workingDirectory);
    // Shared by plain arguments, decoded "file:" URIs and everything after "--", so all of them
    // pass the same disk check.
    const auto positional = [&](const std::string &path) {
        if (disk.opens(path)) options.positionalPaths.push_back(path);
        else missing.push_back(path);
    };
    bool pathsOnly = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // Tested before anything else, so after "--" even a "tamb:" URL, a "file:" URI or a second
        // "--" is taken as a plain path.
        if (pathsOnly) {
            positional(argument);
            continue;
        }
        if (argument == "--") {
            pathsOnly = true;
            continue;
        }
        if (!argument.starts_with("-")) {
            if (isURL(argument)) {
                options.urls.push_back(argument);
            } else if (!argument.starts_with("file:")) {
                positional(argument);
            } else if (std::optional<std::string> local = localPathOfFileURI(argument)) {
                positional(*local);
            } else {
                options.warnings.push_back("tamb: ignoring " + argument + ": not a file of this machine");
                options.skippedPaths.push_back(argument);
            }
            continue;
        }
        if (argument == "--help" || argument == "-h") options.showHelp = true;
        else if (argument == "--version") options.showVersion = true;
        else if (argument == "--install-command") options.installCommand = true;
        else if (argument == "--system") options.systemWide = true;
        else if (argument == "--detach") options.detach = true;
        else if (argument == "--runtime-folder") options.printRuntimeFolder = true;
        else if (argument == "--no-restore") noRestore = true;
        else if (argument == "--perf") options.perfLog = true;
        // Only the option itself is dropped: in "--foo bar" with "--foo" unknown, "bar" is still
        // read as a path.
        if (!isKnownOption(argument)) {
            options.warnings.push_back("tamb: ignoring unknown option " + argument);
            continue;
        }
        bool ours = false;
        for (std::string_view name : ourValuedOptions) {
            // The "=" is part of the match, so "--folders=x" is not mistaken for "--folder".
            const bool joined = argument.starts_with(std::string(name) + "=");
            if (argument != name && !joined) continue;
            Result<std::string> value = optionValue(arguments, i, name, joined);
            // A missing value ends the whole parse, even when an earlier use of the same option
            // had one.
            if (!value) return value.error();
            NamedPaths::Values &values = named.byOption[name];
            std::optional<std::string> &slot = joined ? values.joined : values.separate;
            // Keeps the first value of each form; later repeats are still consumed but have no
            // effect.
            if (!slot) slot = std::move(*value);
            ours = true;
            break;
        }
        if (ours) continue;
        // "--perf-parse" last launches normally and takes nothing.
        if (argument.starts_with("--perf-parse=")) {
            // 13 is the length of "--perf-parse=", so the rest is the file list. The first list
            // given wins.
            if (!options.perfParseFiles) options.perfParseFiles = PerfLog::benchmarkFiles(std::string_view(argument).substr(13));
        } else if (argument == "--perf-parse") {
            if (i + 1 < arguments.size() && !options.perfParseFiles) options.perfParseFiles = PerfLog::benchmarkFiles(arguments[i + 1]);
            // The list is skipped even when an earlier one won, or it would be read as a
            // positional path.
            if (i + 1 < arguments.size()) ++i;
        } else if (toolkitTakesNext(argument) && i + 1 < arguments.size()) {
            // Skips the toolkit option's value, so that "fusion" in "-style fusion" is not looked
            // up as a path.
            ++i;
        }
    }

    const auto read = [&](const char *name) -> const char * { return variable ? variable(name) : nullptr; };
    const std::optional<std::string> open = named.value("--open");
    // Decides which slot "--open" may fill. A folder there is never used as the file, so it has no
    // effect when TAMB_ROOT, "--root" or "--folder" is given.
    const bool openIsFolder = open && disk.isDirectory(*open);
    LaunchInputs &first = options.firstWindow;
    // The test is for null, not for emptiness: an empty TAMB_ROOT still shuts out the options
    // below, and the window then gets no folder entry in the paths.
    if (const char *root = read("TAMB_ROOT")) first.folder = root;
    else if (auto value = named.value("--root")) first.folder = value;
    else if (auto value = named.value("--folder")) first.folder = value;
    else if (openIsFolder) first.folder = open;
    if (const char *file = read("TAMB_FILE")) first.file = file;
    else if (auto value = named.value("--file")) first.file = value;
    else if (open && !openIsFolder) first.file = open;
    const char *noRestoreVariable = read("TAMB_NO_RESTORE");
    first.restoreDisabled = noRestore || (noRestoreVariable && std::string_view(noRestoreVariable) == "1");

    for (const auto &path : missing) {
        options.warnings.push_back("tamb: ignoring " + path + ": no such file or folder");
        options.skippedPaths.push_back(path);
    }
    // The folder and the file are listed even when they do not open, with that recorded in the
    // entry, whereas positional paths that do not open were already left out.
    if (first.folder && !first.folder->empty())
        options.paths.push_back({inFolder(workingDirectory, *first.folder), disk.opens(*first.folder), LaunchPath::Role::Folder});
    if (first.file) options.paths.push_back({inFolder(workingDirectory, *first.file), disk.opens(*first.file), LaunchPath::Role::File});
    // positionalPaths keeps the paths as given; these entries hold them joined to the working
    // directory.
    for (const std::string &path : options.positionalPaths)
        options.paths.push_back({inFolder(workingDirectory, path), true, LaunchPath::Role::Positional});
    return options;
}

Result<LaunchOptions> parseLaunchOptions(const std::vector<std::string> &arguments, const char *rootVariable)
{
    // TAMB_FILE and TAMB_NO_RESTORE read as unset here, and with no working directory passed,
    // relative paths are looked up in the process's own.
    return parseLaunchOptions(arguments, [rootVariable](const char *name) -> const char * {
        return std::string_view(name) == "TAMB_ROOT" ? rootVariable : nullptr;
    });
}

Result<void> checkLaunchFolder(const std::string &folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        // ENOTDIR means that a parent in the path is a file, so for a file "/f", "/f/x" is
        // reported as not existing, while "/f" itself reaches the "is not a folder" error below.
        if (errno == ENOENT || errno == ENOTDIR) return Error("Tamb: the folder " + folder + " does not exist.", ENOENT);
        return Error("Tamb: cannot open the folder " + folder + ": " + std::strerror(errno) + ".", errno);
    }
    if (!S_ISDIR(info.st_mode)) return Error("Tamb: " + folder + " is not a folder.", ENOTDIR);
    return success();
}

// The list is written by hand, apart from the option tables above, so a new option has to be added
// in both places.
std::string usageText()
{
    return "Usage: tamb [options] [path | tamb-URL ...]\n"
           "\n"
           "Tamb is a code editor built around command-line AI coding agents.\n"
           "Each path opens, in the order given; a running Tamb takes over the paths of a\n"
           "later `tamb`.\n"
           "\n"
           "Options:\n"
           "  --folder <path>   open the folder <path> (also --root, or TAMB_ROOT)\n"
           "  --file <path>     open the file <path> (also TAMB_FILE)\n"
           "  --open <path>     open <path>, a folder or a file\n"
           "  --no-restore      do not reopen the previous session's windows (also TAMB_NO_RESTORE=1)\n"
           "  --perf            write the timing log\n"
           "  --install-command install the `tamb` shell command in ~/.local/bin and register\n"
           "                    Tamb for tamb: links (--system: in /usr/local/bin, via pkexec)\n"
           "  --detach          when no Tamb runs, start it in the background and return once\n"
           "                    it runs (the `tamb` command's way)\n"
           "  --runtime-folder  print the private folder of this user's running Tamb and exit\n"
           "  --                every later argument is a path, even one beginning with \"-\"\n"
           "  --help            show this text and exit\n"
           "  --version         show the version and exit\n";
}

// Shows "Tamb ?" when the version key has no value.
std::string versionText() { return "Tamb " + infoDictionaryString("CFBundleShortVersionString").value_or("?") + "\n"; }

// Asks the disk afresh on each call, unlike DiskChecks, and takes a relative path from the
// process's own directory.
bool existsOnDisk(const std::string &path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}


} // namespace tamb::shell
