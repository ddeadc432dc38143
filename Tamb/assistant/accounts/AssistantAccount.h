#pragma once

#include <optional>
#include <string>

#include "assistant/model/ProviderKind.h"

namespace tamb {

// One agent account the user has set up: the primary login, a further
// Claude Code login or organisation, a command-runner account, a Codex home
// or an API-key account. A plain record; the store keeps the list.
struct AssistantAccount {
    std::string id;
    std::optional<std::string> configDir;
    std::string label;
    std::optional<bool> signedOut; // absent: not known
    std::string nickname;
    std::optional<std::string> command; // the runner command override
    std::optional<std::string> kindRawValue;

    static constexpr const char *primaryID = "primary";

    // Nickname, else label, else a name by the account's kind.
    std::string displayName() const;
    // `kindRawValue` read as a provider kind: exact match, else the default.
    ProviderKind providerKind() const;
    bool hasRunnerCommand() const;

    friend bool operator==(const AssistantAccount &, const AssistantAccount &) = default;
};

} // namespace tamb
