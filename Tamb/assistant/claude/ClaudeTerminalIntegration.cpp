/*
 * Writes shell scripts that tie terminals to the window, plus the configuration and token files
 * that let a hand-started claude reach its MCP server. The overloads without a folder argument
 * pass dir() on to those that take one and do the work, so the cached folder is the only state
 * kept here. install() has to succeed before bashEnvironment() offers any arguments, because that
 * looks for the start-up script on disk. The session files are written by writeMCPConfig(), read
 * by the zsh wrapper and the hook script, and deleted by removeMCPConfig() or sweepStale().
 */
#include "assistant/claude/ClaudeTerminalIntegration.h"

#include "foundation/AtomicFile.h"
#include "foundation/JSONValue.h"
#include "foundation/Log.h"
#include "foundation/StorageDirectories.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamb {
namespace {

// ZDOTDIR is set after the user's .zshenv has run, so a value set there is replaced. In precmd the
// exit status must be read first, since any other command would overwrite it. With no_multibyte
// the folder is walked byte by byte: "/a b" is reported as "/a%20b", and the result is kept until
// PWD changes. The claude function exists only if TAMB_MCP_CONFIG was set when the shell started,
// and it calls "command claude" because a plain "claude" would call the function again.
constexpr std::string_view kZshenv = R"SCRIPT(
# Tamb's terminal integration for zsh, read through ZDOTDIR. It loads the
# user's own .zshenv, hands ZDOTDIR back to $HOME for every later start-up
# file and nested shell, marks prompts for the terminal (OSC 133) and wraps
# `claude` so that it sees the window's editor context.

if [[ -f "$HOME/.zshenv" ]]; then
  source "$HOME/.zshenv"
fi
export ZDOTDIR="$HOME"

if [[ -o interactive ]]; then
  __tamb_mark_line_init() {
    printf '\033]133;B\007'
  }

  __tamb_attach_line_init() {
    autoload -Uz add-zle-hook-widget
    add-zle-hook-widget line-init __tamb_mark_line_init
  }

  # The shell's folder for the terminal (OSC 7), as a file URL on this
  # host; its bytes beyond a plain path's are percent-encoded.
  __tamb_report_folder() {
    emulate -L zsh
    setopt no_multibyte
    if [[ "${__tamb_folder_of-}" != "$PWD" ]]; then
      local encoded= c i
      for (( i = 1; i <= ${#PWD}; i++ )); do
        c=${PWD[i]}
        case $c in
          [A-Za-z0-9/._~-]) encoded+=$c ;;
          *) printf -v c '%%%02X' "'$c"; encoded+=$c ;;
        esac
      done
      __tamb_folder_of=$PWD
      __tamb_folder_url="file://${HOST-}$encoded"
    fi
    printf '\033]7;%s\007' "$__tamb_folder_url"
  }

  __tamb_precmd() {
    local last_status=$?
    printf '\033]133;D;%s\007\033]133;A\007' "$last_status"
    __tamb_report_folder
    # The line editor is not loaded while this file is read, so the hook is
    # attached before the first prompt; and again whenever something has
    # removed the zle-line-init widget since.
    if [[ -z "${__tamb_line_init_attached-}" ]] || ! zle -l zle-line-init >/dev/null 2>&1; then
      __tamb_line_init_attached=1
      __tamb_attach_line_init
    fi
  }

  __tamb_preexec() {
    printf '\033]133;C\007'
  }

  autoload -Uz add-zsh-hook
  add-zsh-hook precmd __tamb_precmd
  add-zsh-hook preexec __tamb_preexec
fi

if (( ${+TAMB_MCP_CONFIG} )); then
  claude() {
    # Checked at every call: a shell kept across a restart may name a file
    # that is gone; then claude only misses the editor context.
    if [[ ! -f "$TAMB_MCP_CONFIG" || "${TAMB_MCP_PORT-}" == "0" ]]; then
      command claude "$@"
      return
    fi
    # The agent runs hook commands through sh -c, and the path may hold
    # blanks: single-quote it, then escape it for JSON.
    local quote="'" escaped="'\\''"
    local hook="'${TAMB_HOOK//$quote/$escaped}'"
    hook="${hook//\\/\\\\}"
    hook="${hook//\"/\\\"}"
    local settings='{"permissions":{"allow":["mcp__tamb__get_editor_context","mcp__tamb__get_selection_text"]},'
    settings+='"hooks":{"UserPromptSubmit":[{"hooks":[{"type":"command","command":"'"$hook"'"}]}]}}'
    command claude --mcp-config "$TAMB_MCP_CONFIG" --settings "$settings" "$@"
  }
fi
)SCRIPT";

// The status must be saved on the very first line, before any command replaces it. Say the last
// command exited with 3: the __tamb_keep_status call stores 3 and returns 3, the user's prompt
// commands run, and the final call still reports 3 even if they ended with 0. Without that first
// call the current status is used. The stored value is unset after use, or the next prompt could
// report an old one.
constexpr std::string_view kBash = R"SCRIPT(
# Tamb's prompt marks for bash (OSC 133) and the shell's folder (OSC 7),
# sourced by PROMPT_COMMAND before every prompt. Sourced with the word
# __tamb_keep_status (first of the commands chained around the user's own),
# it only keeps the last command's status for the marks and hands it on
# unchanged to the commands after it.
__tamb_now=$?
if [[ ${1-} == __tamb_keep_status ]]; then
  __tamb_status=$__tamb_now
  unset __tamb_now
  return "$__tamb_status"
fi
__tamb_status=${__tamb_status-$__tamb_now}
unset __tamb_now
case $- in
  *i*) ;;
  *) unset __tamb_status; return 0 ;;
