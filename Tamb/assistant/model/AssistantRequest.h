#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agents/AgentRunner.h"
#include "assistant/model/AssistantModel.h"
#include "assistant/model/ContentBlock.h"
#include "foundation/JSONValue.h"

namespace tamb {

// A tool the application itself offers to the model.
struct AssistantTool {
    std::string name;
    std::string description;
    JSONValue inputSchema;
    bool mutating = false;
};

// Everything a provider needs to run one turn.
struct AssistantRequest {
    std::string model;
    std::string system;
    int maxTokens = 0;
    std::vector<APIMessage> messages; // the new user message is the last
    std::vector<AssistantTool> tools;
    std::string conversationID;
    bool resume = false;
    std::optional<std::string> forkFrom;
    std::optional<std::string> forkCut;
    std::optional<std::string> effort;
    AssistantSessionFlags sessionFlags;
    int permissionsRevision = 0;
    std::optional<std::string> contextRecap;
    std::optional<std::string> sessionStoreDir;
    std::string accountID;
    AgentRunner runner;
    std::optional<std::string> backendSessionID;
    std::optional<std::string> editorState;
};

} // namespace tamb
