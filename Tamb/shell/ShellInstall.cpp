/*
 * Builds the desktop entry's text and installs the command for one user or system-wide.
 * installShellCommand works in a fixed order: first the command, then the desktop entry, then the
 * link handler. A failure in either of the first two ends the run with a failure report, while the
 * handler's result is ignored. makeDesktopEntry passes the program through desktopExecQuoted on
 * its way into the entry. The calling thread waits while pkexec and xdg-mime run.
 */
#include "shell/ShellInstall.h"

#include "foundation/AtomicFile.h"
#include "foundation/Spawn.h"
#include "foundation/StorageDirectories.h"
#include "foundation/XdgFolders.h"
#include "shell/CLIWait.h"
#include "shell/DesktopEntryText.h"

#include <filesystem>
#include <unistd.h>

namespace tamb::shell {

// Two passes: the first quotes for the Exec line, the second escapes for the string value that
// holds it. The program /opt/a$b becomes "/opt/a\$b" with its quotes, then "/opt/a\\$b".
std::string desktopExecQuoted(std::string_view argument)
{
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string escaped;
    // An empty argument needs quotes, or nothing of it would be left on the line.
    bool needsQuotes = argument.empty();
    for (char c : argument) {
        // A percent sign starts a field code, so it is doubled. It does not call for quotes: 100%
        // becomes 100%% and stays bare.
        if (c == '%') {
            escaped += "%%";
            continue;
        }
        if (reserved.find(c) != std::string_view::npos) needsQuotes = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
        escaped += c;
    }
    // Inside a desktop entry's string value a backslash is itself escaped.
    std::string value;
    // This pass doubles the backslashes of the first one too, so one backslash in the argument
    // ends as four.
    for (char c : needsQuotes ? "\"" + escaped + "\"" : escaped) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

std::string makeDesktopEntry(const std::string &executable)
{
    // The checked-in entry, its Exec line's program replaced.
    std::string entry(checkedInDesktopEntry);
    // The newline in the pattern ties the match to a line's start, so a TryExec line is not taken
    // for it.
    const size_t exec = entry.find("\nExec=");
    if (exec == std::string::npos) return entry;
    const size_t start = exec + 6;
    // The program ends at the first space or line end; whatever follows it on the line, such as a
    // field code, is kept.
    const size_t end = entry.find_first_of(" \n", start);
    entry.replace(start, (end == std::string::npos ? entry.size() : end) - start, desktopExecQuoted(executable));
    return entry;
}

std::optional<std::string> installDesktopEntry(const std::string &applicationsFolder, const std::string &executable)
{
    std::error_code error;
    // A folder that is there already is no error here.
    std::filesystem::create_directories(applicationsFolder, error);
    if (error) return "Couldn\u2019t create " + applicationsFolder + ": " + error.message();
    Result<void> written = writeFileAtomically(applicationsFolder + "/org.tamb.Tamb.desktop", makeDesktopEntry(executable));
    if (!written) return written.error().message;
    return std::nullopt;
}

std::string shellCommandUsage()
{
    return "Run it from your terminal:\n"
           "  tamb .          opens this directory\n"
           "  tamb file       opens a file\n"
           "  tamb -w file    opens a file, waits until its tab closes\n"
           "Set $EDITOR to \u201ctamb -w\u201d to use it as your editor.";
}

// The runtime folder matters only with systemWide. Earlier steps are not undone when a later one
// fails.
InstallReport installShellCommand(const std::string &executable, const std::string &runtimeFolder, bool systemWide)
{
    const std::string script = makeShellScript(executable);
    InstallReport report;
    const auto fail = [&](const std::string &message) {
        report.text.assign(shellCommandFailed.data(), shellCommandFailed.size());
        report.text.append("\n").append(message);
        return report;
    };
    if (!systemWide) {
        if (std::optional<std::string> error = installShellScript(xdg::homeFolder() + "/.local/bin", script, executable)) return fail(*error);
    } else {
        // Staged in the private runtime folder, then copied by a root shell
        // that gets the path as an argument, never inside its command text.
        // Neither side replaces the running binary or a file that is not
        // the command (the root shell checks again, as it copies).
        if (std::optional<std::string> problem = existingCommandProblem(systemCommandPath, executable)) return fail(*problem);
        // The process id keeps two running instances from staging over each other.
        const std::string staged = runtimeFolder + "/tamb-command." + std::to_string(::getpid());
        AtomicWriteOptions options;
        // Private to the user while staged; install gives the copy mode 0755.
        options.newFileMode = 0600;
        if (Result<void> written = writeFileAtomically(staged, script, options); !written)
            return fail("Couldn\u2019t stage the command: " + written.error().message);
        SpawnRequest request;
        request.executable = "pkexec";
        // The word after the script becomes $0, so the staged file is $1, the target $2 and the
        // marker $3. The script refuses a symbolic link, and an existing file whose second line is
        // not the marker; its message on standard error becomes the report's text.
        request.arguments = {"/bin/sh", "-c",
                             "if [ -L \"$2\" ] || { [ -e \"$2\" ] && [ \"$(sed -n 2p \"$2\")\" != \"$3\" ]; }; then "
                             "echo \"$2 exists and is not Tamb\u2019s command; it was left as it is.\" >&2; exit 3; fi; "
                             "mkdir -p /usr/local/bin && install -m 0755 \"$1\" \"$2\"",
                             "sh", staged, systemCommandPath, std::string(shellScriptMarker)};
        request.environment = currentEnvironment();
        Result<CapturedRun> run = runAndCaptureBlocking(request);
        ::unlink(staged.c_str());
        if (!run) return fail(run.error().message);
        // pkexec: 126 when the user dismissed the prompt, 127 when refused.
        if (run->status.code == 126) {
            // A dismissed prompt is not a failure: the text stays empty, and neither the desktop
            // entry nor the handler is touched.
            report.cancelled = true;
            return report;
        }
        if (!run->status.exited || run->status.code != 0)
            return fail(run->standardError.empty() ? std::string("Authorization failed.") : run->standardError);
    }
    // Even a system-wide command gets its desktop entry in the user's own data folder.
    if (std::optional<std::string> error = installDesktopEntry(xdg::dataHome() + "/applications", executable)) return fail(*error);
    // Make Tamb the handler of "tamb:" links; without xdg-utils the entry
    // is still found by desktops that read the applications folder.
    SpawnRequest handler;
    handler.executable = "xdg-mime";
    handler.arguments = {"default", "org.tamb.Tamb.desktop", "x-scheme-handler/tamb"};
    handler.environment = currentEnvironment();
    (void)runAndCaptureBlocking(handler);
    report.succeeded = true;
    report.text.assign(shellCommandInstalled.data(), shellCommandInstalled.size());
    report.text.append("\n").append(shellCommandUsage());
    return report;
}

} // namespace tamb::shell