esac
printf '\033]133;D;%s\007\033]133;A\007' "$__tamb_status"
unset __tamb_status
# The shell's folder for the terminal (OSC 7), as a file URL on this host;
# its bytes beyond a plain path's are percent-encoded (byte by byte, so a
# UTF-8 name is sent as its bytes). Worked out again only when it changed.
__tamb_report_folder() {
  if [[ "${__tamb_folder_of-}" != "$PWD" ]]; then
    local LC_ALL=C encoded= c i
    for (( i = 0; i < ${#PWD}; i++ )); do
      c=${PWD:i:1}
      case $c in
        [A-Za-z0-9/._~-]) encoded+=$c ;;
        *) printf -v c '%%%02X' "'$c"; encoded+=$c ;;
      esac
    done
    __tamb_folder_of=$PWD
    __tamb_folder_url="file://${HOSTNAME-}$encoded"
  fi
  printf '\033]7;%s\007' "$__tamb_folder_url"
}
__tamb_report_folder
# Themes may rebuild the prompts after this ran; checking first keeps each
# mark single.
case $PS1 in
  *'133;B'*) ;;
  *) PS1="$PS1"'\[\033]133;B\007\]' ;;
esac
case ${PS0-} in
  *'133;C'*) ;;
  *) PS0="${PS0-}"'\033]133;C\007' ;;
esac
)SCRIPT";

// TAMB_BASH_ENV is the counterpart of bashEnvironment(): when it is set, ENV gets the user's value
// back, otherwise ENV is removed, so nested shells do not read this file again. The marks script
// is looked up beside this one by a name spelled out here, which must stay equal to bashFileName.
// An array PROMPT_COMMAND of two entries becomes four: the status keeper, the two, then the marks.
// A PROMPT_COMMAND that already names the marks script is left alone, so that nested shells do not
// chain it twice.
constexpr std::string_view kBashStartup = R"SCRIPT(
# Tamb's start-up file for bash. The terminal starts bash in POSIX mode with
# ENV naming this file, so that it is the one start-up file the shell reads:
# it leaves POSIX mode, reads the user's start-up files as bash itself does,
# and then chains the prompt marks around whatever PROMPT_COMMAND those set
# (a string or an array), so that a .bashrc setting its own keeps them.
if [[ -n ${TAMB_BASH_ENV+set} ]]; then
  ENV=$TAMB_BASH_ENV
  unset TAMB_BASH_ENV
else
  unset ENV
fi
if [[ ${POSIXLY_CORRECT@a} == *x* ]]; then
  # The user's own environment asks for POSIX mode: such a shell reads only
  # the file that ENV names.
  if [[ -n ${ENV-} && -e $ENV ]]; then
    . "$ENV"
  fi
else
  builtin set +o posix
  # What POSIX mode changed at start beyond what leaving it restores.
  builtin shopt -u inherit_errexit
  [[ ${HISTFILE@a} == *x* ]] || HISTFILE=~/.bash_history
  [[ ${MAILCHECK@a} == *x* ]] || MAILCHECK=60
  if builtin shopt -q login_shell; then
    if [[ -e /etc/profile ]]; then . /etc/profile; fi
    if [[ -e ~/.bash_profile ]]; then . ~/.bash_profile
    elif [[ -e ~/.bash_login ]]; then . ~/.bash_login
    elif [[ -e ~/.profile ]]; then . ~/.profile
    fi
  else
    if [[ -e /etc/bash.bashrc ]]; then . /etc/bash.bashrc; fi
    if [[ -e ~/.bashrc ]]; then . ~/.bashrc; fi
  fi
