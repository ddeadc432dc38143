#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "workspace/LaunchInputs.h"

namespace tamb::shell {

// A path a launch names, as it opens: in the working directory when it is
// relative, and whether it opens as the parse found it.
struct LaunchPath {
    enum class Role { Folder, File, Positional };
    std::string path;
    bool opens = false;
    Role role = Role::Positional;
    friend bool operator==(const LaunchPath &, const LaunchPath &) = default;
};

// What the command line and environment ask of a launch, read once, in
// one pass over the arguments: each path it names is looked up on disk
// once, here. Nothing else reads the raw arguments. Plain C++.
struct LaunchOptions {
    // The folder and the file of the first window, and whether it restores.
    LaunchInputs firstWindow;
    // Every argument that is not an option and opens as a path
    // (something is there, or it names a file not made yet in a folder that
    // exists, which opens as a new document), in the order given.
    std::vector<std::string> positionalPaths;
    // "tamb:" URLs given as arguments (the desktop entry passes them so).
    std::vector<std::string> urls;
    bool showHelp = false;
    bool showVersion = false;
    // Install the `tamb` shell command (for this user, or `systemWide`).
    bool installCommand = false;
    bool systemWide = false;
    // When no Tamb runs, start one in the background and return once it
    // runs (the `tamb` command's opens), rather than running in the caller.
    bool detach = false;
    // Print the per-user private runtime folder (where the `tamb` command's
    // waits are made) and exit.
    bool printRuntimeFolder = false;
    // "--perf": the developer timing log is written (PerfLog::requestAtLaunch).
    bool perfLog = false;
    // "--perf-parse a.c,b.py": the files the launch-time parse benchmark
    // loads, in place of the launch; none when the flag is absent or last.
    std::optional<std::vector<std::string>> perfParseFiles;
    // One line for each argument that is ignored: an unknown option, or a
    // path that names nothing, in a folder that does not exist either.
    std::vector<std::string> warnings;
    // The arguments meant as paths that do not open as paths here.
    std::vector<std::string> skippedPaths;
    // Every path named, in the order they open: the folder (when not
    // empty), the file, then the positional paths.
    std::vector<LaunchPath> paths;
};

// Reads the arguments after the program name, once, left to right.
// The folder: TAMB_ROOT when present (even empty), else "--root", else
// "--folder", else "--open" naming a directory. The file: TAMB_FILE when
// present, else "--file", else "--open" naming no directory. For each of
// these options the first "--flag=value" wins, else the first "--flag
// value". Restore is off with "--no-restore" or TAMB_NO_RESTORE exactly
// "1". The toolkit's own options (-platform, -style…) are known and left
// alone; an unknown option is named in a warning. An option missing its
// value is an error. After "--" every argument is a path, even one that
// begins with "-". A "file:" URI (as the desktop hands over) stands for
// its local path. Every other argument that opens as a path (as for
// positionalPaths) is a positional path; one that does not is named in a
// warning.
// `variable` reads the environment (null: unset); relative paths are looked
// up in `workingDirectory` (empty: the process's own).
Result<LaunchOptions> parseLaunchOptions(const std::vector<std::string> &arguments,
                                         const std::function<const char *(const char *)> &variable,
                                         const std::string &workingDirectory = {});
// The same with TAMB_ROOT given directly (null: unset) and no other variable.
Result<LaunchOptions> parseLaunchOptions(const std::vector<std::string> &arguments, const char *rootVariable);

// The local path a "file:" URI names, its %-escapes decoded to their bytes:
// "file:///a%20b", "file://localhost/a%20b" and "file:/a%20b" name "/a b".
// Nothing for a URI of another host or scheme, or a malformed escape.
std::optional<std::string> localPathOfFileURI(std::string_view uri);

// Checks that `folder` names an existing folder; the error is the message
// for the user, e.g. "Tamb: the folder /x does not exist."
Result<void> checkLaunchFolder(const std::string &folder);

std::string usageText();
std::string versionText();

// Whether something exists at `path` (a link followed); never for "".
bool existsOnDisk(const std::string &path);

} // namespace tamb::shell
