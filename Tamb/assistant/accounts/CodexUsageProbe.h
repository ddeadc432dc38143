#pragma once

#include <optional>

#include "assistant/accounts/AccountUsageStore.h"

namespace tamb {

class JSONValue;

// Codex usage as a `codex app-server` reports it.
struct CodexUsageProbe {
    // The reading of an "account/rateLimits/read" answer: nothing without a
    // "rateLimits" object. Banked resets change only when the answer names
    // "rateLimitResetCredits" (an unusable value clears them).
    static std::optional<AccountUsageStore::Reading> reading(const JSONValue &answer, Date now);
};

} // namespace tamb