fi
# The marks come last, after everything the user's commands print and
# whatever prompt they build; the status they report is kept by a first
# step, which gives it back to the user's commands.
printf -v __tamb_hook 'source %q' "${BASH_SOURCE[0]%/*}/tamb-integration.bash"
if [[ -z ${PROMPT_COMMAND+set} ]]; then
  PROMPT_COMMAND=$__tamb_hook
elif [[ "${PROMPT_COMMAND[*]}" == *tamb-integration.bash* ]]; then
  : # already chained (a PROMPT_COMMAND handed down with the marks in it)
elif [[ ${PROMPT_COMMAND@a} == *a* ]]; then
  PROMPT_COMMAND=("$__tamb_hook __tamb_keep_status" "${PROMPT_COMMAND[@]}" "$__tamb_hook")
elif [[ -n $PROMPT_COMMAND ]]; then
  PROMPT_COMMAND="$__tamb_hook __tamb_keep_status"$'\n'"$PROMPT_COMMAND"$'\n'"$__tamb_hook"
else
  PROMPT_COMMAND=$__tamb_hook
fi
unset __tamb_hook
)SCRIPT";

// Each path through the script ends with status 0, so a missing port, token or server only means
// that no context is printed, and curl gives up after two seconds. The sed pattern matches the
// exact spelling of the url member that mcpConfigText() writes, so the two must change together.
// If the pattern finds nothing, the port from the environment is used.
constexpr std::string_view kHookScript = R"SCRIPT(#!/bin/sh
# Tamb's UserPromptSubmit hook for claude: prints the active editor's
# context (file and selection) from the window's loopback MCP server, or
# nothing. The agent adds whatever this prints to the prompt.
case ${TAMB_MCP_PORT-} in
  '' | 0 | *[!0-9]*) exit 0 ;;
esac
[ -n "${TAMB_MCP_TOKEN_FILE-}" ] && [ -r "$TAMB_MCP_TOKEN_FILE" ] || exit 0
token=$(cat "$TAMB_MCP_TOKEN_FILE" 2>/dev/null) || exit 0
# A shell kept across a restart still carries the port of the run that
# started it, while the window that adopted it wrote the session's files
# again with its own server's port and token: the address written beside
# the token is the one the token is for, never a port another program may
# hold by now.
port=$TAMB_MCP_PORT
if [ -n "${TAMB_MCP_CONFIG-}" ] && [ -r "$TAMB_MCP_CONFIG" ]; then
  written=$(sed -n 's|.*"url":"http://127\.0\.0\.1:\([0-9][0-9]*\)/mcp".*|\1|p' "$TAMB_MCP_CONFIG" 2>/dev/null)
  [ -n "$written" ] && port=$written
fi
# The token goes through curl's standard input, never its command line.
printf 'header = "Authorization: Bearer %s"\nheader = "Origin: http://127.0.0.1"\n' "$token" |
  curl -s --max-time 2 -K - "http://127.0.0.1:$port/prompt-context"
exit 0
)SCRIPT";

// The raw strings start after their opening line break.
std::string_view script(std::string_view text)
{
    // Only one line break is dropped, and the view still points into the literal, so it stays
    // valid for the whole run.
    if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
    return text;
}

std::string errnoText(int error)
{
    return std::strerror(error);
}

// Rewrites `path` atomically with `contents` and leaves it with exactly
// `mode`, even when an earlier file there had another mode. Never through a
// symbolic link. A file that holds them already is left as it is: the
// launch writes these files before the first window, and each write waits
// for the disk twice.
Result<void> writePrivateFile(const std::string &path, std::string_view contents, mode_t mode)
{
    if (fileHoldsAlready(path, contents, mode)) return {};
    Result<void> written = writeFileAtomically(path, contents, AtomicWriteOptions{mode, true});
    if (!written) return written;
    // The mode is set through a descriptor, so it applies to the very file that was opened.
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. Opening for
    // reading needs a mode that lets the owner read, as 0600 and 0755 do.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Error("Cannot open " + path + ": " + errnoText(errno));
    // Unlike the mode given when a file is created, fchmod ignores the umask: 0755 stays 0755 even
    // under a umask of 077.
    const int changed = ::fchmod(fd, mode);
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (changed != 0) return Error("Cannot set the mode of " + path + ": " + errnoText(error));
    return {};
}

