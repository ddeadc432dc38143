/*
 * Turns a Launch into a running child process of one of the two agents described here. Launches go
 * through makeProcess, which picks the command line and working directory and has environment
 * build the variables; launch, launchForOutput and launchOnTerminal then differ in how they
 * connect the standard descriptors. Each of those three registers its child with the shared
 * ChildProcesses. readOutput and capture sit on top of launchForOutput and add a deadline. The
 * agent records are built once on first use and then only read.
 */
#include "agents/AgentCLI.h"
#include "agents/AgentFolderTrust.h"

#include "agents/ChildProcesses.h"
#include "agents/ChildTimeout.h"
#include "agents/FileHandle.h"
#include "foundation/Dispatch.h"
#include "agents/ToolPath.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace tamb {
namespace {

// Anthropic publishes the newest version per channel as a plain file under
// this folder; Homebrew's formula service publishes codex's cask record.
constexpr const char *kClaudeReleaseChannels =
    "https://storage.googleapis.com/claude-code-dist-86c565f3-f756-42ad-8dfa-d59b1c096819/claude-code-releases";
constexpr const char *kCodexCaskRecord = "https://formulae.brew.sh/api/cask/codex.json";

AgentCLI makeClaude()
{
    AgentCLI cli;
    cli.executable = "claude";
    cli.displayName = "Claude Code";
    cli.installCommand = "npm install -g @anthropic-ai/claude-code";
    cli.updateArguments = {"update"};
    // The address is a folder, not a file: releaseAddress appends the channel name before anything
    // is fetched.
    cli.releaseSource = AgentCLI::ReleaseSource{AgentCLI::ReleaseSource::Kind::ChannelFile, kClaudeReleaseChannels};
    cli.tokenVariable = "CLAUDE_CODE_OAUTH_TOKEN";
    cli.configDirVariable = "CLAUDE_CONFIG_DIR";
    // The prefix also matches the token variable and CLAUDE_CODE_AUTO_CONNECT_IDE below, so
    // environment must strip inherited names before it sets its own values.
    cli.sessionVariablePrefixes = {"CLAUDE_CODE_"};
    // These names need listing because the prefix misses them: CLAUDECODE has no underscore and
    // CLAUDE_CONFIG_DIR lacks the CODE part. Listing the latter also means that an inherited
    // configuration folder is dropped unless the launch names one.
    cli.sessionVariables = {"CLAUDECODE", "CLAUDE_CONFIG_DIR", "CLAUDE_PID", "CLAUDE_EFFORT", "CLAUDE_AGENT_SDK_VERSION"};
    cli.quietingVariables = {{"CLAUDE_CODE_AUTO_CONNECT_IDE", "0"},
                             {"DISABLE_TELEMETRY", "1"},
                             {"DISABLE_ERROR_REPORTING", "1"},
                             {"DISABLE_FEEDBACK_COMMAND", "1"}};
    // Only the user's settings: the project's and the local ones (and with
    // them its hooks and the approval of its .mcp.json servers) stay unread.
    cli.userConfigurationOnlyArguments = {"--setting-sources", "user"};
    return cli;
}

AgentCLI makeCodex()
{
    AgentCLI cli;
    cli.executable = "codex";
    cli.displayName = "Codex";
    // Homebrew is the macOS route; npm installs codex on Linux as well.
    cli.installCommand = "npm install -g @openai/codex";
    cli.updateArguments = {"update"};
    cli.releaseSource = AgentCLI::ReleaseSource{AgentCLI::ReleaseSource::Kind::HomebrewCask, kCodexCaskRecord};
    cli.tokenVariable = "CODEX_API_KEY";
    cli.configDirVariable = "CODEX_HOME";
    // CODEX_HOME and CODEX_API_KEY are not listed, so values from the base environment reach the
    // child unless the launch replaces them. With userConfigurationOnlyArguments left empty,
    // readsFolderConfiguration answers true for codex in every folder.
    cli.sessionVariables = {"CODEX_SANDBOX", "CODEX_SANDBOX_NETWORK_DISABLED", "CODEX_THREAD_ID", "CODEX_CI"};
    return cli;
}

} // namespace

