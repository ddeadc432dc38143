#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agents/ProviderKind.h"
#include "assistant/config/AssistantPermissionMode.h"

namespace tamb {

// What a request's system text is built from: the provider, the chat's mode
// in force and what its window shows. A plain value, so the text is a pure
// function of it.
struct SystemPromptInputs {
    ProviderKind kind = ProviderKind::ClaudeCodeStreaming;
    bool usesEditorTools = false;
    AssistantPermissionMode mode = AssistantPermissionMode::Manual;
    bool hasWindow = false;
    std::optional<std::string> rootFolder;
    std::optional<std::string> activeFileRelativePath;
    std::vector<std::string> openFileRelativePaths;
};

// The system text of one request: the editor-tools form for a provider whose
// tools the application runs, the agent form appended to a command-line
// agent's own prompt otherwise.
std::string agentSystemPrompt(const SystemPromptInputs &inputs);

// A file name as it may stand in the system text: control and line-breaking
// characters are written as escapes, so that a name cannot add lines.
std::string escapedFileNameForPrompt(const std::string &name);

} // namespace tamb
