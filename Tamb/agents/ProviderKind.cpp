#include "agents/ProviderKind.h"

namespace tamb {

std::string_view rawValue(ProviderKind kind)
{
    switch (kind) {
    case ProviderKind::Claude: return "claude";
    case ProviderKind::ClaudeCodeStreaming: return "claudeCodeStreaming";
    case ProviderKind::Codex: return "codex";
    }
    return "claudeCodeStreaming";
}

std::optional<ProviderKind> providerKindFromRaw(std::string_view raw)
{
    for (ProviderKind kind : allProviderKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

bool usesAgentCLI(ProviderKind kind)
{
    return kind != ProviderKind::Claude;
}

} // namespace tamb
