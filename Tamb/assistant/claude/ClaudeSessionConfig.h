#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/AgentRunner.h"
#include "agents/AssistantCredential.h"
#include "assistant/model/AssistantModel.h"

namespace tamb {

// What a `claude` chat process is launched with. Filled by the provider from
// the chat's request and its own settings.
struct SessionConfig {
    std::string conversationID;
    bool resume = false;
    std::optional<std::string> forkFrom;
    std::optional<std::string> resumeSessionAt; // the fork cut; only with a fork
    std::optional<std::string> cwd;
    std::string model;
    std::optional<std::string> effort;
    AssistantSessionFlags sessionFlags;
    int permissionsRevision = 0;
    std::string system;
    std::string permissionMode = "default"; // the agent's mode word
    bool promptsForPermission = true;
    AssistantCredential credential = AssistantCredential::defaultLogin();
    std::optional<std::string> storeDir;
    AgentRunner runner;
    std::string accountID;

    // Two configurations with the same signature can share one process: a
    // live process is retuned for model, effort and permission mode, so
    // those are not part of it. Six fields joined by "|". The token enters
    // only as a hash keyed afresh in every run of the application, so it
    // separates tokens without letting the text stand for the token.
    std::string signature() const;
};

// What a held process was launched with, written into its keeper
// registration so that the next instance can adopt it.
struct HandoverTuning {
    std::string signature;
    std::optional<std::string> effort;
    bool ultracode = false;
    std::string model;
    std::string permissionMode;

    static HandoverTuning fromConfig(const SessionConfig &config);
    // "<signature>|effort=<e or ->|ultra=<bool>|model=<m>|mode=<p>".
    std::string meta() const;
    // Reads the text back from its end, so a "|" in the signature's path is
    // harmless.
    static HandoverTuning fromMeta(std::string_view meta);
    friend bool operator==(const HandoverTuning &, const HandoverTuning &) = default;
};

// The names of the application's in-process agent tools as `claude` sees
// them; they are pre-allowed on every chat process.
std::vector<std::string> tambAgentToolNames();

// The application's own MCP tools as `claude` names them: the in-process
// agent tools and the editor-context tools of the window's MCP server. Only
// these are allowed without a card; another server cannot borrow the
// "mcp__tamb__" prefix to skip the user's approval.
const std::vector<std::string> &editorOwnToolNames();

// The `claude` arguments of a chat process, in their fixed order.
std::vector<std::string> claudeChatArguments(const SessionConfig &config, bool resume);

// The keeper registration key of a conversation's process.
std::string claudeHandoverKey(const std::string &conversationID);

} // namespace tamb
