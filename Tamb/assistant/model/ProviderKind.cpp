#include "assistant/model/ProviderKind.h"
#include "assistant/model/TranscriptMode.h"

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

std::string_view rawValue(TranscriptMode mode)
{
    switch (mode) {
    case TranscriptMode::Summary: return "summary";
    case TranscriptMode::Normal: return "normal";
    case TranscriptMode::Thinking: return "thinking";
    case TranscriptMode::Verbose: return "verbose";
    }
    return "normal";
}

std::optional<TranscriptMode> transcriptModeFromRaw(std::string_view raw)
{
    for (TranscriptMode mode : allTranscriptModes)
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

} // namespace tamb
