#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Uuid.h"

namespace tamb {

// Makes a `claude` that the user starts by hand in one of the application's
// terminals aware of the active editor: zsh and bash prompt marks (OSC 133)
// and reports of the shell's folder (OSC 7), a zsh `claude` wrapper that
// hands the agent the window's MCP server and a prompt hook, the hook
// script, and per terminal session an MCP configuration file with its
// token file. Chats the application runs itself never use these files.
//
// Everything lives in one folder inside the per-user 0700 runtime folder,
// never in the shared temporary folder; the token and configuration files
// are 0600 and are never written through a symbolic link. Blocking file
// work; any thread.
class ClaudeTerminalIntegration {
public:
    ClaudeTerminalIntegration() = delete;

    // "claude-shell" in the private runtime folder, computed once per
    // process; nothing when no private folder can be had. Shell start-up
    // files and tokens for child shells live there, in the per-user 0700
    // folder, never in a shared temporary folder another user could plant
    // files in.
    static const std::optional<std::string> &dir();

    static std::string_view zshenv();
    static std::string_view bash();
    static std::string_view bashStartup();
    static std::string_view hookScript();

    // Writes the four scripts again (every launch). Failures are logged;
    // the first one stops the rest.
    static void install();
    static Result<void> install(const std::string &folder);

    static std::string mcpConfigPath(const Uuid &session);
    static std::string tokenPath(const Uuid &session);
    static std::string mcpConfigPath(const std::string &folder, const Uuid &session);
    static std::string tokenPath(const std::string &folder, const Uuid &session);

    // The configuration's one line of JSON: server "tamb", type "http", at
    // /mcp on the loopback address, with the bearer token.
    static std::string mcpConfigText(uint16_t port, std::string_view token);

    // Writes the session's configuration and token files (0600). Port 0
    // (the window's server did not start) writes nothing. A file that can't
    // be written is logged; the other is still attempted.
    static void writeMCPConfig(const Uuid &session, uint16_t port, const std::string &token);
    static void writeMCPConfig(const std::string &folder, const Uuid &session, uint16_t port, const std::string &token);

    // Deletes the configuration file (a failure ignored), then the token
    // file (a failure returned).
    static Result<void> removeMCPConfig(const Uuid &session);
    static Result<void> removeMCPConfig(const std::string &folder, const Uuid &session);

    // Deletes "mcp-" and "token-" files that name none of the kept sessions
    // and are older than now. Silent on every error.
    static void sweepStale(const std::set<Uuid> &keep, const std::optional<std::string> &folder = std::nullopt);

    struct ShellEnvironment {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        friend bool operator==(const ShellEnvironment &, const ShellEnvironment &) = default;
    };
    // bash: bashEnvironment() of the integration folder, with the
    // application's own ENV; other shells: nothing.
    static ShellEnvironment shellEnvironment(std::string_view shellName);
    // bash started in POSIX mode ("--posix") with ENV naming the start-up
    // script in `folder`, which reads the user's start-up files and chains
    // the prompt script into PROMPT_COMMAND after them; a user's own ENV
    // goes along as TAMB_BASH_ENV, for the script to put back. Nothing when
    // the start-up script is not in `folder`.
    static ShellEnvironment bashEnvironment(const std::string &folder, const std::optional<std::string> &userENV);

    static constexpr std::string_view zshenvFileName = ".zshenv";
    static constexpr std::string_view bashFileName = "tamb-integration.bash";
    static constexpr std::string_view bashStartupFileName = "tamb-startup.bash";
    static constexpr std::string_view hookFileName = "prompt-context-hook.sh";
};

} // namespace tamb
