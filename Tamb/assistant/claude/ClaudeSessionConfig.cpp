/*
 * Turns a chat's session configuration into the texts that decide whether a held `claude` process
 * can be reused, and into the arguments for launching one. signature() joins the launch settings a
 * live process cannot change; HandoverTuning adds the adjustable ones and writes both as one line,
 * which fromMeta() takes apart again. The token enters the signature as a hash under a random key
 * shared by the whole run, so signatures with a token compare only within that run.
 */
#include "assistant/claude/ClaudeSessionConfig.h"

#include "agents/AgentFolderTrust.h"
#include "foundation/KernelRandom.h"
#include "foundation/WhiteSpace.h"

#include <array>
#include <cstdio>

namespace tamb {

namespace {

// A per-run key for the token hash: a held session launched with a token
// therefore never matches after a restart and is relaunched with --resume.
const std::array<unsigned char, 16> &runKey()
{
    // Filled on first use and then fixed, so equal tokens give equal hashes for as long as the
    // process lives.
    static const std::array<unsigned char, 16> key = [] {
        std::array<unsigned char, 16> bytes{};
        fillFromKernelRandom(bytes.data(), bytes.size());
        return bytes;
    }();
    return key;
}

uint32_t tokenHash(const std::string &token)
{
    // Each byte is xored in and multiplied, with unsigned wrap-around. The run key goes in before
    // and after the token, and the upper half is folded into the lower to give 32 bits.
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (unsigned char byte : runKey()) mix(byte);
    for (unsigned char byte : token) mix(byte);
    for (unsigned char byte : runKey()) mix(byte);
    return uint32_t(hash ^ (hash >> 32));
}

// An empty string counts as absent, so no flag is passed with an empty value.
bool present(const std::optional<std::string> &value) { return value && !value->empty(); }

} // namespace

std::string SessionConfig::signature() const
{
    std::string credentialPart = "-";
    if (const auto &token = credential.tokenValue()) {
        char buffer[16];
        // A "t" and eight hex digits take ten bytes with the terminator, so the buffer is large
        // enough.
        std::snprintf(buffer, sizeof buffer, "t%08x", tokenHash(*token));
        credentialPart = buffer;
    }
    // With cwd "/w", fast mode off, revision 2, no token, no store directory and a blank runner
    // command, the text is "/w|false|2|-|-|local". Any change to this format keeps processes held
    // under the old one from matching.
    return (cwd ? *cwd : std::string("-")) + "|" + (sessionFlags.fastMode ? "true" : "false") + "|"
        + std::to_string(permissionsRevision) + "|" + credentialPart + "|" + (storeDir ? *storeDir : std::string("-")) + "|"
        + (trimmed(runner.command, WhiteSpace::Ascii).empty() ? std::string("local") : runner.command)
        // A folder trusted since the process started gives the next one its
        // own settings: the held one, started without them, is not reused.
        + (cwd && AgentFolderTrust::trusts(*cwd) ? "|folder-settings" : "");
}

HandoverTuning HandoverTuning::fromConfig(const SessionConfig &config)
{
    return {config.signature(), config.effort, config.sessionFlags.ultracode, config.model, config.permissionMode};
}

std::string HandoverTuning::meta() const
{
    return signature + "|effort=" + (effort ? *effort : std::string("-")) + "|ultra=" + (ultracode ? "true" : "false")
        + "|model=" + model + "|mode=" + permissionMode;
}

HandoverTuning HandoverTuning::fromMeta(std::string_view meta)
{
    std::string_view rest = meta;
    // Each call finds the last occurrence of its key, returns what follows and cuts the text
    // there, so the keys must be taken in the reverse of the order meta() writes. From
    // "S|effort=high|ultra=true|model=m|mode=plan" the first call takes "plan" and the last leaves
    // "S". A missing key leaves the text as it was.
    auto take = [&](std::string_view key) -> std::optional<std::string> {
        const size_t at = rest.rfind(key);
        if (at == std::string_view::npos) return std::nullopt;
        std::string value(rest.substr(at + key.size()));
        rest = rest.substr(0, at);
        return value;
    };
    HandoverTuning tuning;
    tuning.permissionMode = take("|mode=").value_or("");
    tuning.model = take("|model=").value_or("");
    tuning.ultracode = take("|ultra=") == std::optional<std::string>("true");
    const std::optional<std::string> effort = take("|effort=");
    // "-" is what meta() writes for no effort, so it is read back as none.
    if (effort && *effort != "-") tuning.effort = effort;
    tuning.signature = std::string(rest);
    return tuning;
}

std::vector<std::string> tambAgentToolNames()
{
    return {"mcp__tamb__suggest_task", "mcp__tamb__dismiss_task"};
}

const std::vector<std::string> &editorOwnToolNames()
{
    static const std::vector<std::string> names = {"mcp__tamb__suggest_task", "mcp__tamb__dismiss_task",
                                                   "mcp__tamb__get_editor_context", "mcp__tamb__get_selection_text"};
    return names;
}

std::vector<std::string> claudeChatArguments(const SessionConfig &config, bool resume)
{
    std::vector<std::string> arguments = {"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
                                          "--include-partial-messages", "--replay-user-messages", "--prompt-suggestions",
                                          "false", "--permission-mode", config.permissionMode};
    // Resuming goes before forking. A fork resumes the source conversation but gives the new
    // session this chat's ID; otherwise a new session starts under that ID. The cut point is
    // passed only with a fork.
    if (resume) {
        arguments.insert(arguments.end(), {"--resume", config.conversationID});
    } else if (present(config.forkFrom)) {
        arguments.insert(arguments.end(), {"--resume", *config.forkFrom, "--fork-session", "--session-id", config.conversationID});
        if (present(config.resumeSessionAt)) arguments.insert(arguments.end(), {"--resume-session-at", *config.resumeSessionAt});
    } else {
        arguments.insert(arguments.end(), {"--session-id", config.conversationID});
    }
    if (config.promptsForPermission) arguments.insert(arguments.end(), {"--permission-prompt-tool", "stdio"});
    std::string allowed;
    // The names become one comma-separated argument:
    // "mcp__tamb__suggest_task,mcp__tamb__dismiss_task".
    for (const std::string &name : tambAgentToolNames()) allowed += (allowed.empty() ? "" : ",") + name;
    arguments.insert(arguments.end(), {"--allowedTools", allowed});
    // An empty model and the word "default" both leave the flag out, so the agent chooses.
    if (!config.model.empty() && config.model != "default") arguments.insert(arguments.end(), {"--model", config.model});
    if (present(config.effort)) arguments.insert(arguments.end(), {"--effort", *config.effort});
    if (auto settings = config.sessionFlags.settingsJSON()) arguments.insert(arguments.end(), {"--settings", *settings});
    if (!config.system.empty()) arguments.insert(arguments.end(), {"--append-system-prompt", config.system});
    return arguments;
}

std::string claudeHandoverKey(const std::string &conversationID)
{
    return "assistant:" + conversationID;
}

} // namespace tamb
