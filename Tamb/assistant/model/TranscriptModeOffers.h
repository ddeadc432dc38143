#pragma once

#include "agents/ProviderKind.h"
#include "assistant/model/TranscriptMode.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

namespace tamb {

// "Summary", "Normal", "Thinking", "Verbose": the title of a mode in the
// chat's menu and the settings' picker.
inline std::string_view transcriptModeName(TranscriptMode mode)
{
    switch (mode) {
    case TranscriptMode::Summary: return "Summary";
    case TranscriptMode::Normal: return "Normal";
    case TranscriptMode::Thinking: return "Thinking";
    case TranscriptMode::Verbose: return "Verbose";
    }
    return "Normal";
}

// Which transcript detail levels a back-end offers: only the streaming
// Claude Code back-end has the summary level; every back-end has the other
// three.
inline bool providerOffersTranscriptMode(ProviderKind kind, TranscriptMode mode)
{
    return mode != TranscriptMode::Summary || kind == ProviderKind::ClaudeCodeStreaming;
}

// The levels at least one of the kinds offers, each once, in the order of
// all modes whatever the order of the kinds. The settings picker adds the
// stored mode to these so it stays selectable.
inline std::vector<TranscriptMode> offeredTranscriptModes(std::span<const ProviderKind> kinds)
{
    std::vector<TranscriptMode> offered;
    for (TranscriptMode mode : allTranscriptModes) {
        for (ProviderKind kind : kinds) {
            if (providerOffersTranscriptMode(kind, mode)) {
                offered.push_back(mode);
                break;
            }
        }
    }
    return offered;
}

// The settings' "View" picker: the levels the kinds offer, with the stored
// mode kept among them so it stays selectable, in the order of all modes.
inline std::vector<TranscriptMode> settingsTranscriptModeOptions(std::span<const ProviderKind> kinds, TranscriptMode current)
{
    const std::vector<TranscriptMode> offered = offeredTranscriptModes(kinds);
    std::vector<TranscriptMode> options;
    for (TranscriptMode mode : allTranscriptModes)
        if (mode == current || std::find(offered.begin(), offered.end(), mode) != offered.end()) options.push_back(mode);
    return options;
}

} // namespace tamb