// The agents' records are never destroyed: an availability probe runs on a
// thread of its own that may still read them while the process exits.
const AgentCLI &AgentCLI::claude()
{
    static const AgentCLI *cli = new AgentCLI(makeClaude());
    return *cli;
}

const AgentCLI &AgentCLI::codex()
{
    static const AgentCLI *cli = new AgentCLI(makeCodex());
    return *cli;
}

const std::vector<AgentCLI> &AgentCLI::all()
{
    // The vector holds copies of both records, so the address of an element differs from that of
    // claude() or codex(). Compare agents by value or by executable, not by pointer.
    static const std::vector<AgentCLI> *agents = new std::vector<AgentCLI>{claude(), codex()};
    return *agents;
}

const std::set<std::string> &AgentCLI::agentMarkerVariables()
{
    static const std::set<std::string> names{"AI_AGENT"};
    return names;
}

// Prefixes are tried first, then whole names, case-sensitively. AI_AGENT matches for either agent,
// because the marker names are shared rather than stored in the records.
bool AgentCLI::isOwnSessionVariable(std::string_view name) const
{
    for (const std::string &prefix : sessionVariablePrefixes)
        if (name.starts_with(prefix)) return true;
    // The sets use the default comparison, whose lookup takes a std::string and not a string_view.
    const std::string key(name);
    return sessionVariables.count(key) || agentMarkerVariables().count(key);
}

// The union over the agents: CODEX_CI gives true here, although claude's own record does not claim
// it.
bool AgentCLI::isSessionVariable(std::string_view name)
{
    for (const AgentCLI &agent : all())
        if (agent.isOwnSessionVariable(name)) return true;
    return false;
}

// Built in layers, where a later one replaces an earlier one: base, PATH, removal of session
// names, configuration folder, token, quieting variables. makeProcess puts the launch's extra
// variables on top of the result.
std::map<std::string, std::string> AgentCLI::environment(const AssistantCredential &credential,
                                                         const std::optional<std::string> &configDir,
                                                         const std::map<std::string, std::string> &base,
                                                         const std::string &toolPath) const
{
    std::map<std::string, std::string> env = base;
    env["PATH"] = toolPath;
    // Has to come before the assignments below: run after them, it would delete the
    // CLAUDE_CONFIG_DIR and CLAUDE_CODE_OAUTH_TOKEN that were just set for a claude launch.
    std::erase_if(env, [this](const auto &entry) { return isOwnSessionVariable(entry.first); });
    if (configDir) env[configDirVariable] = *configDir;
    if (credential.isToken()) env[tokenVariable] = *credential.tokenValue();
    for (const auto &[name, value] : quietingVariables) env[name] = value;
    return env;
}

AssistantCredential AgentCLI::launchCredential(const AgentRunner &runner, AssistantCredential credential)
{
    return runner.isEmpty() ? std::move(credential) : AssistantCredential::defaultLogin();
}

// Gives "claude: chat" for the purpose "chat", and plain "claude" when the purpose is empty.
std::string AgentCLI::childLabel(const Launch &launch) const
{
    return launch.purpose.empty() ? executable : executable + ": " + launch.purpose;
}

// The order of the tests matters: the trust policy, which may ask the user, is consulted only for
// a launch that has a folder and an agent that has restricting arguments. With no policy
// installed, such a launch gets false.
bool AgentCLI::readsFolderConfiguration(const Launch &launch) const
{
    return !launch.cwd || userConfigurationOnlyArguments.empty() || AgentFolderTrust::trusts(*launch.cwd);
}

