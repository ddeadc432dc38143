#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/config/AssistantEffort.h"

namespace tamb {

// One model a chat can use.
struct AssistantModel {
    std::string id;
    std::string name;
    std::vector<AssistantEffort> effortLevels;
    bool supportsAutoMode = false;
    bool supportsFastMode = false;
    bool infersUltracode = false;

    // low...max in strength order as listed, then ultracode when listed, or
    // when inferred from xhigh.
    std::vector<AssistantEffort> offeredEfforts() const;
    friend bool operator==(const AssistantModel &, const AssistantModel &) = default;
};

// "claude-opus-4-1-20250805" -> "Opus 4.1"; "opus" -> "Opus".
std::string modelDisplayName(std::string_view identifier);

// A menu's default entry is its model's name with this added.
inline constexpr std::string_view kDefaultModelSuffix = " (default)";

// A model's name without a trailing " (default)".
std::string_view withoutDefaultSuffix(std::string_view name);

// The two session flags handed to the agent as its settings object.
struct AssistantSessionFlags {
    bool ultracode = false;
    bool fastMode = false;
    // {"ultracode":true,"fastMode":true}, or nothing when neither is set.
    std::optional<std::string> settingsJSON() const;
    friend bool operator==(const AssistantSessionFlags &, const AssistantSessionFlags &) = default;
};

// Why a reply stopped.
struct StopReason {
    enum class Kind { EndTurn, ToolUse, MaxTokens, Refusal, Failed, Other };
    Kind kind = Kind::EndTurn;
    std::string detail; // Failed: the detail; Other: the back-end's raw reason

    static StopReason endTurn() { return {Kind::EndTurn, {}}; }
    static StopReason failed(std::string detail) { return {Kind::Failed, std::move(detail)}; }
    static StopReason other(std::string raw) { return {Kind::Other, std::move(raw)}; }
    // From the Messages API's stop_reason text (nothing means end_turn).
    static StopReason fromAPI(const std::optional<std::string> &text);
    friend bool operator==(const StopReason &, const StopReason &) = default;
};

} // namespace tamb
