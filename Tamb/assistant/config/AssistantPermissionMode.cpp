/*
 * Translates permission modes and effort levels between the enums and the texts used for storage,
 * display and the agents' command lines, and works out which modes a provider and model can offer.
 * A saved mode goes through permissionModeFromStored, then fittedPermissionMode adjusts it to the
 * list from offeredPermissionModes. The functions keep no state.
 */
#include "assistant/config/AssistantPermissionMode.h"
#include "assistant/config/AssistantEffort.h"
#include "assistant/model/AssistantModel.h"
#include "foundation/RawValues.h"

#include <algorithm>

namespace tamb {

std::string_view rawValue(AssistantPermissionMode mode)
{
    switch (mode) {
    case AssistantPermissionMode::Manual: return "manual";
    case AssistantPermissionMode::AcceptEdits: return "acceptEdits";
    case AssistantPermissionMode::Plan: return "plan";
    case AssistantPermissionMode::Auto: return "auto";
    case AssistantPermissionMode::BypassPermissions: return "bypassPermissions";
    }
    // Reached only by a value outside the named modes. With no default label, the compiler can
    // warn when a new mode lacks a case.
    return "manual";
}

std::optional<AssistantPermissionMode> permissionModeFromRaw(std::string_view raw)
{
    return memberForRaw(allPermissionModes, raw);
}

std::string_view displayName(AssistantPermissionMode mode)
{
    switch (mode) {
    case AssistantPermissionMode::Manual: return "Manual";
    case AssistantPermissionMode::AcceptEdits: return "Accept Edits";
    case AssistantPermissionMode::Plan: return "Plan";
    case AssistantPermissionMode::Auto: return "Auto";
    case AssistantPermissionMode::BypassPermissions: return "Bypass Permissions";
    }
    return "Manual";
}

std::string_view symbolName(AssistantPermissionMode mode)
{
    switch (mode) {
    case AssistantPermissionMode::Manual: return "hand.raised";
    case AssistantPermissionMode::AcceptEdits: return "pencil";
    case AssistantPermissionMode::Plan: return "list.clipboard";
    case AssistantPermissionMode::Auto: return "wand.and.stars";
    case AssistantPermissionMode::BypassPermissions: return "bolt.fill";
    }
    return "hand.raised";
}

// Accepts three stored words that are not raw values, then falls back to the raw ones; unknown
// text gives nothing.
std::optional<AssistantPermissionMode> permissionModeFromStored(std::string_view stored)
{
    if (stored == "readOnly") return AssistantPermissionMode::Manual;
    if (stored == "edits") return AssistantPermissionMode::AcceptEdits;
    if (stored == "fullAccess") return AssistantPermissionMode::BypassPermissions;
    return permissionModeFromRaw(stored);
}

std::vector<AssistantPermissionMode> offeredPermissionModes(ProviderKind kind, const AssistantModel *model)
{
    using M = AssistantPermissionMode;
    std::vector<M> modes;
    switch (kind) {
    case ProviderKind::Claude: return modes;
    case ProviderKind::ClaudeCodeStreaming: modes = {M::Manual, M::AcceptEdits, M::Plan, M::Auto, M::BypassPermissions}; break;
    case ProviderKind::Codex: modes = {M::Manual, M::AcceptEdits, M::Auto, M::Plan, M::BypassPermissions}; break;
    }
    // A null model means its abilities are not known, and Auto stays on offer.
    if (model && !model->supportsAutoMode) std::erase(modes, M::Auto);
    return modes;
}

// Keeps the mode if offered, else prefers AcceptEdits, else takes the first. Auto with a model
// lacking auto mode thus becomes AcceptEdits.
AssistantPermissionMode fittedPermissionMode(AssistantPermissionMode mode, const std::vector<AssistantPermissionMode> &offered)
{
    // Also guards front() below, which is undefined on an empty list.
    if (offered.empty()) return mode;
    const auto has = [&](AssistantPermissionMode m) { return std::find(offered.begin(), offered.end(), m) != offered.end(); };
    if (has(mode)) return mode;
    if (has(AssistantPermissionMode::AcceptEdits)) return AssistantPermissionMode::AcceptEdits;
    return offered.front();
}

std::string_view rawValue(AssistantEffort effort)
{
    switch (effort) {
    case AssistantEffort::Low: return "low";
    case AssistantEffort::Medium: return "medium";
    case AssistantEffort::High: return "high";
    case AssistantEffort::XHigh: return "xhigh";
    case AssistantEffort::Max: return "max";
    case AssistantEffort::Ultracode: return "ultracode";
    }
    return "medium";
}

std::optional<AssistantEffort> effortFromRaw(std::string_view raw)
{
    return memberForRaw(allEfforts, raw);
}

// Ultracode has no command-line word of its own outside Codex and is sent as "xhigh", so
// effortFromCLI reads it back as XHigh there.
std::string_view cliValue(AssistantEffort effort, ProviderKind kind)
{
    if (effort == AssistantEffort::Ultracode) return kind == ProviderKind::Codex ? "ultra" : "xhigh";
    return rawValue(effort);
}

std::optional<AssistantEffort> effortFromCLI(std::string_view text, ProviderKind kind)
{
    if (kind == ProviderKind::Codex && text == "ultra") return AssistantEffort::Ultracode;
    // "ultracode" is a raw value but not a word cliValue produces, so it is refused before
    // effortFromRaw would accept it.
    if (text == "ultracode") return std::nullopt;
    return effortFromRaw(text);
}

} // namespace tamb