// The arguments hold what follows env. A claude start with the argument "update" in an untrusted
// folder becomes: env claude update --setting-sources user. With a runner, the runner's words take
// the place of "claude".
SpawnRequest AgentCLI::makeProcess(const Launch &launch, const std::map<std::string, std::string> &base, const std::string &toolPath) const
{
    SpawnRequest request;
    request.executable = "/usr/bin/env";
    if (!launch.runner.isEmpty()) {
        request.arguments = launch.runner.commandWords(launch.cwd);
        // The runner reaches the workspace only through {cwd}.
        request.workingDirectory = ChildProcesses::scratchDirectory();
    } else {
        request.arguments = {executable};
        request.workingDirectory = launch.cwd ? *launch.cwd : ChildProcesses::scratchDirectory();
    }
    request.arguments.insert(request.arguments.end(), launch.arguments.begin(), launch.arguments.end());
    // Applies to runner launches too: the trust question is about launch.cwd, even though the
    // runner's process itself starts in the scratch directory.
    if (!readsFolderConfiguration(launch))
        request.arguments.insert(request.arguments.end(), userConfigurationOnlyArguments.begin(), userConfigurationOnlyArguments.end());
    request.environment = environment(launchCredential(launch.runner, launch.credential), launch.configDir, base, toolPath);
    // Applied last so that the launch's own values win, even over PATH, the token and the quieting
    // variables. launchOnTerminal relies on this to set TERM.
    for (const auto &[name, value] : launch.extraEnvironment) request.environment[name] = value;
    request.newProcessGroup = true;
    return request;
}

SpawnRequest AgentCLI::makeProcess(const Launch &launch) const
{
    return makeProcess(launch, currentEnvironment(), ToolPath::searchPath());
}

// On success the three descriptors are plain integers in a struct without a destructor, so the
// caller has to close them. On failure nothing is registered and the spawn error is wrapped in the
// returned message.
Result<AgentCLI::PipedProcess> AgentCLI::launch(const Launch &launch, const std::optional<HoldRequest> &hold) const
{
    SpawnRequest request = makeProcess(launch);
    request.stdinMode = SpawnRequest::Stdio::Pipe;
    request.stdoutMode = SpawnRequest::Stdio::Pipe;
    request.stderrMode = SpawnRequest::Stdio::Pipe;
    auto started = spawnProcess(request);
    if (!started) return Error("Could not launch " + executable + ": " + started.error().message);
    PipedProcess piped;
    piped.process = ChildTask::fromSpawned(*started, request);
    piped.stdinDescriptor = started->takeStdin();
    piped.stdoutDescriptor = started->takeStdout();
    piped.stderrDescriptor = started->takeStderr();

    // The qualified name is needed: inside this class HoldRequest means the nested struct, while
    // the registry takes the namespace's type. Without a hold, both this and the descriptor map go
    // to the registry empty.
    std::optional<tamb::HoldRequest> holdRequest;
    DescriptorMap descriptors;
    if (hold) {
        holdRequest = tamb::HoldRequest{hold->key, hold->meta, 30.0};
        descriptors = {{"stdin", piped.stdinDescriptor}, {"stdout", piped.stdoutDescriptor}, {"stderr", piped.stderrDescriptor}};
    }
    ChildProcesses::shared().registerChild(piped.process, childLabel(launch), holdRequest, descriptors);
    return piped;
}