// The result includes the surrounding quotes, so callers must not add their own.
std::string jsonString(std::string_view text)
{
    return JSONValue(text).serialize();
}

} // namespace

const std::optional<std::string> &ClaudeTerminalIntegration::dir()
{
    // A failure is remembered too: if the first call finds no runtime folder, later calls return
    // nothing until the process ends. Only the path is built here; install() and writeMCPConfig()
    // prepare the folder itself.
    static const std::optional<std::string> folder = []() -> std::optional<std::string> {
        Result<std::string> runtime = appRuntimeDirectory();
        if (!runtime) return std::nullopt;
        return *runtime + "/claude-shell";
    }();
    return folder;
}

std::string_view ClaudeTerminalIntegration::zshenv()
{
    return script(kZshenv);
}

std::string_view ClaudeTerminalIntegration::bash()
{
    return script(kBash);
}

std::string_view ClaudeTerminalIntegration::bashStartup()
{
    return script(kBashStartup);
}

std::string_view ClaudeTerminalIntegration::hookScript()
{
    // Returned without script(), since this literal begins directly with its #! line, which must
    // be the first bytes of the file.
    return kHookScript;
}

void ClaudeTerminalIntegration::install()
{
    // A missing folder is turned into an error, so both kinds of failure reach the same log line.
    Result<void> installed = dir() ? install(*dir()) : Result<void>(Error("no private runtime folder"));
    if (!installed) Log::assistant().error("failed to install claude terminal integration: " + installed.error().message);
}

Result<void> ClaudeTerminalIntegration::install(const std::string &folder)
{
    // The folder must be ours alone: shells source these files.
    if (Result<void> ready = storage::ensurePrivateFolder(folder); !ready) return ready;
    const std::string base = folder + "/";
    if (auto written = writePrivateFile(base + std::string(zshenvFileName), zshenv(), 0600); !written) return written;
    if (auto written = writePrivateFile(base + std::string(bashFileName), bash(), 0600); !written) return written;
    // Written after the marks script it chains to. In a new folder, a failure before this point
    // leaves no start-up script, and bashEnvironment() then leaves bash unchanged.
    if (auto written = writePrivateFile(base + std::string(bashStartupFileName), bashStartup(), 0600); !written) return written;
    // The hook is run as a command by its path and needs the execute bits; the other three are
    // only read by shells.
    return writePrivateFile(base + std::string(hookFileName), hookScript(), 0755);
}

std::string ClaudeTerminalIntegration::mcpConfigPath(const std::string &folder, const Uuid &session)
{
    // sweepStale() recognises session files by the "mcp-" and "token-" prefixes and by the
    // session's text in the name, so a change to either name must be made there too.
    return folder + "/mcp-" + session.toString() + ".json";
}

std::string ClaudeTerminalIntegration::tokenPath(const std::string &folder, const Uuid &session)
{
    return folder + "/token-" + session.toString();
}

std::string ClaudeTerminalIntegration::mcpConfigPath(const Uuid &session)
{
    // This yields a path even when dir() is empty, so writeMCPConfig() and removeMCPConfig() test
    // dir() themselves before touching files.
    return mcpConfigPath(dir().value_or(""), session);
}

std::string ClaudeTerminalIntegration::tokenPath(const Uuid &session)
{
    return tokenPath(dir().value_or(""), session);
}

std::string ClaudeTerminalIntegration::mcpConfigText(uint16_t port, std::string_view token)
{
    // The token is lowercase hexadecimal, so escaping leaves it as it is;
    // it only keeps any other text from breaking the JSON.
    const std::string bearer = jsonString("Bearer " + std::string(token));
    return R"({"mcpServers":{"tamb":{"type":"http","url":"http://127.0.0.1:)" + std::to_string(port)
        + R"(/mcp","headers":{"Authorization":)" + bearer + "}}}}";
}

void ClaudeTerminalIntegration::writeMCPConfig(const Uuid &session, uint16_t port, const std::string &token)
{
    // Tested before the folder, so a window without a server logs no error.
    if (port == 0) return;
    if (!dir()) {
        Log::assistant().error("failed to write " + mcpConfigPath(session) + ": no private runtime folder");
        return;
    }
    writeMCPConfig(*dir(), session, port, token);
}

