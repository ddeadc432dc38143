#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// Which chat back-end a chat runs on. Stored by raw value (the case name) in
// chats, accounts and catalog keys.
enum class ProviderKind { Claude, ClaudeCodeStreaming, Codex };

inline constexpr std::array<ProviderKind, 3> allProviderKinds{
    ProviderKind::Claude, ProviderKind::ClaudeCodeStreaming, ProviderKind::Codex};

std::string_view rawValue(ProviderKind kind);
// Exact, case-sensitive match of a raw value; nothing for any other text.
std::optional<ProviderKind> providerKindFromRaw(std::string_view raw);
// The kind recorded for a chat or account that names none, or names a kind
// that no longer exists.
inline constexpr ProviderKind kDefaultProviderKind = ProviderKind::ClaudeCodeStreaming;

} // namespace tamb