// Yields the task and the read end of its output pipe, which the caller must close; readOutput
// gives it to a FileHandle. The input is written before this returns.
std::optional<std::pair<std::shared_ptr<ChildTask>, int>> AgentCLI::launchForOutput(const Launch &launch, const std::optional<std::string> &input) const
{
    SpawnRequest request = makeProcess(launch);
    request.stdinMode = input ? SpawnRequest::Stdio::Pipe : SpawnRequest::Stdio::Null;
    request.stdoutMode = SpawnRequest::Stdio::Pipe;
    request.stderrMode = SpawnRequest::Stdio::Null;
    auto started = spawnProcess(request);
    if (!started) return std::nullopt;
    SpawnedProcess &process = *started;
    // Closing after the write is what tells the child its input has ended; a child that reads to
    // end of file would otherwise keep waiting. An empty string still takes this path and gives an
    // immediate end of file through a pipe, while no input at all means the null device.
    if (input) {
        const int fd = process.takeStdin();
        // A child that stopped reading (or never started) only loses the
        // rest of its input; the write raises no SIGPIPE.
        (void)writeWhole(fd, *input);
        ::close(fd);
    }
    auto task = ChildTask::fromSpawned(process, request);
    ChildProcesses::shared().registerChild(task, childLabel(launch));
    const int output = process.takeStdout();
    return std::make_pair(task, output);
}

std::shared_ptr<ChildTask> AgentCLI::launchOnTerminal(const Launch &launch, int terminal) const
{
    Launch copy = launch;
    // Looks only at the launch's extra variables, so a TERM inherited from the application is
    // replaced by this default. The change goes into a copy because the launch is const.
    if (!copy.extraEnvironment.count("TERM")) copy.extraEnvironment["TERM"] = "xterm-256color";
    SpawnRequest request = makeProcess(copy);
    request.stdinMode = request.stdoutMode = request.stderrMode = SpawnRequest::Stdio::Descriptor;
    // One descriptor serves as input, output and error. It stays the caller's: this method does
    // not close it.
    request.stdinDescriptor = request.stdoutDescriptor = request.stderrDescriptor = terminal;
    auto started = spawnProcess(request);
    if (!started) return nullptr;
    auto task = ChildTask::fromSpawned(*started, request);
    ChildProcesses::shared().registerChild(task, childLabel(copy));
    return task;
}

// When the child cannot start, done runs before this returns and the result is null, so a caller
// must not count on having the returned race inside done.
std::shared_ptr<ChildTimeout> AgentCLI::readOutput(const Launch &launch, const std::optional<std::string> &input,
                                                   std::chrono::milliseconds timeout,
                                                   std::function<std::optional<std::string>(const ChildTimeout &, int)> read,
                                                   std::function<void(std::optional<std::string>)> done) const
{
    auto started = launchForOutput(launch, input);
    if (!started) {
        done(std::nullopt);
        return nullptr;
    }
    // Shared so that the reader lambda can be copied and keeps the pipe's handle alive for as long
    // as the race holds the lambda.
    auto output = std::make_shared<FileHandle>(started->second);
    return withChildTimeout<std::string>(
        started->first, timeout,
        [output, read = std::move(read)](const ChildTimeout &race) { return read(race, output->descriptor()); },
        std::move(done));
}

std::shared_ptr<ChildTimeout> AgentCLI::capture(const Launch &launch, std::chrono::milliseconds timeout,
                                                std::function<void(std::optional<std::string>)> done) const
{
    return readOutput(
        launch, std::nullopt, timeout,
        // To end of file; the race gives up at the deadline.
        [](const ChildTimeout &race, int output) { return race.readToEnd(output); },
        std::move(done));
}

std::string AgentCLI::notFoundMessage() const
{
    return "The " + displayName + " CLI (`" + executable + "`) wasn't found on your PATH. Install it with `" + installCommand
        + "`, then run `" + executable + "` once in a terminal to sign in.";
}

// Callers must handle null, the answer for ProviderKind::Claude, which runs no agent command.
const AgentCLI *agentCLI(ProviderKind kind)
{
    switch (kind) {
    case ProviderKind::Claude: return nullptr;
    case ProviderKind::ClaudeCodeStreaming: return &AgentCLI::claude();
    case ProviderKind::Codex: return &AgentCLI::codex();
    }
    // Reached only by a value outside the listed kinds. The switch has no default, which lets a
    // compiler warn when a new kind is added without a case.
    return nullptr;
}

} // namespace tamb
