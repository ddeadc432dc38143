#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "agents/ProviderKind.h"

namespace tamb {

// Reasoning effort, weakest first; the order is the order of strength.
enum class AssistantEffort { Low, Medium, High, XHigh, Max, Ultracode };

inline constexpr std::array<AssistantEffort, 6> allEfforts{
    AssistantEffort::Low, AssistantEffort::Medium, AssistantEffort::High,
    AssistantEffort::XHigh, AssistantEffort::Max, AssistantEffort::Ultracode};

inline constexpr AssistantEffort kDefaultEffort = AssistantEffort::Medium;

std::string_view rawValue(AssistantEffort effort);
std::optional<AssistantEffort> effortFromRaw(std::string_view raw);
// How the effort is written on an agent's command line.
std::string_view cliValue(AssistantEffort effort, ProviderKind kind);
// Reads an effort an agent reports ("ultra" is codex's ultracode).
std::optional<AssistantEffort> effortFromCLI(std::string_view text, ProviderKind kind);

} // namespace tamb