void ClaudeTerminalIntegration::writeMCPConfig(const std::string &folder, const Uuid &session, uint16_t port, const std::string &token)
{
    if (port == 0) return;
    if (Result<void> ready = storage::ensurePrivateFolder(folder); !ready) {
        Log::assistant().error("failed to write " + mcpConfigPath(folder, session) + ": " + ready.error().message);
        return;
    }
    const std::string config = mcpConfigPath(folder, session);
    if (!writePrivateFile(config, mcpConfigText(port, token), 0600)) Log::assistant().error("failed to write " + config);
    const std::string tokenFile = tokenPath(folder, session);
    // The file holds the bare token with no line feed or JSON around it; the hook script puts it
    // into the header as read.
    if (!writePrivateFile(tokenFile, token, 0600)) Log::assistant().error("failed to write " + tokenFile);
}

Result<void> ClaudeTerminalIntegration::removeMCPConfig(const Uuid &session)
{
    if (!dir()) return Error("no private runtime folder");
    return removeMCPConfig(*dir(), session);
}

Result<void> ClaudeTerminalIntegration::removeMCPConfig(const std::string &folder, const Uuid &session)
{
    ::unlink(mcpConfigPath(folder, session).c_str());
    const std::string tokenFile = tokenPath(folder, session);
    // A token file that is already gone counts as a failure, so a second removal returns an error,
    // as does removal for a session that had port 0 and wrote no files.
    if (::unlink(tokenFile.c_str()) != 0) return Error("Cannot remove " + tokenFile + ": " + errnoText(errno));
    return {};
}

void ClaudeTerminalIntegration::sweepStale(const std::set<Uuid> &keep, const std::optional<std::string> &folder)
{
    const std::optional<std::string> where = folder ? folder : dir();
    if (!where) return;
    // Taken before the folder is listed, so time spent sweeping does not make a file written
    // meanwhile look old.
    const auto now = std::chrono::system_clock::now();
    DIR *listing = ::opendir(where->c_str());
    if (!listing) return;
    // Names are collected first, so nothing is deleted while the folder is still being read.
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(listing)) names.emplace_back(entry->d_name);
    ::closedir(listing);

    std::vector<std::string> kept;
    kept.reserve(keep.size());
    for (const Uuid &session : keep) kept.push_back(session.toString());
    for (const std::string &name : names) {
        // The scripts share this folder and are spared by this test.
        if (!name.starts_with("mcp-") && !name.starts_with("token-")) continue;
        bool named = false;
        // The session may stand anywhere in the name, so one entry covers both of its files. With
        // an empty keep set, no file is spared here.
        for (const std::string &session : kept) named = named || name.find(session) != std::string::npos;
        if (named) continue;
        const std::string path = *where + "/" + name;
        struct stat info {};
        std::chrono::system_clock::time_point modified{}; // the distant past when unreadable
        // lstat looks at a link itself, not its target, matching unlink, which removes only the
        // link. If it fails, the epoch stays in place and the deletion is still tried.
        if (::lstat(path.c_str(), &info) == 0)
            modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        // A file whose time lies in the future is kept.
        if (modified < now) ::unlink(path.c_str());
    }
}

ClaudeTerminalIntegration::ShellEnvironment ClaudeTerminalIntegration::shellEnvironment(std::string_view shellName)
{
    // The name must be exactly "bash"; a full path or a login name such as "-bash" gets nothing.
    if (shellName != "bash" || !dir()) return {};
    return bashEnvironment(*dir(), std::getenv("ENV") ? std::optional<std::string>(std::getenv("ENV")) : std::nullopt);
}

ClaudeTerminalIntegration::ShellEnvironment ClaudeTerminalIntegration::bashEnvironment(const std::string &folder,
                                                                                     const std::optional<std::string> &userENV)
{
    // Without its start-up file a shell in POSIX mode would read none of
    // the user's: then bash starts as it would without the integration.
    const std::string startup = folder + "/" + std::string(bashStartupFileName);
    struct stat info {};
    if (::stat(startup.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    ShellEnvironment shell{{"--posix"}, {{"ENV", startup}}};
    // Set only if the user had an ENV, even an empty one, because the start-up script tests
    // whether the variable exists, not what it holds.
    if (userENV) shell.environment["TAMB_BASH_ENV"] = *userENV;
    return shell;
}

} // namespace tamb
