#pragma once

#include <chrono>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// The search path the application gives its children (git, agents,
// language servers, formatters) and uses to find tools by name.
//
// An application started from a desktop launcher inherits the session's
// PATH, which lacks what the user's shell start-up files add (version
// managers, per-user tool folders). So the user's login shell is asked
// once per run, and its answer is merged with the inherited PATH and a
// fixed list of common tool folders. The result never changes afterwards.
//
// All members are static and thread-safe. The first call of searchPath(),
// entries() or locate() blocks for the capture (at most 8 s).
class ToolPath final {
public:
    ToolPath() = delete;

    // The merged search path, for use as PATH of child processes.
    static const std::string &searchPath();
    // searchPath() split on ":" with empty pieces dropped.
    static const std::vector<std::string> &entries();
    // The first executable file called `name` along entries(); nothing when
    // no entry has one. A name holding "/" is never looked up.
    static std::optional<std::string> locate(std::string_view name);

    // ---- The pieces, exposed for callers that bring their own inputs ----

    struct CaptureOptions {
        std::string shell;                                  // absolute path of the login shell
        std::map<std::string, std::string> environment;     // the shell's whole environment
        std::chrono::milliseconds terminateAfter{3000};     // the shell's process group is ended then
        std::chrono::milliseconds waitLimit{8000};          // the caller stops waiting then
    };

    // The shell asked for the login PATH: $SHELL, else the user's shell in
    // the password database, else /bin/zsh, else /bin/bash (the first that
    // is an executable file; $SHELL is taken as it is).
    static std::string defaultShell();
    // Runs `shell -lc "/usr/bin/printenv PATH"` and returns its standard
    // output trimmed of white space at both ends. Empty when the shell cannot
    // start, prints nothing, or has not answered within `waitLimit`. The
    // shell runs in its own process group with standard input and error on
    // /dev/null and is registered as a child of the application. Blocking.
    static std::string capture(const CaptureOptions &options);
    // capture() with defaultShell() and this process's environment.
    static std::string loginPATH();

    // Pieces of the shell's answer (split at ":" and at line ends) that are
    // absolute paths naming an existing file or folder, trimmed, in order.
    // Banner text and relative or blank pieces are dropped.
    static std::vector<std::string> loginEntries(std::string_view text);
    // A PATH value split on ":" with empty pieces dropped; no other checks.
    static std::vector<std::string> splitEntries(std::string_view pathValue);
    // The common tool folders, in order of preference.
    static std::vector<std::string> fallbackEntries(const std::string &home);
    // Concatenation without empty entries and without repeats (exact text;
    // the first occurrence keeps its place).
    static std::vector<std::string> merge(std::initializer_list<std::vector<std::string>> lists);
    // The first executable file called `name` in `directories`.
    static std::optional<std::string> locateIn(std::string_view name, const std::vector<std::string> &directories);
};

} // namespace tamb
