#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assistant/accounts/AccountUsageStore.h"

namespace tamb {

class JSONValue;

// Codex usage as a `codex app-server` reports it.
struct CodexUsageProbe {
    // The reading of an "account/rateLimits/read" answer: nothing without a
    // "rateLimits" object. Banked resets change only when the answer names
    // "rateLimitResetCredits" (an unusable value clears them).
    static std::optional<AccountUsageStore::Reading> reading(const JSONValue &answer, Date now);

    // What the server answers a redemption of a banked reset.
    enum class ResetOutcome { Reset, NothingToReset, NoCredit, AlreadyRedeemed };
    // The "outcome" of an "account/rateLimitResetCredit/consume" answer;
    // nothing when it is missing, no text or unknown.
    static std::optional<ResetOutcome> resetOutcome(const JSONValue &answer);
    // One redemption exchange: its outcome and the reading taken right after
    // it (none when that read failed or named no rate limits).
    struct ResetReply {
        std::optional<ResetOutcome> outcome;
        std::optional<AccountUsageStore::Reading> reading;
    };
    // Applies a reply to the account's entry: the credit counted as used
    // (or none left) when the reply brought no fresh credits, the fresh
    // reading, and the message that ends the redemption. True when the
    // attempt is settled and its idempotency key may go.
    static bool apply(const ResetReply &reply, const std::string &accountID, const std::optional<std::string> &creditID,
                      AccountUsageStore &store);
    static std::string resetMessage(const std::optional<ResetOutcome> &outcome);
    static constexpr std::string_view consumeFailedMessage = "Couldn't use the reset. Try again.";
};

} // namespace tamb
