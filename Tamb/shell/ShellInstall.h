#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamb::shell {

// The desktop entry that makes the system hand "tamb:" URLs (and folders
// and text files opened with Tamb) to `executable`: the checked-in
// resources/org.tamb.Tamb.desktop, its Exec naming `executable`.
std::string makeDesktopEntry(const std::string &executable);

// Where `--install-command --system` puts the command.
inline constexpr const char *systemCommandPath = "/usr/local/bin/tamb";

// An argument of a desktop entry's Exec line: quoted when it holds a
// reserved character, with `"`, `` ` ``, `$` and `\` escaped, and `%`
// doubled, so the launcher passes it through as one argument.
std::string desktopExecQuoted(std::string_view argument);

// Writes `applicationsFolder`/org.tamb.Tamb.desktop atomically. The error
// is the message for the user.
std::optional<std::string> installDesktopEntry(const std::string &applicationsFolder, const std::string &executable);

// The messages of an installation of the `tamb` command.
inline constexpr std::string_view shellCommandInstalled = "The \u2018tamb\u2019 command is installed";
inline constexpr std::string_view shellCommandFailed = "Couldn\u2019t install the \u2018tamb\u2019 command";
std::string shellCommandUsage();

// Installs the command for this user (~/.local/bin/tamb) or, with
// `systemWide`, as /usr/local/bin/tamb through pkexec, together with the
// desktop entry in the user's applications folder. Returns the text for
// the user: success (with the usage) or the failure.
struct InstallReport {
    bool succeeded = false;
    bool cancelled = false;
    std::string text;
};
InstallReport installShellCommand(const std::string &executable, const std::string &runtimeFolder, bool systemWide);

} // namespace tamb::shell
