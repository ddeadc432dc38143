#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "agents/ProviderKind.h"

namespace tamb {

struct AssistantModel;

// The mode in which an agent runs a chat's tool use. Stored by raw value.
enum class AssistantPermissionMode { Manual, AcceptEdits, Plan, Auto, BypassPermissions };

inline constexpr std::array<AssistantPermissionMode, 5> allPermissionModes{
    AssistantPermissionMode::Manual, AssistantPermissionMode::AcceptEdits, AssistantPermissionMode::Plan,
    AssistantPermissionMode::Auto, AssistantPermissionMode::BypassPermissions};

std::string_view rawValue(AssistantPermissionMode mode);
std::optional<AssistantPermissionMode> permissionModeFromRaw(std::string_view raw);
// "Manual", "Accept Edits", "Plan", "Auto", "Bypass Permissions".
std::string_view displayName(AssistantPermissionMode mode);
// The mode's symbol: "hand.raised", "pencil", "list.clipboard",
// "wand.and.stars", "bolt.fill".
std::string_view symbolName(AssistantPermissionMode mode);
// Raw values, plus the names earlier versions stored ("readOnly", "edits",
// "fullAccess"); exact case.
std::optional<AssistantPermissionMode> permissionModeFromStored(std::string_view stored);
// The modes a provider kind offers, in its menu order; `auto` only when the
// model (if known) supports it.
std::vector<AssistantPermissionMode> offeredPermissionModes(ProviderKind kind, const AssistantModel *model);
// The mode itself when offered, else acceptEdits when offered, else the
// first offered; an empty list keeps the mode.
AssistantPermissionMode fittedPermissionMode(AssistantPermissionMode mode, const std::vector<AssistantPermissionMode> &offered);

} // namespace tamb
