#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "agents/ProviderKind.h"
#include "foundation/Result.h"

namespace tamb {

class JSONValue;

// One agent account the user has set up: the primary login, a further
// Claude Code login in its own config directory, a command-runner account
// or a Codex home. A plain record; the store keeps the list.
struct AssistantAccount {
    std::string id;
    std::optional<std::string> configDir;
    std::optional<std::string> label; // from the sign-in check
    std::optional<bool> signedOut;    // absent: not known
    std::optional<std::string> nickname;
    std::optional<std::string> command; // runner command template with {cwd}
    std::optional<std::string> kindRawValue;

    static constexpr const char *primaryID = "primary";

    bool isPrimary() const { return id == primaryID; }
    // `kindRawValue` read as a provider kind; anything unknown is the CLI.
    ProviderKind kind() const;
    ProviderKind providerKind() const { return kind(); } // the chat engine's spelling
    // A command that is not only blanks: the account runs the CLI through it.
    bool hasRunner() const;
    bool hasRunnerCommand() const { return hasRunner(); }
    // The label (even an empty one), else a name by the account's kind.
    std::string fallbackLabel() const;
    // The nickname when it is not empty, else the fallback label.
    std::string displayName() const;

    // The stored JSON object: "id" always, every other key only when present.
    JSONValue toJSON() const;
    // Needs a string "id"; other keys may be missing or null; a value of the
    // wrong type is an error.
    static Result<AssistantAccount> fromJSON(const JSONValue &value);

    friend bool operator==(const AssistantAccount &, const AssistantAccount &) = default;
};

// A sign-in check's answer for one account; never stored.
struct AuthProbe {
    std::optional<std::string> label;
    bool signedOut = false;
    friend bool operator==(const AuthProbe &, const AuthProbe &) = default;
};

} // namespace tamb
