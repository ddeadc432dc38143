#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agents/AgentRunner.h"
#include "agents/AssistantCredential.h"
#include "agents/ProviderKind.h"
#include "foundation/Result.h"
#include "foundation/Spawn.h"

#include <memory>

namespace tamb {

class ChildTask;
class ChildTimeout;

// The description of one outside agent command (claude, codex): how it is
// called and installed, how it updates, where releases are announced, which
// variables carry its credential and configuration folder, and which
// variables of a running agent session must never leak into a child.
struct AgentCLI {
    struct ReleaseSource {
        enum class Kind { ChannelFile, HomebrewCask };
        Kind kind = Kind::ChannelFile;
        std::string address; // ChannelFile: the base folder; HomebrewCask: the cask record
        friend bool operator==(const ReleaseSource &, const ReleaseSource &) = default;
    };

    std::string executable;
    std::string displayName;
    std::string installCommand;
    std::vector<std::string> updateArguments;
    std::optional<ReleaseSource> releaseSource;
    std::string tokenVariable;
    std::string configDirVariable;
    std::vector<std::string> sessionVariablePrefixes;
    std::set<std::string> sessionVariables;
    std::map<std::string, std::string> quietingVariables;
    // Given to every start in a folder the user has not trusted: the agent
    // then reads the user's own configuration only, none of the folder's
    // (its hooks, MCP servers, settings). Empty for an agent that takes the
    // folder per conversation instead (codex's threads: see its provider).
    std::vector<std::string> userConfigurationOnlyArguments;

    friend bool operator==(const AgentCLI &, const AgentCLI &) = default;

    static const AgentCLI &claude();
    static const AgentCLI &codex();
    static const std::vector<AgentCLI> &all();
    // Names that mark any agent session (AI_AGENT): always removed, never set.
    static const std::set<std::string> &agentMarkerVariables();

    // One request to start an agent.
    struct Launch {
        std::vector<std::string> arguments;
        AssistantCredential credential = AssistantCredential::defaultLogin();
        std::optional<std::string> configDir;
        std::optional<std::string> cwd;
        AgentRunner runner;
        std::map<std::string, std::string> extraEnvironment; // wins over everything
        std::string purpose; // "chat", "update", "auth status"...
    };

    // Asks the session keeper to hold the child for the next instance.
    struct HoldRequest {
        std::string key;
        std::string meta;
    };

    // What a launch with pipes gives: the caller owns all of it; the child
    // registry keeps only a weak reference to the task.
    struct PipedProcess {
        std::shared_ptr<ChildTask> process;
        int stdinDescriptor = -1;
        int stdoutDescriptor = -1;
        int stderrDescriptor = -1;
    };

    // The credential a launch through `runner` carries: a token goes only to
    // the agent itself, never through a runner's command, which runs
    // elsewhere (a container, another host); there the agent's own login
    // serves. Every launch applies it; callers that key or compare
    // launches use it too.
    static AssistantCredential launchCredential(const AgentRunner &runner, AssistantCredential credential);

    // True when any agent claims the name (terminal shells strip these).
    static bool isSessionVariable(std::string_view name);
    bool isOwnSessionVariable(std::string_view name) const;

    // The whole environment of a child of this agent, from `base` (the
    // application's environment) with PATH set to `toolPath`.
    std::map<std::string, std::string> environment(const AssistantCredential &credential,
                                                   const std::optional<std::string> &configDir,
                                                   const std::map<std::string, std::string> &base,
                                                   const std::string &toolPath) const;

    std::string childLabel(const Launch &launch) const;
    // Whether the launch's agent reads its folder's own configuration:
    // false only for a start in a folder the user has not trusted, where
    // it carries `userConfigurationOnlyArguments`.
    bool readsFolderConfiguration(const Launch &launch) const;
    // The configured, not yet started child: always /usr/bin/env, which finds
    // the agent (or the runner's command) on the child's PATH. A start in a
    // folder not trusted carries `userConfigurationOnlyArguments`.
    SpawnRequest makeProcess(const Launch &launch) const;
    SpawnRequest makeProcess(const Launch &launch, const std::map<std::string, std::string> &base, const std::string &toolPath) const;

    // Starts the child with three pipes and registers it (held when asked).
    // The error's message is "Could not launch <executable>: <reason>".
    Result<PipedProcess> launch(const Launch &launch, const std::optional<HoldRequest> &hold = std::nullopt) const;
    // Standard output piped, standard error to /dev/null, the input (if
    // any) written and closed. Registered, not held.
    std::optional<std::pair<std::shared_ptr<ChildTask>, int>> launchForOutput(const Launch &launch, const std::optional<std::string> &input = std::nullopt) const;
    // All three standard descriptors on `terminal`; TERM defaults to
    // xterm-256color unless the launch names one. Null when it cannot start.
    std::shared_ptr<ChildTask> launchOnTerminal(const Launch &launch, int terminal) const;
    // The child's whole standard output, or nothing when it could not start
    // or the time-out came first; the time-out counts from this call. The
    // completion runs once, on a background thread (at once, on this one,
    // when the child could not start: the result is then null). Cancelling
    // the returned race answers nothing unless the output was complete. The
    // child never outlives the capture; a grandchild holding the pipe open
    // never delays the answer past the time-out.
    std::shared_ptr<ChildTimeout> capture(const Launch &launch, std::chrono::milliseconds timeout,
                                          std::function<void(std::optional<std::string>)> done) const;
    // The same race with its own reading: `read` gets the output pipe on
    // the subprocess queue and gives the answer.
    std::shared_ptr<ChildTimeout> readOutput(const Launch &launch, const std::optional<std::string> &input,
                                             std::chrono::milliseconds timeout,
                                             std::function<std::optional<std::string>(const ChildTimeout &race, int output)> read,
                                             std::function<void(std::optional<std::string>)> done) const;

    // The sentence shown when the agent is missing.
    std::string notFoundMessage() const;
};

// The agent command a provider kind runs; none for the Messages API.
const AgentCLI *agentCLI(ProviderKind kind);

} // namespace tamb
